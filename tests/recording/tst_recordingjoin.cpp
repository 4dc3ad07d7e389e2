// Recordings joined by time: hand-made files and the wide tables they give, the files that
// are refused, and what holds for any readings (each reading in exactly one row, rows in
// time order, no meter twice in a row, a row's readings within the tolerance of its time).

#include "dmmdata.h"
#include "meterjoin.h"
#include "readingjoin.h"
#include "recordingcsv.h"
#include "recordingjoin.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

namespace
{

// One row of a hand-made recording: time of day on 2026-12-13 at UTC+01:00 (or at the
// offset given), display text, and for files of several meters the serial.
struct Line {
    // Parsed with the format "hh:mm:ss.zzz", so it must have all twelve characters, for example
    // "10:00:00.200".
    const char *time;
    // Latin-1 display text, set as the reading's value text; series() gives "1.000", "2.000" and
    // so on.
    const char *text;
    // Written only when recording() is asked for a serial column; an empty serial leaves the
    // file's meter to be named by its file.
    const char *serial = "";
    int code = 4; // 4: DC V, 22: DC A, 10: AC V
    // Passed to setStatus unchanged; the rows below pair 0x40 with overload texts, 0x80 with
    // negative ones and 0x100 with error displays.
    quint16 status = 0;
    // Minutes east of UTC, turned into seconds in readingOf: 60 gives 3600 s, that is +01:00, and
    // 0 gives UTC.
    int offsetMinutes = 60;
};

// Builds a reading from a Line: code 10 gives function AC, code 22 gives unit A, any other code
// gives DC and V, and the range is always 20.
std::unique_ptr<DMMData> readingOf(const Line &line)
{
    auto r = std::make_unique<DMMData>();
    r->setCode(quint8(line.code));
    r->setFunction(line.code == 10 ? "AC" : "DC");
    r->setUnit(line.code == 22 ? "A" : "V");
    r->setStatus(line.status);
    r->setRange(20);
    r->setValueText(QString::fromLatin1(line.text));
    // The date is fixed, so a Line only picks the time of day and offset; offsetMinutes 60 becomes
    // 3600 s, giving "2026-12-13T10:00:00.000+01:00" for "10:00:00.000".
    r->setTime(QDateTime(QDate(2026, 12, 13), QTime::fromString(line.time, "hh:mm:ss.zzz"),
                         Qt::OffsetFromUTC, line.offsetMinutes * 60));
    return r;
}

// Builds a whole recording in memory: the writer's header, then one row per line numbered from 0
// in list order, so a file's rows need not be in time order.
QByteArray recording(const QVector<Line> &lines, bool serialColumn = false)
{
    RecordingColumns columns;
    columns.serial = serialColumn;
    RecordingCsvWriter writer(columns);
    QByteArray data = RecordingCsvWriter::header(columns);
    for (int i = 0; i < lines.size(); ++i)
        data += writer.row(i, *readingOf(lines[i]), QString::fromLatin1(lines[i].serial));
    return data;
}

// A file of the case: its name (in the case's folder) and its bytes.
struct File {
    QString name;
    QByteArray data;
};
using Files = QVector<File>;

// Times of every `step` ms from `from` (hh:mm:ss.zzz), `count` of them, texts counting up.
QVector<Line> series(const char *from, int step, int count, const char *serial = "", int code = 4)
{
    // Static so that the const char pointers stored in each Line stay valid after this function
    // returns; it only grows, for the life of the test process.
    static QList<QByteArray> keep; // the texts outlive the lines
    QVector<Line> lines;
    const QTime start = QTime::fromString(from, "hh:mm:ss.zzz");
    for (int i = 0; i < count; ++i) {
        // For from "10:00:00.200", step 1000 and count 3 this gives 10:00:00.200, 10:00:01.200 and
        // 10:00:02.200, with texts "1.000", "2.000" and "3.000".
        keep << start.addMSecs(step * i).toString("hh:mm:ss.zzz").toLatin1();
        const char *time = keep.last().constData();
        keep << QByteArray::number(i + 1) + ".000";
        // Status and offset keep their defaults, so every line of a series is at UTC+01:00 with
        // status 0.
        lines.append({time, keep.last().constData(), serial, code});
    }
    return lines;
}

// The joined table, written as the command writes it.
QByteArray joinedTable(RecordingJoin &join, qint64 tolerance)
{
    QByteArray out = ReadingJoin::csvHeader(join.columnNames());
    // Every row is written with this many columns, so a row without a meter's reading still gets
    // an empty cell, as the expected rows ending in "," show.
    const int columns = int(join.columns().size());
    const bool ok = join.join(tolerance, [&](const ReadingJoin::Row &row) {
        ReadingJoin::appendCsvRow(out, row, columns);
        return true;
    });
    // On failure the error text takes the table's place behind "failed: ", so a comparison shows
    // it, and fileChangedAfterItWasRead matches on that prefix.
    return ok ? out : "failed: " + join.error().toUtf8();
}

// Expected rows written short: "10:00:00.000,5,," stands for the row at that time of day at
// UTC+01:00.
QByteArray table(const QByteArray &header, const QByteArrayList &rows)
{
    QByteArray out = header + "\r\n";
    for (const QByteArray &row : rows)
        out += (row.contains('T') ? row : "2026-12-13T" + row.left(12) + "+01:00" + row.mid(12)) +
               "\r\n";
    return out;
}

} // namespace

// Lets QTest::addColumn<Files> and QFETCH carry a Files value in a data row.
Q_DECLARE_METATYPE(Files)

class TstRecordingJoin : public QObject
{
    Q_OBJECT

private slots:
    // Each slot ending in _data fills the table that QtTest runs the slot of the same name over,
    // one run per row, reading the columns with QFETCH.
    void joinsFiles_data();
    void joinsFiles();
    void refusesFiles_data();
    void refusesFiles();
    void givenTwiceByAnotherName();
    void fileChangedAfterItWasRead();
    void invariants_data();
    void invariants();
    void spacingMedian_data();
    void spacingMedian();
    void cellText_data();
    void cellText();
};

void TstRecordingJoin::joinsFiles_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<qint64>("tolerance"); // -1: the default
    // The tolerance the join derives from the files themselves, compared with defaultToleranceMs()
    // of both the file join and the in-memory join.
    QTest::addColumn<qint64>("defaultTolerance");
    QTest::addColumn<QByteArray>("expected");

    // Columns are named by the file's base name, then the function and unit of its readings.
    const QByteArray ab = "time,a DC V,b DC V";
    QTest::newRow("equal times") << Files{{"a.csv", recording(series("10:00:00.000", 1000, 3))},
                                          {"b.csv", recording(series("10:00:00.000", 1000, 3))}}
                                 << qint64(-1) << qint64(500)
                                 << table(ab, {"10:00:00.000,1,1", "10:00:01.000,2,2",
                                               "10:00:02.000,3,3"});
    // a's readings are 200 ms after b's, within 500, so they share rows, each row taking b's
    // earlier time.
    QTest::newRow("near times within the tolerance: the earliest gives the time")
        << Files{{"a.csv", recording(series("10:00:00.200", 1000, 3))},
                 {"b.csv", recording(series("10:00:00.000", 1000, 3))}}
        << qint64(-1) << qint64(500)
        << table(ab, {"10:00:00.000,1,1", "10:00:01.000,2,2", "10:00:02.000,3,3"});
    // The readings are 200 ms apart and the tolerance is 199, so none share a row; the rows still
    // come in time order.
    QTest::newRow("near times beyond the tolerance")
        << Files{{"a.csv", recording(series("10:00:00.000", 1000, 2))},
                 {"b.csv", recording(series("10:00:00.200", 1000, 2))}}
        << qint64(199) << qint64(500)
        << table(ab, {"10:00:00.000,1,", "10:00:00.200,,1", "10:00:01.000,2,", "10:00:01.200,,2"});
    // A difference of exactly the tolerance, 200 ms, still joins: the bound is inclusive.
    QTest::newRow("just at the tolerance")
        << Files{{"a.csv", recording(series("10:00:00.000", 1000, 2))},
                 {"b.csv", recording(series("10:00:00.200", 1000, 2))}}
        << qint64(200) << qint64(500) << table(ab, {"10:00:00.000,1,1", "10:00:01.000,2,2"});
    // b is two one-reading series joined: 10:00:00.001 is 1 ms from a's first reading and stays
    // apart, while 10:00:01.000 equals a's third and joins it.
    QTest::newRow("tolerance 0: equal times only")
        << Files{{"a.csv", recording(series("10:00:00.000", 500, 3))},
                 {"b.csv",
                  recording(series("10:00:00.001", 1000, 1) + series("10:00:01.000", 1000, 1))}}
        << qint64(0) << qint64(499)
        << table(ab, {"10:00:00.000,1,", "10:00:00.001,,1", "10:00:00.500,2,", "10:00:01.000,3,1"});
    // b's readings at 2.100 and 3.100 are 100 ms after a's third and fourth, so b's first cell is
    // in the third row.
    QTest::newRow("a meter that starts late")
        << Files{{"a.csv", recording(series("10:00:00.000", 1000, 4))},
                 {"b.csv", recording(series("10:00:02.100", 1000, 2))}}
        << qint64(-1) << qint64(500)
        << table(ab,
                 {"10:00:00.000,1,", "10:00:01.000,2,", "10:00:02.000,3,1", "10:00:03.000,4,2"});
    QTest::newRow("a meter that leaves and one that comes back")
        << Files{{"a.csv", recording(series("10:00:00.000", 1000, 2))},
                 {"b.csv",
                  recording(series("10:00:00.000", 1000, 1) + series("10:00:03.000", 1000, 2))}}
        << qint64(-1) << qint64(500) // b's spacings: 3000 and 1000, the lower median
        << table(ab, {"10:00:00.000,1,1", "10:00:01.000,2,", "10:00:03.000,,1", "10:00:04.000,,2"});
    // i has code 22 and so a DC A column; its reading at 1.100 is 150 ms after the 0.950 row's
    // time, within 500, so it joins that row.
    QTest::newRow("three meters, each of its own unit and pace")
        << Files{{"v.csv", recording(series("10:00:00.000", 500, 4))},
                 {"i.csv", recording(series("10:00:00.100", 1000, 2, "", 22))},
                 {"w.csv", recording(series("10:00:00.950", 2000, 1))}}
        << qint64(-1) << qint64(500)
        << table(
               "time,v DC V,i DC A,w DC V",
               // w's reading is nearer v's at 1.000 than the one at 0.500: it waits for it,
               // and being the earliest then, gives the row its time.
               {"10:00:00.000,1,1,", "10:00:00.500,2,,", "10:00:00.950,3,2,1", "10:00:01.500,4,,"});
    // The file has a serial column, so its meters get columns named by serial; KVSIM0002's reading
    // at 0.050 joins the 0.000 row, and solo's readings 10 ms late join each row.
    QTest::newRow("one file holding two meters, and a file of one")
        << Files{{"bench.csv",
                  recording({{"10:00:00.000", "1.000", "KVSIM0001"},
                             {"10:00:00.050", "2.000", "KVSIM0002", 22},
                             // KVSIM0002's reading may come before KVSIM0001's in the file
                             {"10:00:01.020", "2.500", "KVSIM0002", 22},
                             {"10:00:01.000", "1.500", "KVSIM0001"},
                             {"10:00:02.000", "1.700", "KVSIM0001"}},
                            true)},
                 {"solo.csv", recording(series("10:00:00.010", 1000, 3))}}
        << qint64(-1) << qint64(500)
        << table("time,KVSIM0001 DC V,KVSIM0002 DC A,solo DC V",
                 {"10:00:00.000,1,2,1", "10:00:01.000,1.5,2.5,2", "10:00:02.000,1.7,,3"});
    // slow's reading at 0.350 is 50 ms from fast's at 0.300 and 0.400, beyond 40, so it gets a row
    // of its own between them.
    QTest::newRow("a reading beyond the tolerance of every row stays alone")
        << Files{{"fast.csv", recording(series("10:00:00.000", 100, 6))},
                 {"slow.csv", recording(series("10:00:00.350", 1000, 1))}}
        << qint64(40) << qint64(50)
        << table("time,fast DC V,slow DC V",
                 {"10:00:00.000,1,", "10:00:00.100,2,", "10:00:00.200,3,", "10:00:00.300,4,",
                  "10:00:00.350,,1", "10:00:00.400,5,", "10:00:00.500,6,"});
    // A meter faster than the tolerance: each of its readings in a row of its own, and the
    // slow reading with the fast one nearest to it (at 0.300), not the first within reach.
    QTest::newRow("a meter faster than the tolerance")
        << Files{{"fast.csv", recording(series("10:00:00.000", 100, 6))},
                 {"slow.csv", recording(series("10:00:00.330", 1000, 1))}}
        << qint64(500) << qint64(50)
        << table("time,fast DC V,slow DC V",
                 {"10:00:00.000,1,", "10:00:00.100,2,", "10:00:00.200,3,", "10:00:00.300,4,1",
                  "10:00:00.400,5,", "10:00:00.500,6,"});
    // A row holds one reading of a meter at most, so a's second 0.000 reading starts a row of its
    // own, and b's 0.000 reading stays with a's first.
    QTest::newRow("equal times of one meter go to rows of their own")
        << Files{{"a.csv", recording({{"10:00:00.000", "1.000"},
                                      {"10:00:00.000", "2.000"},
                                      {"10:00:01.000", "3.000"}})},
                 {"b.csv", recording(series("10:00:00.000", 1000, 2))}}
        << qint64(-1) << qint64(500)
        << table(ab, {"10:00:00.000,1,1", "10:00:00.000,2,", "10:00:01.000,3,2"});
    // Spaces leave the display texts, and "- 0.500" becomes the number -0.5; the empty text with
    // status 0x40 becomes "OL".
    QTest::newRow("overload and error display keep their text, a value its number")
        << Files{{"a.csv", recording({{"10:00:00.000", "  OL ", "", 4, 0x40},
                                      {"10:00:01.000", "- .OL", "", 4, 0xc0},
                                      {"10:00:02.000", "  E.rr", "", 4, 0x100},
                                      {"10:00:03.000", "", "", 4, 0x40},
                                      {"10:00:04.000", "- 0.500", "", 4, 0x80}})}}
        << qint64(-1) << qint64(500)
        << table("time,a DC V", {"10:00:00.000,OL", "10:00:01.000,-.OL", "10:00:02.000,E.rr",
                                 "10:00:03.000,OL", "10:00:04.000,-0.5"});
    // The AC reading of a goes into a column of its own, placed in the header next to a's DC
    // column and before b's.
    QTest::newRow("a change of function gives a column of its own")
        << Files{{"a.csv", recording({{"10:00:00.000", "1.000"},
                                      {"10:00:01.000", "2.000", "", 10},
                                      {"10:00:02.000", "3.000"}})},
                 {"b.csv", recording(series("10:00:00.000", 1000, 3))}}
        << qint64(-1) << qint64(500)
        << table("time,a DC V,a AC V,b DC V",
                 {"10:00:00.000,1,,1", "10:00:01.000,,2,2", "10:00:02.000,3,,3"});
    // day2.csv is given before day1.csv, yet the rows come in time order, and the one serial keeps
    // one column over both files.
    QTest::newRow("one meter in two files, one after the other")
        << Files{{"day2.csv", recording(series("10:00:02.000", 1000, 2, "KVSIM0001"), true)},
                 {"day1.csv", recording(series("10:00:00.000", 1000, 2, "KVSIM0001"), true)}}
        << qint64(-1) << qint64(500)
        << table("time,KVSIM0001 DC V",
                 {"10:00:00.000,1", "10:00:01.000,2", "10:00:02.000,1", "10:00:03.000,2"});
    // The names are made relative to the case's folder: the two run files, alike in name, keep
    // their folders, and z/other.CSV keeps its bare name without the ending; with one reading per
    // file the expected default tolerance is 0.
    QTest::newRow("files of the same name in two folders are named by their paths")
        << Files{{"x/run.csv", recording(series("10:00:00.000", 1000, 1))},
                 {"y/run.csv", recording(series("10:00:00.000", 1000, 1))},
                 {"z/other.CSV", recording(series("10:00:00.000", 1000, 1))}}
        << qint64(-1) << qint64(0) << QByteArray("x/run y/run other");
    // A file holding only the header gives no column.
    QTest::newRow("a file without readings adds no meter")
        << Files{{"a.csv", recording(series("10:00:00.000", 1000, 2))},
                 {"empty.csv", RecordingCsvWriter::header()}}
        << qint64(-1) << qint64(500) << table("time,a DC V", {"10:00:00.000,1", "10:00:01.000,2"});
    // b's 09:00:00.000 at UTC is 10:00:00.000 at +01:00, 100 ms before a's first reading, so the
    // two join and the row is written at b's offset, b's time being the earlier.
    QTest::newRow("a reading of another offset starts a row at its offset")
        << Files{{"a.csv", recording(series("10:00:00.100", 1000, 2))},
                 {"b.csv", recording({{"09:00:00.000", "7.000", "", 4, 0, 0}})}}
        << qint64(-1) << qint64(500)
        << table(ab, {"2026-12-13T09:00:00.000+00:00,1,7", "10:00:01.100,2,"});
}

// Writes each file into a temporary folder, joins them, compares names or table, joins again for
// the same result, then joins the same readings held in memory.
void TstRecordingJoin::joinsFiles()
{
    QFETCH(Files, files);
    QFETCH(qint64, tolerance);
    QFETCH(qint64, defaultTolerance);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QStringList paths;
    for (const File &file : qAsConst(files)) {
        const QString path = dir.filePath(file.name);
        // Makes the subfolders of names such as "x/run.csv" before writing.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(file.data), qint64(file.data.size()));
        paths << path;
    }
    RecordingJoin join;
    // A failed open shows the join's error as the message.
    QVERIFY2(join.open(paths), qPrintable(join.error()));
    QCOMPARE(join.defaultToleranceMs(), defaultTolerance);
    if (!expected.startsWith("time,")) { // the meters' names only
        QStringList names;
        for (const RecordingJoin::Meter &meter : join.meters())
            names << QDir(dir.path()).relativeFilePath(meter.name);
        QCOMPARE(names.join(' ').toUtf8(), expected);
        return;
    }
    // A tolerance of -1 in the row stands for the derived default.
    const QByteArray out = joinedTable(join, tolerance >= 0 ? tolerance : defaultTolerance);
    QCOMPARE(out, expected);
    // A second join of the same files gives the same table.
    QCOMPARE(joinedTable(join, tolerance >= 0 ? tolerance : defaultTolerance), out);

    // The same readings held in memory, a meter per file (as the window holds its meters),
    // give the same table: the window's export of several meters is the join of their files.
    std::vector<RecordingCsvReader::Result> held;
    std::vector<MeterJoin::Meter> meters;
    for (const File &file : qAsConst(files)) {
        // Parses the bytes given in the row, not the file written from them.
        RecordingCsvReader::Result read = RecordingCsvReader::parse(file.data);
        QVERIFY2(read.ok(), qPrintable(read.error));
        if (read.columns.serial)
            return; // meters named by serial, or spread over files: the file join only
        // Files without readings are left out here too, as the file join leaves them out.
        if (!read.readings.empty())
            held.push_back(std::move(read));
    }
    // held is paired with join.meters() by index, which needs as many of each; when the counts
    // differ the in-memory check is skipped.
    if (held.size() != join.meters().size())
        return;
    // held is complete before this loop, so no later push_back can move the readings the lambdas
    // below hold by reference.
    for (size_t m = 0; m < held.size(); ++m) {
        const auto &readings = held[m].readings;
        meters.push_back(
            {join.meters()[m].name, qint64(readings.size()),
             [&readings](qint64 i) -> const DMMData & { return *readings[size_t(i)]; }});
    }
    // Built from the name, count and reading accessor of each meter; its table must match the file
    // join's byte for byte.
    const MeterJoin inMemory(meters);
    QCOMPARE(inMemory.defaultToleranceMs(), defaultTolerance);
    QByteArray table = ReadingJoin::csvHeader(inMemory.columnNames());
    QVERIFY(inMemory.join(tolerance >= 0 ? tolerance : defaultTolerance,
                          [&](const ReadingJoin::Row &row) {
                              ReadingJoin::appendCsvRow(table, row, inMemory.columnCount());
                              return true;
                          }));
    QCOMPARE(table, expected);
}

void TstRecordingJoin::refusesFiles_data()
{
    QTest::addColumn<Files>("files"); // a name "-" stands for the folder itself
    QTest::addColumn<QString>("error");

    // Two readings at 10:00:00 and 10:00:01, valid on their own, so each row's error comes from
    // the other entry.
    const QByteArray good = recording(series("10:00:00.000", 1000, 2));
    QTest::newRow("no file") << Files{} << "no file to join";
    // Empty data tells refusesFiles not to write the file, so missing.csv is not there.
    QTest::newRow("a file that is not there")
        << Files{{"a.csv", good}, {"missing.csv", QByteArray()}}
        << "missing.csv: No such file or directory";
    QTest::newRow("a folder") << Files{{"a.csv", good}, {"-", QByteArray()}}
                              << ": not a regular file";
    // notes.txt is written, but its first line is not a recording's header.
    QTest::newRow("not a recording") << Files{{"a.csv", good}, {"notes.txt", "probe moved\n"}}
                                     << "notes.txt: line 1: the header is not";
    QTest::newRow("a bad line") << Files{{"a.csv", good + "2026-12-13T10:00:02.000+01:00,2\r\n"}}
                                << "a.csv: line 4: 2 fields where 10 are expected";
    // refusesFiles writes a.csv once, then gives the same path twice.
    QTest::newRow("a file given twice")
        << Files{{"a.csv", good}, {"a.csv", good}} << "a.csv is given twice (as ";
    // one.csv runs from 10:00:00 to 10:00:02 and two.csv starts at 10:00:01.500 inside that span,
    // both of KVSIM0001.
    QTest::newRow("one meter's files overlap in time")
        << Files{{"one.csv", recording(series("10:00:00.000", 1000, 3, "KVSIM0001"), true)},
                 {"two.csv", recording(series("10:00:01.500", 1000, 2, "KVSIM0001"), true)}}
        << "KVSIM0001: the readings of ";
    // b's second reading, 08:59:59.900 at UTC, is 200 ms before its first, 09:00:00.100.
    QTest::newRow("a time that goes back")
        << Files{{"a.csv", good},
                 {"b.csv", recording({{"09:00:00.100", "7.000", "", 4, 0, 0},
                                      {"08:59:59.900", "8.000", "", 4, 0, 0}})}}
        << "b.csv: line 3: the time 2026-12-13T08:59:59.900+00:00 is before the time of the "
           "meter's reading before it (line 2)";
    QTest::newRow("the time of a meter goes back in a file of several")
        << Files{{"bench.csv", recording({{"10:00:01.000", "1.000", "A"},
                                          {"10:00:00.000", "2.000", "B"},
                                          {"10:00:00.500", "3.000", "A"}},
                                         true)}}
        << "bench.csv: line 4: the time 2026-12-13T10:00:00.500+01:00 is before the time of "
           "the meter's reading before it (line 2)";
    QVector<Line> many;
    // Static for the same reason as keep in series(): the lines keep pointers into these texts.
    static QList<QByteArray> serials;
    // Counts to kMostColumns inclusive, so there is one serial more than the join takes.
    for (int i = 0; i <= RecordingJoin::kMostColumns; ++i) {
        serials << "M" + QByteArray::number(i);
        many.append({"10:00:00.000", "1.000", serials.last().constData()});
    }
    QTest::newRow("more meters than columns")
        << Files{{"many.csv", recording(many, true)}} << "many.csv: more than 256 meters";
}

// Writes the row's files, tries to open them and checks that the error holds the row's text.
void TstRecordingJoin::refusesFiles()
{
    QFETCH(Files, files);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QStringList paths;
    for (const File &file : qAsConst(files)) {
        // "-" gives the temporary folder itself as a path.
        if (file.name == "-") {
            paths << dir.path();
            continue;
        }
        const QString path = dir.filePath(file.name);
        // Empty data leaves a path unwritten, and a path given twice is written once.
        if (!file.data.isEmpty() && !paths.contains(path)) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.data);
        }
        paths << path;
    }
    RecordingJoin join;
    QVERIFY(!join.open(paths));
    // Only a part of the message is given in each row, since the messages carry paths in a
    // temporary folder that differs from run to run.
    QVERIFY2(join.error().contains(error), qPrintable(join.error()));
}

void TstRecordingJoin::givenTwiceByAnotherName()
{
    // The same file under another name (a link, a path of its own) is given twice.
    QTemporaryDir dir;
    // copy.csv has the same bytes but is a file of its own and is not refused; only link.csv, a
    // symbolic link spelled with "/./", is.
    const QString path = dir.filePath("a.csv");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(recording(series("10:00:00.000", 1000, 2)));
    f.close();
    QVERIFY(QFile::link(path, dir.filePath("link.csv")));
    QVERIFY(QFile::copy(path, dir.filePath("copy.csv")));
    RecordingJoin join;
    // The order matters: path comes first, so the error names link.csv, given third, and path as
    // the one before.
    QVERIFY(!join.open({path, dir.filePath("copy.csv"), dir.path() + "/./link.csv"}));
    QCOMPARE(join.error(), dir.path() + "/./link.csv is given twice (as " + path + " before)");
}

void TstRecordingJoin::fileChangedAfterItWasRead()
{
    // Only what was read first is joined: a file that grew adds nothing, one rewritten in
    // its place stops the join with an error.
    QTemporaryDir dir;
    // Both files hold the same three readings, at 10:00:00, 10:00:01 and 10:00:02.
    const QString a = dir.filePath("a.csv"), b = dir.filePath("b.csv");
    for (const QString &path : {a, b}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(recording(series("10:00:00.000", 1000, 3)));
    }
    RecordingJoin join;
    QVERIFY(join.open({a, b}));
    QFile grown(a);
    QVERIFY(grown.open(QIODevice::Append));
    // A whole row of index 3 at 10:00:03, appended after open().
    grown.write("2026-12-13T10:00:03.000+01:00,3,4,DC,20,\"4.000\",4,V,0,0\r\n");
    grown.close();
    QByteArray out = joinedTable(join, 500);
    // The table still ends at the 10:00:02 row: the appended row is not joined.
    QVERIFY2(out.endsWith("2026-12-13T10:00:02.000+01:00,3,3\r\n"), out.constData());

    QFile rewritten(b);
    QVERIFY(rewritten.open(QIODevice::ReadWrite));
    // The first row begins with "2026-12-13T10:00:00.000+01:00," of 30 characters, so offset 30
    // after the header is its index field, "0".
    QVERIFY(rewritten.seek(RecordingCsvWriter::header().size() + 30));
    // One byte is replaced and the file keeps its length, yet the join sees the change.
    rewritten.write("9"); // the index of the first row
    rewritten.close();
    out = joinedTable(join, 500);
    QVERIFY2(out.startsWith("failed: " + b.toUtf8() + " changed while it was joined: line 2: "),
             out.constData());
}

void TstRecordingJoin::invariants_data()
{
    QTest::addColumn<int>("meters");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make each row draw the same readings on every run.
    QTest::newRow("two meters, jittered, tolerance 250") << 2 << 250 << 1u;
    QTest::newRow("three meters, tolerance 0") << 3 << 0 << 2u;
    // Paces run up to 1999 ms plus a quarter, so 3000 ms can reach across more than one reading of
    // a meter.
    QTest::newRow("four meters, tolerance wider than their spacing") << 4 << 3000 << 3u;
    QTest::newRow("one meter") << 1 << 100 << 4u;
    QTest::newRow("six meters, tolerance 40") << 6 << 40 << 5u;
}

void TstRecordingJoin::invariants()
{
    QFETCH(int, meters);
    QFETCH(int, tolerance);
    QFETCH(quint32, seed);
    // Each meter: a pace of its own, jitter, repeated times, gaps; a column per meter.
    QRandomGenerator random(seed);
    std::vector<std::vector<qint64>> times(static_cast<size_t>(meters));
    for (auto &list : times) {
        // bounded(1, 2000) excludes 2000, so a pace is 1 to 1999 ms.
        const int pace = random.bounded(1, 2000);
        qint64 t = random.bounded(5000);
        // A meter may get no readings at all, when count is 0.
        const int count = random.bounded(0, 400);
        for (int i = 0; i < count; ++i) {
            list.push_back(t);
            // About one step in 20 repeats the time, one in 20 leaves a gap of up to 19999 ms, and
            // the rest add the pace plus jitter of up to a quarter: with pace 400 a step is 400 to
            // 500 ms.
            const int kind = random.bounded(20);
            t += kind == 0   ? 0
                 : kind == 1 ? random.bounded(20000)
                             : pace + random.bounded(pace / 4 + 1);
        }
    }
    std::vector<ReadingJoin::Source> sources;
    for (int m = 0; m < meters; ++m) {
        // The counter is shared, so every copy of the source made by the join moves on from the
        // same place.
        auto next = std::make_shared<size_t>(0);
        sources.push_back([&times, m, next](ReadingJoin::Reading &reading) {
            const auto &list = times[size_t(m)];
            // Returning false tells the join that this meter has no more readings.
            if (*next == list.size())
                return false;
            reading.msecs = list[*next];
            reading.utcOffset = 3600;
            reading.column = m;
            // The cell "meter:index" lets the checks below tell which reading landed in which row.
            reading.cell = QByteArray::number(m) + ':' + QByteArray::number(qulonglong(*next));
            ++*next;
            return true;
        });
    }
    ReadingJoin join(std::move(sources), tolerance);
    ReadingJoin::Row row;
    std::vector<size_t> seen(size_t(meters), 0);
    // Starts below any time, so the first row passes the order check.
    qint64 lastTime = std::numeric_limits<qint64>::min();
    while (join.next(row)) {
        QVERIFY(!row.cells.empty());
        // Rows come in time order, equal times allowed.
        QVERIFY(row.msecs >= lastTime);
        lastTime = row.msecs;
        int previousColumn = -1;
        bool startsRow = false;
        for (const ReadingJoin::Cell &cell : row.cells) {
            QVERIFY(cell.column > previousColumn); // in order, each meter at most once
            previousColumn = cell.column;
            const size_t m = size_t(cell.column);
            // Each meter's readings, in their order, each once.
            QCOMPARE(cell.text, QByteArray::number(cell.column) + ':' +
                                    QByteArray::number(qulonglong(seen[m])));
            const qint64 t = times[m][seen[m]++];
            // Every reading is at or after its row's time and no more than the tolerance later.
            QVERIFY(t >= row.msecs && t - row.msecs <= tolerance);
            startsRow = startsRow || t == row.msecs;
        }
        // At least one reading of each row has the row's time, so a row's time is its earliest
        // reading.
        QVERIFY(startsRow);
    }
    // Every reading of every meter came out in some row.
    for (int m = 0; m < meters; ++m)
        QCOMPARE(seen[size_t(m)], times[size_t(m)].size());
    // Once finished, next() stays finished.
    QVERIFY(!join.next(row));
}

void TstRecordingJoin::spacingMedian_data()
{
    QTest::addColumn<QList<qint64>>("spacings");
    QTest::addColumn<qint64>("median");
    // With no spacings the median is -1.
    QTest::newRow("none") << QList<qint64>{} << qint64(-1);
    QTest::newRow("one") << QList<qint64>{300} << qint64(300);
    // Sorted 0, 500, 1000, 3000: the two middle values are 500 and 1000, and the lower one is
    // taken.
    QTest::newRow("lower median of an even count")
        << QList<qint64>{500, 1000, 0, 3000} << qint64(500);
    QTest::newRow("exact below 1024 ms") << QList<qint64>{1023, 1023, 7} << qint64(1023);
    // 1500 and 1501 share a class of 2 ms, and the median given is 1500.
    QTest::newRow("the middle of a class of 2 ms above")
        << QList<qint64>{1500, 1501} << qint64(1500);
    // 3,600,000 is in the class of 878 * 4096 to 879 * 4096 - 1.
    QTest::newRow("within 0.1 % far above") << QList<qint64>{3600000} << qint64(3598335);
    // Sorted 499, 500, 500, 501, 86400000: the middle is 500, so one huge gap does not shift it.
    QTest::newRow("a gap does not move it")
        << QList<qint64>{499, 500, 501, 86400000, 500} << qint64(500);
}

// Adds the spacings to one median and, in turns, to two others; the two merged must give the same
// median as the one.
void TstRecordingJoin::spacingMedian()
{
    QFETCH(QList<qint64>, spacings);
    QFETCH(qint64, median);
    SpacingMedian all, first, second;
    for (int i = 0; i < spacings.size(); ++i) {
        all.add(spacings[i]);
        (i % 2 ? second : first).add(spacings[i]);
    }
    QCOMPARE(all.count(), qint64(spacings.size()));
    QCOMPARE(all.median(), median);
    first.add(second); // parts of one meter added up
    QCOMPARE(first.median(), median);
}

void TstRecordingJoin::cellText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cell");
    QTest::newRow("value") << 0 << 12.5 << " 12.500" << QByteArray("12.5");
    QTest::newRow("negative") << 0x80 << -2.345 << "- 2.345" << QByteArray("-2.345");
    // With status 0 the cell is the value's number, so "-0.000" becomes "0".
    QTest::newRow("zero") << 0 << 0.0 << "-0.000" << QByteArray("0");
    // The number is written in its shortest form, 1e-05, not with the display's digits.
    QTest::newRow("tiny") << 0 << 1e-05 << "0.00001" << QByteArray("1e-05");
    QTest::newRow("overload") << 0x40 << 20.0 << "  OL " << QByteArray("OL");
    QTest::newRow("negative overload") << 0xc0 << -20.0 << "- .OL" << QByteArray("-.OL");
    QTest::newRow("error display") << 0x100 << 0.0 << "  E.rr" << QByteArray("E.rr");
    // Overload with no text still gives "OL".
    QTest::newRow("overload without text") << 0x40 << 20.0 << "" << QByteArray("OL");
    // An error status with blank text gives "Err", where a text "  E.rr" is kept as "E.rr".
    QTest::newRow("error display without text") << 0x100 << 0.0 << "   " << QByteArray("Err");
}

void TstRecordingJoin::cellText()
{
    QFETCH(int, status);
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(QByteArray, cell);
    // The cell comes from the status, the value and the display text together.
    QCOMPARE(ReadingJoin::cellText(quint16(status), value, text), cell);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstRecordingJoin)
#include "tst_recordingjoin.moc"
