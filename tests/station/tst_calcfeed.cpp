// Calculated values fed like meters: the readings that arrive at two meters' sessions make
// readings of the calculated value in a session of its own, on the readings' clock; an input
// too old, an overload or a division by zero makes none; the calculated value's session
// records, and judges its limits, as a meter's does.

#include "calcfeed.h"
#include "dmmdata.h"
#include "recordingsession.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace
{

std::unique_ptr<RecordingSession> session(const QString &serial)
{
    auto s = std::make_unique<RecordingSession>([](quint8) { return nullptr; });
    RecordingSession::Options options;
    options.sampleIntervalMs = 0;
    options.samplePoints = 1000;
    s->setOptions(options);
    s->setKeepsRecorded(true);
    s->linkOpened(serial);
    return s;
}

// "KVA 100 2.5" (ms after the start, the display text; "OL" an overload).
DMMData *reading(const QString &text, qint64 ms)
{
    auto *r = new DMMData;
    r->setCode(4);
    r->setFunction(QStringLiteral("DC"));
    r->setUnit(QStringLiteral("V"));
    r->setRange(20);
    if (text == QLatin1String("OL"))
        r->setStatus(0x040); // the overload flag
    r->setValueText(text == QLatin1String("OL") ? QStringLiteral(" 0L ") : text);
    r->setTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0)).addMSecs(ms));
    return r;
}

} // namespace

class TstCalcFeed : public QObject
{
    Q_OBJECT

private slots:
    // Steps "METER MS TEXT"; the calculated readings "MS TEXT".
    void values_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("power of two meters")
            << "P [W] = KVA * KVB" << QStringList{"KVA 0 2.000", "KVB 100 3.000", "KVA 200 4.000"}
            << QStringList{"100 6", "200 12"};
        QTest::newRow("an input too old gives nothing")
            << "P [W] = KVA * KVB" << QStringList{"KVA 0 2.000", "KVB 5000 3.000"} << QStringList{};
        QTest::newRow("an overload gives nothing")
            << "P [W] = KVA * KVB" << QStringList{"KVA 0 OL", "KVB 100 3.000", "KVA 200 1.000"}
            << QStringList{"200 3"};
        QTest::newRow("a division by zero gives nothing")
            << "R [ohm] = KVA / KVB" << QStringList{"KVA 0 1.000", "KVB 100 0.000", "KVB 200 0.500"}
            << QStringList{"200 2"};
        QTest::newRow("one meter scaled, large and small")
            << "I [A] = KVA / 0.001" << QStringList{"KVA 0 123.456", "KVA 100 -0.001"}
            << QStringList{"0 123456", "100 -1"};
        // The text is the number computed, to its last digit: what is recorded, charted and
        // integrated is that number.
        QTest::newRow("every digit of the value kept")
            << "X [V] = KVA / 3" << QStringList{"KVA 0 1.234", "KVA 100 0.000123"}
            << QStringList{"0 0.41133333333333333", "100 4.1e-05"};
        QTest::newRow("large values")
            << "X [V] = KVA * 1e12" << QStringList{"KVA 0 1.5"} << QStringList{"0 1.5e+12"};
        QTest::newRow("tiny values")
            << "X [V] = KVA / 1e9" << QStringList{"KVA 0 -1.25"} << QStringList{"0 -1.25e-09"};
    }
    void values()
    {
        QFETCH(QString, definition);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        auto a = session("KVA");
        auto b = session("KVB");
        auto calc = session("P");
        CalcFeed feed;
        QVERIFY(feed.addMeter("KVA", a.get()));
        QVERIFY(feed.addMeter("KVB", b.get()));
        CalcError error;
        QVERIFY2(feed.addCalc(definition, calc.get(), &error), qPrintable(error.message));
        for (const QString &step : steps) {
            const QStringList f = step.split(' ');
            (f[0] == QLatin1String("KVA") ? a : b)->takeReading(reading(f[2], f[1].toLongLong()));
        }
        const QList<DMMData *> recorded = calc->takeRecorded();
        QStringList got;
        const QDateTime start(QDate(2026, 12, 14), QTime(10, 0));
        for (DMMData *r : recorded) {
            got << QStringLiteral("%1 %2").arg(start.msecsTo(r->time())).arg(r->valueText());
            // The reading's number is the one its text gives.
            QCOMPARE(r->value(), r->valueText().toDouble());
            QCOMPARE(r->function(), QStringLiteral("Calc"));
            QCOMPARE(r->unit(), definition.section('[', 1).section(']', 0, 0));
        }
        qDeleteAll(recorded);
        QCOMPARE(got, expected);
    }

    // The calculated value's session judges its limits as a meter's does.
    void alarmsOnItsOwnLimits()
    {
        auto a = session("KVA");
        auto b = session("KVB");
        auto calc = session("P");
        RecordingLimits::Settings limits;
        limits.upper = 10.0;
        calc->setLimits(limits);
        QSignalSpy alarms(calc.get(), &RecordingSession::alarmEntered);
        CalcFeed feed;
        QVERIFY(feed.addMeter("KVA", a.get()));
        QVERIFY(feed.addMeter("KVB", b.get()));
        QVERIFY(feed.addCalc("P [W] = KVA * KVB", calc.get()));
        a->takeReading(reading("2.000", 0));
        b->takeReading(reading("3.000", 50));
        QCOMPARE(alarms.count(), 0);
        a->takeReading(reading("4.000", 100));
        QCOMPARE(alarms.count(), 1);
        qDeleteAll(calc->takeRecorded());
    }

    // "Clear" of the calculated value starts first(), avg() and integral() afresh; a fresh
    // recording of an input (its first reading, a change of function) does not.
    void clearStartsAfresh()
    {
        auto a = session("KVA");
        auto calc = session("D");
        CalcFeed feed;
        QVERIFY(feed.addMeter("KVA", a.get()));
        QVERIFY(feed.addCalc("D [V] = KVA - first(KVA)", calc.get()));
        a->takeReading(reading("1.000", 0));
        a->takeReading(reading("3.000", 100));
        calc->clear();
        a->takeReading(reading("5.000", 200));
        a->takeReading(reading("6.000", 300));
        const QList<DMMData *> recorded = calc->takeRecorded();
        QStringList got;
        for (DMMData *r : recorded)
            got << r->valueText();
        qDeleteAll(recorded);
        QCOMPARE(got, (QStringList{"0", "1"}));
    }

    void refusesBadDefinitions_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<int>("position");
        QTest::newRow("unknown name") << "P = KVA * KVC" << 11;
        QTest::newRow("a meter's name") << "KVA = KVB * 2" << 1;
        QTest::newRow("syntax") << "P = KVA * " << 10;
    }
    void refusesBadDefinitions()
    {
        QFETCH(QString, definition);
        QFETCH(int, position);
        auto a = session("KVA");
        auto b = session("KVB");
        auto calc = session("P");
        CalcFeed feed;
        QVERIFY(feed.addMeter("KVA", a.get()));
        QVERIFY(feed.addMeter("KVB", b.get()));
        CalcError error;
        QVERIFY(!feed.addCalc(definition, calc.get(), &error));
        QVERIFY(error.isError());
        QCOMPARE(error.position, position);
    }
};

QTEST_GUILESS_MAIN(TstCalcFeed)
#include "tst_calcfeed.moc"
