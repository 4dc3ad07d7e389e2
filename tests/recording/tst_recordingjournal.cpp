// The journal of a recording and the recordings folder: files as they are written and
// ended, recordings not ended cleanly, failures that must not stop a recording, retention.

#include "dmmdata.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"
#include "unfinishedrecording.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <sys/resource.h>

namespace
{

std::unique_ptr<DMMData> reading(int i, const QString &function = QStringLiteral("DC"))
{
    auto r = std::make_unique<DMMData>();
    r->setCode(4);
    r->setFunction(function);
    r->setUnit(QStringLiteral("V"));
    r->setRange(20);
    r->setValueText(QString::number(10 + i * 0.125, 'f', 3));
    r->setTime(QDateTime(QDate(2026, 12, 13), QTime(14, 3, 7, 125)).addMSecs(500 * i));
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A file-size limit for the test process, lifted again when it goes.
struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace

class TstRecordingJournal : public QObject
{
    Q_OBJECT

private slots:
    void writesAndEndsCleanly();
    void appendsManyInBlocks();
    void recordingNotEndedCleanly();
    void resumesAfterCutRow();
    void namesItsMeter_data();
    void namesItsMeter();
    void fullDiskKeepsRecording();
    void journalWithoutReadingsIsRemoved();
    void unwritableFolder();
    void growingRecordingMakesRoom();
    void retention_data();
    void retention();
};

void TstRecordingJournal::writesAndEndsCleanly()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/recordings"));
    RecordingJournal journal(folder);
    QSignalSpy failures(&journal, &RecordingJournal::failed);

    const auto first = reading(0, QStringLiteral("Cap nF"));
    journal.begin(*first);
    QVERIFY(journal.isWriting());
    const QString open = journal.filePath();
    QCOMPARE(QFileInfo(open).fileName(), QStringLiteral("2026-12-13_14-03-07.125_Cap-nF.open.csv"));
    QByteArray expected = RecordingCsvWriter::header();
    RecordingCsvWriter writer;
    expected += writer.row(0, *first);
    for (int i = 1; i < 5; ++i) {
        const auto r = reading(i, QStringLiteral("Cap nF"));
        journal.append(*r);
        expected += writer.row(i, *r);
        // Every row reaches the file as it is recorded.
        QCOMPARE(readAll(open), expected);
    }
    QVERIFY(RecordingFolder::isLive(open));
    QVERIFY(RecordingFolder::unfinished(folder).path.isEmpty()); // it is being written

    journal.end();
    QVERIFY(!journal.isRecording());
    QVERIFY(!QFile::exists(open));
    const QString closed = QDir(folder).filePath("2026-12-13_14-03-07.125_Cap-nF.csv");
    QCOMPARE(readAll(closed), expected);
    QCOMPARE(RecordingFolder::recordings(folder), QStringList{closed});
    const RecordingFolder::Info info = RecordingFolder::inspect(closed);
    QVERIFY(info.endedCleanly);
    QVERIFY(!info.live);
    QCOMPARE(info.count, 5);
    QCOMPARE(info.function, QStringLiteral("Cap nF"));
    QCOMPARE(info.start, first->time());
    QCOMPARE(info.end, first->time().addMSecs(2000));
    QVERIFY(RecordingFolder::unfinished(folder).path.isEmpty());

    // A second recording in the same millisecond gets a name of its own.
    journal.begin(*first);
    QVERIFY(journal.isWriting());
    QVERIFY(journal.filePath() != open);
    journal.end();
    QCOMPARE(RecordingFolder::recordings(folder).size(), 2);
    QCOMPARE(failures.count(), 0);
}

void TstRecordingJournal::appendsManyInBlocks()
{
    // More than one block of rows, after the first reading, then single rows again.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<DMMData>> owned;
    for (int i = 0; i < 20001; ++i)
        owned.push_back(reading(i % 1000));
    QList<const DMMData *> rest;
    for (size_t i = 1; i + 1 < owned.size(); ++i)
        rest.append(owned[i].get());

    RecordingJournal journal(dir.path());
    journal.begin(*owned.front());
    journal.append(rest);
    journal.append(*owned.back());
    QCOMPARE(journal.count(), qint64(owned.size()));
    const QString path = journal.filePath();
    journal.end();

    QByteArray expected = RecordingCsvWriter::header();
    RecordingCsvWriter writer;
    for (size_t i = 0; i < owned.size(); ++i)
        expected += writer.row(qint64(i), *owned[i]);
    QVERIFY(expected.size() > (1 << 20));
    QCOMPARE(readAll(RecordingFolder::closedFileName(path)), expected);
}

void TstRecordingJournal::recordingNotEndedCleanly()
{
    QTemporaryDir dir;
    RecordingCsvWriter writer;
    QByteArray data = RecordingCsvWriter::header();
    for (int i = 0; i < 3; ++i)
        data += writer.row(i, *reading(i));
    // An older clean recording and a newer one that was cut off mid-row.
    writeFile(dir.filePath("2026-12-12_10-00-00.000_DC.csv"), data);
    const QString cut = dir.filePath("2026-12-13_14-03-07.125_DC.open.csv");
    writeFile(cut, data + writer.row(3, *reading(3)).left(30));
    writeFile(dir.filePath("notes.csv"), "not ours");

    const RecordingFolder::Info info = RecordingFolder::unfinished(dir.path());
    QCOMPARE(info.path, cut);
    QCOMPARE(info.count, 3);
    QCOMPARE(info.validLength, qint64(data.size()));
    QVERIFY(!info.endedCleanly);
    QCOMPARE(info.function, QStringLiteral("DC"));

    // Newer recordings do not hide it: one ended cleanly, and journals that hold no reading
    // (made, then the disk was full).
    writeFile(dir.filePath("2026-12-14_08-00-00.000_AC.csv"), data);
    writeFile(dir.filePath("2026-12-15_08-00-00.000_AC.open.csv"), QByteArray());
    writeFile(dir.filePath("2026-12-16_08-00-00.000_AC.open.csv"), RecordingCsvWriter::header());
    QCOMPARE(RecordingFolder::unfinished(dir.path()).path, cut);

    // Every one with readings is there, newest first.
    const QString older = dir.filePath("2026-12-11_08-00-00.000_DC.open.csv");
    QByteArray olderData = RecordingCsvWriter::header();
    for (int i = 0; i < 2; ++i)
        olderData += writer.row(i, *reading(i - 100));
    writeFile(older, olderData);
    const QList<RecordingFolder::Info> all = RecordingFolder::unfinishedRecordings(dir.path());
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].path, cut);
    QCOMPARE(all[1].path, older);
    QCOMPARE(all[1].count, 2);
}

void TstRecordingJournal::resumesAfterCutRow()
{
    QTemporaryDir dir;
    RecordingCsvWriter writer;
    QByteArray data = RecordingCsvWriter::header();
    for (int i = 0; i < 3; ++i)
        data += writer.row(i, *reading(i));
    const QString path = dir.filePath("2026-12-13_14-03-07.125_DC.open.csv");
    writeFile(path, data + "2026-12-13T14:0");
    const std::unique_ptr<UnfinishedRecording> taken = UnfinishedRecording::take(path);
    QVERIFY(taken);
    QCOMPARE(taken->info().count, 3);

    RecordingJournal journal(dir.path());
    journal.resume(*taken);
    QVERIFY(journal.isWriting());
    journal.append(*reading(3));
    QCOMPARE(journal.count(), 4);
    journal.end();

    const QString closed = RecordingFolder::closedFileName(path);
    const RecordingCsvReader::Result result = RecordingCsvReader::readFile(closed);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(int(result.readings.size()), 4);
    QCOMPARE(result.readings[3]->valueText(), reading(3)->valueText());
}

// A journal of a meter carries its serial in its name and, when asked, on every row; one that
// goes on with a recording writes its rows as the file has them, whatever the journal's meter.
void TstRecordingJournal::namesItsMeter_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("column");
    QTest::addColumn<QString>("resumeSerial"); // the meter of the journal that goes on
    QTest::addColumn<bool>("resumeColumn");
    QTest::addColumn<QString>("name");
    QTest::newRow("no meter") << "" << true << "" << true << "2026-12-13_14-03-07.125_DC.csv";
    QTest::newRow("name only") << "KVA" << false << "KVA" << true
                               << "2026-12-13_14-03-07.125_DC_KVA.csv";
    QTest::newRow("name and column")
        << "KVB" << true << "KVB" << false << "2026-12-13_14-03-07.125_DC_KVB.csv";
    QTest::newRow("column kept for another meter")
        << "KVB" << true << "" << false << "2026-12-13_14-03-07.125_DC_KVB.csv";
    QTest::newRow("characters no name takes") << "a/b c\u00e9" << true << "a/b c\u00e9" << true
                                              << "2026-12-13_14-03-07.125_DC_a-b-c-.csv";
}

void TstRecordingJournal::namesItsMeter()
{
    QFETCH(QString, serial);
    QFETCH(bool, column);
    QFETCH(QString, resumeSerial);
    QFETCH(bool, resumeColumn);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QString open;
    {
        RecordingJournal journal(dir.path());
        journal.setSerial(serial);
        journal.setSerialColumn(column);
        journal.begin(*reading(0));
        journal.append(*reading(1));
        open = journal.filePath();
        journal.sync();
        // Cut off: the next journal goes on with it.
        QFile::copy(open, open + QStringLiteral(".kept"));
    }
    QFile::remove(RecordingFolder::closedFileName(open));
    QVERIFY(QFile::rename(open + QStringLiteral(".kept"), open));
    QCOMPARE(QFileInfo(RecordingFolder::closedFileName(open)).fileName(), name);

    const std::unique_ptr<UnfinishedRecording> taken = UnfinishedRecording::take(open);
    QVERIFY(taken);
    const bool hasColumn = column && !serial.isEmpty();
    QCOMPARE(taken->info().serialColumn, hasColumn);
    QCOMPARE(taken->info().serial, hasColumn ? serial : QString());
    RecordingJournal journal(dir.path());
    journal.setSerial(resumeSerial);
    journal.setSerialColumn(resumeColumn);
    journal.resume(*taken);
    journal.append(*reading(2));
    journal.end();

    const RecordingCsvReader::Result result =
        RecordingCsvReader::readFile(RecordingFolder::closedFileName(open));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(int(result.readings.size()), 3);
    QCOMPARE(result.columns.serial, hasColumn);
    if (hasColumn)
        QCOMPARE(result.serials, (std::vector<QString>{serial, serial, serial}));
}

void TstRecordingJournal::fullDiskKeepsRecording()
{
    QTemporaryDir dir;
    RecordingJournal journal(dir.path());
    QSignalSpy failures(&journal, &RecordingJournal::failed);
    const int rowSize = RecordingCsvWriter().row(0, *reading(0)).size();
    {
        // Room for the header and a little more than three rows.
        const FileSizeLimit limit(RecordingCsvWriter::header().size() + 3 * rowSize + 20);
        journal.begin(*reading(0));
        for (int i = 1; i < 10; ++i)
            journal.append(*reading(i));
    }
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), dir.path());
    QCOMPARE(failures.at(0).at(1).toString(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    QVERIFY(journal.isRecording());
    QVERIFY(!journal.isWriting());
    QCOMPARE(journal.count(), 10);

    // The file holds the rows that fitted, whole; the cut one was taken back.
    const QStringList files = RecordingFolder::recordings(dir.path());
    QCOMPARE(files.size(), 1);
    const RecordingCsvReader::Result result = RecordingCsvReader::readFile(files[0]);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(int(result.readings.size()), 3);
    journal.end();
    QCOMPARE(failures.count(), 1);
}

void TstRecordingJournal::journalWithoutReadingsIsRemoved()
{
    // A nearly full disk: the first recording gets three rows into its file, then the disk
    // fills; "Clear" while it is full starts a second one that cannot write a row at all.
    QTemporaryDir dir;
    RecordingJournal journal(dir.path());
    QSignalSpy failures(&journal, &RecordingJournal::failed);
    const int rowSize = RecordingCsvWriter().row(0, *reading(0)).size();
    QString first;
    {
        const FileSizeLimit limit(RecordingCsvWriter::header().size() + 3 * rowSize + 20);
        journal.begin(*reading(0));
        first = journal.filePath();
        for (int i = 1; i < 10; ++i)
            journal.append(*reading(i));
        journal.end();
        // The header alone does not fit now.
        const FileSizeLimit full(10);
        journal.begin(*reading(20, QStringLiteral("AC")));
        journal.append(*reading(21, QStringLiteral("AC")));
        QVERIFY(journal.isRecording());
        QVERIFY(!journal.isWriting());
        journal.end();
    }
    QCOMPARE(failures.count(), 2);
    // Nothing is left of the second: the first, not ended cleanly, is the newest recording.
    QCOMPARE(RecordingFolder::recordings(dir.path()), QStringList{first});
    const RecordingFolder::Info info = RecordingFolder::unfinished(dir.path());
    QCOMPARE(info.path, first);
    QCOMPARE(info.count, 3);

    // Room for the header but not for a row: that journal goes too.
    {
        const FileSizeLimit headerOnly(RecordingCsvWriter::header().size() + 10);
        journal.begin(*reading(30));
        journal.end();
    }
    QCOMPARE(failures.count(), 3);
    QCOMPARE(RecordingFolder::recordings(dir.path()), QStringList{first});
}

void TstRecordingJournal::unwritableFolder()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("file"), "x");
    const QString folder = dir.filePath("file/recordings"); // below a plain file
    RecordingJournal journal(folder);
    QSignalSpy failures(&journal, &RecordingJournal::failed);
    journal.begin(*reading(0));
    journal.append(*reading(1));
    journal.append(*reading(2));
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), folder);
    QVERIFY(!failures.at(0).at(1).toString().isEmpty());
    QVERIFY(journal.isRecording());
    QCOMPARE(journal.count(), 3);
    journal.end();
    QVERIFY(!journal.isRecording());
}

void TstRecordingJournal::growingRecordingMakesRoom()
{
    QTemporaryDir dir;
    const QString older = dir.filePath("2026-01-01_00-00-00.000_DC.csv");
    const QString old = dir.filePath("2026-02-01_00-00-00.000_DC.csv");
    writeFile(older, QByteArray(1 << 20, 'x'));
    writeFile(old, QByteArray(1 << 20, 'x'));

    RecordingJournal journal(dir.path());
    journal.setSizeLimit(qint64(6) << 20);
    journal.begin(*reading(0));
    QVERIFY(QFile::exists(older)); // 2 MiB and a little: under the limit
    std::vector<std::unique_ptr<DMMData>> owned;
    QList<const DMMData *> rows;
    for (int i = 0; i < 70000; ++i) { // about 4.5 MiB of rows
        owned.push_back(reading(i % 1000));
        rows.append(owned.back().get());
    }
    journal.append(rows);
    journal.sync();
    // Over the limit now: the oldest one went, the next one and the growing one stay.
    QVERIFY(!QFile::exists(older));
    QVERIFY(QFile::exists(old));
    QVERIFY(QFile::exists(journal.filePath()));
}

void TstRecordingJournal::retention_data()
{
    QTest::addColumn<QStringList>("names"); // in the order they are created
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QStringList>("left");

    const QString a = "2026-01-01_00-00-00.000_DC.csv";
    const QString b = "2026-02-01_00-00-00.000_AC.open.csv";
    const QString c = "2026-03-01_00-00-00.000_RES.csv";
    const QString d = "2026-04-01_00-00-00.000_DC.csv";
    // Each file has 100 bytes; the limit is 250.
    QTest::newRow("oldest go first") << QStringList{d, c, b, a} << QString() << QStringList{c, d};
    QTest::newRow("the kept one stays, even the oldest")
        << QStringList{a, b, c, d} << a << QStringList{a, d};
    QTest::newRow("under the limit nothing goes")
        << QStringList{a, b} << QString() << QStringList{a, b};
}

void TstRecordingJournal::retention()
{
    QFETCH(QStringList, names);
    QFETCH(QString, keep);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    for (const QString &name : names)
        writeFile(dir.filePath(name), QByteArray(100, 'x'));
    writeFile(dir.filePath("other.csv"), QByteArray(1000, 'x')); // not a recording
    RecordingFolder::applyRetention(dir.path(), 250, keep.isEmpty() ? keep : dir.filePath(keep));
    QStringList expected;
    for (const QString &name : left)
        expected.append(dir.filePath(name));
    QCOMPARE(RecordingFolder::recordings(dir.path()), expected);
    QVERIFY(QFile::exists(dir.filePath("other.csv")));
}

QTEST_GUILESS_MAIN(TstRecordingJournal)
#include "tst_recordingjournal.moc"
