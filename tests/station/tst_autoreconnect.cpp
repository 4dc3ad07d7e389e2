// When a lost bridge is opened again by itself: the serial wanted back against
// the serials of each fresh enumeration.

#include "autoreconnect.h"

#include <QtTest>

// Replays one scripted row of steps against a fresh AutoReconnect and checks each answer of
// isBack.
class TstAutoReconnect : public QObject
{
    Q_OBJECT

private slots:
    // Each step is "lost SERIAL", "cancel", or the serials listed by an
    // enumeration ("A B", "-" for none) followed by "=> reopen" or "=> wait".
    void isBack_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("pulled out and plugged back")
            << QStringList{"lost A", "- => wait", "A => reopen"};
        QTest::newRow("back among others, on another position")
            << QStringList{"lost A", "B => wait", "B C A => reopen"};
        // A serial that is still listed right after the loss does not count as back; it has to
        // drop out of an enumeration first.
        QTest::newRow("never left the list (a failing bridge)")
            << QStringList{"lost A", "A => wait", "A B => wait"};
        // Once A is missing from one enumeration, its next appearance answers reopen.
        QTest::newRow("left the list later, then came back")
            << QStringList{"lost A", "A => wait", "- => wait", "A => reopen"};
        QTest::newRow("another bridge only") << QStringList{"lost A", "- => wait", "B => wait"};
        QTest::newRow("the user took over")
            << QStringList{"lost A", "- => wait", "cancel", "A => wait"};
        QTest::newRow("nothing lost") << QStringList{"- => wait", "A => wait"};
        // A second linkLost re-arms the watch and clears the absence already seen, so A listed
        // right afterwards answers wait again.
        QTest::newRow("lost again after a reconnect") << QStringList{
            "lost A", "- => wait", "lost A", "A => wait", "- => wait", "A => reopen"};
        // Serials are compared case-sensitively: "a" does not bring back "A".
        QTest::newRow("serials compared exactly")
            << QStringList{"lost A", "- => wait", "a => wait"};
    }
    void isBack()
    {
        QFETCH(QStringList, steps);
        AutoReconnect reconnect;
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1String("lost "))) {
                // mid(5) drops "lost " and keeps the serial; after linkLost the watch is armed for
                // exactly that serial.
                reconnect.linkLost(step.mid(5));
                QVERIFY(reconnect.isArmed());
                QCOMPARE(reconnect.serial(), step.mid(5));
                continue;
            }
            if (step == QLatin1String("cancel")) {
                reconnect.cancel();
                QVERIFY(!reconnect.isArmed());
                continue;
            }
            const QStringList parts = step.split(QStringLiteral(" => "));
            QCOMPARE(parts.size(), 2);
            // "-" stands for an enumeration that listed nothing; otherwise the serials are
            // separated by single spaces.
            const QStringList listed = parts.at(0) == QLatin1String("-")
                                           ? QStringList()
                                           : parts.at(0).split(QLatin1Char(' '));
            // The step's own text is printed on failure, so a failing row shows which step gave
            // the wrong answer.
            QVERIFY2(reconnect.isBack(listed) == (parts.at(1) == QLatin1String("reopen")),
                     qPrintable(step));
        }
    }
};

QTEST_GUILESS_MAIN(TstAutoReconnect)
#include "tst_autoreconnect.moc"
