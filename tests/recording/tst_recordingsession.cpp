// The recording session over the streams the window and kv4410-cli meet: what it records,
// in what order, what it tells its listeners, who owns each reading, and what its journal
// and figures make of it.

#include "dmmdata.h"
#include "dmmfunction.h"
#include "meterframe.h"
#include "recordingcsv.h"
#include "recordingjournal.h"
#include "recordingsession.h"
#include "unfinishedrecording.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

// Drives a RecordingSession with byte streams built from meter frames and checks what it records,
// what it signals, what it keeps and what it writes. Small helpers turn a display text into
// encoded frame bytes, a script token into one or two chunks, and readings into comparable texts.
// streams() replays word scripts against a fake clock and compares the order of the session's
// signals with an expected trace. The other tests cover decode buffering and checksum counts,
// journal files per recording, continuing a loaded or interrupted recording, journal and output
// failures, per-function figures, and link and function events.
QByteArray frameBytes(quint8 code, const QString &display, quint8 status = 0)
{
    MeterFrame::Fields fields;
    // A display text that no frame can show ends the whole run with qFatal, so a mistyped script
    // stops the run instead of producing a wrong frame.
    if (!MeterFrame::fromDisplay(code, display.toStdString(), status, &fields))
        qFatal("no frame shows %s", qPrintable(display));
    const MeterFrame::Bytes b = MeterFrame::encode(fields);
    // Copies the encoded bytes into a QByteArray, which is the form takeChunk receives.
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// One chunk of a script: frames joined by '+', each CODE:DISPLAY with 'h' in front for
// HOLD or '!' for a damaged checksum, or '~' for three bytes of garbage; "/N" at the end
// delivers the bytes as two chunks split after byte N. `shown` gets the display texts of
// the frames that decode.
QList<QByteArray> chunks(const QString &token, QStringList &shown)
{
    QString items = token;
    int split = -1;
    // "/N" is cut off before the '+' split, so "3:1.0001+3:1.0002/11" gives the items
    // "3:1.0001+3:1.0002" and a split of 11.
    if (items.contains(QLatin1Char('/'))) {
        split = items.section(QLatin1Char('/'), 1).toInt();
        items = items.section(QLatin1Char('/'), 0, 0);
    }
    QByteArray bytes;
    for (QString item : items.split(QLatin1Char('+'))) {
        if (item == QLatin1String("~")) {
            // Garbage adds nothing to `shown`, because no reading decodes from it.
            bytes += QByteArray("\x01\x02\x03", 3);
            continue;
        }
        quint8 status = 0;
        bool damaged = false;
        // The prefixes exclude each other: the else-if strips only the first character, so 'h'
        // gives a HOLD frame with an intact checksum.
        if (item.startsWith(QLatin1Char('h'))) {
            status = MeterFrame::kHold;
            item.remove(0, 1);
        } else if (item.startsWith(QLatin1Char('!'))) {
            damaged = true;
            item.remove(0, 1);
        }
        // The text before ':' is read as an unsigned decimal code, so "25:OL" gives code 25 with
        // display "OL".
        QByteArray frame = frameBytes(quint8(item.section(QLatin1Char(':'), 0, 0).toUInt()),
                                      item.section(QLatin1Char(':'), 1), status);
        // Flipping the low bit of byte 7 stops the frame's checksum from matching, so the decoder
        // rejects it. Only frames that decode go into `shown`, HOLD frames included, because those
        // still reach the panel.
        if (damaged)
            frame[7] = char(frame[7] ^ 0x01);
        else
            shown << item.section(QLatin1Char(':'), 1);
        bytes += frame;
    }
    // With no "/N" the bytes form one chunk. Otherwise left(N) and mid(N) cut them in two, so the
    // decoder has to keep a partial frame from one takeChunk call to the next.
    if (split < 0)
        return {bytes};
    return {bytes.left(split), bytes.mid(split)};
}

QString text(const DMMData &reading)
{
    // Spaces are removed so that traces and expected lists can be written without them, whatever
    // spacing valueText carries.
    return reading.valueText().remove(QLatin1Char(' '));
}

// Builds a reading by hand, the way one read from a file would look. Code 0x19 gives RES in ohms
// and any other code gives DC volts. The range is 20 for code 4 and 2 otherwise. The time is a
// fixed base plus `second`, so readings built in a loop get consecutive seconds. The caller owns
// the result.
std::unique_ptr<DMMData> reading(quint8 code, const QString &valueText, int second,
                                 quint16 status = 0)
{
    auto r = std::make_unique<DMMData>();
    r->setCode(code);
    r->setFunction(code == 0x19 ? QStringLiteral("RES") : QStringLiteral("DC"));
    r->setUnit(code == 0x19 ? QStringLiteral("\u03A9") : QStringLiteral("V"));
    r->setRange(code == 4 ? 20 : 2);
    r->setStatus(status);
    r->setValueText(valueText);
    r->setTime(QDateTime(QDate(2026, 12, 13), QTime(14, 3, 7)).addSecs(second));
    return r;
}

// Lists the texts of readings read back from a CSV file, in file order, for comparison with what
// the journal should hold.
QStringList valueTexts(const std::vector<std::unique_ptr<DMMData>> &readings)
{
    QStringList texts;
    for (const auto &r : readings)
        texts << text(*r);
    return texts;
}

} // namespace

// The fixture owns the function table from createFunctionTable, deleting it in its destructor, and
// a temporary directory where each journal test makes its own subfolder.
class TstRecordingSession : public QObject
{
    Q_OBJECT

public:
    TstRecordingSession() : m_functions(createFunctionTable()) {}
    ~TstRecordingSession() override { qDeleteAll(m_functions); }

private slots:
    void initTestCase();
    void streams_data();
    void streams();
    void checksumErrorsAndPartialFrames();
    void journalFollowsEachRecording();
    void loadedRecordingGoesOn();
    void resumedJournalGoesOnWritingItsFile();
    void journalFailureKeepsRecording();
    void failingOutputEndsTheRecordingWithoutThatReading();
    void figuresFollowTheRecording();
    void linkAndFunctionChangesAreTold();

private:
    // Every session resolves codes through m_functions, so the fixture must outlive each session
    // it hands out.
    std::unique_ptr<RecordingSession> session(const RecordingSession::Options &options = {});

    QList<DMMFunction *> m_functions;
    QTemporaryDir m_dir;
};

void TstRecordingSession::initTestCase()
{
    // A failed QVERIFY in initTestCase stops the run, so no journal test writes into a directory
    // that does not exist.
    QVERIFY(m_dir.isValid());
}

std::unique_ptr<RecordingSession>
TstRecordingSession::session(const RecordingSession::Options &options)
{
    auto s = std::make_unique<RecordingSession>(
        [this](quint8 code) { return findFunctionIn(m_functions, code); });
    // Options are set after construction; when none are given, the defaults of a value-initialised
    // Options apply.
    s->setOptions(options);
    return s;
}

// A script runs word by word: "open" and "close" the link, "@MS" sets the clock, "due" is a
// tick by hand, "clear" and "finish" call the session, "interval=MS" and "points=N" change
// the options, anything else is a chunk (see chunks()). The trace lists what the session
// said, in order: "INDEX=TEXT" a reading recorded, "C" a fresh recording for a change of
// function, "X" the recording cleared on request, "L" the limit reached, "F" finished.
void TstRecordingSession::streams_data()
{
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<qint64>("points");
    QTest::addColumn<bool>("skipRepeat");
    QTest::addColumn<bool>("commandLine"); // no fresh recording per function; limit finishes
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("trace");

    // A limit far above the number of readings in any row, so only the rows that set their own
    // limit ever reach one.
    const qint64 many = 1000;
    QTest::newRow("no interval, link open: every reading, a burst in one chunk included")
        << qint64(0) << many << false << false << "open 3:1.0001+3:1.0002+3:1.0003 3:1.0004"
        << "C 0=1.0001 1=1.0002 2=1.0003 3=1.0004";
    QTest::newRow("no interval, link closed: only the reading the gate starts open for")
        << qint64(0) << many << false << false << "3:1.0001 3:1.0002"
        << "C 0=1.0001";
    // Ticks fall every 500 ms from time 0. The reading at 0 is taken; those at 100 and 499 come
    // before the tick at 500; 1.0004 takes that tick; 999 is before 1000; 1700 is past it and is
    // taken.
    QTest::newRow("interval: one reading per tick, the first at once")
        << qint64(500) << many << false << false
        << "open @0 3:1.0001 @100 3:1.0002 @499 3:1.0003 @500 3:1.0004 @999 3:1.0005 @1700 "
           "3:1.0006"
        << "C 0=1.0001 1=1.0004 2=1.0006";
    QTest::newRow("interval: a burst in one chunk takes one tick")
        << qint64(500) << many << false << false
        << "open @0 3:1.0001+3:1.0002+3:1.0003 @500 3:1.0004+3:1.0005"
        << "C 0=1.0001 1=1.0004";
    // Ticks stay on the 100 ms grid after a long gap. After the reading at 950, the next tick is
    // 1000 and not 1050, so 1.0004 at 960 is dropped and 1.0005 at 1000 is kept.
    QTest::newRow("interval: a gap of many intervals is one tick")
        << qint64(100) << many << false << false
        << "open @0 3:1.0001 @950 3:1.0002 3:1.0003 @960 3:1.0004 @1000 3:1.0005"
        << "C 0=1.0001 1=1.0002 2=1.0005";
    // The gate starts open, so the reading at 0 is taken before any link. Opening the link at 250
    // sets the ticks to 750, 1250 and so on, which leaves out the readings at 500 and 749.
    QTest::newRow("interval: the ticks count from the link's opening")
        << qint64(500) << many << false << false
        << "@0 3:1.0001 @250 open @500 3:1.0002 @749 3:1.0003 @750 3:1.0004"
        << "C 0=1.0001 1=1.0004";
    // The link opens again while the clock still reads 600, so the next tick is at 1100. The
    // reading at 700 is dropped and the one at 1200 is taken.
    QTest::newRow("interval: no tick falls while the link is closed")
        << qint64(500) << many << false << false
        << "open @0 3:1.0001 close @600 3:1.0002 open @700 3:1.0003 @1200 3:1.0004"
        << "C 0=1.0001 1=1.0004";
    // The new interval starts at clock 300, so the next tick is at 1300 and not at 1000.
    QTest::newRow("interval: a new interval while open ticks from then on")
        << qint64(500) << many << false << false
        << "open @0 3:1.0001 @300 interval=1000 @1000 3:1.0002 @1299 3:1.0003 @1300 3:1.0004"
        << "C 0=1.0001 1=1.0004";
    // With no link opened, only the open gate at the start and the hand-set "due" let readings
    // through.
    QTest::newRow("ticks by hand without a link (a replay)")
        << qint64(500) << many << false << false << "3:1.0001 3:1.0002 due 3:1.0003 3:1.0004"
        << "C 0=1.0001 1=1.0003";
    // HOLD readings reach the panel but do not use up the open tick, so 1.0003 takes it and 1.0004
    // waits for the tick at 500.
    QTest::newRow("HOLD is shown, not recorded, and leaves the tick to the next reading")
        << qint64(500) << many << false << false << "open @0 h3:1.0001 h3:1.0002 3:1.0003 3:1.0004"
        << "C 0=1.0003";
    QTest::newRow("HOLD with no interval")
        << qint64(0) << many << false << false << "open 3:1.0001+h3:1.0002+3:1.0003"
        << "C 0=1.0001 1=1.0003";
    QTest::newRow("window: a change of function starts a fresh recording")
        << qint64(0) << many << false << false << "open 3:1.0001 3:1.0002 4:12.001 3:1.0003"
        << "C 0=1.0001 1=1.0002 C 0=12.001 C 0=1.0003";
    QTest::newRow("command line: one recording through every function")
        << qint64(0) << many << false << true << "open 3:1.0001 3:1.0002 4:12.001 3:1.0003"
        << "0=1.0001 1=1.0002 2=12.001 3=1.0003";
    // The function change at 100 is told at once ("C") even though no tick is due. Its first
    // reading is not recorded, and 12.002 takes the tick at 500.
    QTest::newRow("window: a change of function at the tick it arrives with")
        << qint64(500) << many << false << false << "open @0 3:1.0001 @100 4:12.001 @500 4:12.002"
        << "C 0=1.0001 C 0=12.002";
    QTest::newRow("skip repeat: only readings that differ from the last one kept")
        << qint64(0) << many << true << false
        << "open 3:1.0001 3:1.0001 3:1.0002 3:1.0002+3:1.0002 3:1.0001"
        << "C 0=1.0001 1=1.0002 2=1.0001";
    // With a 100 ms interval, the repeated 1.0001 at 100 uses up that tick, so 1.0002 in the same
    // instant is dropped. At 200, 1.0002 is taken because it differs from the last kept text.
    QTest::newRow("skip repeat: a repeat uses up its tick")
        << qint64(100) << many << true << false
        << "open @0 3:1.0001 @100 3:1.0001 3:1.0002 @200 3:1.0002 3:1.0003"
        << "C 0=1.0001 1=1.0002";
    // 4:1.0001 starts a fresh recording, yet it is not recorded, because its text matches the last
    // kept reading. 4:1.0002 is recorded.
    QTest::newRow("skip repeat: the same text under another code of the same name")
        << qint64(0) << many << true << false << "open 3:1.0001 4:1.0001 4:1.0002"
        << "C 0=1.0001 C 0=1.0002";
    QTest::newRow("skip repeat: a clear forgets no repeat")
        << qint64(0) << many << true << false << "open 3:1.0001 clear 3:1.0001 3:1.0002"
        << "C 0=1.0001 X 0=1.0002";
    // With a limit of 2, 1.0003 is refused. The clear lets 1.0004 in at index 0. The change to
    // code 4 starts another recording, which fills at 12.002 and refuses 12.003.
    QTest::newRow("window: the limit stops recording, a clear or a new function makes room")
        << qint64(0) << qint64(2) << false << false
        << "open 3:1.0001 3:1.0002 3:1.0003 clear 3:1.0004 4:12.001+4:12.002+4:12.003"
        << "C 0=1.0001 1=1.0002 L X 0=1.0004 C 0=12.001 1=12.002 L";
    // The refused 1.0002 at 100 still uses up that tick, so raising points to 5 does not let
    // 1.0003 in at the same instant; 1.0004 at 200 is recorded.
    QTest::newRow("window: the limit uses up ticks")
        << qint64(100) << qint64(1) << false << false
        << "open @0 3:1.0001 @100 3:1.0002 points=5 3:1.0003 @200 3:1.0004"
        << "C 0=1.0001 L 1=1.0004";
    // With zero points, each function change is still told, and nothing is recorded.
    QTest::newRow("window: no sample points, nothing recorded")
        << qint64(0) << qint64(0) << false << false << "open 3:1.0001 3:1.0002 4:12.001"
        << "C C";
    QTest::newRow("command line: the limit finishes the recording")
        << qint64(0) << qint64(2) << false << true << "open 3:1.0001+3:1.0002+3:1.0003 3:1.0004"
        << "0=1.0001 1=1.0002 L F";
    // The repeated 1.0001 and the HOLD frame do not count, so the limit is reached at 1.0002, and
    // 1.0003 is never recorded.
    QTest::newRow("command line: the limit counts recorded readings only")
        << qint64(0) << qint64(2) << true << true
        << "open 3:1.0001+3:1.0001+h3:1.0002 3:1.0002+3:1.0003"
        << "0=1.0001 1=1.0002 L F";
    // Lowering the limit to 1 leaves the recording full. The HOLD frame changes nothing, and
    // 1.0003 finishes the recording without a second "L".
    QTest::newRow("command line: a recording already full finishes at the next reading")
        << qint64(0) << qint64(2) << false << true << "open 3:1.0001 points=1 h3:1.0002 3:1.0003"
        << "0=1.0001 F";
    QTest::newRow("finished: nothing more is recorded")
        << qint64(0) << many << false << false << "open 3:1.0001 finish 3:1.0002"
        << "C 0=1.0001 F";
    // Frames are at least eight bytes long, since byte 7 exists, so "/3" cuts the third frame
    // after its third byte; only the next chunk completes it.
    QTest::newRow("a frame split between two chunks")
        << qint64(0) << many << false << false << "open 3:1.0001+3:1.0002/11 3:1.0003/3"
        << "C 0=1.0001 1=1.0002 2=1.0003";
    QTest::newRow("garbage and a damaged frame among good ones")
        << qint64(0) << many << false << false << "open ~+3:1.0001+!3:1.0002+~+3:1.0003/13"
        << "C 0=1.0001 1=1.0003";
    QTest::newRow("an overload is recorded like any reading")
        << qint64(0) << many << false << false << "open 25:OL 25:1.2340"
        << "C 0=OL 1=1.2340";
}

void TstRecordingSession::streams()
{
    QFETCH(qint64, interval);
    QFETCH(qint64, points);
    QFETCH(bool, skipRepeat);
    QFETCH(bool, commandLine);
    QFETCH(QString, script);
    QFETCH(QString, trace);

    RecordingSession::Options options;
    options.sampleIntervalMs = interval;
    options.samplePoints = points;
    options.skipRepeat = skipRepeat;
    // The command line keeps one recording across functions and ends at the limit; the window does
    // the reverse.
    options.newRecordingOnFunctionChange = !commandLine;
    options.limitFinishes = commandLine;
    auto s = session(options);
    // The clock lambda reads `now` by reference on each call, so "@MS" words move time without
    // calling the session.
    qint64 now = 0;
    s->setClock([&now] { return now; });
    // Makes the session hold recorded readings until takeRecorded; the checks at the end depend on
    // this.
    s->setKeepsRecorded(true);

    QStringList said;
    QStringList arrived;
    // Counts readings handed out through arrived that are not yet destroyed. This shows that the
    // session deletes each reading it does not keep, and keeps the rest.
    int alive = 0;
    connect(s.get(), &RecordingSession::arrived, this, [&](DMMData *r) {
        arrived << text(*r);
        ++alive;
        connect(r, &QObject::destroyed, this, [&alive] { --alive; });
    });
    connect(s.get(), &RecordingSession::recorded, this, [&](const DMMData &r, qint64 index) {
        said << QStringLiteral("%1=%2").arg(index).arg(text(r));
    });
    connect(s.get(), &RecordingSession::cleared, this, [&](RecordingSession::ClearCause cause) {
        // FunctionChanged gives "C"; any other cause gives "X", which in these scripts comes only
        // from clear().
        said << (cause == RecordingSession::ClearCause::FunctionChanged ? "C" : "X");
    });
    connect(s.get(), &RecordingSession::limitReached, this, [&] { said << "L"; });
    connect(s.get(), &RecordingSession::finished, this, [&] { said << "F"; });

    QStringList shown;
    // SkipEmptyParts lets a script contain doubled spaces.
    for (const QString &word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("open")) {
            s->linkOpened();
        } else if (word == QLatin1String("close")) {
            s->linkClosed();
        } else if (word.startsWith(QLatin1Char('@'))) {
            now = word.mid(1).toLongLong();
        } else if (word == QLatin1String("due")) {
            s->setSampleDue(true);
        } else if (word == QLatin1String("clear")) {
            s->clear();
        } else if (word == QLatin1String("finish")) {
            s->finish();
        } else if (word.startsWith(QLatin1String("interval="))) {
            // The same Options object is changed and set again, so fields not named in the word
            // keep their row values.
            options.sampleIntervalMs = word.section(QLatin1Char('='), 1).toLongLong();
            s->setOptions(options);
        } else if (word.startsWith(QLatin1String("points="))) {
            options.samplePoints = word.section(QLatin1Char('='), 1).toLongLong();
            s->setOptions(options);
        } else {
            for (const QByteArray &chunk : chunks(word, shown))
                s->takeChunk(chunk);
        }
    }

    QCOMPARE(said.join(QLatin1Char(' ')), trace);
    // Every decoded reading reached the panel, in order, whatever the rules made of it.
    QCOMPARE(arrived, shown);

    // The readings of the recording since its last clear wait for the front end, in order;
    // every other reading is gone already.
    QStringList current;
    // Rebuilds the current recording from the trace: "C" or "X" starts it anew, "INDEX=TEXT" adds
    // the text, and "L" and "F" leave it unchanged. For example, "C 0=1.0001 1=1.0002 L X
    // 0=1.0004" leaves only 1.0004.
    for (const QString &event : said) {
        if (event == QLatin1String("C") || event == QLatin1String("X"))
            current.clear();
        else if (event.contains(QLatin1Char('=')))
            current << event.section(QLatin1Char('='), 1);
    }
    QCOMPARE(s->recordedCount(), qint64(current.size()));
    QCOMPARE(s->statistics().readings(), qint64(current.size()));
    QCOMPARE(alive, current.size());
    // takeRecorded hands the kept readings to the caller, after which nothing is left waiting.
    const QList<DMMData *> taken = s->takeRecorded();
    QStringList takenTexts;
    for (const DMMData *r : taken)
        takenTexts << text(*r);
    QCOMPARE(takenTexts, current);
    QCOMPARE(s->waitingCount(), 0);
    // alive returns to 0 only if no other reading outlived its recording.
    qDeleteAll(taken);
    QCOMPARE(alive, 0);
}

// The decode buffer across chunks, and what the decoder met, for kv4410-cli's summary.
void TstRecordingSession::checksumErrorsAndPartialFrames()
{
    // Brace order as in the other tests: no interval, 100 points, no repeat skipping, then the two
    // flags. false, true is the command-line setting, as in the {…, !commandLine, commandLine} of
    // the last test.
    auto s = session({0, 100, false, false, true});
    int recorded = 0;
    connect(s.get(), &RecordingSession::recorded, this, [&] { ++recorded; });
    s->linkOpened();
    QByteArray damaged = frameBytes(3, QStringLiteral("1.0001"));
    damaged[7] = char(damaged[7] ^ 0x01);
    const QByteArray good = frameBytes(3, QStringLiteral("1.0002"));

    // One damaged frame, one good frame and five bytes of the next: one reading is recorded, one
    // checksum error is counted, and the five bytes wait in rxBuffer.
    s->takeChunk(damaged + good + good.left(5));
    QCOMPARE(recorded, 1);
    QCOMPARE(s->rxBuffer(), good.left(5));
    // A stream that starts afresh (a bridge opened again) drops the partial frame.
    s->discardPartialFrame();
    // After the discard, good.mid(5) is a tail with no head, so it yields no reading and adds no
    // checksum error. The whole frame after it gives the second reading.
    s->takeChunk(good.mid(5) + good);
    QCOMPARE(recorded, 2);
    QCOMPARE(s->decodeStats().readings, qint64(2));
    QCOMPARE(s->decodeStats().checksumErrors, qint64(1));

    // Dropped while a chunk is decoded, the partial frame goes once the chunk is done.
    connect(s.get(), &RecordingSession::recorded, this, [&] { s->discardPartialFrame(); });
    // The discard now runs inside the recorded signal, while the chunk is still being decoded. Yet
    // the three trailing bytes are also gone afterwards.
    s->takeChunk(good + good.left(3));
    QCOMPARE(recorded, 3);
    QVERIFY(s->rxBuffer().isEmpty());
}

// Each recording gets a journal file of its own, ended when the recording is.
void TstRecordingSession::journalFollowsEachRecording()
{
    const QString folder = m_dir.filePath(QStringLiteral("each"));
    // Window setting, so a function change closes the journal and opens a new one.
    auto s = session({0, 100, false, true, false});
    // The session takes the journal as its QObject child, which the next line checks.
    s->setJournal(new RecordingJournal(folder));
    QCOMPARE(s->journal()->parent(), s.get());
    s->linkOpened();
    s->takeChunk(frameBytes(3, QStringLiteral("1.0001")) + frameBytes(3, QStringLiteral("1.0002")));
    const QString first = s->journal()->filePath();
    // While a recording goes on, its file carries the ".open.csv" suffix.
    QVERIFY(first.endsWith(QLatin1String(".open.csv")));
    s->takeChunk(frameBytes(4, QStringLiteral("12.001")));
    // The change to code 4 ended the first recording, so its open file is gone, and closedFileName
    // gives the name it was closed under.
    QVERIFY(!QFile::exists(first));
    const QString second = s->journal()->filePath();
    QVERIFY(second != first);

    auto firstFile = RecordingCsvReader::readFile(RecordingFolder::closedFileName(first),
                                                  RecordingCsvReader::Tail::Strict);
    QVERIFY2(firstFile.ok(), qPrintable(firstFile.error));
    QCOMPARE(valueTexts(firstFile.readings), (QStringList{"1.0001", "1.0002"}));

    // clear() ends the second journal as well; afterwards its readings can be read under the
    // closed name.
    s->clear();
    QVERIFY(!s->journal()->isRecording());
    auto secondFile = RecordingCsvReader::readFile(RecordingFolder::closedFileName(second),
                                                   RecordingCsvReader::Tail::Strict);
    QVERIFY2(secondFile.ok(), qPrintable(secondFile.error));
    QCOMPARE(valueTexts(secondFile.readings), QStringList{"12.001"});
}

// A recording opened from a file goes on: its readings count and are in the figures, and
// the journal that starts with the first new reading holds them all.
void TstRecordingSession::loadedRecordingGoesOn()
{
    const QString folder = m_dir.filePath(QStringLiteral("loaded"));
    // A limit of 4, so the three loaded readings leave room for one more.
    auto s = session({0, 4, false, true, false});
    s->setJournal(new RecordingJournal(folder));
    s->setKeepsRecorded(true);
    std::vector<std::unique_ptr<DMMData>> loaded;
    for (int i = 0; i < 3; ++i)
        loaded.push_back(reading(3, QStringLiteral("1.000%1").arg(i), i));
    QList<const DMMData *> pointers;
    for (const auto &r : loaded)
        pointers << r.get();
    // Clearing first makes the loaded readings the whole recording.
    s->clear();
    // The test keeps ownership of `loaded`. takeRecorded later returns only the new reading, not
    // the loaded ones.
    s->continueRecording(pointers);
    QCOMPARE(s->recordedCount(), qint64(3));
    QCOMPARE(s->statistics().readings(), qint64(3));
    QVERIFY(!s->journal()->isRecording()); // nothing written for a file only opened

    QSignalSpy cleared(s.get(), &RecordingSession::cleared);
    QSignalSpy limit(s.get(), &RecordingSession::limitReached);
    s->linkOpened();
    // 1.0009 brings the count to 4, the limit, so 1.0008 is refused and limitReached is told once.
    s->takeChunk(frameBytes(3, QStringLiteral("1.0009")) + frameBytes(3, QStringLiteral("1.0008")));
    QCOMPARE(cleared.count(), 0); // the same function goes on recording into it
    QCOMPARE(limit.count(), 1);   // the loaded readings count towards the limit
    QCOMPARE(s->recordedCount(), qint64(4));
    const QList<DMMData *> taken = s->takeRecorded();
    QCOMPARE(taken.size(), 1);
    QCOMPARE(text(*taken.first()), QStringLiteral("1.0009"));
    qDeleteAll(taken);

    const QString path = s->journal()->filePath();
    // The journal is still open, so sync flushes it before the ".open" file is read under its
    // current name.
    s->journal()->sync();
    auto file = RecordingCsvReader::readFile(path, RecordingCsvReader::Tail::Strict);
    QVERIFY2(file.ok(), qPrintable(file.error));
    QCOMPARE(valueTexts(file.readings), (QStringList{"1.0000", "1.0001", "1.0002", "1.0009"}));

    // Cleared, the loaded readings are no part of the next recording's journal.
    s->clear();
    s->continueRecording(pointers);
    s->clear();
    // The link is still open from earlier, so this reading is recorded at once and starts a new
    // journal file.
    s->takeChunk(frameBytes(3, QStringLiteral("1.0007")));
    QCOMPARE(s->recordedCount(), qint64(1));
    const QString next = s->journal()->filePath();
    QVERIFY(next != path);
    s->journal()->sync();
    auto nextFile = RecordingCsvReader::readFile(next, RecordingCsvReader::Tail::Strict);
    QVERIFY2(nextFile.ok(), qPrintable(nextFile.error));
    QCOMPARE(valueTexts(nextFile.readings), QStringList{"1.0007"});
    qDeleteAll(s->takeRecorded());
}

void TstRecordingSession::resumedJournalGoesOnWritingItsFile()
{
    const QString folder = m_dir.filePath(QStringLiteral("resumed"));
    QString path;
    qint64 validLength = 0;
    {
        RecordingJournal journal(folder);
        auto first = reading(3, QStringLiteral("1.0001"), 0);
        journal.begin(*first);
        journal.append(*reading(3, QStringLiteral("1.0002"), 1));
        journal.sync();
        path = journal.filePath();
        // The file size after sync is the length UnfinishedRecording must report as valid.
        validLength = QFileInfo(path).size();
        // Left as a program that was killed leaves it: the file keeps its ".open" name.
        QFile copy(path);
        QVERIFY(copy.copy(path + QStringLiteral(".keep")));
    }
    // QFile::rename does not overwrite, so this passes only if closing the journal freed the
    // ".open" path.
    QVERIFY(QFile::rename(path + QStringLiteral(".keep"), path));
    QString why;
    // On failure, take returns null and says why in `why`.
    const std::unique_ptr<UnfinishedRecording> unfinished = UnfinishedRecording::take(path, &why);
    QVERIFY2(unfinished, qPrintable(why));
    QCOMPARE(unfinished->info().validLength, validLength);
    auto loaded = RecordingCsvReader::readDescriptor(unfinished->descriptor(), validLength,
                                                     RecordingCsvReader::Tail::Strict);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QList<const DMMData *> pointers;
    for (const auto &r : loaded.readings)
        pointers << r.get();

    auto s = session({0, 100, false, true, false});
    s->setJournal(new RecordingJournal(folder));
    // The loaded readings come first, then the journal is resumed on the same path instead of
    // starting a new file, as the next line checks.
    s->continueRecording(pointers);
    s->resumeJournal(*unfinished);
    QCOMPARE(s->journal()->filePath(), path);
    s->linkOpened();
    s->takeChunk(frameBytes(3, QStringLiteral("1.0003")));
    // Clearing closes the resumed file, so the closed file holds the two old readings and then
    // 1.0003.
    s->clear();
    auto file = RecordingCsvReader::readFile(RecordingFolder::closedFileName(path),
                                             RecordingCsvReader::Tail::Strict);
    QVERIFY2(file.ok(), qPrintable(file.error));
    QCOMPARE(valueTexts(file.readings), (QStringList{"1.0001", "1.0002", "1.0003"}));
}

// A journal that cannot be written says so once; the recording goes on in memory.
void TstRecordingSession::journalFailureKeepsRecording()
{
    // A plain file where a folder is expected, so making "not-a-folder/recordings" fails.
    const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto s = session({0, 100, false, true, false});
    s->setJournal(new RecordingJournal(blocker + QStringLiteral("/recordings")));
    QSignalSpy failed(s.get(), &RecordingSession::journalFailed);
    s->linkOpened();
    s->takeChunk(frameBytes(3, QStringLiteral("1.0001")) + frameBytes(3, QStringLiteral("1.0002")));
    // Two readings, but journalFailed is told only once, with the journal's folder as its
    // argument.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), blocker + QStringLiteral("/recordings"));
    QCOMPARE(s->recordedCount(), qint64(2));
}

// kv4410-cli's file: a reading it cannot write is not part of the recording, not in the
// figures, and nothing is recorded after it.
void TstRecordingSession::failingOutputEndsTheRecordingWithoutThatReading()
{
    auto s = session({0, 100, false, false, true});
    QList<qint64> written;
    // Refuses index 2, the third reading, and records which indices were written.
    s->setOutput([&written](const DMMData &, qint64 index) {
        if (index == 2)
            return false;
        written << index;
        return true;
    });
    int recorded = 0;
    connect(s.get(), &RecordingSession::recorded, this, [&recorded] { ++recorded; });
    QSignalSpy finished(s.get(), &RecordingSession::finished);
    s->linkOpened();
    QByteArray chunk;
    for (int i = 1; i <= 5; ++i)
        chunk += frameBytes(3, QStringLiteral("1.000%1").arg(i));
    s->takeChunk(chunk);
    // Readings 4 and 5 are never offered to the output, because the failure finished the
    // recording.
    QCOMPARE(written, (QList<qint64>{0, 1}));
    QCOMPARE(recorded, 2);
    QCOMPARE(finished.count(), 1);
    QVERIFY(s->isFinished());
    QCOMPARE(s->recordedCount(), qint64(2));
    QCOMPARE(s->statistics().readings(), qint64(2));
}

void TstRecordingSession::figuresFollowTheRecording()
{
    auto s = session({0, 100, false, true, false});
    s->linkOpened();
    // OL is counted as an overload and left out of the figures. Mean of 1.0, 1.5 and 0.5 is 1.0;
    // squared deviations sum to 0.5, and 0.5 divided by n−1 = 2 gives 0.25, whose root is the
    // expected 0.5.
    s->takeChunk(frameBytes(3, QStringLiteral("1.0000")) + frameBytes(3, QStringLiteral("1.5000")) +
                 frameBytes(3, QStringLiteral("OL")) + frameBytes(3, QStringLiteral("0.5000")));
    QCOMPARE(int(s->statistics().groups().size()), 1);
    const RecordingStatistics::Group *dc = s->statistics().group("DC", "V");
    QVERIFY(dc);
    QCOMPARE(dc->figures.count, qint64(3));
    QCOMPARE(dc->overloads, qint64(1));
    QCOMPARE(dc->figures.mean(), 1.0);
    QCOMPARE(dc->figures.standardDeviation(), 0.5);
    // The revision is taken so the next check can see that the figures were rebuilt.
    const quint64 revision = s->statistics().revision();

    // A fresh recording for another function: fresh figures.
    s->takeChunk(frameBytes(0x19, QStringLiteral("100.00")));
    QVERIFY(s->statistics().revision() != revision);
    QVERIFY(!s->statistics().group("DC", "V"));
    QCOMPARE(s->statistics().group("RES", QStringLiteral("\u03A9"))->figures.count, qint64(1));
    s->clear();
    QCOMPARE(s->statistics().readings(), qint64(0));
    QVERIFY(s->statistics().groups().empty());
}

// What a marker of the recording hangs on: the link lost and back, the function changed
// (told by the window and the command line alike, whether a fresh recording starts or not).
void TstRecordingSession::linkAndFunctionChangesAreTold()
{
    for (bool commandLine : {false, true}) {
        // Both settings run the same script, and the expected list is built to differ only where a
        // fresh recording starts.
        auto s = session({0, 100, false, !commandLine, commandLine});
        QStringList said;
        connect(s.get(), &RecordingSession::linkChanged, this,
                [&](RecordingSession::LinkEvent event) {
                    said << QString::fromLatin1(
                        QMetaEnum::fromType<RecordingSession::LinkEvent>().valueToKey(int(event)));
                });
        connect(s.get(), &RecordingSession::functionChanged, this,
                [&](const DMMData &r, quint8 previous) {
                    said << QStringLiteral("function %1>%2").arg(previous).arg(r.code());
                });
        connect(s.get(), &RecordingSession::cleared, this, [&] { said << "cleared"; });
        s->linkOpened(QStringLiteral("KV1"));
        s->takeChunk(frameBytes(3, QStringLiteral("1.0001")) +
                     frameBytes(3, QStringLiteral("1.0002")) +
                     frameBytes(4, QStringLiteral("12.001")));
        s->linkClosed();
        // A second linkLost with no reopening in between is not told again. The reopening with KV1
        // afterwards is told as Back, and the plain close then opening with KV2 is told as Opened.
        s->linkLost();
        s->linkLost();
        s->linkOpened(QStringLiteral("KV1"));
        s->linkClosed();
        s->linkOpened(QStringLiteral("KV2"));
        QCOMPARE(s->serial(), QStringLiteral("KV2"));
        // The first reading's previous code is 0. In the window setting, "cleared" follows each
        // function change.
        QStringList expected{"Opened", "function 0>3"};
        if (!commandLine)
            expected << "cleared";
        expected << "function 3>4";
        if (!commandLine)
            expected << "cleared";
        expected << QStringList{"Closed", "Lost", "Back", "Closed", "Opened"};
        QCOMPARE(said, expected);
        // The window keeps only 12.001 from the fresh recording; the command line keeps all three
        // readings.
        QCOMPARE(s->recordedCount(), qint64(commandLine ? 3 : 1));
    }
}

// QTEST_GUILESS_MAIN runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstRecordingSession)
#include "tst_recordingsession.moc"
