// The markers of a recording session's recording: those the program leaves by itself where
// something happened to the recording, their file beside each journal, and a marker left just
// before the program was killed, back with the restored recording.

#include "dmmdata.h"
#include "dmmfunction.h"
#include "markerfile.h"
#include "meterframe.h"
#include "recordingcsv.h"
#include "recordingjournal.h"
#include "recordingsession.h"
#include "sessionmarkers.h"
#include "unfinishedrecording.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Builds the frame the meter would send for this function code and display, stopping the whole
// test with qFatal when no frame can show the text; the encoded bytes are what takeChunk receives
// from the link.
QByteArray frameBytes(quint8 code, const QString &display)
{
    MeterFrame::Fields fields;
    if (!MeterFrame::fromDisplay(code, display.toStdString(), 0, &fields))
        qFatal("no frame shows %s", qPrintable(display));
    const MeterFrame::Bytes b = MeterFrame::encode(fields);
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// "index:kind[:note]" of each marker, in order.
QString describe(const QVector<Marker> &markers)
{
    QStringList list;
    for (const Marker &m : markers) {
        QString item =
            QStringLiteral("%1:%2").arg(m.index).arg(QString::fromLatin1(Marker::kindName(m.kind)));
        if (!m.note.isEmpty())
            item += QLatin1Char(':') + m.note;
        list << item;
    }
    return list.join(QLatin1Char(' '));
}

} // namespace

class TstSessionMarkers : public QObject
{
    Q_OBJECT

public:
    // The function table is owned here and deleted in the destructor; session lambdas capture
    // this, so no session may outlive the test object.
    TstSessionMarkers() : m_functions(createFunctionTable()) {}
    ~TstSessionMarkers() override { qDeleteAll(m_functions); }

private slots:
    // markersFollowEachJournal and killedRightAfterAMarkerRestoresIt write their journals into
    // subfolders of this directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void automaticMarkers_data();
    void automaticMarkers();
    void markersFollowEachJournal();
    void killedRightAfterAMarkerRestoresIt();

private:
    std::unique_ptr<RecordingSession> session(bool commandLine);
    // Runs a script on the session: "open", "lost" (the link closed by itself), "clear",
    // "above=V" (an upper limit), "start=V" (a trigger that starts above V and keeps a minute
    // before the start),
    // "mark" (a marker of the user on the newest reading), anything else a chunk of frames
    // CODE:DISPLAY joined by '+'.
    static void run(RecordingSession &s, SessionMarkers &markers, const QString &script);

    QList<DMMFunction *> m_functions;
    QTemporaryDir m_dir;
};

std::unique_ptr<RecordingSession> TstSessionMarkers::session(bool commandLine)
{
    auto s = std::make_unique<RecordingSession>(
        [this](quint8 code) { return findFunctionIn(m_functions, code); });
    RecordingSession::Options options;
    options.samplePoints = 1000;
    // A window session starts a new recording on each change of function; a command-line session
    // keeps one recording, and limitFinishes is set only for it.
    options.newRecordingOnFunctionChange = !commandLine;
    options.limitFinishes = commandLine;
    s->setOptions(options);
    return s;
}

void TstSessionMarkers::run(RecordingSession &s, SessionMarkers &markers, const QString &script)
{
    for (const QString &word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("open")) {
            s.linkOpened(QStringLiteral("KV1"));
        } else if (word == QLatin1String("lost")) {
            // Both calls are made, in this order.
            s.linkClosed();
            s.linkLost();
        } else if (word.startsWith(QLatin1String("above="))) {
            RecordingLimits::Settings limits;
            // mid(6) skips "above=", and likewise "start=" below, since both prefixes have six
            // characters.
            limits.upper = word.mid(6).toDouble();
            s.setLimits(limits);
        } else if (word.startsWith(QLatin1String("start="))) {
            RecordingTrigger::Settings trigger;
            trigger.start = RecordingTrigger::Edge::Above;
            trigger.startLevel = word.mid(6).toDouble();
            // One minute of readings before the start is kept.
            trigger.preTriggerMs = 60000;
            s.setTrigger(trigger);
        } else if (word == QLatin1String("clear")) {
            s.clear();
        } else if (word == QLatin1String("mark")) {
            // The marker goes on the newest recorded reading; each script marks only after at
            // least one reading.
            const qint64 newest = s.recordedCount() - 1;
            markers.store().add(newest, QDateTime::currentDateTime(), Marker::Kind::User,
                                QStringLiteral("by hand"));
        } else {
            QByteArray bytes;
            // Frames joined by '+' are sent together in a single chunk: "3:1.0001+3:1.0002" gives
            // two frames in one takeChunk. Section 0 is the code, and everything after the first
            // ':' is the display.
            for (const QString &frame : word.split(QLatin1Char('+')))
                bytes += frameBytes(quint8(frame.section(QLatin1Char(':'), 0, 0).toUInt()),
                                    frame.section(QLatin1Char(':'), 1));
            s.takeChunk(bytes);
        }
    }
}

void TstSessionMarkers::automaticMarkers_data()
{
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("markers"); // of the recording at the end

    QTest::newRow("link lost after the last reading, back with the next one")
        << false << true << "open 3:1.0001 3:1.0002 lost open 3:1.0003 3:1.0004"
        << "1:link-lost 2:link-back";
    QTest::newRow("lost before any reading: only the way back is marked")
        << false << true << "open lost open 3:1.0001"
        << "0:link-back";
    // The change of function starts a fresh recording, so the link-lost of the old one is gone and
    // both markers sit on index 0 of the new one.
    QTest::newRow("window: back with another function, on the fresh recording")
        << false << true << "open 3:1.0001 lost open 4:12.001"
        << "0:function-changed 0:link-back";
    // The second lost and open arrive with no reading in between, and still give one link-lost and
    // one link-back.
    QTest::newRow("lost again before a reading: one gap")
        << true << true << "open 3:1.0001 lost open lost open 3:1.0002"
        << "0:link-lost 1:link-back";
    QTest::newRow("a user's marker beside the program's")
        << false << true << "open 3:1.0001 mark lost open 3:1.0002"
        << "0:user:by hand 0:link-lost 1:link-back";
    QTest::newRow("the first reading of all is no change of function")
        << false << true << "open 3:1.0001 3:1.0002"
        << "";
    QTest::newRow("window: the fresh recording's first reading shows the change")
        << false << true << "open 3:1.0001 4:12.001 4:12.002"
        << "0:function-changed";
    QTest::newRow("window: a second change leaves only the last recording's")
        << false << true << "open 3:1.0001 4:12.001 3:1.0002 3:1.0003"
        << "0:function-changed";
    // Changes 3→4 and 4→3 land on readings 1 and 3 of the single recording.
    QTest::newRow("command line: one recording marks each change")
        << true << true << "open 3:1.0001 4:12.001 4:12.002 3:1.0002"
        << "1:function-changed 3:function-changed";
    QTest::newRow("a clear takes every marker and those waiting")
        << false << true << "open 3:1.0001 mark lost open clear 3:1.0002 3:1.0003"
        << "";
    QTest::newRow("a clear before the way back: back marks the next recording")
        << false << true << "open 3:1.0001 lost clear open 3:1.0002"
        << "0:link-back";
    // 1.0003 at index 1 enters the alarm, 1.0004 at index 2 stays inside and leaves no marker, and
    // 1.0001 at index 3 leaves.
    QTest::newRow("an alarm and its end, on the readings that did them")
        << false << true << "above=1.0002 open 3:1.0001 3:1.0003 3:1.0004 3:1.0001"
        << "1:alarm-entered:alarm: above 1.0002 V 3:alarm-left:alarm over: back at or below 1.0002 "
           "V";
    // The trigger holds readings back until its start records them: what happened with one
    // is marked on it, not on the oldest reading recorded with the start.
    QTest::newRow("window: alarms of readings held for the pre-trigger")
        << false << true << "above=1.0003 start=1.0005 open 3:1.0001 3:1.0004 3:1.0002 3:1.0006"
        << "1:alarm-entered:alarm: above 1.0003 V 2:alarm-left:alarm over: back at or below "
           "1.0003 V 3:alarm-entered:alarm: above 1.0003 V";
    // The command line gives the same indices as the window, since the alarms belong to the held
    // readings themselves.
    QTest::newRow("command line: alarms of readings held for the pre-trigger")
        << true << true << "above=1.0003 start=1.0005 open 3:1.0001 3:1.0004 3:1.0002 3:1.0006"
        << "1:alarm-entered:alarm: above 1.0003 V 2:alarm-left:alarm over: back at or below "
           "1.0003 V 3:alarm-entered:alarm: above 1.0003 V";
    // The trigger holds 1.0001, 1.0002 and 1.0003 until 1.0006 starts it, so the link-back lands
    // on 1.0003 at index 2, and no link-lost is expected.
    QTest::newRow("the link back while the trigger waits")
        << true << true << "start=1.0005 open 3:1.0001 3:1.0002 lost open 3:1.0003 3:1.0006"
        << "2:link-back";
    QTest::newRow("window: another function, back while the trigger waits")
        << false << true << "start=1.0005 open 3:1.0001 lost open 4:00.100 4:00.200 4:12.000"
        << "0:function-changed 0:link-back";
    // With automatic markers off, the change of function and the link events add nothing.
    QTest::newRow("off: only the user's")
        << true << false << "open 3:1.0001 mark lost open 4:12.001"
        << "0:user:by hand";
}

void TstSessionMarkers::automaticMarkers()
{
    QFETCH(bool, commandLine);
    QFETCH(bool, automatic);
    QFETCH(QString, script);
    QFETCH(QString, markers);
    auto s = session(commandLine);
    SessionMarkers sm(s.get());
    // Automatic marking is set before the script runs, so it already governs the first event.
    sm.setAutomatic(automatic);
    run(*s, sm, script);
    QCOMPARE(describe(sm.store().markers()), markers);
}

void TstSessionMarkers::markersFollowEachJournal()
{
    // Each recording's markers go into the markers file beside its journal at once (no sync
    // needed: the system has them), and stay there when a change of function starts the
    // next recording.
    const QString folder = m_dir.filePath(QStringLiteral("follow"));
    auto s = session(false);
    s->setJournal(new RecordingJournal(folder));
    SessionMarkers sm(s.get());
    // Only that changed was emitted at least once is checked, not how many times.
    QSignalSpy changed(&sm, &SessionMarkers::changed);
    run(*s, sm, QStringLiteral("open 3:1.0001 3:1.0002 mark"));
    QVERIFY(changed.count() >= 1);
    const QString first = s->journal()->filePath();
    // The store writes beside the current journal, at the path MarkerFile::pathFor derives from
    // it.
    QCOMPARE(sm.store().filePath(), MarkerFile::pathFor(first));
    MarkerFile::Contents written = MarkerFile::readFile(MarkerFile::pathFor(first));
    QVERIFY2(written.ok(), qPrintable(written.error));
    QCOMPARE(describe(written.markers), QStringLiteral("1:user:by hand"));

    // 4:12.001 changes the function and starts the second recording; the first file must keep its
    // marker unchanged.
    run(*s, sm, QStringLiteral("4:12.001 lost open 4:12.002"));
    const QString second = s->journal()->filePath();
    QVERIFY(second != first);
    written = MarkerFile::readFile(MarkerFile::pathFor(first));
    QCOMPARE(describe(written.markers), QStringLiteral("1:user:by hand"));
    written = MarkerFile::readFile(MarkerFile::pathFor(second));
    QVERIFY2(written.ok(), qPrintable(written.error));
    // Expected: the function change and the link-lost both on reading 0 of the new recording, and
    // the way back on reading 1.
    QCOMPARE(describe(written.markers),
             QStringLiteral("0:function-changed 0:link-lost 1:link-back"));

    // A recording opened from its file brings its markers; recorded on, they go into the
    // new journal's markers file with the new ones.
    s->clear();
    // The second recording is read back from its closed file name, with a strict tail.
    auto loaded = RecordingCsvReader::readFile(RecordingFolder::closedFileName(second),
                                               RecordingCsvReader::Tail::Strict);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QList<const DMMData *> pointers;
    for (const auto &r : loaded.readings)
        pointers << r.get();
    s->continueRecording(pointers);
    // opened loads the markers file of that recording for the given number of readings into the
    // store.
    QVERIFY(sm.opened(RecordingFolder::closedFileName(second), pointers.size()).ok());
    QCOMPARE(describe(sm.store().markers()),
             QStringLiteral("0:function-changed 0:link-lost 1:link-back"));
    // Recording on opens a third journal, whose markers file gets the loaded markers plus the new
    // user marker on index 2.
    run(*s, sm, QStringLiteral("4:12.003 mark"));
    const QString third = s->journal()->filePath();
    QVERIFY(third != second);
    written = MarkerFile::readFile(MarkerFile::pathFor(third));
    QCOMPARE(describe(written.markers),
             QStringLiteral("0:function-changed 0:link-lost 1:link-back 2:user:by hand"));
}

void TstSessionMarkers::killedRightAfterAMarkerRestoresIt()
{
    // kill -9 right after a marker: restored, the recording has it, and the restore is
    // marked on the next reading recorded into it.
    const QString folder = m_dir.filePath(QStringLiteral("killed"));
    // The child records and then kills itself with SIGKILL, so no destructor or normal shutdown
    // runs; _exit is reached only if raise returns.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        auto s = session(false);
        s->setJournal(new RecordingJournal(folder));
        SessionMarkers sm(s.get());
        // Two frames in one chunk and then one more give 3 readings, and the mark goes on index 2.
        run(*s, sm, QStringLiteral("open 3:1.0001+3:1.0002 3:1.0003 mark"));
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The child must have ended by SIGKILL, not by exiting.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::unique_ptr<UnfinishedRecording> unfinished = UnfinishedRecording::takeNewest(folder);
    QVERIFY(unfinished);
    const RecordingFolder::Info &info = unfinished->info();
    // All 3 readings are found, the marked one included.
    QCOMPARE(info.count, qint64(3));
    // Only the first validLength bytes of the journal are parsed.
    auto loaded = RecordingCsvReader::readDescriptor(unfinished->descriptor(), info.validLength,
                                                     RecordingCsvReader::Tail::Strict);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QList<const DMMData *> pointers;
    for (const auto &r : loaded.readings)
        pointers << r.get();
    auto s = session(false);
    s->setJournal(new RecordingJournal(folder));
    SessionMarkers sm(s.get());
    // The recording is continued first, then its journal resumed, then the markers restored for
    // info.count readings.
    s->continueRecording(pointers);
    s->resumeJournal(*unfinished);
    const MarkerFile::Contents back = sm.resumed(info.path, info.count);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(describe(sm.store().markers()), QStringLiteral("2:user:by hand"));
    run(*s, sm, QStringLiteral("open 3:1.0004"));
    // The restore is marked on index 3, the first reading recorded after it.
    QCOMPARE(describe(sm.store().markers()), QStringLiteral("2:user:by hand 3:restored"));
    const MarkerFile::Contents written = MarkerFile::readFile(MarkerFile::pathFor(info.path));
    QVERIFY2(written.ok(), qPrintable(written.error));
    QCOMPARE(describe(written.markers), QStringLiteral("2:user:by hand 3:restored"));
}

QTEST_GUILESS_MAIN(TstSessionMarkers)
#include "tst_sessionmarkers.moc"
