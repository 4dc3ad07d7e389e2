// Calculated values: definitions and their faults, and evaluation on one clock over
// hand-made readings of two meters A and B.
#include "calcengine.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace
{

// Stands for a reading with no value: run() passes NaN to the engine as std::nullopt, so a table
// can put OL where a value would go.
constexpr double OL = std::numeric_limits<double>::quiet_NaN();

// One reading fed to the engine: meter is the index the meter got from the order of addMeter (0
// for A, 1 for B in these tests), and time is in milliseconds.
struct Step {
    int meter;
    qint64 time;
    double value; // OL: no value (an overload or an error display)
};

// What the last calculated value gave at each step: its value, "-" for no value, "." when
// the step did not evaluate it.
QString run(CalcEngine &engine, const QVector<Step> &steps)
{
    QStringList out;
    // Only the calculated value added last is shown, so a row with two definitions checks the one
    // that depends on the other.
    const int last = engine.calcCount() - 1;
    for (const Step &step : steps) {
        // addReading gives results only for the calculated values this reading evaluated, which is
        // why a step can stay ".".
        const auto results = engine.addReading(
            step.meter, step.time,
            std::isnan(step.value) ? std::nullopt : std::optional<double>(step.value));
        QString text = QStringLiteral(".");
        for (const auto &r : results) {
            if (r.calc == last)
                text = r.value ? QString::number(*r.value, 'g', 10) : QStringLiteral("-");
        }
        out << text;
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

// Needed so QTest::addColumn and QFETCH can hold a QVector<Step>.
Q_DECLARE_METATYPE(QVector<Step>)

class TestCalcEngine : public QObject
{
    Q_OBJECT
private slots:
    void evaluation_data();
    void evaluation();
    void refusedDefinitions_data();
    void refusedDefinitions();
    void meterNames_data();
    void meterNames();
    void definitionTextRoundTrip();
    void resetForgetsStateAndReadings();
};

void TestCalcEngine::evaluation_data()
{
    QTest::addColumn<qint64>("toleranceMs"); // of both meters; 0: twice the usual interval
    QTest::addColumn<QStringList>("definitions");
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<QString>("expected");

    const QStringList power{QStringLiteral("P [W] = A * B")};
    // A=2 alone gives "-"; then B=3 gives 2*3=6, A=4 gives 4*3=12, B=5 gives 4*5=20.
    QTest::newRow("product waits for both, then takes each latest")
        << qint64(0) << power << QVector<Step>{{0, 0, 2}, {1, 100, 3}, {0, 200, 4}, {1, 300, 5}}
        << QStringLiteral("- 6 12 20");
    // At t=400 A is 400 ms old, beyond 150, so "-"; at t=500 B is 100 ms old, giving 1*4=4; at
    // t=551 B is 151 ms old, so "-".
    QTest::newRow("an input older than its tolerance gives no value")
        << qint64(150) << power
        << QVector<Step>{{0, 0, 2}, {1, 100, 3}, {1, 400, 4}, {0, 500, 1}, {0, 551, 1}}
        << QStringLiteral("- 6 - 4 -");
    // B comes every 100 ms, so its tolerance is 200: A at 400 still uses B from 200 (exactly 200
    // old) for 12, and A at 401 finds B 201 ms old, so "-".
    QTest::newRow("tolerance twice the usual interval: an input that stops")
        << qint64(0) << QStringList{QStringLiteral("S = A + B")}
        << QVector<Step>{{1, 0, 10},  {1, 100, 10}, {1, 200, 10},
                         {0, 250, 1}, {0, 400, 2},  {0, 401, 3}}
        << QStringLiteral("- - - 11 12 -");
    // B at t=30 still gives "-" because A's latest reading had no value; A=1 at t=40 gives 3
    // again.
    QTest::newRow("an overload gives no value, the next reading does again")
        << qint64(0) << power
        << QVector<Step>{{0, 0, 2}, {1, 10, 3}, {0, 20, OL}, {1, 30, 3}, {0, 40, 1}}
        << QStringLiteral("- 6 - - 3");
    // 1/0 and 0/0 give "-", while 1/0.1=10 and 0/0.1=0.
    QTest::newRow("division by zero gives no value, never inf or nan")
        << qint64(0) << QStringList{QStringLiteral("I [A] = A / B")}
        << QVector<Step>{{0, 0, 1}, {1, 10, 0}, {1, 20, 0.1}, {0, 30, 0}, {1, 40, 0}}
        << QStringLiteral("- - 10 0 -");
    // Only A is an input, so B's reading is no evaluation ("."); 20+(0.35-0.1)*100=45.
    QTest::newRow("scaling one meter, evaluated at each of its readings")
        << qint64(0) << QStringList{QStringLiteral("T [°C] = 20 + (A - 0.1) * 100")}
        << QVector<Step>{{0, 0, 0.1}, {0, 500, 0.35}, {1, 600, 7}} << QStringLiteral("20 45 .");
    // Areas: (1+1)/2*1s=1, then (1+3)/2*1s=2 for 3; the 8 s step is beyond twice the usual 1 s
    // interval, so no area and 3 stays; then (3+1)/2=2 for 5.
    QTest::newRow("integral in seconds by trapezoids, none across a gap")
        << qint64(0) << QStringList{QStringLiteral("E = integral(A)")}
        << QVector<Step>{{0, 0, 1}, {0, 1000, 1}, {0, 2000, 3}, {0, 10000, 3}, {0, 11000, 1}}
        << QStringLiteral("0 1 3 3 5");
    // The OL step gives "-"; the interval after it adds nothing (still 0) because one end had no
    // value; the next adds 1.
    QTest::newRow("integral: no area where its input had no value")
        << qint64(0) << QStringList{QStringLiteral("E = integral(A)")}
        << QVector<Step>{{0, 0, 1}, {0, 1000, OL}, {0, 2000, 1}, {0, 3000, 1}}
        << QStringLiteral("0 - 0 1");
    // P=6 first at t=0, integral 0; A at 1000 gives area 6 Ws, 6/3600; B at 1000 adds no width; A
    // at 2000 adds 6 more, 12/3600.
    QTest::newRow("energy in Wh from a calculated power")
        << qint64(0)
        << QStringList{QStringLiteral("P [W] = A * B"),
                       QStringLiteral("E [Wh] = integral(P) / 3600")}
        << QVector<Step>{{0, 0, 2}, {1, 0, 3}, {0, 1000, 2}, {1, 1000, 3}, {0, 2000, 2}}
        << QStringLiteral("- 0 0.001666666667 0.001666666667 0.003333333333");
    // Means 1, (1+2)/2, then "-" at OL, then (1+2+3)/3=2 and (2+3+4)/3=3: the OL step is skipped,
    // not counted in the window.
    QTest::newRow("moving average of the last values that had one")
        << qint64(0) << QStringList{QStringLiteral("M = avg(A, 3)")}
        << QVector<Step>{{0, 0, 1}, {0, 10, 2}, {0, 20, OL}, {0, 30, 3}, {0, 40, 4}}
        << QStringLiteral("1 1.5 - 2 3");
    // A window of 2.5 gives no value at any step rather than a rounded window.
    QTest::newRow("moving average of a window that is not a whole number")
        << qint64(0) << QStringList{QStringLiteral("M = avg(A, 2.5)")}
        << QVector<Step>{{0, 0, 1}, {0, 10, 2}} << QStringLiteral("- -");
    // first(A) is 5, the first reading that had a value, so 0, 2, -1.
    QTest::newRow("change since the first value")
        << qint64(0) << QStringList{QStringLiteral("D = A - first(A)")}
        << QVector<Step>{{0, 0, OL}, {0, 10, 5}, {0, 20, 7}, {0, 30, 4}}
        << QStringLiteral("- 0 2 -1");
    // first(A)=1 and first(A+1)=2 give 1*10+2=12, kept after A becomes 5.
    QTest::newRow("two calls of one function keep their own state")
        << qint64(0) << QStringList{QStringLiteral("F = first(A) * 10 + first(A + 1)")}
        << QVector<Step>{{0, 0, 1}, {0, 10, 5}} << QStringLiteral("12 12");
    QTest::newRow("comparison and choice")
        << qint64(0) << QStringList{QStringLiteral("H = A > 5 ? 1 : 0")}
        << QVector<Step>{{0, 0, 4}, {0, 10, 6}, {0, 20, OL}} << QStringLiteral("0 1 -");
    // The reading at 500 is treated as at 1000, adding no area; 1000 to 2000 at 2 then gives 2.
    QTest::newRow("a time that goes back is taken as the latest")
        << qint64(0) << QStringList{QStringLiteral("E = integral(A)")}
        << QVector<Step>{{0, 1000, 2}, {0, 500, 2}, {0, 2000, 2}} << QStringLiteral("0 0 2");
}

void TestCalcEngine::evaluation()
{
    QFETCH(qint64, toleranceMs);
    QFETCH(QStringList, definitions);
    QFETCH(QVector<Step>, steps);
    QFETCH(QString, expected);

    CalcEngine engine;
    // Both meters get the row's tolerance; A becomes index 0 and B index 1, matching Step.meter.
    QVERIFY(engine.addMeter(QStringLiteral("A"), toleranceMs));
    QVERIFY(engine.addMeter(QStringLiteral("B"), toleranceMs));
    for (const QString &definition : definitions) {
        CalcError error;
        QVERIFY2(engine.addCalc(definition, &error), qPrintable(error.message));
    }
    QCOMPARE(run(engine, steps), expected);
}

// Positions are 1-based character positions in the definition: in "P [W] = KVA * KVC" the K of KVC
// is character 15, and "P = A *" ends early at 8, one past its last character.
void TestCalcEngine::refusedDefinitions_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown name") << QStringLiteral("P [W] = KVA * KVC") << 15
                                  << QStringLiteral("unknown name \"KVC\"");
    QTest::newRow("a value defined later is not known yet")
        << QStringLiteral("X = A + Later") << 9 << QStringLiteral("unknown name \"Later\"");
    QTest::newRow("ends early") << QStringLiteral("P = A *") << 8
                                << QStringLiteral("ends too early");
    QTest::newRow("missing parenthesis")
        << QStringLiteral("P = (A + 1") << 11 << QStringLiteral("\")\" is missing");
    QTest::newRow("a meter's name")
        << QStringLiteral("KVA = A") << 1 << QStringLiteral("\"KVA\" is taken");
    QTest::newRow("a function's name")
        << QStringLiteral("sin [V] = A") << 1 << QStringLiteral("\"sin\" is taken");
    QTest::newRow("a calculated value's name")
        << QStringLiteral("Q = A") << 1 << QStringLiteral("\"Q\" is taken");
    QTest::newRow("assignment") << QStringLiteral("P = A = 3") << 7 << QStringLiteral("assigns");
    QTest::newRow("two expressions")
        << QStringLiteral("P = A, B") << 6 << QStringLiteral("one expression only");
    QTest::newRow("no expression")
        << QStringLiteral("P [W] = ") << 9 << QStringLiteral("expression is missing");
    QTest::newRow("no equals sign")
        << QStringLiteral("P [W] A * B") << 7 << QStringLiteral("\"=\" expected");
    QTest::newRow("unit not closed")
        << QStringLiteral("P [W = A") << 3 << QStringLiteral("\"]\" is missing");
    QTest::newRow("name starts with a digit")
        << QStringLiteral("1P = A") << 1 << QStringLiteral("a name");
    // 4 characters of "P = " plus a 1001-character expression; 1005 is the first character beyond
    // the 1000 allowed.
    QTest::newRow("expression too long")
        << QStringLiteral("P = ") + QStringLiteral("A+").repeated(500) + QStringLiteral("A") << 1005
        << QStringLiteral("longer than 1000 characters");
    QTest::newRow("a stateful function's inner name")
        << QStringLiteral("P = integral__0(A)") << 13 << QStringLiteral("\"__\"");
    QTest::newRow("too few arguments")
        << QStringLiteral("P = avg(A)") << 10 << QStringLiteral("too few arguments for avg");
    QTest::newRow("text is no number")
        << QStringLiteral("P = \"rm -rf\"") << 5 << QStringLiteral("has no meaning");
    QTest::newRow("a character of no meaning")
        << QStringLiteral("P = A ° 2") << 7 << QStringLiteral("has no meaning");
    QTest::newRow("a call of something else")
        << QStringLiteral("P = system(1)") << 5 << QStringLiteral("unknown name \"system\"");
}

void TestCalcEngine::refusedDefinitions()
{
    QFETCH(QString, definition);
    QFETCH(int, position);
    QFETCH(QString, message);

    CalcEngine engine;
    // KVA as a meter and Q as a calculated value make the "is taken" rows possible.
    QVERIFY(engine.addMeter(QStringLiteral("A")));
    QVERIFY(engine.addMeter(QStringLiteral("B")));
    QVERIFY(engine.addMeter(QStringLiteral("KVA")));
    QVERIFY(engine.addCalc(QStringLiteral("Q = A")));
    CalcError error;
    // check and addCalc must agree: both refuse and report the same message and position.
    QVERIFY(!engine.check(definition, &error));
    QVERIFY(!engine.addCalc(definition, &error));
    QVERIFY2(error.message.contains(message), qPrintable(error.message));
    QCOMPARE(error.position, position);
    QVERIFY2(error.message.endsWith(QStringLiteral("at position %1").arg(position)),
             qPrintable(error.message));
    // A refused definition must not be added: only Q remains.
    QCOMPARE(engine.calcCount(), 1);
}

void TestCalcEngine::meterNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    // true: the name is accepted; the error string must then be empty.
    QTest::newRow("serial") << QStringLiteral("KVSIM0001") << true;
    QTest::newRow("with underscore") << QStringLiteral("bench_2") << true;
    QTest::newRow("slash") << QStringLiteral("A/B") << false;
    QTest::newRow("leading digit") << QStringLiteral("0KV") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("function") << QStringLiteral("integral") << false;
    // A duplicate of the meter added first is refused.
    QTest::newRow("twice") << QStringLiteral("A") << false;
}

void TestCalcEngine::meterNames()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    CalcEngine engine;
    QVERIFY(engine.addMeter(QStringLiteral("A")));
    QString error;
    QCOMPARE(engine.addMeter(name, 0, &error), taken);
    QCOMPARE(error.isEmpty(), taken);
    QCOMPARE(engine.meterIndex(name) >= 0, taken || name == QLatin1String("A"));
}

void TestCalcEngine::definitionTextRoundTrip()
{
    CalcDefinition d;
    // parse trims spaces around the name, unit and expression; text() rebuilds them as "name
    // [unit] = expression", which parses to the same text.
    QVERIFY(CalcDefinition::parse(QStringLiteral("  E[ Wh ]=integral(P)/3600 "), &d, nullptr));
    QCOMPARE(d.name, QStringLiteral("E"));
    QCOMPARE(d.unit, QStringLiteral("Wh"));
    QCOMPARE(d.expression, QStringLiteral("integral(P)/3600"));
    QCOMPARE(d.text(), QStringLiteral("E [Wh] = integral(P)/3600"));
    CalcDefinition again;
    QVERIFY(CalcDefinition::parse(d.text(), &again, nullptr));
    QCOMPARE(again.text(), d.text());
    // Without a unit the brackets are left out of text().
    QVERIFY(CalcDefinition::parse(QStringLiteral("R=A"), &d, nullptr));
    QCOMPARE(d.unit, QString());
    QCOMPARE(d.text(), QStringLiteral("R = A"));
}

void TestCalcEngine::resetForgetsStateAndReadings()
{
    CalcEngine engine;
    QVERIFY(engine.addMeter(QStringLiteral("A")));
    QVERIFY(engine.addMeter(QStringLiteral("B")));
    QVERIFY(engine.addCalc(QStringLiteral("D = A - first(A) + B")));
    // 5 then B=1 gives 5-5+1=1; A=7 gives 7-5+1=3.
    QCOMPARE(run(engine, {{0, 0, 5}, {1, 10, 1}, {0, 20, 7}}), QStringLiteral("- 1 3"));
    engine.reset();
    // After reset B has no reading, so A=9 gives "-"; first(A) is now 9, so B=1 gives 1 and not 5.
    QCOMPARE(run(engine, {{0, 30, 9}, {1, 40, 1}}), QStringLiteral("- 1"));
    // reset keeps the definitions: the calculated value still takes meters 0 and 1 as inputs.
    QCOMPARE(engine.meterInputs(0), (QVector<int>{0, 1}));
}

QTEST_GUILESS_MAIN(TestCalcEngine)
#include "tst_calcengine.moc"
