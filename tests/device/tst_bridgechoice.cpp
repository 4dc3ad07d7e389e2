// Which bridge "Connect" opens, given the bridges listed and the serial picked last time, and
// how a pick made from a menu is found again in a list that changed meanwhile.

#include "bridgechoice.h"

#include <QtTest>

using Bridge = BridgeChoice::Bridge;
using Bridges = QVector<Bridge>;
// Action is a column type in choose_data, and QTest data columns can hold only types declared as
// metatypes.
Q_DECLARE_METATYPE(Bridges)
Q_DECLARE_METATYPE(BridgeChoice::Action)

namespace
{

// "SERIAL@PATH;SERIAL@PATH": a list of bridges written short.
Bridges bridges(const QString &text)
{
    Bridges out;
    // Without this check, splitting an empty text would give one empty entry, which would become a
    // bridge with an empty serial and an empty path.
    if (text.isEmpty())
        return out;
    for (const QString &entry : text.split(QLatin1Char(';'))) {
        // Everything before '@' is the serial and everything after it is the path, so "@/a" is a
        // bridge with no serial at path /a.
        const int at = entry.indexOf(QLatin1Char('@'));
        out.append({entry.left(at), entry.mid(at + 1)});
    }
    return out;
}

} // namespace

class TstBridgeChoice : public QObject
{
    Q_OBJECT

private slots:
    // Rows expect Nothing for an empty list and Open at 0 for a single bridge, whatever was
    // remembered. Otherwise they expect Ask with the position of the remembered serial, or -1 when
    // it is not listed.
    void choose_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<BridgeChoice::Action>("action");
        QTest::addColumn<int>("position");
        const auto nothing = BridgeChoice::Action::Nothing;
        const auto open = BridgeChoice::Action::Open;
        const auto ask = BridgeChoice::Action::Ask;
        QTest::newRow("none listed") << ""
                                     << "" << nothing << -1;
        QTest::newRow("none listed, one remembered") << ""
                                                     << "B" << nothing << -1;
        // One bridge opens at once, whichever was picked last time.
        QTest::newRow("one") << "A@/a"
                             << "" << open << 0;
        QTest::newRow("one, another remembered") << "A@/a"
                                                 << "B" << open << 0;
        QTest::newRow("one without serial") << "@/a"
                                            << "" << open << 0;
        // Several: a menu, marking the bridge picked last time where it is now.
        QTest::newRow("two, none remembered") << "A@/a;B@/b"
                                              << "" << ask << -1;
        QTest::newRow("two, the first remembered") << "A@/a;B@/b"
                                                   << "A" << ask << 0;
        QTest::newRow("two, the second remembered") << "A@/a;B@/b"
                                                    << "B" << ask << 1;
        QTest::newRow("remembered one gone") << "A@/a;C@/c"
                                             << "B" << ask << -1;
        QTest::newRow("remembered one listed later") << "C@/c;A@/a;B@/b"
                                                     << "B" << ask << 2;
        // With "B1" listed first, the expected 1 shows that a serial which merely starts with the
        // remembered one is not taken.
        QTest::newRow("serial is matched whole") << "B1@/a;B@/b"
                                                 << "B" << ask << 1;
        QTest::newRow("serial is matched in its case") << "b@/a;B@/b"
                                                       << "B" << ask << 1;
        // Two bridges share serial B; the expected position is 1, the earlier of the two, not 2.
        QTest::newRow("twice the same serial: the first") << "A@/a;B@/b;B@/c"
                                                          << "B" << ask << 1;
        // A bridge without a serial cannot be remembered: nothing is marked.
        QTest::newRow("bridges without serial") << "@/a;@/b"
                                                << "" << ask << -1;
    }
    void choose()
    {
        QFETCH(QString, listed);
        QFETCH(QString, remembered);
        QFETCH(BridgeChoice::Action, action);
        QFETCH(int, position);
        // The remembered serial is passed as plain text, not as a Bridge, so only the serial can
        // be matched against the list.
        const BridgeChoice choice = BridgeChoice::choose(bridges(listed), remembered);
        QCOMPARE(choice.action(), action);
        QCOMPARE(choice.position(), position);
    }

    // Rows expect an exact serial and path match first, then the same serial at any path, and for
    // a bridge without a serial only its old path; the result is -1 when none of these fits.
    void find_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<int>("position");
        QTest::newRow("where it was") << "A@/a;B@/b"
                                      << "B@/b" << 1;
        QTest::newRow("moved up: another was pulled out") << "B@/b"
                                                          << "B@/b" << 0;
        QTest::newRow("moved down: another was plugged in") << "C@/c;A@/a;B@/b"
                                                            << "B@/b" << 2;
        QTest::newRow("plugged in again at another path") << "A@/a;B@/x"
                                                          << "B@/b" << 1;
        // Both entries carry serial B; the one at the picked path /b wins over the earlier one at
        // /a.
        QTest::newRow("same serial twice: the same path wins") << "B@/a;B@/b"
                                                               << "B@/b" << 1;
        QTest::newRow("pulled out") << "A@/a"
                                    << "B@/b" << -1;
        QTest::newRow("nothing listed") << ""
                                        << "B@/b" << -1;
        // Path /b is still listed but holds serial C, so the path alone does not count when the
        // picked bridge had a serial.
        QTest::newRow("another bridge at its path") << "A@/a;C@/b"
                                                    << "B@/b" << -1;
        QTest::newRow("without serial, same path") << "A@/a;@/b"
                                                   << "@/b" << 1;
        // Without a serial, nothing tells that a bridge at another path is the same one.
        QTest::newRow("without serial, another path") << "A@/a;@/c"
                                                      << "@/b" << -1;
    }
    void find()
    {
        QFETCH(QString, listed);
        QFETCH(QString, picked);
        QFETCH(int, position);
        // Each picked text holds exactly one entry, so first() always has a bridge to return.
        QCOMPARE(BridgeChoice::find(bridges(listed), bridges(picked).first()), position);
    }

    // Labels join serial and path as "serial (path)", fall back to the path alone when the serial
    // is empty, and write control characters as backslash escapes such as \n and \t.
    void label_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("serial and path") << "KVSIM0002"
                                         << "/dev/hidraw1"
                                         << "KVSIM0002 (/dev/hidraw1)";
        QTest::newRow("no serial") << ""
                                   << "/dev/hidraw1"
                                   << "/dev/hidraw1";
        QTest::newRow("control characters") << "A\nB"
                                            << "/dev/\thid"
                                            << "A\\nB (/dev/\\thid)";
    }
    void label()
    {
        QFETCH(QString, serial);
        QFETCH(QString, path);
        QFETCH(QString, label);
        QCOMPARE(BridgeChoice::label({serial, path}), label);
    }
};

// Runs without a GUI application object; every call in these tests is a static BridgeChoice
// function.
QTEST_GUILESS_MAIN(TstBridgeChoice)
#include "tst_bridgechoice.moc"
