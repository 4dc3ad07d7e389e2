// kv4410-cli record of several meters at once, over simulated bridges through the real links
// and decoders.

#include "../outputstream.h"
#include "dmmdata.h"
#include "meterframe.h"
#include "recordcommand.h"
#include "recordingcsv.h"
#include "simlibrary.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

QByteArray frame(quint8 code, int value, int point)
{
    MeterFrame::Fields f;
    f.code = code;
    for (int i = 4; i >= 0; --i, value /= 10)
        f.digits[std::size_t(i)] = uint8_t(value % 10);
    f.point = uint8_t(point);
    MeterFrame::Bytes b = MeterFrame::encode(f);
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// Frames of DC volts counting 1.0001, 1.0002, ... `count` readings: each reading tells where
// it is in its stream.
QByteArray counting(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += frame(0x03, 10000 + i, 4);
    return bytes;
}

// One recorded row of any format: the meter, its value text, its time, its note, and the
// index the row carries (-1 for InfluxDB, which has none).
struct Row {
    QString serial;
    QString function;
    QString unit;
    double value = 0; // NaN: none
    QString text;
    QDateTime time;
    QString note;
    qint64 index = -1;
};

} // namespace

class TstCliMultiRecord : public QObject
{
    Q_OBJECT

private:
    SimLibrary sim;
    QTemporaryDir dir;

    QString writeCapture(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    QByteArray readFile(const QString &name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The rows of a recording in `format`, read back as its readers read it.
    bool readRows(const QString &name, const QString &format, QList<Row> &rows)
    {
        rows.clear();
        if (format == QLatin1String("csv")) {
            const RecordingCsvReader::Result back =
                RecordingCsvReader::readFile(name, RecordingCsvReader::Tail::Strict);
            if (!back.ok() || !back.columns.serial) {
                qWarning() << "not a recording with serials:" << back.error;
                return false;
            }
            for (std::size_t i = 0; i < back.readings.size(); ++i) {
                Row row;
                row.serial = back.serials[i];
                row.function = back.readings[i]->function();
                row.unit = back.readings[i]->unit();
                row.value = back.readings[i]->value();
                row.text = back.readings[i]->valueText().trimmed();
                row.time = back.readings[i]->time();
                row.note = back.columns.note ? back.notes[i] : QString();
                rows << row;
            }
            // The index as the file has it: the second field of each row.
            const QList<QByteArray> lines = readFile(name).split('\n');
            for (int i = 0; i < rows.size() && i + 1 < lines.size(); ++i)
                rows[i].index = lines[i + 1].split(',').value(1).toLongLong();
            return true;
        }
        const QList<QByteArray> lines = readFile(name).split('\n');
        if (lines.last() != QByteArray())
            return false;
        for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
            Row row;
            if (format == QLatin1String("jsonl")) {
                QJsonParseError error;
                const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
                if (error.error != QJsonParseError::NoError)
                    return false;
                row.serial = o.value("serial").toString();
                row.function = o.value("function").toString();
                row.unit = o.value("unit").toString();
                row.value = o.value("value").toDouble(qQNaN());
                row.text = o.value("value_text").toString().trimmed();
                row.time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
                row.note = o.value("note").toString();
                row.index = o.value("index").toInt(-1);
            } else {
                // measurement,tags fields time: the fields between the first blank and the
                // last (the texts hold no comma, the tags no blank).
                const int fieldsAt = line.indexOf(' ') + 1;
                const int timeAt = line.lastIndexOf(' ') + 1;
                if (fieldsAt <= 0 || timeAt <= fieldsAt)
                    return false;
                const QList<QByteArray> parts{line.left(fieldsAt - 1),
                                              line.mid(fieldsAt, timeAt - fieldsAt - 1),
                                              line.mid(timeAt)};
                row.value = qQNaN();
                for (const QByteArray &tag : parts[0].split(',').mid(1)) {
                    if (tag.startsWith("serial="))
                        row.serial = QString::fromUtf8(tag.mid(7));
                    else if (tag.startsWith("function="))
                        row.function = QString::fromUtf8(tag.mid(9));
                    else if (tag.startsWith("unit="))
                        row.unit = QString::fromUtf8(tag.mid(5));
                }
                for (const QByteArray &field : parts[1].split(',')) {
                    const int equals = field.indexOf('=');
                    const QString value = QString::fromUtf8(field.mid(equals + 1)).remove('"');
                    if (field.left(equals) == "value_text")
                        row.text = value;
                    else if (field.left(equals) == "value")
                        row.value = value.toDouble();
                    else if (field.left(equals) == "note")
                        row.note = value;
                }
                row.time = QDateTime::fromMSecsSinceEpoch(parts[2].toLongLong() / 1000000);
            }
            rows << row;
        }
        return true;
    }

    static QList<Row> of(const QList<Row> &rows, const QString &serial)
    {
        QList<Row> mine;
        for (const Row &row : rows)
            if (row.serial == serial)
                mine << row;
        return mine;
    }

    static QStringList texts(const QList<Row> &rows)
    {
        QStringList list;
        for (const Row &row : rows)
            list << row.text;
        return list;
    }

    // "1.0001" ... : the value texts of the readings of counting() from `from` to `to`.
    static QStringList countingTexts(int from, int to)
    {
        QStringList list;
        for (int i = from; i <= to; ++i)
            list << QString::number(1 + i / 10000.0, 'f', 4);
        return list;
    }

private slots:
    void cleanup() { sim.use(QByteArray()); }

    void threeMeters_data();
    void threeMeters();
    void splitAndGone_data();
    void splitAndGone();
    void lateMeterJoins_data();
    void lateMeterJoins();
    void eachMeterItsOptions_data();
    void eachMeterItsOptions();
    void refused_data();
    void refused();
    void splitFileNames_data();
    void splitFileNames();
    void splitNamesOfOneFile_data();
    void splitNamesOfOneFile();
    void linkLostAndBackSaid();
    void calculatedValues_data();
    void calculatedValues();
    void calculationsRefused_data();
    void calculationsRefused();
    void aFileThatFailsLeavesTheOthers_data();
    void aFileThatFailsLeavesTheOthers();
};

void TstCliMultiRecord::threeMeters_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("jsonl") << "jsonl";
    QTest::newRow("influx") << "influx";
}

void TstCliMultiRecord::threeMeters()
{
    QFETCH(QString, format);
    // KVA replays 40 readings at the line's pace, then falls silent; KVB sends 12 readings,
    // is unplugged and comes back 300 ms later to send them afresh, again and again; KVC is
    // the demo meter with a reading every 100 ms.
    const QString a = writeCapture(QStringLiteral("a.bin"), counting(40));
    const QString b = writeCapture(QStringLiteral("b.bin"), counting(12));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    sim.use("replay:" + a.toUtf8() + ",serial=KVA;replay:" + b.toUtf8() +
            ",serial=KVB,vanish=96,back=300;demo,period=100,serial=KVC");
    const QString name = dir.filePath(QStringLiteral("three.") + format);
    Output out, err;
    QCOMPARE(runRecord({"--all", "--interval", "0", "--reconnect", "--seconds", "3", "--format",
                        format, name},
                       out.file, err.file),
             0);
    QCOMPARE(out.bytes(), QByteArray());

    QList<Row> rows;
    QVERIFY(readRows(name, format, rows));
    const QList<Row> rowsA = of(rows, "KVA"), rowsB = of(rows, "KVB"), rowsC = of(rows, "KVC");
    QCOMPARE(rowsA.size() + rowsB.size() + rowsC.size(), rows.size());
    // Each meter numbers its own readings, as its published messages do: 0, 1, 2, ...
    if (format != QLatin1String("influx"))
        for (const QList<Row> &mine : {rowsA, rowsB, rowsC})
            for (int i = 0; i < mine.size(); ++i)
                QCOMPARE(mine[i].index, qint64(i));

    // Every reading of the meter that stayed, once and in order.
    QCOMPARE(texts(rowsA), countingTexts(1, 40));
    // The meter that went and came back: its stream from the start each time, every reading
    // once, the first after each gap noted; the last round may be cut by the end.
    QVERIFY2(rowsB.size() >= 13, qPrintable(texts(rowsB).join(' ')));
    for (int i = 0; i < rowsB.size(); ++i) {
        QCOMPARE(rowsB[i].text, countingTexts(i % 12 + 1, i % 12 + 1).first());
        QCOMPARE(rowsB[i].note, i > 0 && i % 12 == 0 ? QStringLiteral("link back") : QString());
        if (i > 0 && i % 12 == 0)
            QVERIFY(rowsB[i - 1].time.msecsTo(rowsB[i].time) >= 300);
    }
    // The demo meter: a reading every 100 ms, gone on through the other's absence.
    QVERIFY2(rowsC.size() >= 20 && rowsC.size() <= 31, qPrintable(QString::number(rowsC.size())));
    // One clock: the times of each meter go forward, and those of the file as a whole too,
    // within what a late poll of one link can take back (its bytes timed as they came).
    for (const QList<Row> &mine : {rowsA, rowsB, rowsC})
        for (int i = 1; i < mine.size(); ++i)
            QVERIFY(mine[i - 1].time <= mine[i].time);
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY2(rows[i].time.msecsTo(rows[i - 1].time) < 1000, qPrintable(QString::number(i)));

    // The summary: each meter's figures under its serial.
    const QString summary = err.text();
    QVERIFY2(summary.contains(QStringLiteral("KVA:\nRecorded 40 readings in ")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("KVB:\nRecorded %1 readings in ").arg(rowsB.size())),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("KVC:\nRecorded %1 readings in ").arg(rowsC.size())),
             qPrintable(summary));
    // Each "link back" is a reconnection; one more may have come too late for a reading.
    const QRegularExpressionMatch reconnected =
        QRegularExpression(QStringLiteral("KVB:\nRecorded [^\n]*, (\\d+) reconnections?\n"))
            .match(summary);
    QVERIFY2(reconnected.hasMatch(), qPrintable(summary));
    const int backs = int(std::count_if(rowsB.begin(), rowsB.end(),
                                        [](const Row &row) { return !row.note.isEmpty(); }));
    QVERIFY2(reconnected.captured(1).toInt() == backs ||
                 reconnected.captured(1).toInt() == backs + 1,
             qPrintable(summary));
    QVERIFY2(QRegularExpression(QStringLiteral("KVA:\nRecorded 40 readings in [^,]*, 0 checksum "
                                               "errors, 0 reconnections\n"))
                 .match(summary)
                 .hasMatch(),
             qPrintable(summary));
    QVERIFY2(!summary.contains(QStringLiteral("went away")), qPrintable(summary));
}

void TstCliMultiRecord::splitAndGone_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("split");
    QTest::newRow("one file, a meter gone")
        << QStringList{"--bridge", "KVA", "--bridge", "1"} << false;
    QTest::newRow("a file each, a meter gone")
        << QStringList{"--bridge", "KVA", "--bridge", "KVB", "--split"} << true;
}

void TstCliMultiRecord::splitAndGone()
{
    QFETCH(QStringList, args);
    QFETCH(bool, split);
    // KVB goes away after its fifth reading and does not come back; KVA records on, to its
    // 30th reading. The silent bridge is not asked for.
    const QString a = writeCapture(QStringLiteral("a.bin"), counting(30));
    const QString b = writeCapture(QStringLiteral("b.bin"), counting(20));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    sim.use("replay:" + a.toUtf8() + ",serial=KVA;replay:" + b.toUtf8() +
            ",serial=KVB,vanish=40;silent,serial=KVS");
    const QString name =
        dir.filePath(split ? QStringLiteral("split.csv") : QStringLiteral("run.csv"));
    Output out, err;
    QCOMPARE(runRecord(args << "--interval"
                            << "0"
                            << "--seconds"
                            << "2" << name,
                       out.file, err.file),
             2);

    QList<Row> rowsA, rowsB;
    if (split) {
        QVERIFY(!QFile::exists(name));
        QVERIFY(readRows(dir.filePath(QStringLiteral("split-KVA.csv")), "csv", rowsA));
        QVERIFY(readRows(dir.filePath(QStringLiteral("split-KVB.csv")), "csv", rowsB));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("split-KVS.csv"))));
        QCOMPARE(of(rowsA, "KVA").size(), rowsA.size());
        QCOMPARE(of(rowsB, "KVB").size(), rowsB.size());
    } else {
        QList<Row> rows;
        QVERIFY(readRows(name, "csv", rows));
        rowsA = of(rows, "KVA");
        rowsB = of(rows, "KVB");
        QCOMPARE(rowsA.size() + rowsB.size(), rows.size());
    }
    QCOMPARE(texts(rowsA), countingTexts(1, 30));
    QCOMPARE(texts(rowsB), countingTexts(1, 5));

    const QString summary = err.text();
    QVERIFY2(summary.contains(QStringLiteral("kv4410-cli: the bridge KVB went away; the others "
                                             "record on\n")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("KVA:\nRecorded 30 readings in ")),
             qPrintable(summary));
    const QRegularExpression left(
        QStringLiteral("KVB:\nRecorded 5 readings in [^\n]*\n(?:[^\n]*\n)*?"
                       "Went away at \\d{4}-\\d\\d-\\d\\dT[^,]*, after \\d+\\.\\d s\\.\n"));
    QVERIFY2(left.match(summary).hasMatch(), qPrintable(summary));
    QVERIFY2(summary.endsWith(QStringLiteral("kv4410-cli: 1 of 2 bridges went away (KVB); the "
                                             "readings of before are saved\n")),
             qPrintable(summary));
}

void TstCliMultiRecord::lateMeterJoins_data()
{
    QTest::addColumn<int>("appearA"); // ms after the start when KVA is plugged in; 0: at once
    QTest::newRow("one meter at the start") << 0;
    QTest::newRow("no meter at the start") << 300;
}

void TstCliMultiRecord::lateMeterJoins()
{
    // KVL is plugged in 700 ms after the start: with --all and --reconnect it joins, and all
    // its readings are recorded, as a first open (no "link back"); KVN, plugged in as well,
    // has no serial and stays out. With no bridge at all at the start, the recording waits
    // for them.
    QFETCH(int, appearA);
    const QString a = writeCapture(QStringLiteral("a.bin"), counting(10));
    const QString late = writeCapture(QStringLiteral("late.bin"), counting(12));
    QVERIFY(!a.isEmpty() && !late.isEmpty());
    const QByteArray appear = appearA > 0 ? ",appear=" + QByteArray::number(appearA) : "";
    sim.use("replay:" + a.toUtf8() + ",serial=KVA" + appear + ";replay:" + late.toUtf8() +
            ",serial=KVL,appear=700;demo,noserial,appear=700");
    const QString name = dir.filePath(QStringLiteral("late.csv"));
    Output out, err;
    QCOMPARE(runRecord({"--all", "--reconnect", "--interval", "0", "--seconds", "2.5", name},
                       out.file, err.file),
             0);
    QList<Row> rows;
    QVERIFY(readRows(name, "csv", rows));
    const QList<Row> rowsA = of(rows, "KVA"), rowsL = of(rows, "KVL");
    QCOMPARE(rowsA.size() + rowsL.size(), rows.size());
    QCOMPARE(texts(rowsA), countingTexts(1, 10));
    QCOMPARE(texts(rowsL), countingTexts(1, 12));
    for (const Row &row : rows)
        QCOMPARE(row.note, QString());
    QVERIFY(rowsA.first().time.msecsTo(rowsL.first().time) >= 600 - appearA);
    const QString summary = err.text();
    QVERIFY2(summary.contains(QStringLiteral("kv4410-cli: the bridge KVL joins the recording\n")),
             qPrintable(summary));
    QCOMPARE(summary.contains(QStringLiteral("kv4410-cli: the bridge KVA joins the recording\n")),
             appearA > 0);
    QCOMPARE(summary.startsWith(QStringLiteral(
                 "kv4410-cli: no bridge found. Waiting for bridges (--reconnect).\n")),
             appearA > 0);
    QVERIFY2(QRegularExpression(QStringLiteral("KVL:\nRecorded 12 readings in [^,]*, 0 checksum "
                                               "errors, 0 reconnections\n"))
                 .match(summary)
                 .hasMatch(),
             qPrintable(summary));
}

void TstCliMultiRecord::eachMeterItsOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("countA"); // readings recorded of KVA, which counts to 30
    QTest::addColumn<int>("countB"); // of KVB, which counts to 20
    QTest::addColumn<int>("noteAt"); // the one row of KVA with a note (-1: none)
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("said"); // lines on standard error, in this order

    QTest::newRow("an alarm of one meter")
        << QStringList{"--alarm-above", "1.0025", "--seconds", "1.5"} << 30 << 20 << 25
        << "alarm: above 1.0025 V"
        << QStringList{"kv4410-cli: KVA: alarm ", "KVA:\nRecorded 30 readings", "1 alarm: 1 above",
                       "KVB:\nRecorded 20 readings", "0 alarms"};
    // Each meter ends with its own limit; the recording ends when the last one has.
    QTest::newRow("points of each")
        << QStringList{"--points", "7", "--seconds", "60"} << 7 << 7 << -1 << QString()
        << QStringList{"KVA:\nRecorded 7 readings", "KVB:\nRecorded 7 readings"};
    QTest::newRow("a trigger for each")
        << QStringList{"--stop-after-readings", "10", "--seconds", "60"} << 10 << 10 << -1
        << QString()
        << QStringList{"kv4410-cli: KVA: stopped: after 10 readings",
                       "kv4410-cli: KVB: stopped: after 10 readings",
                       "KVA:\nRecorded 10 readings",
                       "Trigger: stopped: after 10 readings",
                       "KVB:\nRecorded 10 readings",
                       "Trigger: stopped: after 10 readings"};
}

void TstCliMultiRecord::eachMeterItsOptions()
{
    QFETCH(QStringList, args);
    QFETCH(int, countA);
    QFETCH(int, countB);
    QFETCH(int, noteAt);
    QFETCH(QString, note);
    QFETCH(QStringList, said);
    const QString a = writeCapture(QStringLiteral("a.bin"), counting(30));
    const QString b = writeCapture(QStringLiteral("b.bin"), counting(20));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    sim.use("replay:" + a.toUtf8() + ",serial=KVA;replay:" + b.toUtf8() + ",serial=KVB");
    const QString name = dir.filePath(QStringLiteral("options.csv"));
    Output out, err;
    QElapsedTimer took;
    took.start();
    QCOMPARE(runRecord(QStringList{"--all", "--interval", "0", name} + args, out.file, err.file),
             0);
    // A limit of every meter ends the recording long before its seconds.
    QVERIFY(took.elapsed() < 30000);

    QList<Row> rows;
    QVERIFY(readRows(name, "csv", rows));
    const QList<Row> rowsA = of(rows, "KVA"), rowsB = of(rows, "KVB");
    QCOMPARE(texts(rowsA), countingTexts(1, countA));
    QCOMPARE(texts(rowsB), countingTexts(1, countB));
    for (int i = 0; i < rowsA.size(); ++i)
        QCOMPARE(rowsA[i].note, i == noteAt ? note : QString());
    for (const Row &row : rowsB)
        QCOMPARE(row.note, QString());

    const QString text = err.text();
    int at = 0;
    for (const QString &line : said) {
        const int found = text.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable(line + QLatin1String(" not in:\n") + text));
        at = found + line.size();
    }
}

void TstCliMultiRecord::refused_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QByteArray four =
        "demo,serial=KVA;demo,serial=KVB;demo,noserial;demo,openfail,serial=KVLOCK";
    QTest::newRow("the same serial twice")
        << four << QStringList{"--bridge", "KVA", "--bridge", "KVA", "@/x.csv"}
        << "kv4410-cli: record: --bridge KVA is given twice\n";
    QTest::newRow("a bridge by index and by serial")
        << four << QStringList{"--bridge", "0", "--bridge", "KVA", "@/x.csv"}
        << "kv4410-cli: the bridge KVA is named twice\n";
    QTest::newRow("--all with --bridge")
        << four << QStringList{"--all", "--bridge", "KVB", "@/x.csv"}
        << "kv4410-cli: record: --all records every bridge: "
           "leave out --bridge\n";
    QTest::newRow("--split to standard output")
        << four << QStringList{"--all", "--split", "-"}
        << "kv4410-cli: record: --split writes a file per meter: give a FILE to name them by\n";
    QTest::newRow("--split of no meter named")
        << four << QStringList{"--split", "@/x.csv"}
        << "kv4410-cli: record: --split writes a file per meter: name the meters with --bridge, "
           "or record them all with --all\n";
    QTest::newRow("--split of no meter named, with --reconnect")
        << four << QStringList{"--split", "--reconnect", "@/x.csv"}
        << "kv4410-cli: record: --split writes a file per meter: name the meters with --bridge, "
           "or record them all with --all\n";
    QTest::newRow("--split without a file")
        << four << QStringList{"--split", "--bridge", "KVA"}
        << "kv4410-cli: record: --split writes a file per meter: give a FILE to name them by\n";
    QTest::newRow("a bad destination to publish to")
        << four << QStringList{"--all", "--influx", "ftp://127.0.0.1:9/?db=x", "@/x.csv"}
        << "kv4410-cli: record: bad InfluxDB URL: the scheme must be http or https, not ftp\n";
    QTest::newRow("an index not found, even with --reconnect")
        << four << QStringList{"--bridge", "KVA", "--bridge", "7", "--reconnect", "@/x.csv"}
        << "kv4410-cli: no bridge 7 found\n";
    QTest::newRow("a serial not found")
        << four << QStringList{"--bridge", "KVA", "--bridge", "KVZ", "@/x.csv"}
        << "kv4410-cli: no bridge KVZ found\n";
    QTest::newRow("a bridge without a serial")
        << four << QStringList{"--bridge", "KVA", "--bridge", "2", "@/x.csv"}
        << "kv4410-cli: the bridge 2 has no serial: several meters are told apart by their "
           "serials\n";
    QTest::newRow("a bridge that does not open")
        << four << QStringList{"--bridge", "KVA", "--bridge", "KVLOCK", "@/x.csv"}
        << "kv4410-cli: Cannot open the meter's bridge KVLOCK (/dev/hidraw-sim3): permission "
           "denied. Install the udev rule (see \"Using a real meter\" in the README).\n";
    QTest::newRow("--all: two bridges of one serial")
        << QByteArray("demo,serial=KVA;demo,serial=KVA") << QStringList{"--all", "@/x.csv"}
        << "kv4410-cli: two bridges have the serial KVA: which is which cannot be told\n";
    QTest::newRow("--all: no bridge") << QByteArray() << QStringList{"--all", "@/x.csv"}
                                      << "kv4410-cli: no bridge found: is the meter plugged in?";
    QTest::newRow("--all: no bridge with a serial")
        << QByteArray("demo,noserial") << QStringList{"--all", "@/x.csv"}
        << "kv4410-cli: the bridge 0 (/dev/hidraw-sim0) has no serial: left out, meters are "
           "told apart by their serials\nkv4410-cli: no bridge found";
}

void TstCliMultiRecord::refused()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    for (QString &arg : args)
        arg.replace(QLatin1Char('@'), dir.path());
    sim.use(config);
    Output out, err;
    QCOMPARE(runRecord(args, out.file, err.file), 2);
    QVERIFY2(err.text().startsWith(message), qPrintable(err.text()));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
    QCOMPARE(out.bytes(), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList({"x*"}, QDir::Files), QStringList());
}

void TstCliMultiRecord::splitFileNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("expected");
    QTest::newRow("suffix kept") << "run.csv"
                                 << "KVA"
                                 << "run-KVA.csv";
    QTest::newRow("in a folder with a dot") << "/tmp/a.b/run.jsonl"
                                            << "KVB"
                                            << "/tmp/a.b/run-KVB.jsonl";
    QTest::newRow("no suffix") << "out/run"
                               << "7"
                               << "out/run-7";
    QTest::newRow("a hidden file's dot is no suffix") << ".run"
                                                      << "K"
                                                      << ".run-K";
    QTest::newRow("a slash in the serial stays in the folder") << "run.csv"
                                                               << "../x/y"
                                                               << "run-.._x_y.csv";
    QTest::newRow("control characters") << "run.csv" << QString("K\tV\n") << "run-K_V_.csv";
}

void TstCliMultiRecord::splitFileNames()
{
    QFETCH(QString, file);
    QFETCH(QString, serial);
    QFETCH(QString, expected);
    QCOMPARE(splitFileName(file, serial), expected);
}

void TstCliMultiRecord::splitNamesOfOneFile_data()
{
    // Serials that one file name stands for ('/', '\\' and control characters become '_'),
    // and the file each meter's readings must go to, in the order the meters are listed.
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("a slash and an underscore")
        << QStringList{"A/B", "A_B"} << QStringList{"split-A_B.csv", "split-A_B-2.csv"};
    QTest::newRow("a backslash and a slash")
        << QStringList{"K\\1", "K/1"} << QStringList{"split-K_1.csv", "split-K_1-2.csv"};
    QTest::newRow("three, one named like the way out")
        << QStringList{"A/B", "A_B", "A_B-2"}
        << QStringList{"split-A_B.csv", "split-A_B-2.csv", "split-A_B-2-2.csv"};
}

void TstCliMultiRecord::splitNamesOfOneFile()
{
    // Each meter replays counting readings of its own length: every file must hold exactly
    // its meter's readings, whole, from its first row.
    QFETCH(QStringList, serials);
    QFETCH(QStringList, files);
    QByteArray config;
    for (int i = 0; i < serials.size(); ++i) {
        const QString capture =
            writeCapture(QStringLiteral("m%1.bin").arg(i), counting(10 + 5 * i));
        QVERIFY(!capture.isEmpty());
        config +=
            (i ? ";replay:" : "replay:") + capture.toUtf8() + ",serial=" + serials[i].toUtf8();
    }
    sim.use(config);
    QTemporaryDir out;
    const QString name = out.filePath(QStringLiteral("split.csv"));
    Output stdOut, err;
    QCOMPARE(runRecord({"--all", "--split", "--interval", "0", "--seconds", "2", name}, stdOut.file,
                       err.file),
             0);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), [&] {
        QStringList sorted = files;
        sorted.sort();
        return sorted;
    }());
    const QString summary = err.text();
    for (int i = 0; i < serials.size(); ++i) {
        // Standard error writes a backslash of a serial twice, as `list` does.
        const QString shown = QString(serials[i]).replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        QList<Row> rows;
        QVERIFY2(readRows(out.filePath(files[i]), "csv", rows), qPrintable(files[i]));
        QCOMPARE(of(rows, serials[i]).size(), rows.size());
        QCOMPARE(texts(rows), countingTexts(1, 10 + 5 * i));
        QVERIFY2(summary.contains(
                     QStringLiteral("%1:\nRecorded %2 readings in ").arg(shown).arg(10 + 5 * i)),
                 qPrintable(summary));
        // The meter whose name was taken is told where its readings go.
        if (i > 0)
            QVERIFY2(summary.contains(QStringLiteral(": the readings of %1 go to %2\n")
                                          .arg(shown, out.filePath(files[i]))),
                     qPrintable(summary));
    }
}

void TstCliMultiRecord::linkLostAndBackSaid()
{
    // KVB goes away after its fifth reading and comes back 400 ms later; KVA stays. A unit's
    // log (standard error) tells each outage of KVB with its time, and nothing of KVA.
    const QString a = writeCapture(QStringLiteral("a.bin"), counting(30));
    const QString b = writeCapture(QStringLiteral("b.bin"), counting(5));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    sim.use("replay:" + a.toUtf8() + ",serial=KVA;replay:" + b.toUtf8() +
            ",serial=KVB,vanish=40,back=400");
    const QString name = dir.filePath(QStringLiteral("outage.csv"));
    Output out, err;
    QCOMPARE(runRecord({"--all", "--reconnect", "--interval", "0", "--seconds", "2.5", name},
                       out.file, err.file),
             0);
    const QString text = err.text();
    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\S*");
    const QRegularExpression lost(QStringLiteral("^kv4410-cli: KVB: link lost %1$").arg(time),
                                  QRegularExpression::MultilineOption);
    const QRegularExpression back(QStringLiteral("^kv4410-cli: KVB: link back %1$").arg(time),
                                  QRegularExpression::MultilineOption);
    const auto count = [&text](const QRegularExpression &line) {
        int n = 0;
        for (auto it = line.globalMatch(text); it.hasNext(); it.next())
            ++n;
        return n;
    };
    const int losses = count(lost), backs = count(back);
    QVERIFY2(backs >= 1 && (losses == backs || losses == backs + 1), qPrintable(text));
    QVERIFY2(lost.match(text).capturedStart() < back.match(text).capturedStart(), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("KVA: link")), qPrintable(text));
    // Every return is a reconnection of the summary.
    QVERIFY2(text.contains(QStringLiteral("KVB:\nRecorded ")) &&
                 text.contains(
                     QStringLiteral(", %1 reconnection%2\n").arg(backs).arg(backs == 1 ? "" : "s")),
             qPrintable(text));
}

void TstCliMultiRecord::aFileThatFailsLeavesTheOthers_data()
{
    // When the file of KVL cannot be made: at the start, or when KVL is plugged in later.
    QTest::addColumn<QByteArray>("appearL"); // the simulated bridge's appear option, or none
    QTest::newRow("a meter of the start") << QByteArray();
    QTest::newRow("a meter that joins later") << QByteArray(",appear=700");
}

void TstCliMultiRecord::aFileThatFailsLeavesTheOthers()
{
    // KVL's file cannot be made (a folder has its name): KVL is not recorded, said at once;
    // KVA records every one of its readings on into its own file, the summary gives its
    // figures and counts the file that failed, and the exit code says it.
    QFETCH(QByteArray, appearL);
    const QString a = writeCapture(QStringLiteral("a.bin"), counting(40));
    const QString late = writeCapture(QStringLiteral("late.bin"), counting(12));
    QVERIFY(!a.isEmpty() && !late.isEmpty());
    sim.use("replay:" + a.toUtf8() + ",serial=KVA;replay:" + late.toUtf8() + ",serial=KVL" +
            appearL);
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("run.csv"));
    const QString blocked = folder.filePath(QStringLiteral("run-KVL.csv"));
    QVERIFY(QDir().mkdir(blocked));
    Output out, err;
    QCOMPARE(
        runRecord({"--all", "--reconnect", "--split", "--interval", "0", "--seconds", "3", name},
                  out.file, err.file),
        2);
    QList<Row> rowsA;
    QVERIFY(readRows(folder.filePath(QStringLiteral("run-KVA.csv")), "csv", rowsA));
    QCOMPARE(texts(rowsA), countingTexts(1, 40));
    QVERIFY(QFileInfo(blocked).isDir());

    const QString summary = err.text();
    QVERIFY2(summary.contains(QStringLiteral("kv4410-cli: cannot write %1: ").arg(blocked)),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("KVA:\nRecorded 40 readings in ")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("KVL:\nRecorded 0 readings in ")),
             qPrintable(summary));
    QVERIFY2(summary.endsWith(QStringLiteral("kv4410-cli: 1 of 2 files could not be written "
                                             "(%1); the other readings are saved\n")
                                  .arg(blocked)),
             qPrintable(summary));
}

void TstCliMultiRecord::calculatedValues_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("jsonl") << "jsonl";
    QTest::newRow("influx") << "influx";
}

void TstCliMultiRecord::calculatedValues()
{
    // KVA counts 1.0001, 1.0002, ... volts, KVB shows 0.5000 on every reading, both at the
    // line's pace: P = KVA * KVB is evaluated at each reading of either with the other's
    // latest, a row of its own right after that reading (its time, its own index, serial P,
    // function Calc, unit W); H = P / 2 builds on it.
    QFETCH(QString, format);
    QByteArray half;
    for (int i = 0; i < 30; ++i)
        half += frame(0x03, 5000, 4);
    const QString a = writeCapture(QStringLiteral("a.bin"), counting(30));
    const QString b = writeCapture(QStringLiteral("b.bin"), half);
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    sim.use("replay:" + a.toUtf8() + ",serial=KVA;replay:" + b.toUtf8() + ",serial=KVB");
    const QString name = dir.filePath(QStringLiteral("calc.") + format);
    Output out, err;
    QCOMPARE(runRecord({"--all", "--interval", "0", "--points", "30", "--seconds", "20", "--format",
                        format, "--calc", "P[W]=KVA*KVB", "--calc", "H [W] = P / 2", name},
                       out.file, err.file),
             0);

    QList<Row> rows;
    QVERIFY(readRows(name, format, rows));
    const QList<Row> rowsA = of(rows, "KVA"), rowsB = of(rows, "KVB");
    const QList<Row> rowsP = of(rows, "P"), rowsH = of(rows, "H");
    QCOMPARE(rowsA.size() + rowsB.size() + rowsP.size() + rowsH.size(), rows.size());
    QCOMPARE(texts(rowsA), countingTexts(1, 30));
    QCOMPARE(rowsB.size(), 30);
    // A reading gives a value when the other meter's latest is recent enough (within twice
    // its usual interval); the replays come in bursts, so not every one does.
    QVERIFY2(rowsP.size() >= 10 && rowsP.size() < rowsA.size() + rowsB.size(),
             qPrintable(QString::number(rowsP.size())));
    QCOMPARE(rowsH.size(), rowsP.size());

    double latestA = qQNaN();
    double latestB = qQNaN();
    int calculated = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        if (row.serial == QLatin1String("KVA")) {
            latestA = row.text.toDouble();
        } else if (row.serial == QLatin1String("KVB")) {
            latestB = row.text.toDouble();
        } else if (row.serial == QLatin1String("P")) {
            QCOMPARE(row.function, QStringLiteral("Calc"));
            QCOMPARE(row.unit, QStringLiteral("W"));
            QVERIFY2(qFuzzyCompare(row.value, latestA * latestB),
                     qPrintable(QStringLiteral("row %1: %2").arg(i).arg(row.text)));
            QCOMPARE(row.text.toDouble(), row.value);
            // Right after the reading it was evaluated at, at its time: the one clock of the
            // meters, which a late poll of one link can leave a little behind the other's.
            QVERIFY(i > 0 && !rows[i - 1].serial.startsWith(QLatin1Char('P')));
            const qint64 after = rows[i - 1].time.msecsTo(row.time);
            QVERIFY2(after >= 0 && after < 1000, qPrintable(QString::number(after)));
            if (format != QLatin1String("influx"))
                QCOMPARE(row.index, qint64(calculated));
            ++calculated;
        } else {
            QCOMPARE(row.serial, QStringLiteral("H"));
            QVERIFY(i > 0 && rows[i - 1].serial == QLatin1String("P"));
            QVERIFY(qFuzzyCompare(row.value, rows[i - 1].value / 2));
            QCOMPARE(row.unit, QStringLiteral("W"));
        }
    }
    QVERIFY2(err.text().contains(QStringLiteral("P: %1 values calculated\n").arg(calculated)),
             qPrintable(err.text()));
}

void TstCliMultiRecord::calculationsRefused_data()
{
    // The definitions, and what standard error says after "kv4410-cli: record: --calc ".
    QTest::addColumn<QStringList>("calcs");
    QTest::addColumn<QString>("message");
    QTest::newRow("an unknown name")
        << QStringList{"P[W]=KVA*KVC"}
        << "\"P[W]=KVA*KVC\": unknown name \"KVC\" at position 10 (names: KVA, KVB)\n";
    QTest::newRow("a syntax error") << QStringList{"P[W]=KVA*"} << "\"P[W]=KVA*\": ";
    QTest::newRow("no expression") << QStringList{"P[W]="} << "\"P[W]=\": ";
    QTest::newRow("no name") << QStringList{"=KVA*2"} << "\"=KVA*2\": ";
    QTest::newRow("an assignment") << QStringList{"P=KVA=3"} << "\"P=KVA=3\": ";
    QTest::newRow("longer than 1000 characters")
        << QStringList{"P=" + QString("1+").repeated(500) + "1"}
        << "\"P=" + QString("1+").repeated(500) + "1\": ";
    QTest::newRow("a meter's serial as its name")
        << QStringList{"KVA[V]=KVB*2"} << "\"KVA[V]=KVB*2\": the name \"KVA\" is taken";
    QTest::newRow("a name given twice")
        << QStringList{"P=KVA", "P=KVB"} << "\"P=KVB\": the name \"P\" is taken";
    QTest::newRow("anything but arithmetic") << QStringList{"P=system(1)"} << "\"P=system(1)\": ";
    QTest::newRow("a control character") << QStringList{"P=KVA\x01"} << "\"P=KVA\x01\": ";
    QTest::newRow("a name of 65 characters")
        << QStringList{QString(65, QLatin1Char('N')) + "=KVA"}
        << "\"" + QString(65, QLatin1Char('N')) + "=KVA\": a name longer than 64 characters";
    QTest::newRow("a later value named before it is defined")
        << QStringList{"Q=P*2", "P=KVA"} << "\"Q=P*2\": unknown name \"P\" at position 3";
}

void TstCliMultiRecord::calculationsRefused()
{
    // Refused before anything is recorded: exit 2, the mistake and where it is, no file.
    QFETCH(QStringList, calcs);
    QFETCH(QString, message);
    sim.use("demo,serial=KVA;demo,serial=KVB");
    QStringList args{"--all", "--points", "3"};
    for (const QString &calc : calcs)
        args << "--calc" << calc;
    args << dir.filePath(QStringLiteral("x.csv"));
    Output out, err;
    QCOMPARE(runRecord(args, out.file, err.file), 2);
    const QString text = err.text();
    QVERIFY2(text.startsWith(QStringLiteral("kv4410-cli: record: --calc ") + message),
             qPrintable(text));
    QVERIFY2(text.contains(QLatin1String(" at position ")), qPrintable(text));
    QCOMPARE(text.count(QLatin1Char('\n')), 1);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
    QCOMPARE(out.bytes(), QByteArray());
}

QTEST_MAIN(TstCliMultiRecord)
#include "tst_climultirecord.moc"
