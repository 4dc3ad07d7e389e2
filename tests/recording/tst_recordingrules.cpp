// The recording rules, driven directly: which readings are recorded, which clear the
// record first, and what the rules remember between readings.

#include "dmmdata.h"
#include "recordingrules.h"

#include <QtTest>

namespace
{

// One event seen by the rules: a tick of the sample timer, or a reading.
struct Step {
    bool tick = false;
    quint8 code = 0;
    QString text;
    QString function;
    QString unit;
    int range = 0;
    bool hold = false;
};

Step tick()
{
    Step s;
    s.tick = true;
    return s;
}

Step reading(quint8 code, const QString &text, const QString &function = QStringLiteral("DC"),
             const QString &unit = QStringLiteral("V"), int range = 2)
{
    Step s;
    s.code = code;
    s.text = text;
    s.function = function;
    s.unit = unit;
    s.range = range;
    return s;
}

Step held(quint8 code, const QString &text)
{
    Step s = reading(code, text);
    s.hold = true;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TstRecordingRules : public QObject
{
    Q_OBJECT

private slots:
    void decisions_data();
    void decisions();
    void memoryFollowsNonRepeatsAtTheLimit();
};

// Each reading's outcome is one letter: R recorded, C table cleared then recorded,
// c cleared but not recorded, . not recorded. The sample gate starts set, as in a new
// window; the record holds `count` readings, emptied by every clear.
void TstRecordingRules::decisions_data()
{
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<bool>("skipRepeat");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<bool>("sampleDueAfter");

    const QString a = QStringLiteral("1.000"), b = QStringLiteral("1.001");

    QTest::newRow("first reading clears the empty record and is taken")
        << 10 << false << QList<Step>{reading(3, a)} << "C" << false;
    QTest::newRow("code 0 first: no clear, memory starts at 0")
        << 10 << false << QList<Step>{reading(0, a)} << "R" << false;
    QTest::newRow("one reading per tick")
        << 10 << false << QList<Step>{reading(3, a), reading(3, b), reading(3, a),
                                      tick(),        reading(3, b), reading(3, a)}
        << "C.. R." << false;
    QTest::newRow("HOLD is not recorded and leaves the tick for the next reading")
        << 10 << false << QList<Step>{held(3, a), held(3, b), reading(3, a)} << "..C" << false;
    QTest::newRow("HOLD alone keeps the gate open")
        << 10 << false << QList<Step>{held(3, a)} << "." << true;
    QTest::newRow("function change clears before recording")
        << 10 << false << QList<Step>{reading(3, a), tick(), reading(3, b), tick(),
                                      reading(4, a), tick(), reading(3, a)}
        << "C R C C" << false;
    QTest::newRow("limit: ticks still used up, nothing recorded")
        << 2 << false << QList<Step>{reading(3, a), tick(), reading(3, b), tick(),
                                     reading(3, a), tick(), reading(3, b), reading(3, a)}
        << "C R . .." << false;
    QTest::newRow("limit counts from zero after a function change")
        << 1 << false << QList<Step>{reading(3, a), tick(), reading(3, b), tick(), reading(5, b)}
        << "C . C" << false;
    QTest::newRow("zero sample points records nothing but clears on a change")
        << 0 << false << QList<Step>{reading(3, a), tick(), reading(3, b), tick(), reading(4, b)}
        << "c . c" << false;
    QTest::newRow("negative sample points records nothing")
        << -5 << false << QList<Step>{reading(0, a), tick(), reading(0, b)} << ". ." << false;
    QTest::newRow("skip repeat: steady display records once, repeats use up the ticks")
        << 10 << true << QList<Step>{reading(3, a), tick(),        reading(3, a), reading(3, a),
                                     tick(),        reading(3, b), tick(),        reading(3, b)}
        << "C .. R ." << false;
    QTest::newRow("skip repeat: equal text under another unit and range is a repeat")
        << 10 << true
        << QList<Step>{reading(3, a), tick(),
                       reading(3, a, QStringLiteral("DC"), QStringLiteral("mV"), 200)}
        << "C ." << false;
    QTest::newRow("skip repeat: another function name is not a repeat")
        << 10 << true << QList<Step>{reading(9, a), tick(), reading(9, a, QStringLiteral("AC"))}
        << "C R" << false;
    QTest::newRow("skip repeat: a repeat right after a function-change clear is dropped")
        << 10 << true << QList<Step>{reading(3, a), tick(), reading(4, a)} << "C c" << false;
    QTest::newRow("skip repeat: compared exactly, spaces count")
        << 10 << true << QList<Step>{reading(3, a), tick(), reading(3, QStringLiteral(" ") + a)}
        << "C R" << false;
}

void TstRecordingRules::decisions()
{
    QFETCH(int, samplePoints);
    QFETCH(bool, skipRepeat);
    QFETCH(QList<Step>, steps);
    QFETCH(QString, outcomes);
    QFETCH(bool, sampleDueAfter);

    RecordingRules rules;
    bool sampleDue = true;
    int count = 0;
    QString seen;
    for (const Step &step : steps) {
        if (step.tick) {
            sampleDue = true;
            seen += QLatin1Char(' ');
            continue;
        }
        DMMData data;
        data.setStatus(step.hold ? 0x10 : 0);
        data.setCode(step.code);
        data.setFunction(step.function);
        data.setUnit(step.unit);
        data.setRange(step.range);
        data.setValueText(step.text);
        const RecordingRules::Decision d =
            rules.judge(data, sampleDue, samplePoints, skipRepeat, count);
        if (d.clearFirst)
            count = 0;
        if (d.record)
            ++count;
        seen += d.clearFirst ? (d.record ? QLatin1Char('C') : QLatin1Char('c'))
                             : (d.record ? QLatin1Char('R') : QLatin1Char('.'));
    }
    QCOMPARE(seen, outcomes);
    QCOMPARE(sampleDue, sampleDueAfter);
}

// At the limit nothing is recorded, but the rules go on remembering the last code and
// the last non-repeat, so raising the limit later does not record a stale repeat.
void TstRecordingRules::memoryFollowsNonRepeatsAtTheLimit()
{
    RecordingRules rules;
    DMMData data;
    data.setCode(0x19);
    data.setFunction(QStringLiteral("RES"));
    data.setValueText(QStringLiteral("12.34"));
    bool sampleDue = true;
    const RecordingRules::Decision d = rules.judge(data, sampleDue, 1, true, 1);
    QVERIFY(d.clearFirst);
    QVERIFY(d.record); // the clear empties the record, so the limit of 1 is not reached
    sampleDue = true;
    data.setValueText(QStringLiteral("12.35"));
    QVERIFY(!rules.judge(data, sampleDue, 1, true, 1).record);
    QCOMPARE(rules.lastCode(), quint8(0x19));
    QCOMPARE(rules.lastValueText(), QStringLiteral("12.35"));
    QCOMPARE(rules.lastFunction(), QStringLiteral("RES"));

    sampleDue = true;
    QVERIFY(!rules.judge(data, sampleDue, 100, true, 1).record); // still a repeat
}

QTEST_GUILESS_MAIN(TstRecordingRules)
#include "tst_recordingrules.moc"
