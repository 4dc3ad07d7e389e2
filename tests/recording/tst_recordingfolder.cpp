// The recordings folder as a user's disk leaves it: recordings in the order they were made,
// names that are not files, journals not ended cleanly with something unreadable after their
// rows, and journals another program holds.

#include "dmmdata.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"
#include "unfinishedrecording.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QByteArray kHeader = "time,index,code,function,range,value_text,value,unit,status,aux\r\n";

// Row `index` of a DC 20 V recording, `seconds` after 09:05:07 at UTC+01:00.
QByteArray row(int index, int seconds = -1)
{
    const QDateTime time = QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7), Qt::OffsetFromUTC, 3600)
                               .addSecs(seconds < 0 ? index : seconds);
    return RecordingCsvWriter::timeText(time) + ',' + QByteArray::number(index) +
           ",4,DC,20,\"12.500\",12.5,V,0,0\r\n";
}

QByteArray rows(int n)
{
    QByteArray data = kHeader;
    for (int i = 0; i < n; ++i)
        data += row(i);
    return data;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `work`, which may open the FIFOs, and tells whether it returned within five seconds.
// A call that blocks on a FIFO is set free (a writer comes and goes) before the test fails.
bool returnsAtOnce(const std::function<void()> &work, const QStringList &fifos)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return true;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        for (const QString &fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return false;
}

} // namespace

class TstRecordingFolder : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
    void skipsWhatIsNotAFile();
    void unfinishedRecording_data();
    void unfinishedRecording();
    void heldRecordingIsNotTaken();
    void unfinishedRuns_data();
    void unfinishedRuns();
};

void TstRecordingFolder::order_data()
{
    QTest::addColumn<QStringList>("names"); // oldest first
    // Three recordings started in one millisecond: made as _DC, then -1_AC, then -2_Cap-nF.
    QTest::newRow("same millisecond, in the order made")
        << QStringList{"2026-12-13_09-05-07.000_DC.csv", "2026-12-13_09-05-07.000-1_AC.csv",
                       "2026-12-13_09-05-07.000-2_Cap-nF.open.csv"};
    QTest::newRow("the suffix counts as a number")
        << QStringList{"2026-12-13_09-05-07.000-2_DC.csv", "2026-12-13_09-05-07.000-10_DC.csv"};
    QTest::newRow("by time first, whatever the function")
        << QStringList{"2026-12-13_09-05-06.999_Z.open.csv", "2026-12-13_09-05-07.000-3_AC.csv",
                       "2026-12-13_09-05-07.001_AC.csv", "2026-12-14_00-00-00.000_AC.csv"};
}

void TstRecordingFolder::order()
{
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    // Written in reverse, so that no file system order helps.
    for (int i = names.size() - 1; i >= 0; --i)
        writeFile(dir.filePath(names[i]), rows(1));
    QStringList expected;
    for (const QString &name : names)
        expected.append(dir.filePath(name));
    QCOMPARE(RecordingFolder::recordings(dir.path()), expected);
}

void TstRecordingFolder::skipsWhatIsNotAFile()
{
    QTemporaryDir dir;
    const QString good = dir.filePath("2026-12-13_09-05-07.000_DC.open.csv");
    writeFile(good, rows(3));
    // Newer names, none of them a file.
    const QString fifo = dir.filePath("2026-12-13_10-00-00.000_DC.open.csv");
    const QString linkToFifo = dir.filePath("2026-12-13_11-00-00.000_DC.open.csv");
    const QString folder = dir.filePath("2026-12-13_12-00-00.000_DC.csv");
    const QString dangling = dir.filePath("2026-12-13_13-00-00.000_DC.open.csv");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, linkToFifo));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::link(dir.filePath("nothing"), dangling));
    const QStringList fifos{fifo};

    QStringList listed, skipped;
    RecordingFolder::Info unfinished;
    QVERIFY(returnsAtOnce(
        [&] {
            listed = RecordingFolder::recordings(dir.path(), &skipped);
            unfinished = RecordingFolder::unfinished(dir.path());
        },
        fifos));
    QCOMPARE(listed, QStringList{good});
    skipped.sort();
    QCOMPARE(skipped, (QStringList{fifo, linkToFifo, folder, dangling}));
    QCOMPARE(unfinished.path, good);

    // Asked about one of them by name, nothing blocks either.
    for (const QString &path : {fifo, linkToFifo}) {
        RecordingFolder::Info info;
        bool live = true;
        RecordingCsvReader::Result read;
        std::unique_ptr<UnfinishedRecording> taken;
        QString why;
        QVERIFY(returnsAtOnce(
            [&] {
                info = RecordingFolder::inspect(path);
                live = RecordingFolder::isLive(path);
                read = RecordingCsvReader::readFile(path);
                taken = UnfinishedRecording::take(path, &why);
            },
            fifos));
        QCOMPARE(info.error, QStringLiteral("not a regular file"));
        QVERIFY(!live);
        QCOMPARE(read.error, QStringLiteral("not a regular file"));
        QVERIFY(!taken);
        QCOMPARE(why, QStringLiteral("not a regular file"));
    }
}

void TstRecordingFolder::unfinishedRecording_data()
{
    // Near-copies of one journal killed while it was written: what follows its rows.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("count");       // readings offered
    QTest::addColumn<int>("badLine");     // first unreadable line, 0: none
    QTest::addColumn<QByteArray>("rest"); // kept beside the journal; empty: nothing kept

    const QByteArray good = rows(87);
    const QByteArray nul(4096, '\0');
    QTest::newRow("whole rows") << good << 87 << 0 << QByteArray();
    QTest::newRow("last row cut off") << good + row(87).left(40) << 87 << 0 << QByteArray();
    QTest::newRow("a garbage line, then rows")
        << good + "#~garbage~#\r\n" + row(88) << 87 << 89 << "#~garbage~#\r\n" + row(88);
    QTest::newRow("NUL block after a line end") << good + nul << 87 << 89 << nul;
    QTest::newRow("NUL block ending in a line end") << good + nul + "\n" << 87 << 89 << nul + "\n";
    QTest::newRow("a bad row in the middle")
        << rows(40) + row(40).replace(",40,", ",41,") + row(41) << 40 << 42
        << row(40).replace(",40,", ",41,") + row(41);
    QTest::newRow("a value the meter cannot show")
        << rows(5) + row(5).replace("\"12.500\",12.5", "\"1e308\",1e+308") << 5 << 7
        << row(5).replace("\"12.500\",12.5", "\"1e308\",1e+308");
    QTest::newRow("a line longer than any row")
        << good + QByteArray(RecordingCsvReader::kLongestLine + 10, 'x') + "\r\n" + row(87) << 87
        << 89 << QByteArray(RecordingCsvReader::kLongestLine + 10, 'x') + "\r\n" + row(87);
    // Longer than a block of the reader: passed over, not kept in memory.
    const QByteArray huge(3 << 20, 'y');
    QTest::newRow("a line of 3 MiB, then a row")
        << good + huge + "\n" + row(87) << 87 << 89 << huge + "\n" + row(87);
    QTest::newRow("3 MiB without a line end") << good + huge << 87 << 89 << huge;
}

void TstRecordingFolder::unfinishedRecording()
{
    QFETCH(QByteArray, data);
    QFETCH(int, count);
    QFETCH(int, badLine);
    QFETCH(QByteArray, rest);
    const QByteArray readings = rows(count);

    for (const bool yes : {true, false}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("2026-12-13_09-05-07.000_DC.open.csv");
        writeFile(path, data);
        // Listed as it is, the readings before the bad line counted.
        const RecordingFolder::Info listed = RecordingFolder::inspect(path);
        QVERIFY2(listed.error.isEmpty(), qPrintable(listed.error));
        QCOMPARE(listed.count, count);
        QCOMPARE(listed.badLine, badLine);
        QCOMPARE(listed.validLength, qint64(readings.size()));

        std::unique_ptr<UnfinishedRecording> taken = UnfinishedRecording::takeNewest(dir.path());
        QVERIFY(taken);
        const RecordingFolder::Info &info = taken->info();
        QCOMPARE(info.path, path);
        QCOMPARE(info.count, count);
        QCOMPARE(info.function, QStringLiteral("DC"));
        QCOMPARE(info.end.toString(Qt::ISODate),
                 QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7), Qt::OffsetFromUTC, 3600)
                     .addSecs(count - 1)
                     .toString(Qt::ISODate));
        QCOMPARE(taken->hasUnreadableRest(), !rest.isEmpty());
        if (!rest.isEmpty()) {
            QVERIFY2(info.unreadable.startsWith(QStringLiteral("line %1: ").arg(badLine)),
                     qPrintable(info.unreadable));
            QCOMPARE(
                QFileInfo(taken->restPath()).fileName(),
                QStringLiteral("2026-12-13_09-05-07.000_DC.from-line-%1.unreadable").arg(badLine));
        }
        // Nothing is touched before the answer.
        QCOMPARE(readAll(path), data);

        QString closed = path;
        if (yes) {
            // Goes on, written after its readings; "Yes" keeps it unfinished until it ends.
            RecordingJournal journal(dir.path());
            journal.resume(*taken);
            QVERIFY(journal.isWriting());
            DMMData next;
            next.setCode(4);
            next.setFunction(QStringLiteral("DC"));
            next.setUnit(QStringLiteral("V"));
            next.setRange(20);
            next.setValueText(QStringLiteral("13.000"));
            next.setTime(QDateTime::currentDateTime());
            journal.append(next);
            QCOMPARE(journal.count(), count + 1);
            journal.end();
            closed = RecordingFolder::closedFileName(path);
            const RecordingCsvReader::Result result = RecordingCsvReader::readFile(closed);
            QVERIFY2(result.ok(), qPrintable(result.error));
            QCOMPARE(int(result.readings.size()), count + 1);
            QCOMPARE(readAll(closed).left(readings.size()), readings);
        } else {
            // "No" ends it as it is: a recording that opens, not offered again.
            QCOMPARE(taken->end(), QString());
            closed = RecordingFolder::closedFileName(path);
            QCOMPARE(readAll(closed), readings);
            QVERIFY(RecordingCsvReader::readFile(closed).ok());
            QVERIFY(!UnfinishedRecording::takeNewest(dir.path()));
            QVERIFY(RecordingFolder::inspect(closed).endedCleanly);
        }
        QVERIFY(!QFile::exists(path));
        // The unreadable rest is kept whole beside it; a cut-off row is not.
        const QStringList others =
            QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral(".unreadable"));
        if (rest.isEmpty()) {
            QCOMPARE(others, QStringList());
        } else {
            QCOMPARE(others.size(), 1);
            QCOMPARE(readAll(dir.filePath(others[0])), rest);
        }
    }
}

void TstRecordingFolder::heldRecordingIsNotTaken()
{
    QTemporaryDir dir;
    const QString older = dir.filePath("2026-12-13_09-05-07.000_DC.open.csv");
    const QString newer = dir.filePath("2026-12-13_09-06-07.000_DC.open.csv");
    writeFile(older, rows(2));
    QByteArray newerData = kHeader;
    for (int i = 0; i < 3; ++i)
        newerData += row(i, 60 + i);
    writeFile(newer, newerData);

    // One program takes the newest; another is offered the older one only, and cannot take
    // the newest by name.
    std::unique_ptr<UnfinishedRecording> first = UnfinishedRecording::takeNewest(dir.path());
    QVERIFY(first);
    QCOMPARE(first->info().path, newer);
    QVERIFY(RecordingFolder::isLive(newer));
    QCOMPARE(RecordingFolder::unfinished(dir.path()).path, older);
    std::unique_ptr<UnfinishedRecording> second = UnfinishedRecording::takeNewest(dir.path());
    QVERIFY(second);
    QCOMPARE(second->info().path, older);
    QString why;
    QVERIFY(!UnfinishedRecording::take(newer, &why));
    QCOMPARE(why, QStringLiteral("another program is writing it"));
    QVERIFY(!UnfinishedRecording::takeNewest(dir.path(), {older}));

    // Going on with it keeps it held; let go, it is free again.
    {
        RecordingJournal journal(dir.path());
        journal.resume(*first);
        QVERIFY(journal.isWriting());
        QVERIFY(!UnfinishedRecording::take(newer));
        second.reset();
        QVERIFY(UnfinishedRecording::take(older));
        // A journal being written is never taken either.
        DMMData reading;
        reading.setFunction(QStringLiteral("AC"));
        reading.setTime(QDateTime::currentDateTime());
        RecordingJournal other(dir.path());
        other.begin(reading);
        QVERIFY(!UnfinishedRecording::take(other.filePath(), &why));
        QCOMPARE(why, QStringLiteral("another program is writing it"));
    }
}

// Recordings are written "NAME METER FROM TO" (seconds after 10:00; METER "-" for the first
// meter's, without a serial column); groups "NAME NAME|NAME".
void TstRecordingFolder::unfinishedRuns_data()
{
    QTest::addColumn<QStringList>("recordings");
    QTest::addColumn<QString>("groups");
    QTest::newRow("one") << QStringList{"a - 0 10"} << "a";
    QTest::newRow("three meters side by side, first meter first")
        << QStringList{"b KVB 2 12", "c KVC 1 11", "a - 3 10"} << "a c b";
    QTest::newRow("two runs, newest first")
        << QStringList{"a - 0 10", "b KVB 1 9", "c - 100 110", "d KVB 101 111"} << "c d|a b";
    QTest::newRow("one meter twice: the older apart")
        << QStringList{"a - 0 10", "b KVB 0 4", "c KVB 5 10"} << "a c|b";
    QTest::newRow("a run that touches joins") << QStringList{"a KVA 0 10", "b KVB 10 20"} << "a b";
    QTest::newRow("serials told apart, not the first meter's")
        << QStringList{"a KVA 0 10", "b KVA 0 10", "c - 0 10"} << "c a|b";
}

void TstRecordingFolder::unfinishedRuns()
{
    QFETCH(QStringList, recordings);
    QFETCH(QString, groups);
    const QDateTime base(QDate(2026, 12, 13), QTime(10, 0));
    QList<RecordingFolder::Info> infos;
    for (const QString &line : recordings) {
        const QStringList f = line.split(' ');
        RecordingFolder::Info info;
        info.path = f[0];
        info.serialColumn = f[1] != QLatin1String("-");
        info.serial = info.serialColumn ? f[1] : QString();
        info.start = base.addSecs(f[2].toInt());
        info.end = base.addSecs(f[3].toInt());
        info.count = 1;
        infos << info;
    }
    QStringList got;
    for (const QList<RecordingFolder::Info> &group : RecordingFolder::unfinishedRuns(infos)) {
        QStringList names;
        for (const RecordingFolder::Info &info : group)
            names << info.path;
        got << names.join(' ');
    }
    QCOMPARE(got.join('|'), groups);
}

QTEST_GUILESS_MAIN(TstRecordingFolder)
#include "tst_recordingfolder.moc"
