// kv4410-cli record over simulated bridges, through the real link and decoder.

#include "../outputstream.h"
#include "capturecommand.h"
#include "decodecommand.h"
#include "dmmdata.h"
#include "meterframe.h"
#include "recordcommand.h"
#include "recordingcsv.h"
#include "simlibrary.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace
{

// Tests the kv4410-cli record command end to end against bridges simulated by SimLibrary, whose
// replays carry meter frames built here with MeterFrame::encode. Each test sets up the simulation
// through sim.use or useReplay, sometimes changing KV4410_SIM mid-run with timers. It then calls
// runRecord with Output streams for standard output and error, and checks the exit status, the
// written CSV, JSONL or influx lines, the messages on standard error and how often the bridge was
// closed. Expected CSV rows come from running the decode command on the same bytes and applying
// record's rules separately. cleanup empties the simulation after every test so no bridges carry
// over.
QByteArray frame(quint8 code, const char *digits, int point = 0, quint8 status = 0,
                 bool badChecksum = false)
{
    MeterFrame::Fields f;
    f.code = code;
    // The digit characters become values 0 to 9 by subtracting '0'. The caller must pass at least
    // five ASCII digits, since digits[0] through digits[4] are read without a length check.
    for (std::size_t i = 0; i < 5; ++i)
        f.digits[i] = uint8_t(digits[i] - '0');
    f.point = uint8_t(point);
    f.status = status;
    MeterFrame::Bytes b = MeterFrame::encode(f);
    // Flipping the low bit of byte 7 after encoding keeps the frame at full length but makes the
    // decoder count a checksum error. Byte 7 is the last byte, because frames are 8 bytes long:
    // three of them make 24 in waitsForTheFirstBridge.
    if (badChecksum)
        b[7] ^= 0x01;
    // The encoded bytes go into a QByteArray so frames can be joined with += into one replay.
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// Readings of every kind the rules tell apart: repeats, HOLD, an overload, a change of
// function with a repeated text, an unknown code and a damaged frame.
QByteArray capture()
{
    // These are thirteen 8-byte frames. bridgeGoesAway cuts this replay at byte 32, right after
    // the HOLD frame, so the first four frames must keep this order.
    QByteArray bytes;
    bytes += frame(0x03, "12345", 4);
    bytes += frame(0x03, "12345", 4);
    bytes += frame(0x03, "12346", 4);
    bytes += frame(0x03, "12347", 4, 0x10); // HOLD
    bytes += frame(0x03, "12347", 4);
    bytes += frame(0x05, "01000", 2, 0, true); // checksum error
    bytes += frame(0x04, "02345", 3, 0x80);
    bytes += frame(0x0C, "00000", 0, 0x40); // overload
    bytes += frame(0x2E, "11111");          // unknown code
    bytes += frame(0x19, "02345", 3);       // RES, same text as the DC reading before
    // Two more RES frames with the same text follow. The first is a repeat that skip-repeat drops;
    // the second carries HOLD and is dropped in every mode.
    bytes += frame(0x19, "02345", 3);
    bytes += frame(0x19, "02345", 3, 0x10);
    // A last, fresh text comes after the HOLD, so the final kept row differs from the one before
    // it.
    bytes += frame(0x03, "00001", 4);
    return bytes;
}

// The rows of a CSV text without its header, split into fields (the test data has no
// comma inside a field), quotes taken off.
QList<QStringList> rows(const QByteArray &csv)
{
    QList<QStringList> list;
    // Rows end in CRLF. Splitting on it leaves an empty element after the final CRLF, which the
    // loop skips.
    const QStringList lines = QString::fromUtf8(csv).split(QStringLiteral("\r\n"));
    // The loop starts at 1 to drop the header line.
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        QStringList fields = lines[i].split(QLatin1Char(','));
        for (QString &f : fields)
            if (f.startsWith(QLatin1Char('"')))
                f = f.mid(1, f.size() - 2);
        list.append(fields);
    }
    return list;
}

} // namespace

class TstCliRecord : public QObject
{
    Q_OBJECT

private:
    // This is the simulated bridge library. Each test sets its configuration through sim.use or
    // useReplay, and cleanup empties it again.
    SimLibrary sim;
    // Scratch directory for capture, recording and replay files. Data rows reuse the same file
    // names, which is why the writers truncate.
    QTemporaryDir dir;

    // Returns an empty array when the file cannot be opened, so a missing recording reads as zero
    // rows and the caller's count check fails.
    QByteArray readFile(const QString &name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What kv4410-cli decode gives for `bytes`, as rows.
    QList<QStringList> decoded(const QByteArray &bytes)
    {
        // The bytes are written to a file first, because runDecode takes file names as arguments.
        const QString name = dir.filePath(QStringLiteral("capture.bin"));
        QFile file(name);
        // Any failure returns no rows. Callers that check a minimum row count then fail on that
        // check instead.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0)
            return {};
        file.close();
        Output out, err;
        if (runDecode({name}, out.file, err.file) != 0)
            return {};
        return rows(out.bytes());
    }

private slots:
    // Runs after each test function and each data row. The empty configuration leaves no simulated
    // bridges for the next one.
    void cleanup() { sim.use(QByteArray()); }

    void rowsFollowDecode_data();
    void rowsFollowDecode();
    void intervalLimitsTheRate();
    void bridgeGoesAway();
    void diskFull();
    void reconnects_data();
    void reconnects();
    void choosesTheBridge_data();
    void choosesTheBridge();
    void errors_data();
    void errors();
    void refusedBridgeAsCaptureSaysIt();
    void waitsForTheFirstBridge_data();
    void waitsForTheFirstBridge();
    void alarmsAndTrigger_data();
    void alarmsAndTrigger();
};

// Columns: extra record options, whether the skip-repeat rule applies to the expected rows, the
// points limit (0 for none), and whether output goes to standard output ('-') rather than a file.
void TstCliRecord::rowsFollowDecode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("skipRepeat");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("toStdout");

    // The replay falls silent at its end: the limit, or the seconds, end the recording.
    QTest::newRow("every reading but HOLD")
        << QStringList{"--interval", "0", "--seconds", "1"} << false << 0 << false;
    QTest::newRow("to standard output")
        << QStringList{"--interval", "0", "--seconds", "1", "-"} << false << 0 << true;
    QTest::newRow("skip-repeat") << QStringList{"--interval", "0", "--seconds", "1",
                                                "--skip-repeat"}
                                 << true << 0 << false;
    // --seconds 60 is far longer than the replay, so here only the points limit ends the
    // recording.
    QTest::newRow("points end it before the seconds")
        << QStringList{"--interval", "0", "--points", "4", "--seconds", "60"} << false << 4
        << false;
    // Same options in the --name=value spelling, so the parser must accept both forms.
    QTest::newRow("points with skip-repeat")
        << QStringList{"--interval=0", "--points=3", "--skip-repeat", "--seconds=60"} << true << 3
        << false;
    // Every byte arrives in one read: the first reading opens the recording, the
    // next tick is half a second away and nothing arrives then.
    QTest::newRow("interval: the first reading only")
        << QStringList{"--interval", "500", "--seconds", "1"} << false << 1 << false;
}

// Record's output is compared with decode's output for the same bytes, filtered by record's rules.
// That way the expected rows follow the decoder without a hand-written table.
void TstCliRecord::rowsFollowDecode()
{
    QFETCH(QStringList, args);
    QFETCH(bool, skipRepeat);
    QFETCH(int, points);
    QFETCH(bool, toStdout);

    const QByteArray bytes = capture();
    // The rules, told independently: no HOLD, no repeat of the last kept text and
    // function, at most `points`; then numbered from 0.
    QList<QStringList> expected;
    QString lastText, lastFunction;
    for (QStringList row : decoded(bytes)) {
        // Column 7 of a decoded row is the status, and bit 0x10 marks HOLD, as the capture notes.
        if (row[7].toInt() & 0x10)
            continue;
        // Repeats compare text and function together, so the RES frame whose text equals the DC
        // reading before it is kept.
        if (skipRepeat && row[4] == lastText && row[2] == lastFunction)
            continue;
        lastText = row[4];
        lastFunction = row[2];
        // Record numbers only the kept readings, from 0, so the decoded index is replaced by the
        // position among kept rows.
        row[0] = QString::number(expected.size());
        expected.append(row);
    }
    // Guards the test's own data: more kept rows than the limit, and at least four, make sure the
    // points limit really cuts the list.
    QVERIFY(expected.size() > qMax(points, 3));
    if (points > 0)
        expected = expected.mid(0, points);

    sim.useReplay(bytes, ",fast,serial=KVREC1");
    const QString name = dir.filePath(QStringLiteral("rec.csv"));
    // A file name is added only for file output; with '-' in the arguments the CSV goes to
    // standard output.
    if (!toStdout)
        args << name;
    Output out, err;
    QCOMPARE(runRecord(args, out.file, err.file), 0);
    const QByteArray csv = toStdout ? out.bytes() : readFile(name);
    // The header is checked as raw bytes, CRLF included, before rows() drops it.
    QVERIFY(csv.startsWith("time,index,code,function,range,value_text,value,unit,status,aux\r\n"));
    const QList<QStringList> actual = rows(csv);
    QCOMPARE(actual.size(), expected.size());
    // Time values depend on when readings arrive, so only their form is checked: milliseconds,
    // plus a UTC offset or Z.
    const QRegularExpression iso(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d|Z)$"));
    for (int i = 0; i < actual.size(); ++i) {
        QVERIFY2(iso.match(actual[i].first()).hasMatch(), qPrintable(actual[i].first()));
        // Everything after the time must equal the expected row, including the renumbered index.
        QCOMPARE(actual[i].mid(1), expected[i]);
    }
    const QString summary = err.text();
    // The summary makes "reading" plural by count: 1 gives "Recorded 1 reading in ", 4 give
    // "Recorded 4 readings in ".
    QVERIFY2(summary.startsWith(QStringLiteral("Recorded %1 reading%2 in ")
                                    .arg(expected.size())
                                    .arg(expected.size() == 1 ? "" : "s")),
             qPrintable(summary));
    // Every row expects one checksum error, even rows whose limit is reached first. Example: with
    // --points 4, the kept readings 12345, 12345, 12346 and 12347 all come before the damaged
    // sixth frame.
    QVERIFY2(summary.contains(QStringLiteral(", 1 checksum error, 0 reconnections\n")),
             qPrintable(summary));
    // The bridge must be closed exactly once, whichever limit ends the recording.
    QCOMPARE(sim.calls("Close").size(), 1);
}

void TstCliRecord::intervalLimitsTheRate()
{
    // A looping replay hands over readings with every poll; the gate lets one through
    // per 200 ms tick.
    QByteArray bytes;
    // Twenty alternating texts on a loop keep data ready at every poll, so only the interval gate
    // decides how many rows appear.
    for (int i = 0; i < 20; ++i)
        bytes += frame(0x03, i % 2 ? "11111" : "22222", 4);
    sim.useReplay(bytes, ",fast,loop");
    Output out, err;
    // At 200 ms, 1.1 s allows ticks at 0, 200, 400, 600, 800 and 1000 ms, so at most six rows. The
    // lower bound of two catches a gate that lets nothing through after the first reading.
    QCOMPARE(runRecord({"--interval", "200", "--seconds", "1.1", "-"}, out.file, err.file), 0);
    const QList<QStringList> recorded = rows(out.bytes());
    QVERIFY2(recorded.size() >= 2, qPrintable(err.text()));
    QVERIFY2(recorded.size() <= 6, qPrintable(err.text())); // ticks 0, 200, ..., 1000
    // Times must strictly increase, so no two rows come from the same tick.
    for (int i = 1; i < recorded.size(); ++i) {
        const QDateTime a = QDateTime::fromString(recorded[i - 1][0], Qt::ISODateWithMs);
        const QDateTime b = QDateTime::fromString(recorded[i][0], Qt::ISODateWithMs);
        QVERIFY(a.isValid() && b.isValid());
        QVERIFY(a < b);
    }
}

void TstCliRecord::bridgeGoesAway()
{
    const QByteArray bytes = capture();
    // The bridge vanishes after the fourth frame; no limit would end the recording.
    sim.useReplay(bytes, ",fast,vanish=32,serial=KVGONE");
    const QString name = dir.filePath(QStringLiteral("gone.csv"));
    Output out, err;
    // Neither --seconds nor --points is given, so only the vanishing bridge ends the run. Without
    // --reconnect that gives exit status 2.
    QCOMPARE(runRecord({"--interval", "0", name}, out.file, err.file), 2);
    QCOMPARE(rows(readFile(name)).size(), 3); // the HOLD frame is not recorded
    QVERIFY2(err.text().contains(QStringLiteral("Recorded 3 readings")), qPrintable(err.text()));
    QVERIFY2(err.text().endsWith(
                 QStringLiteral("kv4410-cli: the bridge KVGONE went away; 3 readings saved in %1\n")
                     .arg(name)),
             qPrintable(err.text()));
}

void TstCliRecord::diskFull()
{
    QByteArray bytes;
    // Fifty identical readings on a loop, without --skip-repeat, are each recorded, so the file
    // grows until it hits the size limit.
    for (int i = 0; i < 50; ++i)
        bytes += frame(0x03, "12345", 4);
    sim.useReplay(bytes, ",fast,loop");
    const QString name = dir.filePath(QStringLiteral("full.csv"));
    Output out, err;
    int code;
    {
        // A file size limit stands for a full disk: writes past it fail.
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, a write past the limit fails with "File too large" instead of
        // ending the test process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        limited.rlim_cur = 1010; // not at a row boundary
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        code = runRecord({"--interval", "0", "--seconds", "30", name}, out.file, err.file);
        // The limit and the signal handler are restored before the result is compared, so a
        // failing check below cannot leave them set.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    QCOMPARE(code, 2);
    QVERIFY2(err.text().endsWith(
                 QStringLiteral("kv4410-cli: cannot write %1: File too large\n").arg(name)),
             qPrintable(err.text()));
    // The file ends with the last whole row; the summary counts what the file holds.
    const QByteArray data = readFile(name);
    // The file stays within the limit and ends on CRLF, so no partial row was left at byte 1010.
    // More than five rows show that writing got well under way first.
    QVERIFY(data.size() <= 1010);
    QVERIFY(data.endsWith("\r\n"));
    const int rowsInFile = rows(data).size();
    QVERIFY(rowsInFile > 5);
    QVERIFY2(err.text().startsWith(QStringLiteral("Recorded %1 readings").arg(rowsInFile)),
             qPrintable(err.text()));
}

void TstCliRecord::reconnects_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("jsonl") << "jsonl";
    QTest::newRow("influx") << "influx";
}

void TstCliRecord::reconnects()
{
    QFETCH(QString, format);
    // Point 4 and point 3 give the texts 1.1111, 2.2222, 33.333 and 44.444, which are checked
    // below.
    const QByteArray first = frame(0x03, "11111", 4) + frame(0x03, "22222", 4);
    const QByteArray second = frame(0x19, "33333", 3) + frame(0x19, "44444", 3);
    // The returning bridge replays from a file, because KV4410_SIM refers to replay data by path.
    const QString secondName = dir.filePath(QStringLiteral("second.bin"));
    QFile file(secondName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(second) == second.size());
    file.close();

    // vanish=16 is two 8-byte frames, so the bridge goes away right after both readings.
    sim.useReplay(first, ",fast,vanish=16,serial=KVBACK");
    // The bridge is unplugged once its two frames are out. While the recorder waits, a
    // bridge with another serial turns up, then the same meter again with new readings
    // (the library rebuilds its bridges when the variable changes).
    QObject guard; // the timers end with this test
    // At 300 ms only a bridge with another serial exists. Record must not switch to it, which the
    // single "link back" line below confirms.
    QTimer::singleShot(300, &guard, [&] { qputenv("KV4410_SIM", "silent,serial=OTHER"); });
    // At 1500 ms the KVBACK bridge returns with two new readings, more than a second after the
    // first ones.
    QTimer::singleShot(1500, &guard, [&] {
        qputenv("KV4410_SIM",
                "silent,serial=OTHER;replay:" + secondName.toUtf8() + ",fast,serial=KVBACK");
    });
    const QString name = dir.filePath(QStringLiteral("back.") + format);
    Output out, err;
    // --points 4 ends the run once both bridges' readings are in; --seconds 30 only bounds a run
    // that hangs.
    QCOMPARE(runRecord({"--interval", "0", "--reconnect", "--points", "4", "--seconds", "30",
                        "--format", format, name},
                       out.file, err.file),
             0);

    // Each format read back as its readers read it: the value texts, indexes, times, and
    // the note the first reading after the gap carries.
    QStringList texts, indexes, notes;
    QList<QDateTime> times;
    if (format == QLatin1String("csv")) {
        // The CSV is read back with the application's own reader, which must find a note column
        // and one note per reading.
        const RecordingCsvReader::Result back =
            RecordingCsvReader::readFile(name, RecordingCsvReader::Tail::Strict);
        QVERIFY2(back.ok(), qPrintable(back.error));
        QVERIFY(back.columns.note);
        for (std::size_t i = 0; i < back.readings.size(); ++i) {
            texts << back.readings[i]->valueText().trimmed();
            indexes << QString::number(i);
            times << back.readings[i]->time();
            notes << back.notes[i];
        }
    } else {
        // JSONL and influx lines each end in a newline, so splitting leaves an empty last element;
        // it is checked and then dropped.
        const QList<QByteArray> lines = readFile(name).split('\n');
        QCOMPARE(lines.last(), QByteArray());
        for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
            if (format == QLatin1String("jsonl")) {
                QJsonParseError error;
                const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
                QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
                texts << o.value("value_text").toString().trimmed();
                indexes << QString::number(o.value("index").toInt());
                times << QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
                notes << o.value("note").toString();
                // The note key must appear exactly when the note is non-empty.
                QCOMPARE(o.contains("note"), !notes.last().isEmpty());
            } else {
                // measurement,tags fields time: the fields between the first blank and the
                // last (the test's texts hold no comma, its tags no blank).
                const int fieldsAt = line.indexOf(' ') + 1;
                const int timeAt = line.lastIndexOf(' ') + 1;
                QVERIFY(fieldsAt > 0 && timeAt > fieldsAt);
                // The line is cut at those two blanks into measurement with tags, fields, and
                // timestamp.
                const QList<QByteArray> parts{line.left(fieldsAt - 1),
                                              line.mid(fieldsAt, timeAt - fieldsAt - 1),
                                              line.mid(timeAt)};
                QMap<QByteArray, QByteArray> fields;
                for (const QByteArray &field : parts[1].split(',')) {
                    const int equals = field.indexOf('=');
                    // Each field is split at its first '='. String values keep their quotes until
                    // they are removed below.
                    fields.insert(field.left(equals), field.mid(equals + 1));
                }
                texts << QString::fromUtf8(fields.value("value_text")).remove('"');
                // These lines carry no index, so position in the file stands in for it.
                indexes << QString::number(indexes.size());
                // The timestamp is in nanoseconds; dividing by 1,000,000 gives the milliseconds
                // fromMSecsSinceEpoch expects.
                times << QDateTime::fromMSecsSinceEpoch(parts[2].toLongLong() / 1000000);
                notes << QString::fromUtf8(fields.value("note")).remove('"');
            }
        }
    }
    QCOMPARE(texts, (QStringList{"1.1111", "2.2222", "33.333", "44.444"}));
    QCOMPARE(indexes, (QStringList{"0", "1", "2", "3"}));
    // Only the first reading after the outage carries the "link back" note.
    QCOMPARE(notes, (QStringList{"", "", "link back", ""}));
    // The gap of more than a second shows in the time column.
    QVERIFY(times[1].msecsTo(times[2]) >= 1000);
    QVERIFY2(err.text().contains(QStringLiteral("Recorded 4 readings")), qPrintable(err.text()));
    QVERIFY2(err.text().contains(QStringLiteral("1 reconnection\n")), qPrintable(err.text()));
    // The outage in the log: lost, then back, each with its time, the time of "link back"
    // that of its gap's end.
    const QRegularExpression said(
        QStringLiteral("^kv4410-cli: link lost (\\S+), waiting for KVBACK\n"
                       "(?:.*\n)*kv4410-cli: link back (\\S+)\n(?:.*\n)*Recorded "));
    const QRegularExpressionMatch outage = said.match(err.text());
    QVERIFY2(outage.hasMatch(), qPrintable(err.text()));
    const QDateTime lost = QDateTime::fromString(outage.captured(1), Qt::ISODateWithMs);
    const QDateTime back = QDateTime::fromString(outage.captured(2), Qt::ISODateWithMs);
    QVERIFY(lost.isValid() && back.isValid());
    QVERIFY(lost.msecsTo(back) >= 1000);
    // The "link back" time must lie within a second of the first reading after the gap.
    QVERIFY(qAbs(back.msecsTo(times[2])) < 1000);
    // One outage gives exactly one pair of lines, so the silent OTHER bridge must not count as the
    // link returning.
    QCOMPARE(err.text().count(QLatin1String("link lost")), 1);
    QCOMPARE(err.text().count(QLatin1String("link back")), 1);
}

void TstCliRecord::choosesTheBridge_data()
{
    // Columns: the --bridge argument (empty means none is given) and the value text of the single
    // reading expected.
    QTest::addColumn<QString>("bridge");
    QTest::addColumn<QString>("text");
    QTest::newRow("default: the first") << QString() << "1.1111";
    // Index 1 picks the second bridge in configuration order, counting from 0.
    QTest::newRow("by index") << "1"
                              << "2.2222";
    QTest::newRow("by serial") << "SECOND"
                               << "2.2222";
    // An all-digit serial must match as a serial, not as index 777, giving the third bridge.
    QTest::newRow("by serial of digits") << "777"
                                         << "3.3333";
    QTest::newRow("by serial with a tab, as it is") << "T\tAB"
                                                    << "4.4444";
    // The backslash-t spelling must also select the bridge whose serial holds a real tab.
    QTest::newRow("by serial with a tab, as list writes it") << "T\\tAB"
                                                             << "4.4444";
}

void TstCliRecord::choosesTheBridge()
{
    QFETCH(QString, bridge);
    QFETCH(QString, text);
    QStringList names;
    const QByteArray frames[] = {frame(0x03, "11111", 4), frame(0x03, "22222", 4),
                                 frame(0x03, "33333", 4), frame(0x03, "44444", 4)};
    QByteArray config;
    // Each bridge replays its own one-frame file. Entries are joined with ';', and the serial
    // option gives each its name.
    for (int i = 0; i < 4; ++i) {
        const QString name = dir.filePath(QStringLiteral("bridge%1.bin").arg(i));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(frames[i]);
        file.close();
        static const char *const serials[] = {"FIRST", "SECOND", "777", "T\tAB"};
        config += (i ? ";replay:" : "replay:") + name.toUtf8() + ",fast,serial=" + serials[i];
    }
    sim.use(config);
    // --points 1 ends the run at the first reading, and one reading is enough to tell which bridge
    // was opened.
    QStringList args{"--points", "1", "--seconds", "5", "-"};
    if (!bridge.isEmpty())
        args << "--bridge" << bridge;
    Output out, err;
    QCOMPARE(runRecord(args, out.file, err.file), 0);
    const QList<QStringList> recorded = rows(out.bytes());
    QCOMPARE(recorded.size(), 1);
    // Column 5 of a record row is value_text, after time, index, code, function and range.
    QCOMPARE(recorded[0][5], text);
}

void TstCliRecord::errors_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("closes"); // bridges opened, and closed again
    // '@' is replaced by the temporary directory, in both the arguments and the message.
    QTest::newRow("no bridge") << QByteArray() << QStringList{"@/x.csv"}
                               << "kv4410-cli: no bridge found: is the meter plugged in? "
                                  "`kv4410-cli list` shows the bridges found; one that is "
                                  "listed but does not open needs the udev rule (see \"Using "
                                  "a real meter\" in the README).\n"
                               << 0;
    QTest::newRow("no such bridge")
        << QByteArray("demo") << QStringList{"--bridge", "NOPE", "@/x.csv"}
        << "kv4410-cli: no bridge NOPE found\n"
        << 0;
    QTest::newRow("bridge does not open")
        << QByteArray("demo,openfail,serial=KVLOCK") << QStringList{"@/x.csv"}
        << "kv4410-cli: Cannot open the meter's bridge KVLOCK (/dev/hidraw-sim0): permission "
           "denied. Install the udev rule (see \"Using a real meter\" in the README).\n"
        << 0;
    // Only this row opens a bridge before failing, so it alone expects one Close. The others fail
    // before or while opening.
    QTest::newRow("unwritable file")
        << QByteArray("demo") << QStringList{"@/missing/x.csv"}
        << "kv4410-cli: cannot write @/missing/x.csv: No such file or directory\n"
        << 1;
    // A message without a trailing newline is only the start of the first line, and exactly one
    // more line must follow.
    QTest::newRow("bad usage") << QByteArray("demo") << QStringList{"--interval", "x", "@/x.csv"}
                               << "kv4410-cli: record: --interval wants" << 0;
    QTest::newRow("lower limit above the upper")
        << QByteArray("demo") << QStringList{"--alarm-above", "3V", "--alarm-below=8V", "@/x.csv"}
        << "kv4410-cli: record: the lower limit 8.000 V is above the upper limit 3.000 V" << 0;
    // An option given twice would keep one of its values without a word; a stop too short
    // for the clock would be no stop at all. (--points and --seconds end what would
    // otherwise record on.)
    QTest::newRow("a limit given twice")
        << QByteArray("demo")
        << QStringList{"--points", "1", "--alarm-above", "5", "--alarm-above", "7", "@/x.csv"}
        << "kv4410-cli: record: --alarm-above is given twice (5, then 7): give it once" << 0;
    QTest::newRow("a start level given twice, once with =")
        << QByteArray("demo")
        << QStringList{"--points", "1", "--start-above=5V", "--start-above", "6V", "@/x.csv"}
        << "kv4410-cli: record: --start-above is given twice (5V, then 6V): give it once" << 0;
    QTest::newRow("the interval given twice")
        << QByteArray("demo")
        << QStringList{"--points", "1", "--interval", "0", "--interval", "500", "@/x.csv"}
        << "kv4410-cli: record: --interval is given twice (0, then 500): give it once" << 0;
    QTest::newRow("the format given twice")
        << QByteArray("demo")
        << QStringList{"--points", "1", "--format", "csv", "--format=jsonl", "@/x.csv"}
        << "kv4410-cli: record: --format is given twice (csv, then jsonl): give it once" << 0;
    // Even the same value given twice is refused.
    QTest::newRow("the seconds given twice")
        << QByteArray("demo") << QStringList{"--seconds", "2", "--seconds", "2", "@/x.csv"}
        << "kv4410-cli: record: --seconds is given twice (2, then 2): give it once" << 0;
    QTest::newRow("a stop after less than a millisecond")
        << QByteArray("demo")
        << QStringList{"--seconds", "2", "--stop-after-seconds", "1e-9", "@/x.csv"}
        << "kv4410-cli: record: --stop-after-seconds: 1e-9 is less than a millisecond, the "
           "shortest time to stop after"
        << 0;
    QTest::newRow("a stop after 0.4 ms")
        << QByteArray("demo")
        << QStringList{"--seconds", "2", "--stop-after-seconds=0.0004", "@/x.csv"}
        << "kv4410-cli: record: --stop-after-seconds: 0.0004 is less than a millisecond" << 0;
    // "4.5.1" reads as the number 4.5 followed by the unit text ".1".
    QTest::newRow("level that is no number")
        << QByteArray("demo") << QStringList{"--start-above", "4.5.1", "@/x.csv"}
        << "kv4410-cli: record: --start-above: the meter shows no unit \".1\"" << 0;
}

void TstCliRecord::errors()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(int, closes);
    // '@' expands to the temporary directory in the arguments and the message alike.
    for (QString &arg : args)
        arg.replace(QLatin1Char('@'), dir.path());
    message.replace(QLatin1Char('@'), dir.path());
    sim.use(config);
    Output out, err;
    QCOMPARE(runRecord(args, out.file, err.file), 2);
    QVERIFY2(err.text().startsWith(message), qPrintable(err.text()));
    // A message ending in a newline is the whole error output; any other is followed by exactly
    // one more line.
    QCOMPARE(err.text().count(QLatin1Char('\n')), message.endsWith('\n') ? 1 : 2);
    // No failing run may leave x.csv behind, including the one that opened a bridge.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
    // Nothing may go to standard output on failure.
    QCOMPARE(out.bytes(), QByteArray());
    QCOMPARE(sim.calls("Close").size(), closes);
}

void TstCliRecord::refusedBridgeAsCaptureSaysIt()
{
    // Record and capture must report a refused bridge with the same text, byte for byte.
    sim.use("demo,openfail,serial=KVLOCK");
    Output out, recordErr, captureErr;
    QCOMPARE(runRecord({dir.filePath(QStringLiteral("x.csv"))}, out.file, recordErr.file), 2);
    QCOMPARE(runCapture({dir.filePath(QStringLiteral("x.bin"))}, captureErr.file), 2);
    QCOMPARE(recordErr.text(), captureErr.text());
    QVERIFY2(recordErr.text().contains(QStringLiteral("permission denied. Install the udev rule")),
             qPrintable(recordErr.text()));
}

void TstCliRecord::alarmsAndTrigger_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("format");
    // The values of the rows written, and the note of each ("" for none).
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("notes");
    // Lines standard error must hold, in this order (each found by its start).
    QTest::addColumn<QStringList>("said");

    // The replay: 1 2 5 9 6 2.5 7 8.5 V.
    const QStringList trigger = {"--interval",    "0",    "--seconds",     "3",
                                 "--start-above", "4.5V", "--pre-trigger", "10",
                                 "--stop-below",  "3"};
    // Trace: 1 and 2 are kept as pre-trigger rows, and 5 starts the recording. 9 passes 8 V; 6 is
    // at or below 7.5 V (8 minus the 0.5 hysteresis) and ends the alarm. 2.5 falls below 3 V and
    // stops the run, so 7 and 8.5 are not written.
    QTest::newRow("alarm inside a triggered recording, csv")
        << (QStringList{"--alarm-above", "8", "--hysteresis", "0.5"} + trigger) << "csv"
        << QStringList{"1", "2", "5", "9", "6", "2.5"}
        << QStringList{"",
                       "",
                       "start: above 4.500 V",
                       "alarm: above 8.000 V",
                       "alarm over: back at or below 7.500 V",
                       ""}
        << QStringList{"kv4410-cli: waiting: above 4.500 V",
                       "kv4410-cli: started ",
                       "kv4410-cli: alarm ",
                       "kv4410-cli: alarm over ",
                       "kv4410-cli: stopped: below 3.000 V",
                       "Recorded 6 readings in ",
                       "1 alarm: 1 above 8.000 V",
                       "Trigger: started "};
    // With no hysteresis an alarm ends at the limit itself. 1 is below 1.5 and 2 ends that alarm;
    // 9 is above 8 and 6 ends it. 8.5 starts a third alarm that is still on when the replay ends.
    QTest::newRow("alarms only, jsonl, every reading")
        << QStringList{"--interval",    "0",   "--seconds", "1",    "--alarm-above", "8",
                       "--alarm-below", "1.5", "--format",  "jsonl"}
        << "jsonl" << QStringList{"1", "2", "5", "9", "6", "2.5", "7", "8.5"}
        << QStringList{"alarm: below 1.500 V",
                       "alarm over: back at or above 1.500 V",
                       "",
                       "alarm: above 8.000 V",
                       "alarm over: back at or below 8.000 V",
                       "",
                       "",
                       "alarm: above 8.000 V"}
        << QStringList{"kv4410-cli: alarm ",
                       "kv4410-cli: alarm over ",
                       "kv4410-cli: alarm ",
                       "kv4410-cli: alarm over ",
                       "kv4410-cli: alarm ",
                       "Recorded 8 readings",
                       "3 alarms: 2 above 8.000 V, 1 below 1.500 V"};
    // Only the lower limit is set: 1 raises the alarm and 2 ends it. The note must arrive as a
    // quoted string field.
    QTest::newRow("influx: the note a string field")
        << QStringList{"--interval",    "0",    "--seconds", "1",
                       "--alarm-below", "1.5V", "--format",  "influx"}
        << "influx" << QStringList{"1", "2", "5", "9", "6", "2.5", "7", "8.5"}
        << QStringList{"alarm: below 1.500 V",
                       "alarm over: back at or above 1.500 V",
                       "",
                       "",
                       "",
                       "",
                       "",
                       ""}
        << QStringList{"kv4410-cli: alarm ", "kv4410-cli: alarm over ", "1 alarm: 1 below 1.500 V"};
    // No reading reaches 20, so no row is written, and the summary names the level still awaited.
    QTest::newRow("the trigger never starts")
        << QStringList{"--interval", "0", "--seconds", "1", "--start-above", "20"} << "csv"
        << QStringList{} << QStringList{}
        << QStringList{"kv4410-cli: waiting: above 20.000", "Recorded 0 readings",
                       "Trigger: never started (waiting: above 20.000 V)"};
    // The stop rule ends the run after three readings, though the seconds would allow all eight.
    QTest::newRow("stop after readings")
        << QStringList{"--interval", "0", "--seconds", "3", "--stop-after-readings", "3"} << "csv"
        << QStringList{"1", "2", "5"} << QStringList{"", "", ""}
        << QStringList{"kv4410-cli: stopped: after 3 readings", "Recorded 3 readings",
                       "Trigger: stopped: after 3 readings"};
}

void TstCliRecord::alarmsAndTrigger()
{
    QFETCH(QStringList, args);
    QFETCH(QString, format);
    QFETCH(QStringList, values);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, said);

    // With point 3, "01000" reads 1.000, so the eight frames give the values 1, 2, 5, 9, 6, 2.5, 7
    // and 8.5 V.
    QByteArray bytes;
    for (const char *digits :
         {"01000", "02000", "05000", "09000", "06000", "02500", "07000", "08500"})
        bytes += frame(0x04, digits, 3);
    sim.useReplay(bytes, ",fast,serial=KVLIM");
    const QString name = dir.filePath(QStringLiteral("limits.out"));
    Output out, err;
    QElapsedTimer clock;
    clock.start();
    // The file name is appended to the row's arguments, and every row must end with status 0.
    QCOMPARE(runRecord(args << name, out.file, err.file), 0);
    const QString text = err.text();

    QStringList valuesSeen;
    QStringList notesSeen;
    const QByteArray written = readFile(name);
    if (format == QLatin1String("csv")) {
        // With alarm or trigger options the CSV gains an eleventh column, note.
        QVERIFY2(written.startsWith(
                     "time,index,code,function,range,value_text,value,unit,status,aux,note\r\n"),
                 written.constData());
        for (const QStringList &row : rows(written)) {
            QCOMPARE(row.size(), 11);
            valuesSeen << QString::number(row[6].toDouble());
            notesSeen << row[10];
        }
    } else if (format == QLatin1String("influx")) {
        // measurement,tags fields time: the value field, and the note as the last field.
        const QRegularExpression point(QStringLiteral(
            "^kv4410,serial=KVLIM,function=DC,unit=V value=([^,]+),.*?(?:,note=\"([^\"]*)\")? "
            "\\d+$"));
        // Lines without a note still match the pattern, with capture 2 empty, so they read as "".
        for (const QByteArray &line : written.split('\n')) {
            if (line.isEmpty())
                continue;
            const QRegularExpressionMatch match = point.match(QString::fromUtf8(line));
            QVERIFY2(match.hasMatch(), line.constData());
            valuesSeen << QString::number(match.captured(1).toDouble());
            notesSeen << match.captured(2);
        }
    } else {
        for (const QByteArray &line : written.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            valuesSeen << QString::number(object.value(QStringLiteral("value")).toDouble());
            // A missing note key yields an empty string, matching the "" entries.
            notesSeen << object.value(QStringLiteral("note")).toString();
        }
    }
    QCOMPARE(valuesSeen, values);
    QCOMPARE(notesSeen, notes);

    // Each line said, in order, whole lines only.
    const QStringList lines = text.split(QLatin1Char('\n'));
    int at = 0;
    for (const QString &start : said) {
        while (at < lines.size() && !lines[at].startsWith(start))
            ++at;
        QVERIFY2(at < lines.size(), qPrintable(start + QStringLiteral(" not in:\n") + text));
        ++at;
    }
    // An alarm line tells when, the reading, and the limit.
    const QRegularExpression alarm(
        QStringLiteral("^kv4410-cli: alarm \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\S* "
                       "\\S+ V: above 8\\.000 V$"),
        QRegularExpression::MultilineOption);
    // The form of the alarm line is checked only in rows where an above-8 V alarm occurs.
    if (text.contains(QLatin1String("alarm: above")) || notes.contains("alarm: above 8.000 V"))
        QVERIFY2(alarm.match(text).hasMatch(), qPrintable(text));
    // The bridge must be closed exactly once, whether the trigger stopped the run or the seconds
    // ran out.
    QCOMPARE(sim.calls("Close").size(), 1);
}

void TstCliRecord::waitsForTheFirstBridge_data()
{
    // What KV4410_SIM is at the start, what it becomes after 1.2 s (empty: stays), the
    // record's options, and what it says once on standard error.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("readings");
    QTest::addColumn<QString>("said");
    // '@' becomes the temporary directory; late.bin is written with three readings before each row
    // runs.
    const QByteArray replay = "replay:@/late.bin,fast,serial=KVLATE";
    // The bridge appears only after the recording has started, so record must wait instead of
    // failing.
    QTest::newRow("plugged in after the start")
        << replay + ",appear=600" << QByteArray() << QStringList() << 3
        << "kv4410-cli: no bridge found: is the meter plugged in? `kv4410-cli list` shows the "
           "bridges found; one that is listed but does not open needs the udev rule (see "
           "\"Using a real meter\" in the README). Waiting for a bridge (--reconnect).\n";
    QTest::newRow("the bridge asked for, beside another")
        << "silent,serial=OTHER;" + replay + ",appear=600" << QByteArray()
        << QStringList{"--bridge", "KVLATE"} << 3
        << "kv4410-cli: no bridge KVLATE found. Waiting for the bridge KVLATE (--reconnect).\n";
    // The first configuration refuses the open. After 1.2 s the same bridge opens, and record
    // keeps retrying until then.
    QTest::newRow("refused until the permission is there")
        << replay + ",openfail" << replay << QStringList() << 3
        << "kv4410-cli: Cannot open the meter's bridge KVLATE (/dev/hidraw-sim0): permission "
           "denied. Install the udev rule (see \"Using a real meter\" in the README). Waiting "
           "for a bridge (--reconnect).\n";
    // No bridge ever comes: --seconds 1.5 ends the wait with status 0 and no file.
    QTest::newRow("none comes: the seconds end the wait")
        << QByteArray() << QByteArray() << QStringList{"--seconds", "1.5"} << 0
        << "kv4410-cli: no bridge found: is the meter plugged in? `kv4410-cli list` shows the "
           "bridges found; one that is listed but does not open needs the udev rule (see "
           "\"Using a real meter\" in the README). Waiting for a bridge (--reconnect).\n";
}

void TstCliRecord::waitsForTheFirstBridge()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, then);
    QFETCH(QStringList, args);
    QFETCH(int, readings);
    QFETCH(QString, said);
    const QString capture = dir.filePath(QStringLiteral("late.bin"));
    QFile file(capture);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Three 8-byte frames make 24 bytes.
    QVERIFY(file.write(frame(0x03, "11111", 4) + frame(0x03, "22222", 4) +
                       frame(0x03, "33333", 4)) == 24);
    file.close();
    first.replace('@', dir.path().toUtf8());
    then.replace('@', dir.path().toUtf8());
    sim.use(first);
    QObject guard; // the timer ends with this test
    if (!then.isEmpty())
        QTimer::singleShot(1200, &guard, [&] { qputenv("KV4410_SIM", then); });
    const QString name = dir.filePath(QStringLiteral("late.csv"));
    // The previous row's file is removed, so the no-bridge row can check that no file is created.
    QFile::remove(name);
    args << "--reconnect"
         << "--interval"
         << "0"
         << "--points"
         << "3" << name;
    // Rows without their own --seconds get 30, long enough for the late bridge; --points 3 ends
    // them.
    if (!args.contains(QStringLiteral("--seconds")))
        args << "--seconds"
             << "30";
    Output out, err;
    QCOMPARE(runRecord(args, out.file, err.file), 0);
    const QString text = err.text();
    // The waiting message is said once and is directly followed by the summary.
    QVERIFY2(text.startsWith(said), qPrintable(text));
    QVERIFY2(
        text.mid(said.size()).startsWith(QStringLiteral("Recorded %1 readings in ").arg(readings)),
        qPrintable(text));
    // Finding the first bridge late does not count as a reconnection.
    QVERIFY2(text.contains(QStringLiteral(" 0 reconnections\n")), qPrintable(text));
    if (readings == 0) {
        QVERIFY(!QFile::exists(name)); // no bridge, no file
    } else {
        const QList<QStringList> recorded = rows(readFile(name));
        QCOMPARE(recorded.size(), readings);
        QCOMPARE(recorded[0][5], QStringLiteral("1.1111"));
    }
}

QTEST_MAIN(TstCliRecord)
#include "tst_clirecord.moc"
