#pragma once

// The way of a reading from the meter's link to the recording, one object per meter for the
// window and kv4410-cli alike: the decode buffer, the sample gate, the recording rules, the
// journal and the figures of the recording. Front ends hand it the link's chunks and
// listen; it has no widgets, no timers and nothing shared with another session.
//
// A reading's way through takeChunk() (or takeReading()):
//   1. Decoded from the chunk and timed by when its frame arrived (the link's arrival
//      clock); arrived() shows it to the panel, whatever comes next, and the limits
//      (RecordingLimits, when set) judge it: alarmEntered() and alarmLeft() tell.
//   2. The sample gate lets one reading through per tick of the sample interval: the ticks
//      fall at every whole interval since the link opened, read off a clock that never
//      goes back whenever a chunk arrives (several ticks between two chunks count as one).
//      Without an interval every reading is due while the link is open. A reading with
//      HOLD set neither passes nor uses up a tick.
//   3. The recording rules (RecordingRules): a change of the meter's function ends the
//      recording and starts a fresh one (an option), a repeat is left out (an option),
//      and the recording holds at most its sample points.
//   4. Admitted (admit()): the trigger (RecordingTrigger, when one is set) holds the
//      reading back while it waits for its start, keeping those of the pre-trigger time,
//      and lets none through once it stopped. Readings are numbered by their arrival
//      (arrivedCount()), so that what happened with a reading held back (an alarm it
//      raised) is told on that reading once it is recorded (recordingArrival()).
//   5. Recorded: taken by the output, if one is set, counted, added to the figures,
//      written to the journal, announced by recorded().
// A reading that is not recorded is deleted as soon as arrived() returned.
//
// Who owns a recorded reading: the session, until the front end takes it with
// takeRecorded() (the window's table then owns it); a session that keeps no readings
// deletes each one as soon as recorded() returned.

#include "framedecoder.h"
#include "recordinglimits.h"
#include "recordingrules.h"
#include "recordingstatistics.h"
#include "recordingtrigger.h"
#include "sampleticks.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DMMData;
class RecordingJournal;
class UnfinishedRecording;

class RecordingSession : public QObject
{
    Q_OBJECT

public:
    struct Options {
        // At most one reading per tick of this many milliseconds, the first that arrives
        // after each tick. 0 or below: every reading while the link is open.
        qint64 sampleIntervalMs = 0;
        // The most readings one recording holds; 0 or below: none is recorded.
        qint64 samplePoints = 0;
        // Leave out a reading whose value text and function equal those of the last
        // reading that was not a repeat.
        bool skipRepeat = false;
        // A change of the meter's function ends the recording and starts a fresh one (the
        // window); off, one recording goes on through every function (kv4410-cli).
        bool newRecordingOnFunctionChange = true;
        // A full recording, or a trigger that stopped, finishes the session (kv4410-cli);
        // otherwise it only stops taking readings while the panel goes on, until a clear
        // makes room or starts the trigger again (the window).
        bool limitFinishes = false;
    };

    // Why a recording was thrown away.
    enum class ClearCause {
        Requested,       // clear(): "Clear", or a recording loaded in its place
        FunctionChanged, // the meter's function changed (newRecordingOnFunctionChange)
    };
    Q_ENUM(ClearCause)

    // What happened to the link to the meter.
    enum class LinkEvent {
        Opened, // opened (by the user, or at the start of kv4410-cli)
        Closed, // closed (on request, or just before Lost)
        Lost,   // closed by itself: the bridge went away or kept failing
        Back,   // opened again after it was lost
    };
    Q_ENUM(LinkEvent)

    // Milliseconds of a clock that never goes back.
    using Clock = std::function<qint64()>;
    // The recording's output besides the journal (kv4410-cli's file): it gets every reading
    // before the reading counts as recorded, with its index in the recording. False when
    // it could not take the reading: that reading is not recorded and the session finishes.
    using Output = std::function<bool(const DMMData &reading, qint64 index)>;

    // `lookup` finds the function table entry of a frame's code (null: the frame is
    // dropped).
    explicit RecordingSession(FrameDecoder::FunctionLookup lookup, QObject *parent = nullptr);
    // Ends the journal's recording and deletes the readings nobody took.
    ~RecordingSession() override;

    // New options apply to the next reading; the recording keeps what it holds. While the
    // link is open the ticks start again from now, as a restarted timer's would.
    void setOptions(const Options &options);
    const Options &options() const { return m_options; }
    // The clock of the sample gate; a monotonic clock unless a test sets its own.
    void setClock(Clock clock);
    // The journal the recordings are written to as well; the session takes it over (as its
    // parent). None (the default): nothing is journaled.
    void setJournal(RecordingJournal *journal);
    RecordingJournal *journal() const { return m_journal; }
    void setOutput(Output output) { m_output = std::move(output); }
    // The limits every reading is judged by; none by default. New limits start without an
    // alarm: an alarm that was on ends without alarmLeft().
    void setLimits(const RecordingLimits::Settings &settings);
    const RecordingLimits &limits() const { return m_limits; }
    // The trigger of the recording; none by default. A new one drops the readings the old
    // one held and waits afresh; emits triggerWaiting() when it waits (once the first
    // reading told the quantity of levels given without a unit).
    void setTrigger(const RecordingTrigger::Settings &settings);
    const RecordingTrigger &trigger() const { return m_trigger; }
    // Whether recorded readings wait for takeRecorded(); off (the default), each one is
    // deleted as soon as recorded() returned.
    void setKeepsRecorded(bool keep) { m_keepsRecorded = keep; }

    // The link to the meter opened, to the bridge of `serial`: the ticks of the sample
    // interval start now. Emits linkChanged(Opened), or Back after linkLost().
    void linkOpened(const QString &serial = QString());
    // The link closed: no tick falls until it opens again. Emits linkChanged(Closed).
    void linkClosed();
    // The link closed by itself (after or instead of linkClosed()). Emits
    // linkChanged(Lost) once.
    void linkLost();
    bool isLinkOpen() const { return m_linkOpen; }
    // The serial of the meter's bridge the link opened last; empty before.
    QString serial() const { return m_serial; }
    // When the frames of the link's stream arrived: one clock for the life of the
    // session, so that times go on forward over reconnections.
    FrameDecoder::ArrivalClock &arrivalClock() { return m_arrivalClock; }

    // A chunk of the meter's bytes, in the order they came: every reading in it takes its
    // way, in frame order, within this call. A frame split over chunks waits in the decode
    // buffer for its rest.
    FrameDecoder::Stats takeChunk(const QByteArray &chunk);
    // One reading decoded elsewhere (a replay, a test); the session owns it.
    void takeReading(DMMData *reading);
    // Forgets a partial frame waiting for its rest: the next chunk starts a fresh stream.
    // Called while a chunk is decoded, it takes effect once the chunk is done.
    void discardPartialFrame();
    // The bytes waiting for the rest of their frame.
    const QByteArray &rxBuffer() const { return m_rxBuffer; }

    // The sample gate: whether the next reading without HOLD is due. It starts open; a
    // tick opens it and that reading closes it. Set by hand, it stands for a tick (open)
    // or for a tick used up (closed).
    bool isSampleDue() const { return m_sampleDue; }
    void setSampleDue(bool due) { m_sampleDue = due; }

    // Throws the recording away: its journal ends, the readings nobody took are deleted,
    // the count and the figures start again from zero, the trigger waits afresh; emits
    // cleared(Requested) (and triggerWaiting()). What the
    // rules remember (the last function code, the last reading that was not a repeat)
    // stays.
    void clear();
    // The front end loaded a recording in place of the one it held (after clear()):
    // `readings` are its readings in order, left to the front end, which keeps them until
    // the next clear. They count towards the sample points and are in the figures; readings
    // of their last function go on recording into them, and the journal starts with them
    // when the first one is recorded (unless resumeJournal() goes on writing their file).
    void continueRecording(const QList<const DMMData *> &readings);
    // The loaded recording is a journal that was not ended cleanly, taken by this process,
    // whose readings were given to continueRecording(): the journal goes on writing its file
    // (RecordingJournal::resume()).
    void resumeJournal(UnfinishedRecording &recording);
    // Records nothing more: the journal's recording ends; emits finished() once.
    void finish();

    // The readings recorded since the last call that are still part of the recording,
    // oldest first; the caller owns them. Empty unless the session keeps readings.
    QList<DMMData *> takeRecorded();
    // How many recorded readings wait for takeRecorded().
    int waitingCount() const { return m_waiting.size(); }

    // Readings in the recording (loaded ones included).
    qint64 recordedCount() const { return m_count; }
    // How many readings arrived since the session was made: the arrival number of the
    // newest one (from 1), the one alarmEntered() or triggerStarted() is about while they
    // are emitted.
    quint64 arrivedCount() const { return m_arrivals; }
    // The arrival number of the reading being recorded (while the output takes it and
    // recorded() is emitted), or of the last one recorded; 0 before.
    quint64 recordingArrival() const { return m_recordingArrival; }
    // The recording holds its sample points: no reading is recorded until a clear.
    bool isFull() const { return m_count >= m_options.samplePoints; }
    // Whether readings are recorded, the limit is reached, or there is none to reach.
    RecordingRules::Room room() const
    {
        return RecordingRules::room(m_options.samplePoints, m_count);
    }
    bool isFinished() const { return m_finished; }
    // The figures of the recording's readings.
    const RecordingStatistics &statistics() const { return m_statistics; }
    // What the decoder met since the session was made.
    const FrameDecoder::Stats &decodeStats() const { return m_decodeStats; }
    const RecordingRules &rules() const { return m_rules; }

signals:
    // Every decoded reading, in order, before the rules judge it: the newest reading for
    // the panel. The reading belongs to the session and lives until the call returns.
    void arrived(DMMData *reading);
    // A reading was recorded as the `index`-th of the recording (from 0).
    void recorded(const DMMData &reading, qint64 index);
    // A reading that passed the sample gate shows another function than the last one
    // that did (the first reading of all included); emitted before the rules decide
    // about it, before a fresh recording starts for it.
    void functionChanged(const DMMData &reading, quint8 previousCode);
    // The recording was thrown away; the readings the front end holds of it go too.
    void cleared(RecordingSession::ClearCause cause);
    void linkChanged(RecordingSession::LinkEvent event);
    // The recording reached its sample points with the reading just recorded.
    void limitReached(qint64 count);
    // The session records nothing more (the limit with limitFinishes, an output that
    // failed, or finish()).
    void finished();
    // A reading started an alarm of the limits, or ended one (before it is recorded, if
    // it is).
    void alarmEntered(const RecordingLimits::Change &change, const DMMData &reading);
    void alarmLeft(const RecordingLimits::Change &change, const DMMData &reading);
    // The trigger waits for its start ("waiting: above 4.500 V").
    void triggerWaiting(const QString &text);
    // The limits (or the trigger's levels) are in a quantity the meter does not show (A on
    // a voltmeter): they wait for a reading of it. Said once for each limits and trigger
    // set ("limits in A, but the meter shows V: they wait for a reading in A").
    void levelsNotShown(const QString &text);
    // `reading` met the start condition; `held` readings of the pre-trigger are recorded
    // before it (emitted before any of them is).
    void triggerStarted(const DMMData &reading, int held);
    // A stop condition was met ("below 3.000 V", "after 60 s"): nothing more is recorded
    // until a clear (or, with limitFinishes, the session finishes).
    void triggerStopped(const QString &why);
    // The journal stopped writing the recording; see RecordingJournal::failed().
    void journalFailed(const QString &folder, const QString &reason);

private:
    void startTicks();
    void readClock();
    void dispatch(DMMData *decoded);
    // A reading the rules took, on its way to the recording.
    void admit(std::unique_ptr<DMMData> reading);
    void record(std::unique_ptr<DMMData> reading, quint64 arrival);
    // Emits triggerWaiting() when the trigger waits and its text is whole.
    void tellWaiting();
    // Says levelsNotShown() when `reading` shows another quantity than limits or levels ask.
    void checkQuantity(const DMMData &reading);
    void writeToJournal(const DMMData &reading);
    void clearRecording(ClearCause cause);

    FrameDecoder::FunctionLookup m_lookup;
    FrameDecoder::ReadingSink m_sink;
    Options m_options;
    QElapsedTimer m_monotonic;
    Clock m_clock;
    RecordingJournal *m_journal = nullptr;
    Output m_output;
    bool m_keepsRecorded = false;

    QByteArray m_rxBuffer;
    FrameDecoder::ArrivalClock m_arrivalClock;
    FrameDecoder::Stats m_decodeStats;
    bool m_decoding = false;
    bool m_discardAfterChunk = false;

    bool m_linkOpen = false;
    bool m_linkLost = false;
    QString m_serial;
    bool m_sampleDue = true;
    SampleTicks m_ticks;
    qint64 m_ticksStart = 0; // the clock when the ticks started

    RecordingRules m_rules;
    RecordingLimits m_limits;
    RecordingTrigger m_trigger;
    bool m_waitingUntold = false; // the trigger waits, not said yet: its quantity is unknown
    bool m_limitsQuantityTold = false;
    bool m_triggerQuantityTold = false;
    quint64 m_arrivals = 0;
    quint64 m_recordingArrival = 0;
    qint64 m_count = 0;
    bool m_finished = false;
    RecordingStatistics m_statistics;
    QList<DMMData *> m_waiting;         // recorded, owned until taken
    QList<const DMMData *> m_continued; // a loaded recording's, not owned
};
