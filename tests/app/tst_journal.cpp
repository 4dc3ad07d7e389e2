// The window's recording journal, fed with frames through slotRead: the files a recording
// leaves, journal failures that must not stop the recording, "Open recording..." and the
// restore of a recording that was not ended cleanly.

#include "chartline.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "mainwindowprobe.h"
#include "modaldriver.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"
#include "testframes.h"

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QTableView>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using TestFrames::frame;

namespace
{

QByteArray dc20(int i)
{
    return frame(0x04, QStringLiteral("%1").arg(10000 + i, 5, 10, QLatin1Char('0')), 3);
}
QByteArray ac2(int i)
{
    return frame(0x09, QStringLiteral("%1").arg(10000 + i, 5, 10, QLatin1Char('0')), 4);
}

// Records one reading: a tick of the sample timer, then its frame.
void record(MainWindowProbe &p, const QByteArray &f)
{
    p.tick();
    QByteArray bytes = f;
    p.read(bytes);
}

QList<const DMMData *> tableReadings(MainWindowProbe &p)
{
    QList<const DMMData *> list;
    for (const DMMModel *model : p.tableModels())
        for (int row = 0; row < model->rowCount(); ++row)
            list.append(model->reading(row));
    return list;
}

QStringList column(MainWindowProbe &p, int column)
{
    QStringList texts;
    for (const DMMModel *model : p.tableModels())
        for (int row = 0; row < model->rowCount(); ++row)
            texts.append(model->index(row, column).data().toString());
    return texts;
}

// The journal holds exactly the readings of the table, in order, indexed from 0.
void compareWithTable(MainWindowProbe &p, const QString &path, RecordingCsvReader::Tail tail)
{
    const RecordingCsvReader::Result file = RecordingCsvReader::readFile(path, tail);
    QVERIFY2(file.ok(), qPrintable(file.error));
    const QList<const DMMData *> table = tableReadings(p);
    QCOMPARE(int(file.readings.size()), table.size());
    for (int i = 0; i < table.size(); ++i) {
        const DMMData &a = *file.readings[size_t(i)];
        const DMMData &b = *table[i];
        QCOMPARE(a.time(), b.time());
        QCOMPARE(a.code(), b.code());
        QCOMPARE(a.function(), b.function());
        QCOMPARE(a.range(), b.range());
        QCOMPARE(a.valueText(), b.valueText());
        QCOMPARE(a.value(), b.value());
        QCOMPARE(a.unit(), b.unit());
        QCOMPARE(a.status(), b.status());
        QCOMPARE(a.auxState(), b.auxState());
    }
}

QList<QMessageBox *> failureBoxes(MainWindow &w)
{
    return w.findChildren<QMessageBox *>(QStringLiteral("journalFailure"));
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A recording file of `n` DC 20 V readings, a second apart, as the journal writes it.
QByteArray recordingFile(int n, int first = 0)
{
    QByteArray data = RecordingCsvWriter::header();
    RecordingCsvWriter writer;
    for (int i = 0; i < n; ++i) {
        DMMData r;
        r.setCode(4);
        r.setFunction(QStringLiteral("DC"));
        r.setUnit(QStringLiteral("V"));
        r.setRange(20);
        r.setValueText(QStringLiteral("%1").arg(12.5 + first + i, 0, 'f', 3));
        r.setTime(QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7, 250)).addSecs(first + i));
        data += writer.row(i, r);
    }
    return data;
}

// Answers the restore questions in turn, "Yes" or "No" as `answers` says, and notes each
// question and its further text.
class RestoreAnswers : public QObject
{
public:
    explicit RestoreAnswers(QList<bool> answers) : answers(std::move(answers))
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->standardButtons() != (QMessageBox::Yes | QMessageBox::No))
                return;
            questions.append(box->text());
            details.append(box->informativeText());
            const bool yes = this->answers.value(questions.size() - 1, false);
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        timer.start(10);
    }
    QList<bool> answers;
    QStringList questions;
    QStringList details;

private:
    QTimer timer;
};

QString question(const char *from, const char *to, int count)
{
    return QStringLiteral("The recording of DC from 2026-12-13 %1 to 2026-12-13 %2, %3 readings, "
                          "was not closed. Restore it?")
        .arg(QLatin1String(from), QLatin1String(to))
        .arg(count);
}

// Sets a thread's blocked open() or read() of FIFOs free, should the window open one, so
// that the test fails instead of hanging.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(QStringList fifos) : fifos(std::move(fifos))
    {
        thread = std::thread([this] {
            for (int waited = 0; !done; waited += 50) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (waited < 5000 || done)
                    continue;
                fired = true;
                for (const QString &fifo : this->fifos) {
                    const int fd =
                        ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
            }
        });
    }
    ~FifoWatchdog() { stop(); }
    // True when something blocked on a FIFO for five seconds.
    bool stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
        return fired;
    }

private:
    QStringList fifos;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> fired{false};
};

} // namespace

class TstJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clearAndFunctionChangeStartNewFiles();
    void failureWarnsOnceAndRecordingGoesOn_data();
    void failureWarnsOnceAndRecordingGoesOn();
    void openRecording_data();
    void openRecording();
    void openRecordingFromTheMenu_data();
    void openRecordingFromTheMenu();
    void openedRecordingGoesOnIntoANewJournal();
    void openIsForADisconnectedMeter();
    void restore_data();
    void restore();
    void twoWindowsNeverWriteOneJournal();
    void everyUnfinishedRecordingIsOfferedOnce_data();
    void everyUnfinishedRecordingIsOfferedOnce();
    void restoreKeepsTheUnreadableRest_data();
    void restoreKeepsTheUnreadableRest();
    void fifoNeverBlocks();
    void questionClosedWithoutAnAnswer();

private:
    QString folder() const { return RecordingFolder::defaultPath(); }
    QByteArray xdgDataHome;
};

void TstJournal::init()
{
    QFile::remove(settingsFilePath());
    qputenv("KV4410_SIM", "");
    xdgDataHome = qgetenv("XDG_DATA_HOME");
    QDir(folder()).removeRecursively();
}

void TstJournal::cleanup()
{
    qputenv("XDG_DATA_HOME", xdgDataHome);
    QDir(folder()).removeRecursively();
    QFile::remove(settingsFilePath());
}

void TstJournal::clearAndFunctionChangeStartNewFiles()
{
    QStringList ended;
    {
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 1000;
        QVERIFY(RecordingFolder::recordings(folder()).isEmpty());

        for (int i = 0; i < 5; ++i)
            record(p, dc20(i));
        const QString first = p.journal()->filePath();
        QVERIFY(RecordingFolder::isOpenName(first));
        compareWithTable(p, first, RecordingCsvReader::Tail::Strict);

        // "Clear" ends the recording cleanly; the next reading starts another file.
        p.actClear()->trigger();
        QCOMPARE(RecordingFolder::recordings(folder()),
                 QStringList{RecordingFolder::closedFileName(first)});
        QVERIFY(!p.journal()->isRecording());
        for (int i = 0; i < 3; ++i)
            record(p, dc20(10 + i));
        const QString second = p.journal()->filePath();
        QVERIFY(second != first);
        compareWithTable(p, second, RecordingCsvReader::Tail::Strict);

        // A change of function empties the table: a new recording, a new file.
        record(p, ac2(20));
        record(p, ac2(21));
        const QString third = p.journal()->filePath();
        QVERIFY(third != second);
        QVERIFY(QFileInfo(third).fileName().endsWith(QStringLiteral("_AC.open.csv")));
        compareWithTable(p, third, RecordingCsvReader::Tail::Strict);
        ended = QStringList{first, second, third};
    }
    // The program's end ends the last recording cleanly too. (The three may start within
    // the same millisecond, so their names do not tell their order here.)
    const QStringList files = RecordingFolder::recordings(folder());
    QCOMPARE(files.size(), 3);
    const int counts[] = {5, 3, 2};
    for (int i = 0; i < 3; ++i) {
        const QString closed = RecordingFolder::closedFileName(ended[i]);
        QVERIFY(files.contains(closed));
        const RecordingFolder::Info info = RecordingFolder::inspect(closed);
        QVERIFY(info.endedCleanly);
        QCOMPARE(info.count, counts[i]);
    }
}

void TstJournal::failureWarnsOnceAndRecordingGoesOn_data()
{
    QTest::addColumn<bool>("unwritableFolder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unwritable folder") << true << QString();
    QTest::newRow("full disk (file-size limit)")
        << false << QString::fromLocal8Bit(std::strerror(EFBIG));
}

void TstJournal::failureWarnsOnceAndRecordingGoesOn()
{
    QFETCH(bool, unwritableFolder);
    QFETCH(QString, reason);

    QTemporaryDir scratch;
    if (unwritableFolder) {
        // The data folder would lie below a plain file.
        writeFile(scratch.filePath("file"), "x");
        qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("file/data")));
    }
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    {
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 1000;
        if (!unwritableFolder) {
            rlimit limit = old;
            limit.rlim_cur = 400; // the header and a few rows
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (int i = 0; i < 20; ++i)
            record(p, dc20(i));
        // A second recording that fails alike says nothing new.
        p.actClear()->trigger();
        for (int i = 0; i < 20; ++i)
            record(p, dc20(100 + i));
        setrlimit(RLIMIT_FSIZE, &old);

        const QList<QMessageBox *> boxes = failureBoxes(w);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0]->isVisible());
        QVERIFY2(boxes[0]->text().contains(p.journal()->folder()), qPrintable(boxes[0]->text()));
        QVERIFY2(boxes[0]->text().contains(reason), qPrintable(boxes[0]->text()));
        QCOMPARE(boxes[0]->icon(), QMessageBox::Warning);
        // The recording goes on in memory, nothing else changes.
        QCOMPARE(p.w.recordedCount(), 20);
        QCOMPARE(column(p, 4).last(), QStringLiteral("10.119"));
        QVERIFY(p.journal()->isRecording());
        QVERIFY(!p.journal()->isWriting());
    }
    setrlimit(RLIMIT_FSIZE, &old);
    if (!unwritableFolder) {
        // What was written is a recording of whole rows.
        for (const QString &path : RecordingFolder::recordings(folder())) {
            const RecordingCsvReader::Result result = RecordingCsvReader::readFile(path);
            QVERIFY2(result.ok(), qPrintable(result.error));
            QVERIFY(!result.readings.empty());
        }
    }
}

void TstJournal::openRecording_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error"); // what the refusal says after the file name
    QTest::newRow("good") << recordingFile(3) << QString();
    QTest::newRow("malformed third row")
        << recordingFile(4).replace(",2,4,DC,", ",7,4,DC,") << " is not a recording: line 4: ";
    QTest::newRow("cut last row") << recordingFile(3).chopped(10)
                                  << " is not a recording: line 4: ";
    QTest::newRow("empty") << QByteArray() << " is not a recording: line 1: the file is empty";
    QTest::newRow("header only") << recordingFile(0) << " holds no readings.";
}

void TstJournal::openRecording()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QTemporaryDir scratch;
    const QString path = scratch.filePath("bench log.csv");
    writeFile(path, data);

    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    record(p, ac2(1));
    record(p, ac2(2));
    const QStringList before = column(p, 4);

    const QString refusal = w.openRecording(path);
    if (!error.isEmpty()) {
        QVERIFY2(refusal.startsWith(QDir::toNativeSeparators(path) + error), qPrintable(refusal));
        // Nothing is loaded half: the table keeps what it showed.
        QCOMPARE(column(p, 4), before);
        QCOMPARE(p.journal()->count(), 2);
        return;
    }
    QCOMPARE(refusal, QString());
    QCOMPARE(column(p, 0), (QStringList{"1", "2", "3"}));
    QCOMPARE(column(p, 1), (QStringList{"09:05:07", "09:05:08", "09:05:09"}));
    QCOMPARE(column(p, 4), (QStringList{"12.500", "13.500", "14.500"}));
    compareWithTable(p, path, RecordingCsvReader::Tail::Strict);
    QCOMPARE(p.chart()->series().first()->points().size(), 3);
    // The recording that was running ended cleanly.
    QVERIFY(!p.journal()->isRecording());
    QCOMPARE(RecordingFolder::inspect(RecordingFolder::recordings(folder()).value(0)).count, 2);
}

void TstJournal::openRecordingFromTheMenu_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("box"); // empty: no box
    QTest::addColumn<int>("rows");
    QTest::newRow("good") << recordingFile(3) << false << QString() << 3;
    QTest::newRow("malformed") << recordingFile(3).replace(",1,4,DC,", ",1,4,DC,x,") << false
                               << "warning: %1 is not a recording: line 3: more than 10 fields."
                               << 1;
    QTest::newRow("cancelled") << recordingFile(3) << true << QString() << 1;
}

void TstJournal::openRecordingFromTheMenu()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, cancel);
    QFETCH(QString, box);
    QFETCH(int, rows);
    QTemporaryDir scratch;
    const QString path = scratch.filePath("recording.csv");
    writeFile(path, data);

    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    record(p, ac2(1)); // the recordings folder exists from here on
    ModalDriver driver(cancel ? QString() : path);
    p.actOpenRecording()->trigger();
    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.fileDialogCaption, QStringLiteral("Open recording"));
    QCOMPARE(driver.fileDialogFolder, QDir(folder()).absolutePath());
    QCOMPARE(driver.boxes, box.isEmpty() ? QStringList() : QStringList{box.arg(path)});
    QCOMPARE(w.recordedCount(), rows);
}

void TstJournal::openedRecordingGoesOnIntoANewJournal()
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath("opened.csv");
    writeFile(path, recordingFile(3));
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    QCOMPARE(w.openRecording(path), QString());
    // The same function goes on recording into the table, and the journal of it starts
    // with what was opened; the opened file is left alone.
    record(p, dc20(7));
    QCOMPARE(w.recordedCount(), 4);
    QCOMPARE(column(p, 4).last(), QStringLiteral("10.007"));
    compareWithTable(p, p.journal()->filePath(), RecordingCsvReader::Tail::Strict);
    QCOMPARE(RecordingCsvReader::readFile(path).readings.size(), size_t(3));
}

void TstJournal::openIsForADisconnectedMeter()
{
    MainWindow w;
    MainWindowProbe p(w);
    QVERIFY(p.actOpenRecording()->isEnabled());
    emit p.dmm()->opened();
    QVERIFY(!p.actOpenRecording()->isEnabled());
    emit p.dmm()->closed();
    QVERIFY(p.actOpenRecording()->isEnabled());
}

void TstJournal::restore_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TstJournal::restore()
{
    QFETCH(bool, yes);
    // A recording killed while writing its fourth row, and an older one ended cleanly.
    writeFile(folder() + "/2026-12-12_08-00-00.000_AC.csv", recordingFile(2));
    const QString path = folder() + "/2026-12-13_09-05-07.250_DC.open.csv";
    const QByteArray cut = recordingFile(4).chopped(20);
    writeFile(path, cut);

    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    QString question;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        question = box->text();
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    answer.start(10);
    w.offerRestore();
    answer.stop();
    QCOMPARE(question, QStringLiteral("The recording of DC from 2026-12-13 09:05:07 to "
                                      "2026-12-13 09:05:09, 3 readings, was not closed. "
                                      "Restore it?"));
    if (!yes) {
        // "No" ends it as it is: its complete rows, under its clean name, asked no more.
        QCOMPARE(w.recordedCount(), 0);
        QVERIFY(!p.journal()->isRecording());
        QVERIFY(!QFile::exists(path));
        const QString closed = RecordingFolder::closedFileName(path);
        const RecordingCsvReader::Result ended = RecordingCsvReader::readFile(closed);
        QVERIFY2(ended.ok(), qPrintable(ended.error));
        QCOMPARE(int(ended.readings.size()), 3);
        MainWindow again;
        RestoreAnswers answers({true});
        again.offerRestore();
        QCOMPARE(answers.questions, QStringList());
        return;
    }
    // Exactly as before: numbers, times, texts and values of the complete rows.
    QCOMPARE(column(p, 0), (QStringList{"1", "2", "3"}));
    QCOMPARE(column(p, 1), (QStringList{"09:05:07", "09:05:08", "09:05:09"}));
    QCOMPARE(column(p, 4), (QStringList{"12.500", "13.500", "14.500"}));
    QCOMPARE(p.chart()->series().first()->points().size(), 3);
    compareWithTable(p, path, RecordingCsvReader::Tail::DropUnterminated);

    // Recording goes on into it, and into its file, under the usual rules.
    QCOMPARE(p.journal()->filePath(), path);
    record(p, dc20(7));
    QCOMPARE(column(p, 0).last(), QStringLiteral("4"));
    compareWithTable(p, path, RecordingCsvReader::Tail::Strict);
    p.actClear()->trigger();
    QVERIFY(RecordingFolder::inspect(RecordingFolder::closedFileName(path)).endedCleanly);
    QVERIFY(RecordingFolder::unfinished(folder()).path.isEmpty());
}

void TstJournal::twoWindowsNeverWriteOneJournal()
{
    // Two recordings not ended cleanly; two windows start, each answers "Yes" and records.
    const QString newer = folder() + "/2026-12-13_09-05-07.250_DC.open.csv";
    const QString older = folder() + "/2026-12-12_09-05-07.250_DC.open.csv";
    writeFile(newer, recordingFile(3));
    QByteArray olderData = recordingFile(2);
    olderData.replace("2026-12-13T", "2026-12-12T");
    writeFile(older, olderData);

    MainWindow first;
    MainWindowProbe p1(first);
    p1.samplePoints() = 1000;
    {
        RestoreAnswers answers({true});
        first.offerRestore();
        QCOMPARE(answers.questions, QStringList{question("09:05:07", "09:05:09", 3)});
    }

    // The second window is not offered what the first one holds: it gets the older one.
    MainWindow second;
    MainWindowProbe p2(second);
    p2.samplePoints() = 1000;
    {
        RestoreAnswers answers({true});
        second.offerRestore();
        QCOMPARE(answers.questions.size(), 1);
        QVERIFY2(answers.questions[0].contains(QStringLiteral(", 2 readings,")),
                 qPrintable(answers.questions[0]));
    }
    QCOMPARE(p1.journal()->filePath(), newer);
    QCOMPARE(p2.journal()->filePath(), older);
    // Nor can it restore it by name.
    const QString refused = second.restoreRecording(RecordingFolder::inspect(newer));
    QVERIFY2(refused.contains(QStringLiteral("another program is writing it")),
             qPrintable(refused));
    QCOMPARE(p2.journal()->filePath(), older);

    for (int i = 0; i < 3; ++i) {
        record(p1, dc20(i));
        record(p2, dc20(50 + i));
    }
    // Each file holds its own window's table, nothing of the other's.
    compareWithTable(p1, newer, RecordingCsvReader::Tail::Strict);
    compareWithTable(p2, older, RecordingCsvReader::Tail::Strict);
    QCOMPARE(first.recordedCount(), 6);
    QCOMPARE(second.recordedCount(), 5);
}

void TstJournal::everyUnfinishedRecordingIsOfferedOnce_data()
{
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("asked");
    QTest::newRow("no, no") << QList<bool>{false, false} << 2;
    QTest::newRow("yes to the newest") << QList<bool>{true} << 1;
    QTest::newRow("no, then yes") << QList<bool>{false, true} << 2;
}

void TstJournal::everyUnfinishedRecordingIsOfferedOnce()
{
    QFETCH(QList<bool>, answers);
    QFETCH(int, asked);
    // Newest first: journals that never got a reading (a full disk), a journal of 3
    // readings cut in a row, a recording ended cleanly, a journal of 2 readings.
    writeFile(folder() + "/2026-12-13_11-00-00.000_DC.open.csv", QByteArray());
    writeFile(folder() + "/2026-12-13_10-00-00.000_DC.open.csv", RecordingCsvWriter::header());
    const QString three = folder() + "/2026-12-13_09-05-07.250_DC.open.csv";
    writeFile(three, recordingFile(4).chopped(20));
    writeFile(folder() + "/2026-12-12_12-00-00.000_DC.csv",
              recordingFile(1).replace("2026-12-13T", "2026-12-12T"));
    const QString two = folder() + "/2026-12-12_09-05-07.250_DC.open.csv";
    writeFile(two, recordingFile(2).replace("2026-12-13T", "2026-12-12T"));

    {
        MainWindow w;
        MainWindowProbe p(w);
        RestoreAnswers said(answers);
        w.offerRestore();
        QCOMPARE(said.questions.size(), asked);
        QCOMPARE(said.questions[0], question("09:05:07", "09:05:09", 3));
        if (asked > 1)
            QCOMPARE(said.questions[1], QStringLiteral("The recording of DC from 2026-12-12 "
                                                       "09:05:07 to 2026-12-12 09:05:08, 2 "
                                                       "readings, was not closed. Restore it?"));
        QCOMPARE(w.recordedCount(), answers.last() ? 4 - asked : 0);
    }
    // Each one was asked about once: a new start asks about what was never answered.
    MainWindow again;
    RestoreAnswers said({false});
    again.offerRestore();
    QCOMPARE(said.questions.size(), asked == 1 ? 1 : 0);
    // Both stay recordings that open.
    for (const QString &path : {three, two}) {
        const QString closed = RecordingFolder::closedFileName(path);
        QVERIFY2(RecordingCsvReader::readFile(closed).ok(), qPrintable(closed));
    }
}

void TstJournal::restoreKeepsTheUnreadableRest_data()
{
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("a garbage line, then rows")
        << QByteArray("@@@ not a row @@@\r\n") + recordingFile(90).mid(recordingFile(88).size());
    QTest::newRow("a NUL block after a line end") << QByteArray(8192, '\0');
}

void TstJournal::restoreKeepsTheUnreadableRest()
{
    QFETCH(QByteArray, rest);
    // 87 good rows, then what could not be read: line 89 on.
    const QString path = folder() + "/2026-12-13_09-05-07.250_DC.open.csv";
    const QByteArray good = recordingFile(87);
    writeFile(path, good + rest);

    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    RestoreAnswers said({true});
    w.offerRestore();
    QCOMPARE(said.questions, QStringList{question("09:05:07", "09:06:33", 87)});
    const QString kept = folder() + "/2026-12-13_09-05-07.250_DC.from-line-89.unreadable";
    QVERIFY2(said.details[0].startsWith(QStringLiteral("The rest of the file could not be read "
                                                       "(line 89: ")),
             qPrintable(said.details[0]));
    QVERIFY2(said.details[0].endsWith(
                 QStringLiteral("It will be kept in %1.").arg(QFileInfo(kept).fileName())),
             qPrintable(said.details[0]));

    // The readings come back; the rest is kept whole beside the journal, which goes on.
    QCOMPARE(w.recordedCount(), 87);
    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), rest);
    QCOMPARE(p.journal()->filePath(), path);
    record(p, dc20(7));
    QCOMPARE(column(p, 0).last(), QStringLiteral("88"));
    compareWithTable(p, path, RecordingCsvReader::Tail::Strict);
}

void TstJournal::fifoNeverBlocks()
{
    // A FIFO and a link to one with the newest journal names, beside a journal to restore.
    const QString good = folder() + "/2026-12-13_09-05-07.250_DC.open.csv";
    writeFile(good, recordingFile(3));
    const QString fifo = folder() + "/2026-12-14_09-00-00.000_DC.open.csv";
    const QString link = folder() + "/2026-12-15_09-00-00.000_DC.open.csv";
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, link));

    FifoWatchdog watchdog({fifo});
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    {
        RestoreAnswers said({true});
        w.offerRestore();
        QCOMPARE(said.questions, QStringList{question("09:05:07", "09:05:09", 3)});
    }
    QCOMPARE(w.recordedCount(), 3);
    // "Open recording..." refuses them without waiting for a writer.
    for (const QString &path : {fifo, link}) {
        QCOMPARE(w.openRecording(path), QStringLiteral("%1 cannot be read: not a regular file.")
                                            .arg(QDir::toNativeSeparators(path)));
        QCOMPARE(w.recordedCount(), 3);
    }
    QVERIFY2(!watchdog.stop(), "the window blocked on a FIFO");
}

void TstJournal::questionClosedWithoutAnAnswer()
{
    // The program is told to end while it asks (SIGTERM ends the dialog's loop): neither
    // journal is restored or ended, and nothing more is asked.
    const QString newer = folder() + "/2026-12-13_09-05-07.250_DC.open.csv";
    const QString older = folder() + "/2026-12-12_09-05-07.250_DC.open.csv";
    writeFile(newer, recordingFile(3));
    writeFile(older, recordingFile(2).replace("2026-12-13T", "2026-12-12T"));
    MainWindow w;
    MainWindowProbe p(w);
    int asked = 0;
    QTimer dismiss;
    connect(&dismiss, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++asked;
            box->done(0);
        }
    });
    dismiss.start(10);
    w.offerRestore();
    dismiss.stop();
    QCOMPARE(asked, 1);
    QCOMPARE(w.recordedCount(), 0);
    QVERIFY(!p.journal()->isRecording());
    QCOMPARE(RecordingFolder::unfinishedRecordings(folder()).size(), 2);
}

QTEST_MAIN(TstJournal)
#include "tst_journal.moc"
