/*
 * Carries each reading from decoding through limits, sample gate, rules and trigger into the
 * recording. takeChunk() and takeReading() read the clock before any reading of the call is
 * judged; dispatch() then holds each reading in a unique_ptr, so it is deleted on every return
 * unless record() moves it into m_waiting. Count, statistics, output and journal change together
 * only in record(). clearRecording() ends the journal's recording so the next recorded reading
 * begins a new file; finish() ends it and stops all recording.
 */
#include "recordingsession.h"

#include "dmmdata.h"
#include "recordingjournal.h"
#include "unfinishedrecording.h"

#include <limits>
#include <utility>

RecordingSession::RecordingSession(FrameDecoder::FunctionLookup lookup, QObject *parent)
    : QObject(parent), m_lookup(std::move(lookup))
{
    qRegisterMetaType<RecordingSession::ClearCause>();
    qRegisterMetaType<RecordingSession::LinkEvent>();
    qRegisterMetaType<RecordingLimits::Change>();
    m_monotonic.start();
    // The default clock reads m_monotonic, started just above; setClock() replaces it.
    m_clock = [this] { return m_monotonic.elapsed(); };
    m_sink = [this](DMMData *reading) { dispatch(reading); };
}

RecordingSession::~RecordingSession()
{
    if (m_journal) {
        // Its last words would reach a session that is half gone.
        disconnect(m_journal, nullptr, this, nullptr);
        m_journal->end();
    }
    // Only m_waiting is owned; the readings in m_continued belong to the front end.
    qDeleteAll(m_waiting);
}

void RecordingSession::setOptions(const Options &options)
{
    m_options = options;
    if (m_linkOpen)
        startTicks();
}

void RecordingSession::setClock(Clock clock)
{
    m_clock = std::move(clock);
    if (m_linkOpen)
        startTicks();
}

void RecordingSession::setJournal(RecordingJournal *journal)
{
    if (journal == m_journal)
        return;
    // Deleting the old journal runs its destructor, which ends a recording it still runs.
    delete m_journal;
    m_journal = journal;
    if (!journal)
        return;
    journal->setParent(this);
    connect(journal, &RecordingJournal::failed, this, &RecordingSession::journalFailed);
}

void RecordingSession::setLimits(const RecordingLimits::Settings &settings)
{
    m_limits = RecordingLimits(settings);
    // Reset so levelsNotShown() can be said once more for the new limits.
    m_limitsQuantityTold = false;
}

void RecordingSession::setTrigger(const RecordingTrigger::Settings &settings)
{
    m_trigger = RecordingTrigger(settings);
    m_triggerQuantityTold = false;
    m_waitingUntold = true;
    tellWaiting();
}

void RecordingSession::tellWaiting()
{
    if (m_trigger.state() != RecordingTrigger::State::Waiting) {
        m_waitingUntold = false;
        return;
    }
    // A waiting trigger whose quantity no reading has told yet stays untold; a later reading's
    // admit() says it then, once.
    if (!m_waitingUntold || m_trigger.scope().quantity().isEmpty())
        return;
    m_waitingUntold = false;
    emit triggerWaiting(m_trigger.waitingText());
}

void RecordingSession::checkQuantity(const DMMData &reading)
{
    const auto say = [&](const QString &what, const ReadingScope &scope) {
        emit levelsNotShown(
            QStringLiteral("%1 in %2, but the meter shows %3: they wait for a "
                           "reading in %4")
                .arg(what, scope.unit(),
                     reading.unit().isEmpty() ? QStringLiteral("no unit") : reading.unit(),
                     scope.quantity()));
    };
    if (!m_limitsQuantityTold && m_limits.isActive() && m_limits.scope().isOtherQuantity(reading)) {
        m_limitsQuantityTold = true;
        say(QStringLiteral("limits"), m_limits.scope());
    }
    const RecordingTrigger::Settings &trigger = m_trigger.settings();
    // The trigger's levels matter only while it waits, or while it runs with a stop edge;
    // otherwise a quantity mismatch goes unsaid.
    const bool levels = (m_trigger.state() == RecordingTrigger::State::Waiting) ||
                        (m_trigger.state() == RecordingTrigger::State::Running &&
                         trigger.stop != RecordingTrigger::Edge::None);
    if (!m_triggerQuantityTold && levels && m_trigger.scope().isOtherQuantity(reading)) {
        m_triggerQuantityTold = true;
        say(QStringLiteral("trigger levels"), m_trigger.scope());
    }
}

void RecordingSession::startTicks()
{
    m_ticks = SampleTicks(m_options.sampleIntervalMs);
    m_ticksStart = m_clock();
}

void RecordingSession::linkOpened(const QString &serial)
{
    m_linkOpen = true;
    m_serial = serial;
    startTicks();
    emit linkChanged(std::exchange(m_linkLost, false) ? LinkEvent::Back : LinkEvent::Opened);
}

void RecordingSession::linkClosed()
{
    // A link already closed emits nothing, so linkLost() after linkClosed() yields Closed once,
    // then Lost.
    if (!m_linkOpen)
        return;
    m_linkOpen = false;
    emit linkChanged(LinkEvent::Closed);
}

void RecordingSession::linkLost()
{
    m_linkOpen = false;
    // Lost is emitted once until linkOpened() clears m_linkLost and reports Back.
    if (std::exchange(m_linkLost, true))
        return;
    emit linkChanged(LinkEvent::Lost);
}

void RecordingSession::readClock()
{
    // m_sampleDue is only a flag, so several ticks passed since the last chunk open the gate once.
    if (m_linkOpen && m_options.sampleIntervalMs > 0 && m_ticks.passed(m_clock() - m_ticksStart))
        m_sampleDue = true;
}

FrameDecoder::Stats RecordingSession::takeChunk(const QByteArray &chunk)
{
    readClock();
    // Marks decoding so discardPartialFrame() defers its clear until the decoder is done with the
    // buffer.
    m_decoding = true;
    const FrameDecoder::Stats stats =
        FrameDecoder::decodeChunk(m_rxBuffer, chunk, m_lookup, m_sink, m_arrivalClock);
    m_decoding = false;
    if (std::exchange(m_discardAfterChunk, false))
        m_rxBuffer.clear();
    m_decodeStats.readings += stats.readings;
    m_decodeStats.checksumErrors += stats.checksumErrors;
    m_decodeStats.unknownCodes += stats.unknownCodes;
    return stats;
}

void RecordingSession::discardPartialFrame()
{
    // The decoder reads the buffer in place until the chunk is done.
    if (m_decoding)
        m_discardAfterChunk = true;
    else
        m_rxBuffer.clear();
}

void RecordingSession::takeReading(DMMData *reading)
{
    readClock();
    dispatch(reading);
}

void RecordingSession::dispatch(DMMData *decoded)
{
    // Owning the reading at once means every early return below deletes it after arrived().
    std::unique_ptr<DMMData> reading(decoded);
    ++m_arrivals;
    emit arrived(decoded);
    // After finish() readings still arrive and are shown, but are neither judged nor recorded.
    if (m_finished)
        return;
    checkQuantity(*reading);
    for (const RecordingLimits::Change &change : m_limits.judge(*reading)) {
        if (change.entered)
            emit alarmEntered(change, *reading);
        else
            emit alarmLeft(change, *reading);
    }
    // With the link closed and no interval, the gate stays as it was.
    if (m_linkOpen && m_options.sampleIntervalMs <= 0)
        m_sampleDue = true;
    // The limit is judged below with the recording's own count: the rules never refuse for
    // it, and their clear on a change of function is the session's to make or not.
    const quint8 previousCode = m_rules.lastCode();
    const RecordingRules::Decision decision = m_rules.judge(
        *reading, m_sampleDue, std::numeric_limits<int>::max(), m_options.skipRepeat, 0);
    if (decision.clearFirst) {
        emit functionChanged(*reading, previousCode);
        // With the option off, functionChanged() is still emitted and the recording goes on.
        if (m_options.newRecordingOnFunctionChange)
            clearRecording(ClearCause::FunctionChanged);
    }
    if (!decision.record)
        return;
    // With samplePoints 0 or less isFull() is already true at a count of 0, so nothing is
    // recorded.
    if (isFull()) {
        if (m_options.limitFinishes)
            finish();
        return;
    }
    admit(std::move(reading));
}

void RecordingSession::admit(std::unique_ptr<DMMData> reading)
{
    if (m_trigger.state() == RecordingTrigger::State::Off) {
        record(std::move(reading), m_arrivals);
        return;
    }
    RecordingTrigger::Outcome outcome = m_trigger.take(std::move(reading), m_arrivals);
    tellWaiting();
    // The start reading is the last one in outcome.record; three pre-trigger readings make four
    // entries and held 3.
    if (outcome.started)
        emit triggerStarted(*outcome.record.back(), int(outcome.record.size()) - 1);
    // Readings left after the break are deleted with outcome.
    for (std::size_t i = 0; i < outcome.record.size(); ++i) {
        // The pre-trigger may hold more than the recording has room for.
        if (m_finished || isFull())
            break;
        record(std::move(outcome.record[i]), outcome.tags[i]);
    }
    if (outcome.stopped) {
        emit triggerStopped(m_trigger.stopText());
        if (m_options.limitFinishes)
            finish();
    }
}

void RecordingSession::record(std::unique_ptr<DMMData> reading, quint64 arrival)
{
    // The index follows the loaded readings: five loaded, the first new reading gets index 5.
    const qint64 index = m_count;
    m_recordingArrival = arrival;
    // A refused reading is not counted; finish() ends the journal.
    if (m_output && !m_output(*reading, index)) {
        finish();
        return;
    }
    ++m_count;
    m_statistics.add(*reading);
    writeToJournal(*reading);
    // Taken before release() so recorded() sees the reading whether it is kept or deleted at scope
    // end.
    const DMMData &recordedReading = *reading;
    if (m_keepsRecorded)
        m_waiting.append(reading.release());
    emit recorded(recordedReading, index);
    // Equality fires once per recording: isFull() refuses any reading past it.
    if (m_count == m_options.samplePoints) {
        emit limitReached(m_count);
        if (m_options.limitFinishes)
            finish();
    }
}

void RecordingSession::writeToJournal(const DMMData &reading)
{
    if (!m_journal)
        return;
    if (m_journal->isRecording()) {
        m_journal->append(reading);
        return;
    }
    // A recording names its meter: the bridge's serial, when the link has one.
    m_journal->setSerial(m_serial);
    if (m_continued.isEmpty()) {
        m_journal->begin(reading);
        return;
    }
    // The first reading recorded into a loaded recording: its journal starts with the
    // loaded readings, in large writes.
    QList<const DMMData *> readings = std::exchange(m_continued, {});
    const DMMData *first = readings.takeFirst();
    readings.append(&reading);
    m_journal->begin(*first);
    m_journal->append(readings);
}

void RecordingSession::clear()
{
    clearRecording(ClearCause::Requested);
}

void RecordingSession::clearRecording(ClearCause cause)
{
    if (m_journal)
        m_journal->end();
    qDeleteAll(std::exchange(m_waiting, {}));
    m_continued.clear();
    m_count = 0;
    m_statistics.clear();
    // Rearming lets a trigger that stopped wait again.
    m_trigger.rearm();
    emit cleared(cause);
    m_waitingUntold = true;
    tellWaiting();
}

void RecordingSession::continueRecording(const QList<const DMMData *> &readings)
{
    if (readings.isEmpty())
        return;
    // Added, not replaced, so the count and figures include every loaded reading and isFull()
    // counts them.
    m_continued += readings;
    m_count += readings.size();
    for (const DMMData *reading : readings)
        m_statistics.add(*reading);
    // The next readings of the loaded function then go on recording instead of clearing the table.
    m_rules.continueWith(readings.last()->code());
}

void RecordingSession::resumeJournal(UnfinishedRecording &recording)
{
    if (!m_journal)
        return;
    m_journal->resume(recording);
    // The resumed file already holds the loaded readings, so they are dropped here and not written
    // again.
    m_continued.clear();
}

void RecordingSession::finish()
{
    // Nothing here sets m_finished back, so a finished session stays finished.
    if (m_finished)
        return;
    m_finished = true;
    if (m_journal)
        m_journal->end();
    emit finished();
}

QList<DMMData *> RecordingSession::takeRecorded()
{
    // Ownership passes to the caller; m_waiting is left empty so the destructor does not delete
    // them.
    return std::exchange(m_waiting, {});
}
