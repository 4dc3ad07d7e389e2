// kv4410-cli recordings, run as a process the way a user runs it.

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Ten columns ending in CRLF; the tests expect the tool to judge a file a recording by this
// header, and row() fills the same ten fields.
const QByteArray kHeader = "time,index,code,function,range,value_text,value,unit,status,aux\r\n";

// One reading with the given time and index, code 4, range 20 and 12.5 V shown as "12.500" with
// status 0; only the function field varies, so DC, AC and "Cap nF" rows differ in that field
// alone.
QByteArray row(int index, const QByteArray &time, const char *function = "DC")
{
    return QByteArray(time) + ',' + QByteArray::number(index) + ",4," + function +
           ",20,\"12.500\",12.5,V,0,0\r\n";
}

// QVERIFY and QCOMPARE return from this helper only, so a failed write is recorded as a failure
// while the calling test carries on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

} // namespace

class TstCliRecordings : public QObject
{
    Q_OBJECT

private slots:
    void listsFolder();
    void hostileFolder();
    void filesOfAnyNameByTheirHeader();
    void defaultFolderIsTheProgramsOne();
    void errors_data();
    void errors();

private:
    // The defaults, exitCode -1 and empty streams, are what run() returns when the child fails to
    // start, times out or crashes; callers comparing with 0 or 2 then fail.
    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    // Runs "kv4410-cli recordings" plus args from the test binary's own folder; an empty dataHome
    // keeps the inherited XDG_DATA_HOME, and timeoutMs bounds the wait.
    static Result run(const QStringList &args, const QString &dataHome = QString(),
                      int timeoutMs = 60000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the zone fixed at UTC, a tool that converted times would print the +01:00 rows of
        // listsFolder as +00:00 and fail the comparison.
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        if (!dataHome.isEmpty())
            env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"),
                QStringList{QStringLiteral("recordings")} + args);
        if (!p.waitForStarted())
            return {};
        // On timeout the child is killed and reaped so it cannot outlive the test, and the default
        // Result marks the hang; hostileFolder counts on this for its FIFO.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        // A crash also yields the default Result, so only an ordinary exit reports its code and
        // streams.
        if (p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
};

// Lists a folder holding a closed recording, one cut mid-row, one locked as if still written, a
// file of a recording's name without the header, and a header-only file, with markers beside the
// first two.
void TstCliRecordings::listsFolder()
{
    QTemporaryDir dir;
    // Ended cleanly; not closed and cut mid-row; being written by a program; not a
    // recording; not of the recordings' names at all, and without a reading.
    writeFile(dir.filePath("2026-12-13_09-05-07.250_DC.csv"),
              kHeader + row(0, "2026-12-13T09:05:07.250+01:00") +
                  row(1, "2026-12-13T09:05:08.250+01:00"));
    writeFile(dir.filePath("2026-12-13_10-00-00.000_Cap-nF.open.csv"),
              kHeader + row(0, "2026-12-13T10:00:00.000+01:00", "Cap nF") + "2026-12-1");
    const QString live = dir.filePath("2026-12-13_11-00-00.000_AC.open.csv");
    writeFile(live, kHeader + row(0, "2026-12-13T11:00:00.000+01:00", "AC"));
    writeFile(dir.filePath("2026-12-13_12-00-00.000_DC.csv"), "garbage\r\n");
    writeFile(dir.filePath("notes.csv"), kHeader);
    // Markers beside the first two (the journal's name, ".markers" in place of ".csv" or
    // ".open.csv"): one taken away, one on a reading the recording does not hold, and a
    // markers file that goes bad after its first marker.
    const QByteArray markersHeader = "op,id,index,time,kind,note\r\n";
    writeFile(dir.filePath("2026-12-13_09-05-07.250_DC.markers"),
              markersHeader + "add,1,0,2026-12-13T09:05:07.250+01:00,user,probe moved\r\n" +
                  "add,2,1,2026-12-13T09:05:08.250+01:00,link-lost,\r\n" +
                  "add,3,1,2026-12-13T09:05:08.250+01:00,user,\r\n" + "remove,3,,,,\r\n" +
                  "add,4,2,2026-12-13T09:05:09.250+01:00,user,past the readings\r\n");
    writeFile(dir.filePath("2026-12-13_10-00-00.000_Cap-nF.markers"),
              markersHeader + "add,1,0,2026-12-13T10:00:00.000+01:00,user,heater on\r\n" +
                  "garbage\r\n");

    // An exclusive flock held while the tool runs is what must make it list this file as
    // "recording" rather than "no"; the descriptor is closed only after run() returns.
    const int fd = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    const Result r = run({dir.path()});
    ::close(fd);

    // Columns are name, function, first time, last time, readings, closed state and markers. The
    // first file has 2 readings and 2 markers: of ids 1 to 4, id 3 is removed and id 4 points at
    // index 2, past readings 0 and 1. The cut file keeps its one whole reading, shows "no" and
    // counts 1 marker, the one before its markers go bad. notes.csv has only the header, so its
    // fields are empty and its count 0.
    QCOMPARE(r.exitCode, 0);
    // Start and end as the recording wrote them, whatever the zone of the machine listing.
    QCOMPARE(r.out,
             QByteArray("2026-12-13_09-05-07.250_DC.csv\tDC\t2026-12-13T09:05:07.250+01:00"
                        "\t2026-12-13T09:05:08.250+01:00\t2\tyes\t2\n"
                        "2026-12-13_10-00-00.000_Cap-nF.open.csv\tCap nF\t"
                        "2026-12-13T10:00:00.000+01:00\t2026-12-13T10:00:00.000+01:00\t1\tno\t1\n"
                        "2026-12-13_11-00-00.000_AC.open.csv\tAC\t2026-12-13T11:00:00.000+01:00"
                        "\t2026-12-13T11:00:00.000+01:00\t1\trecording\t0\n"
                        "notes.csv\t\t\t\t0\tyes\t0\n"));
    QVERIFY2(r.err.startsWith("kv4410-cli: 2026-12-13_12-00-00.000_DC.csv: line 1: "), r.err);
    QCOMPARE(r.err.count('\n'), 1);
}

// Entries built to trip the tool: three names sharing one millisecond, a bad line midway through a
// file, overload and error rows in two forms, and names of recordings that are no regular files.
void TstCliRecordings::hostileFolder()
{
    QTemporaryDir dir;
    // Three recordings started in one millisecond, made in this order.
    const QByteArray t = "2026-12-13T09:00:00.000+00:00";
    writeFile(dir.filePath("2026-12-13_09-00-00.000_DC.csv"), kHeader + row(0, t));
    writeFile(dir.filePath("2026-12-13_09-00-00.000-1_AC.csv"), kHeader + row(0, t, "AC"));
    writeFile(dir.filePath("2026-12-13_09-00-00.000-2_Cap-nF.csv"), kHeader + row(0, t, "Cap nF"));
    // Readings, then a garbage line and more rows; an overload and an error display written
    // as now (no value) and as before (a number).
    writeFile(dir.filePath("2026-12-13_10-00-00.000_DC.open.csv"),
              kHeader + row(0, "2026-12-13T10:00:00.000+00:00") +
                  row(1, "2026-12-13T10:00:01.000+00:00") + "\x01garbage\r\n" +
                  row(2, "2026-12-13T10:00:02.000+00:00"));
    writeFile(dir.filePath("2026-12-13_11-00-00.000_AC.csv"),
              kHeader + "2026-12-13T11:00:00.000+00:00,0,12,AC,750,\"  OL \",,V,64,0\r\n" +
                  "2026-12-13T11:00:01.000+00:00,1,12,AC,750,\"  OL \",750,V,64,0\r\n" +
                  "2026-12-13T11:00:02.000+00:00,2,36,SC,0,\"  E.rr\",,O,256,0\r\n" +
                  "2026-12-13T11:00:03.000+00:00,3,12,AC,750,\"nan\",nan,V,0,0\r\n");
    // Names of recordings that are no files: a FIFO (that no one writes), a link to it,
    // a folder.
    const QString fifo = dir.filePath("2026-12-13_12-00-00.000_DC.open.csv");
    // Opening a FIFO for reading blocks until a writer appears and none ever does here, so a tool
    // that opened it would hang until run() kills it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The symbolic link and the folder carry recording names too; with the FIFO they give the
    // three "not a regular file, skipped" lines checked below.
    QVERIFY(QFile::link(fifo, dir.filePath("2026-12-13_12-30-00.000_DC.open.csv")));
    QVERIFY(QDir().mkdir(dir.filePath("2026-12-13_13-00-00.000_DC.csv")));

    // Ten seconds keeps a hang on the FIFO short; it then shows up as exit code -1.
    const Result r = run({dir.path()}, QString(), 10000);
    QCOMPARE(r.exitCode, 0); // -1: it hung on the FIFO and was killed
    QCOMPARE(r.out,
             QByteArray("2026-12-13_09-00-00.000_DC.csv\tDC\t2026-12-13T09:00:00.000+00:00\t"
                        "2026-12-13T09:00:00.000+00:00\t1\tyes\t0\n"
                        "2026-12-13_09-00-00.000-1_AC.csv\tAC\t2026-12-13T09:00:00.000+00:00\t"
                        "2026-12-13T09:00:00.000+00:00\t1\tyes\t0\n"
                        "2026-12-13_09-00-00.000-2_Cap-nF.csv\tCap nF\t"
                        "2026-12-13T09:00:00.000+00:00\t2026-12-13T09:00:00.000+00:00\t1\tyes\t0\n"
                        "2026-12-13_10-00-00.000_DC.open.csv\tDC\t2026-12-13T10:00:00.000+00:00"
                        "\t2026-12-13T10:00:01.000+00:00\t2\tno\t0\n"
                        "2026-12-13_11-00-00.000_AC.csv\tAC\t2026-12-13T11:00:00.000+00:00\t"
                        "2026-12-13T11:00:02.000+00:00\t3\tyes\t0\n"));
    // Five lines: three for entries that are no regular files and one for each of the two files
    // stopped by a bad line.
    const QList<QByteArray> err = r.err.trimmed().split('\n');
    QCOMPARE(err.size(), 5);
    QCOMPARE(std::count_if(err.begin(), err.end(),
                           [](const QByteArray &line) {
                               return line.endsWith(": not a regular file, skipped");
                           }),
             3);
    QVERIFY2(err.contains("kv4410-cli: 2026-12-13_10-00-00.000_DC.open.csv: line 4: 1 fields "
                          "where 10 are expected; the readings before it are listed"),
             r.err);
    QVERIFY2(err.contains("kv4410-cli: 2026-12-13_11-00-00.000_AC.csv: line 5: the value text "
                          "\"nan\" is not a number the meter can show; the readings before it "
                          "are listed"),
             r.err);
}

// Lines come out in the order of first readings: night (the 12th, 22:00), the 09:00 file,
// bench.csv at 10:00, cut.csv at 11:00, and empty.csv, which has no reading, last.
void TstCliRecordings::filesOfAnyNameByTheirHeader()
{
    // A folder of `record`'s files beside other files: every file whose header is a
    // recording's is listed, oldest first by its first reading, whatever its name; every
    // other entry is named on standard error with why it was left out.
    QTemporaryDir dir;
    // An eleventh column, serial, after the usual ten; bench.csv must still be listed, with its
    // one marker from bench.markers.
    const QByteArray serialHeader = kHeader.chopped(2) + ",serial\r\n";
    writeFile(dir.filePath("bench.csv"),
              serialHeader + row(0, "2026-12-13T10:00:00.000+00:00").chopped(2) + ",KVA\r\n" +
                  row(1, "2026-12-13T10:00:01.000+00:00").chopped(2) + ",KVB\r\n");
    writeFile(dir.filePath("night"), kHeader + row(0, "2026-12-12T22:00:00.000+00:00") +
                                         row(1, "2026-12-12T22:00:05.000+00:00"));
    // Killed while it wrote a row.
    writeFile(dir.filePath("cut.csv"),
              kHeader + row(0, "2026-12-13T11:00:00.000+00:00", "AC") + "2026-12-13T11:0");
    writeFile(dir.filePath("2026-12-13_09-00-00.000_DC.csv"),
              kHeader + row(0, "2026-12-13T09:00:00.000+00:00"));
    writeFile(dir.filePath("empty.csv"), kHeader);
    writeFile(dir.filePath("bench.markers"),
              "op,id,index,time,kind,note\r\nadd,1,1,2026-12-13T10:00:01.000+00:00,user,x\r\n");
    // A markers file beside which no recording of its base name exists.
    writeFile(dir.filePath("gone.markers"), "op,id,index,time,kind,note\r\n");
    writeFile(dir.filePath("run.jsonl"), "{\"time\":\"2026-12-13T10:00:00.000+00:00\"}\n");
    writeFile(dir.filePath("capture.bin"), QByteArray("\xAC\x03\x01\x23\x45\x04\x00\x11", 8));
    // A file of zero bytes is reported as empty rather than as a bad header.
    writeFile(dir.filePath("zero"), QByteArray());
    // A folder is reported as not a regular file.
    QVERIFY(QDir().mkdir(dir.filePath("old")));

    const Result r = run({dir.path()});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out,
             QByteArray("night\tDC\t2026-12-12T22:00:00.000+00:00\t2026-12-12T22:00:05.000+00:00"
                        "\t2\tyes\t0\n"
                        "2026-12-13_09-00-00.000_DC.csv\tDC\t2026-12-13T09:00:00.000+00:00\t"
                        "2026-12-13T09:00:00.000+00:00\t1\tyes\t0\n"
                        "bench.csv\tDC\t2026-12-13T10:00:00.000+00:00\t"
                        "2026-12-13T10:00:01.000+00:00\t2\tyes\t1\n"
                        "cut.csv\tAC\t2026-12-13T11:00:00.000+00:00\t"
                        "2026-12-13T11:00:00.000+00:00\t1\tno\t0\n"
                        "empty.csv\t\t\t\t0\tyes\t0\n"));
    const QList<QByteArray> err = r.err.trimmed().split('\n');
    const QByteArray notRecording = "; not a recording, skipped";
    const QList<QByteArray> expected{
        "kv4410-cli: capture.bin: line 1: ",
        "kv4410-cli: gone.markers: markers of no recording here, skipped",
        "kv4410-cli: old: not a regular file, skipped",
        "kv4410-cli: run.jsonl: line 1: the header is not ",
        "kv4410-cli: zero: line 1: the file is empty; not a recording, skipped"};
    // With the counts equal and each expected start found below, no extra line may appear on
    // standard error.
    QCOMPARE(err.size(), expected.size());
    for (const QByteArray &start : expected) {
        const bool found = std::any_of(err.begin(), err.end(), [&](const QByteArray &line) {
            // Starts that already end in "skipped" are matched by prefix alone; the others must
            // also end in notRecording, so the middle of their reason may vary.
            return line.startsWith(start) &&
                   (start.endsWith("skipped") || line.endsWith(notRecording));
        });
        QVERIFY2(found, (start + " not in:\n" + r.err).constData());
    }
}

// With no folder argument the tool reads the recordings folder below XDG_DATA_HOME, at the path
// pinned in folder.
void TstCliRecordings::defaultFolderIsTheProgramsOne()
{
    QTemporaryDir home;
    const QString folder = home.filePath("Korvane/KV4410 1.00/recordings");
    QVERIFY(QDir().mkpath(folder));
    writeFile(folder + "/2026-12-13_09-05-07.250_DC.csv",
              kHeader + row(0, "2026-12-13T09:05:07.250+00:00"));
    const Result r = run({}, home.path());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("2026-12-13_09-05-07.250_DC.csv\tDC\t"), r.out);
    // Exactly one line, for the one recording written there.
    QCOMPARE(r.out.count('\n'), 1);

    // No folder yet: no recording, no line.
    QTemporaryDir empty;
    const Result none = run({}, empty.path());
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.out, QByteArray());
}

void TstCliRecordings::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    // A named path that is a file or that does not exist ends with exit code 2 and "not a folder".
    QTest::newRow("a file, not a folder") << QStringList{"/etc/hostname"} << "not a folder";
    QTest::newRow("missing folder") << QStringList{"/nonexistent/recordings"} << "not a folder";
    // Any option, or a second folder, is a usage error.
    QTest::newRow("an option") << QStringList{"--all"} << "usage";
    QTest::newRow("two folders") << QStringList{"/tmp", "/tmp"} << "usage";
}

void TstCliRecordings::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const Result r = run(args);
    // Each error row exits with 2 and writes nothing to standard output.
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.contains(mentions.toUtf8()), r.err);
}

QTEST_GUILESS_MAIN(TstCliRecordings)
#include "tst_cli_recordings.moc"
