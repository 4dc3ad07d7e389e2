// kv4410-cli record's limits and trigger over a simulated bridge, through the real link and
// decoder: levels that hold whichever range the meter shows, in the units a user writes;
// overloads; what happened to a reading the pre-trigger held, on that reading; what the
// command says on standard error and in its summary.

#include "../outputstream.h"
#include "meterframe.h"
#include "recordcommand.h"
#include "simlibrary.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{

// One frame of a replay: "CODE:DIGITS:POINT[:STATUS]" in hex for code and status ("4:05000:3"
// shows 05.000 on the 20 V range, "1:10000:2" 100.00 mV, "4:00000:0:40" an overload).
QByteArray frame(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char(':'));
    MeterFrame::Fields f;
    f.code = quint8(parts[0].toUInt(nullptr, 16));
    const QByteArray digits = parts[1].toLatin1();
    for (std::size_t i = 0; i < 5; ++i)
        f.digits[i] = uint8_t(digits[int(i)] - '0');
    f.point = uint8_t(parts[2].toUInt());
    f.status = parts.size() > 3 ? quint8(parts[3].toUInt(nullptr, 16)) : 0;
    const MeterFrame::Bytes b = MeterFrame::encode(f);
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// Whether `line` is `pattern`, where a '*' stands for any text.
bool matches(const QString &line, const QString &pattern)
{
    const QStringList pieces = pattern.split(QLatin1Char('*'));
    if (pieces.size() == 1)
        return line == pattern;
    if (!line.startsWith(pieces.first()) || !line.endsWith(pieces.last()))
        return false;
    int at = pieces.first().size();
    for (int i = 1; i < pieces.size() - 1; ++i) {
        at = line.indexOf(pieces[i], at);
        if (at < 0)
            return false;
        at += pieces[i].size();
    }
    return at <= line.size() - pieces.last().size();
}

} // namespace

class TstCliWatch : public QObject
{
    Q_OBJECT

private:
    SimLibrary sim;
    QTemporaryDir dir;

private slots:
    void cleanup() { sim.use(QByteArray()); }
    void recordsAndSays_data();
    void recordsAndSays();
    void refusedLevels_data();
    void refusedLevels();
};

void TstCliWatch::recordsAndSays_data()
{
    QTest::addColumn<QString>("replay"); // frames, by frame()
    QTest::addColumn<QStringList>("args");
    // The values of the rows written (in the unit of each), and the note of each.
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("notes");
    // Whole lines standard error must hold, in this order ('*': any text).
    QTest::addColumn<QStringList>("said");
    // Texts standard error must hold only once.
    QTest::addColumn<QStringList>("once");

    const QStringList every = {"--interval", "0", "--seconds", "1"};

    // The meter goes from its 20 V range to its 200 mV range.
    QTest::newRow("a lower limit in volts on the millivolt range")
        << "4:05000:3 1:10000:2 1:60000:2" << (every + QStringList{"--alarm-below", "0.5"})
        << QStringList{"5", "100", "600"}
        << QStringList{"", "alarm: below 0.500 V", "alarm over: back at or above 0.500 V"}
        << QStringList{"kv4410-cli: alarm * 100.00 mV: below 0.500 V",
                       "kv4410-cli: alarm over * 600.00 mV: back at or above 0.500 V",
                       "1 alarm: 1 below 0.500 V"}
        << QStringList{};
    QTest::newRow("an upper limit in mV on the volt ranges")
        << "3:04000:4 3:06000:4 1:40000:2" << (every + QStringList{"--alarm-above", "500mV"})
        << QStringList{"0.4", "0.6", "400"}
        << QStringList{"", "alarm: above 500.000 mV", "alarm over: back at or below 500.000 mV"}
        << QStringList{"1 alarm: 1 above 500.000 mV"} << QStringList{};
    QTest::newRow("limits in V and mV together")
        << "4:09000:3 1:04000:2"
        << (every + QStringList{"--alarm-above", "8V", "--alarm-below", "500mV"})
        << QStringList{"9", "40"}
        << QStringList{"alarm: above 8.000 V", "alarm over: back at or below 8.000 V; alarm: "
                                               "below 0.500 V"}
        << QStringList{"2 alarms: 1 above 8.000 V, 1 below 0.500 V"} << QStringList{};
    QTest::newRow("a start in volts on the millivolt range")
        << "1:10000:2 1:18000:2 4:02000:3"
        << (every + QStringList{"--start-above", "0.15", "--stop-above", "1V"})
        << QStringList{"180", "2"} << QStringList{"start: above 0.150 V", ""}
        << QStringList{"kv4410-cli: waiting: above 0.150 V",
                       "kv4410-cli: started * 180.00 mV, 0 readings before it",
                       "kv4410-cli: stopped: above 1.000 V"}
        << QStringList{};
    QTest::newRow("a level in amperes on a voltmeter is said once")
        << "4:05000:3 4:09000:3 1:10000:2" << (every + QStringList{"--alarm-above", "1A"})
        << QStringList{"5", "9", "100"} << QStringList{"", "", ""}
        << QStringList{"kv4410-cli: limits in A, but the meter shows V: they wait for a reading "
                       "in A",
                       "0 alarms"}
        << QStringList{"limits in A"};
    QTest::newRow("an overload alarms as an overload")
        << "4:05000:3 4:00000:0:40 4:05000:3" << (every + QStringList{"--alarm-above", "8"})
        << QStringList{"5", "0", "5"}
        << QStringList{"", "alarm: overload", "alarm over: back at or below 8.000 V"}
        << QStringList{"kv4410-cli: alarm * V: overload", "1 alarm: 1 overload"} << QStringList{};
    QTest::newRow("waiting says its unit")
        << "4:05000:3 4:06000:3" << (every + QStringList{"--start-above", "5.5"})
        << QStringList{"6"} << QStringList{"start: above 5.500 V"}
        << QStringList{"kv4410-cli: waiting: above 5.500 V"} << QStringList{"waiting"};
    QTest::newRow("a level of -1e308 in a few digits")
        << "4:05000:3" << (every + QStringList{"--start-below", "-1e308"}) << QStringList{}
        << QStringList{}
        << QStringList{"kv4410-cli: waiting: below -1e+308 V",
                       "Trigger: never started (waiting: below -1e+308 V)"}
        << QStringList{};
    // The pre-trigger holds 1, 2, 3.5 and 2.5 until 5 starts the recording.
    QTest::newRow("an alarm of a reading held for the pre-trigger, on that reading")
        << "4:01000:3 4:02000:3 4:03500:3 4:02500:3 4:05000:3 4:06000:3"
        << (every +
            QStringList{"--alarm-above", "3", "--start-above", "4.5", "--pre-trigger", "10"})
        << QStringList{"1", "2", "3.5", "2.5", "5", "6"}
        << QStringList{"",
                       "",
                       "alarm: above 3.000 V",
                       "alarm over: back at or below 3.000 V",
                       "alarm: above 3.000 V; start: above 4.500 V",
                       ""}
        << QStringList{"kv4410-cli: started * 5.000 V, 4 readings before it",
                       "2 alarms: 2 above 3.000 V", "Trigger: started *, 4 readings before it"}
        << QStringList{};
    QTest::newRow("points fewer than the pre-trigger's: the start is not recorded")
        << "4:01000:3 4:02000:3 4:03000:3 4:05000:3"
        << QStringList{"--interval",    "0",   "--seconds",     "3", "--points", "2",
                       "--start-above", "4.5", "--pre-trigger", "10"}
        << QStringList{"1", "2"} << QStringList{"", ""}
        << QStringList{"Recorded 2 readings *",
                       "Trigger: started *, 3 readings before it; the recording ended with 2 "
                       "of them, before the start"}
        << QStringList{};
}

void TstCliWatch::recordsAndSays()
{
    QFETCH(QString, replay);
    QFETCH(QStringList, args);
    QFETCH(QStringList, values);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, said);
    QFETCH(QStringList, once);

    QByteArray bytes;
    for (const QString &token : replay.split(QLatin1Char(' ')))
        bytes += frame(token);
    sim.useReplay(bytes, ",fast,serial=KVWATCH");
    const QString name = dir.filePath(QStringLiteral("watch.csv"));
    Output out, err;
    QCOMPARE(runRecord(args << name, out.file, err.file), 0);
    const QString text = err.text();

    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.first(), QStringLiteral("time,index,code,function,range,value_text,value,unit,"
                                           "status,aux,note"));
    QStringList valuesSeen, notesSeen;
    for (const QString &line : lines.mid(1)) {
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
        QVERIFY2(fields.size() == 11, qPrintable(line));
        valuesSeen << QString::number(fields[6].toDouble());
        notesSeen << fields[10];
    }
    QCOMPARE(valuesSeen, values);
    QCOMPARE(notesSeen, notes);

    const QStringList saidLines = text.split(QLatin1Char('\n'));
    int at = 0;
    for (const QString &pattern : said) {
        while (at < saidLines.size() && !matches(saidLines[at], pattern))
            ++at;
        QVERIFY2(at < saidLines.size(), qPrintable(pattern + QStringLiteral(" not in:\n") + text));
        ++at;
    }
    for (const QString &word : once)
        QVERIFY2(text.count(word) == 1,
                 qPrintable(word + QStringLiteral(" not once in:\n") + text));
}

void TstCliWatch::refusedLevels_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("limits of two quantities")
        << QStringList{"--alarm-above", "1A", "--alarm-below", "500mV"}
        << "kv4410-cli: record: --alarm-below is in mV, --alarm-above in A: give them in one "
           "quantity\n";
    QTest::newRow("trigger levels of two quantities")
        << QStringList{"--start-above", "1kHz", "--stop-below", "2 V"}
        << "kv4410-cli: record: --stop-below is in V, --start-above in KHz: give them in one "
           "quantity\n";
    QTest::newRow("a lower limit above the upper, across prefixes")
        << QStringList{"--alarm-above", "0.4", "--alarm-below", "500mV"}
        << "kv4410-cli: record: the lower limit 0.500 V is above the upper limit 0.400 V\n";
    QTest::newRow("a huge level in a few digits")
        << QStringList{"--alarm-above", "-1e308", "--alarm-below", "0"}
        << "kv4410-cli: record: the lower limit 0.000 is above the upper limit -1e+308\n";
    QTest::newRow("no unit of a level")
        << QStringList{"--alarm-above", "5 furlong"}
        << "kv4410-cli: record: --alarm-above: the meter shows no unit \"furlong\" (a level is in "
           "V, A, \u03A9, F or Hz, with or without a prefix p, n, u, m, k, M or G, or in %, "
           "\u03B2)\n";
}

void TstCliWatch::refusedLevels()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    sim.use("demo");
    const QString name = dir.filePath(QStringLiteral("refused.csv"));
    Output out, err;
    QCOMPARE(runRecord(args << name, out.file, err.file), 2);
    QVERIFY2(err.text().startsWith(message), qPrintable(err.text()));
    QVERIFY(!QFile::exists(name));
}

QTEST_GUILESS_MAIN(TstCliWatch)
#include "tst_cliwatch.moc"
