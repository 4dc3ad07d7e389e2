// From udev's hidraw events to bridge arrivals and removals, fed with property
// sets as udev delivers them.

#include "hidrawevents.h"
#include "usbnotification.h"

#include <QtTest>

namespace
{

// The id the tests treat as a bridge. bridgeIds shows the match ignores letter case and the value
// of the first field, but needs three fields at the widths shown.
constexpr char kBridgeId[] = "0003:000010C4:0000EA80";
// An id of another HID device. Every step that uses it expects no change.
constexpr char kKeyboardId[] = "0003:0000046D:0000C52B";

// The properties of hidraw node `n` at `action`, as udev sends them.
UdevProperties node(const QByteArray &action, int n)
{
    // The same n goes into the name, the path, the minor number and the sequence number, so
    // distinct n give distinct nodes. For example, n = 3 gives /dev/hidraw3 with MINOR 3 and
    // SEQNUM 4703.
    const QByteArray name = "hidraw" + QByteArray::number(n);
    return {{"ACTION", action},
            {"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-" + QByteArray::number(n) + "/1-" +
                            QByteArray::number(n) + ":1.0/0003:10C4:EA80.000" +
                            QByteArray::number(n) + "/hidraw/" + name},
            {"SUBSYSTEM", "hidraw"},
            {"DEVNAME", "/dev/" + name},
            {"MAJOR", "242"},
            {"MINOR", QByteArray::number(n)},
            {"SEQNUM", QByteArray::number(4700 + n)}};
}

// The properties of a HID parent with `hidId`; none for an empty id (the
// parent is gone).
UdevProperties hidParent(const QByteArray &hidId)
{
    // translate() gets an empty set here. So at a remove, a bridge can only be known from an
    // earlier add or notePresent() of that node.
    if (hidId.isEmpty())
        return {};
    return {{"SUBSYSTEM", "hid"},
            {"DRIVER", "hid-generic"},
            {"HID_ID", hidId},
            {"HID_NAME", "USB HID device"},
            {"HID_UNIQ", "0001A2B3"}};
}

} // namespace

// The data-driven tests check the id match and the table from events to changes. The others check
// that a node can be known by DEVNAME alone, and that USBNotification has QObject as its base and
// its two signals in order.
class TstHidrawEvents : public QObject
{
    Q_OBJECT

private slots:
    void bridgeIds_data()
    {
        QTest::addColumn<QByteArray>("hidId");
        QTest::addColumn<bool>("bridge");
        QTest::newRow("USB bridge") << QByteArray(kBridgeId) << true;
        // Passes like the upper-case id, so letter case does not matter.
        QTest::newRow("lower case") << QByteArray("0003:000010c4:0000ea80") << true;
        // Only the first field differs, and it still passes.
        QTest::newRow("another bus") << QByteArray("0005:000010C4:0000EA80") << true;
        QTest::newRow("another product of the maker")
            << QByteArray("0003:000010C4:0000EA90") << false;
        QTest::newRow("keyboard") << QByteArray(kKeyboardId) << false;
        // Fields need their full width: "10C4" does not match "000010C4".
        QTest::newRow("short fields") << QByteArray("0003:10C4:EA80") << false;
        // An empty first field is rejected, even though the other two match.
        QTest::newRow("no bus") << QByteArray(":000010C4:0000EA80") << false;
        // A fourth field rejects the id even though it begins with a matching one.
        QTest::newRow("extra field") << QByteArray("0003:000010C4:0000EA80:1") << false;
        // The empty id, which hidParent() turns into no parent, is never a bridge.
        QTest::newRow("empty") << QByteArray() << false;
    }
    void bridgeIds()
    {
        QFETCH(QByteArray, hidId);
        QFETCH(bool, bridge);
        // isBridgeHidId is static, so ids are checked without a tracker or any node properties.
        QCOMPARE(HidrawBridgeTracker::isBridgeHidId(hidId), bridge);
    }

    // Each step: "ACTION NODE HID_ID-or-- => change"; "present" notes a node
    // found before monitoring began.
    void translate_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The parent is gone at the remove, so the removal can only come from the node remembered
        // at the add.
        QTest::newRow("bridge plugged in and pulled out, parent gone at remove")
            << QStringList{QString("add 3 %1 => arrival").arg(kBridgeId), "remove 3 - => removal"};
        // There is no earlier add, but the parent still names a bridge, so the remove alone gives
        // a removal.
        QTest::newRow("bridge pulled out while its parent is still listed")
            << QStringList{QString("remove 5 %1 => removal").arg(kBridgeId)};
        QTest::newRow("another HID device comes and goes")
            << QStringList{QString("add 1 %1 => none").arg(kKeyboardId),
                           QString("remove 1 %1 => none").arg(kKeyboardId),
                           QString("add 2 %1 => none").arg(kKeyboardId), "remove 2 - => none"};
        // With neither a parent nor a remembered node, a remove reports nothing.
        QTest::newRow("remove without parent of a node never seen")
            << QStringList{"remove 7 - => none"};
        // notePresent() reports nothing itself but lets a later remove without a parent count as a
        // removal.
        QTest::newRow("bridge present at start pulled out")
            << QStringList{QString("present 4 %1 => none").arg(kBridgeId), "remove 4 - => removal"};
        QTest::newRow("other device present at start pulled out")
            << QStringList{QString("present 4 %1 => none").arg(kKeyboardId), "remove 4 - => none"};
        // The second remove of node 6 gives none, so a removal forgets that node while node 3
        // stays known.
        QTest::newRow("two bridges, only the one pulled out is forgotten")
            << QStringList{QString("add 3 %1 => arrival").arg(kBridgeId),
                           QString("add 6 %1 => arrival").arg(kBridgeId), "remove 6 - => removal",
                           "remove 6 - => none", "remove 3 - => removal"};
        // Other actions on a known bridge give none and do not forget it, since the final remove
        // still reports a removal.
        QTest::newRow("change and bind events say nothing")
            << QStringList{QString("add 3 %1 => arrival").arg(kBridgeId),
                           QString("change 3 %1 => none").arg(kBridgeId),
                           QString("bind 3 %1 => none").arg(kBridgeId), "remove 3 - => removal"};
        // Without a parent the add cannot be recognised as a bridge, so the node is not remembered
        // and its remove gives none.
        QTest::newRow("bridge plugged in without its parent is not known")
            << QStringList{"add 8 - => none", "remove 8 - => none"};
    }
    void translate()
    {
        QFETCH(QStringList, steps);
        // One tracker serves all steps of a row, so later steps see the nodes that earlier ones
        // left behind.
        HidrawBridgeTracker tracker;
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            // The five words are: action, node number, id or "-", "=>", and the expected change. A
            // malformed step fails here instead of being misread.
            QCOMPARE(words.size(), 5);
            const QByteArray action = words.at(0).toLatin1();
            const int n = words.at(1).toInt();
            const QByteArray hidId =
                words.at(2) == QLatin1String("-") ? QByteArray() : words.at(2).toLatin1();
            QString got = QStringLiteral("none");
            // A "present" step is fed as an add node, and got stays "none", so its expectation
            // must be none.
            if (action == "present") {
                tracker.notePresent(node("add", n), hidParent(hidId));
            } else {
                // Each Change maps to the word used in the step's expectation.
                switch (tracker.translate(node(action, n), hidParent(hidId))) {
                case HidrawBridgeTracker::Change::Arrival:
                    got = QStringLiteral("arrival");
                    break;
                case HidrawBridgeTracker::Change::Removal:
                    got = QStringLiteral("removal");
                    break;
                case HidrawBridgeTracker::Change::None:
                    break;
                }
            }
            // The message names the step and what it gave, so a failure shows which step of the
            // row went wrong.
            QVERIFY2(got == words.at(4), qPrintable(step + QStringLiteral(" gave ") + got));
        }
    }

    void nodeKnownByNameAlone()
    {
        HidrawBridgeTracker tracker;
        // Only ACTION and DEVNAME are given, with no DEVPATH, and the bridge is still recognised
        // and remembered.
        QCOMPARE(tracker.translate({{"ACTION", "add"}, {"DEVNAME", "/dev/hidraw9"}},
                                   hidParent(kBridgeId)),
                 HidrawBridgeTracker::Change::Arrival);
        // The count shows the add was remembered. After the parentless remove it is back to 0.
        QCOMPARE(tracker.knownBridgeCount(), 1);
        QCOMPARE(tracker.translate({{"ACTION", "remove"}, {"DEVNAME", "/dev/hidraw9"}}, {}),
                 HidrawBridgeTracker::Change::Removal);
        QCOMPARE(tracker.knownBridgeCount(), 0);
        // Neither path nor name: nothing to remember it by.
        QCOMPARE(tracker.translate({{"ACTION", "add"}}, hidParent(kBridgeId)),
                 HidrawBridgeTracker::Change::None);
    }

    // The notification needs no window: it runs in a plain core application
    // and keeps its two signals in their order.
    void notificationWithoutWindow()
    {
        const QMetaObject &meta = USBNotification::staticMetaObject;
        // The direct base is QObject, not a widget, so no window is needed.
        QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
        // methodOffset() skips QObject's methods, so the first two here are the class's own
        // signals in declaration order.
        const int first = meta.methodOffset();
        QCOMPARE(meta.method(first).methodSignature(), QByteArray("removed()"));
        QCOMPARE(meta.method(first + 1).methodSignature(), QByteArray("arrival()"));
        USBNotification notification;
        QSignalSpy arrival(&notification, &USBNotification::arrival);
        QSignalSpy removed(&notification, &USBNotification::removed);
        // With no device plugged in or out, processing pending events must emit neither signal.
        QCoreApplication::processEvents();
        QCOMPARE(arrival.count() + removed.count(), 0); // no device came or went
    }
};

// A QCoreApplication without GUI runs the tests, which is what notificationWithoutWindow relies
// on.
QTEST_GUILESS_MAIN(TstHidrawEvents)
#include "tst_hidrawevents.moc"
