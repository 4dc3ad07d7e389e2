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

#include <cstring>
#include <sys/resource.h>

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

private:
    QString folder() const { return RecordingFolder::defaultPath(); }
    QByteArray xdgDataHome;
};

void TstJournal::init()
{
    QFile::remove(QCoreApplication::applicationDirPath() + "/options.ini");
    qputenv("KV4410_SIM", "");
    xdgDataHome = qgetenv("XDG_DATA_HOME");
    QDir(folder()).removeRecursively();
}

void TstJournal::cleanup()
{
    qputenv("XDG_DATA_HOME", xdgDataHome);
    QDir(folder()).removeRecursively();
    QFile::remove(QCoreApplication::applicationDirPath() + "/options.ini");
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
        QCOMPARE(w.recordedCount(), 0);
        QCOMPARE(RecordingFolder::inspect(path).size, qint64(cut.size()));
        QVERIFY(!p.journal()->isRecording());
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

QTEST_MAIN(TstJournal)
#include "tst_journal.moc"
