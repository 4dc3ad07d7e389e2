#include "sessionmarkers.h"

#include "dmmdata.h"
#include "recordingjournal.h"

SessionMarkers::SessionMarkers(RecordingSession *session, QObject *parent)
    : QObject(parent), m_session(session)
{
    connect(&m_store, &MarkerStore::changed, this, &SessionMarkers::changed);
    connect(session, &RecordingSession::recorded, this, &SessionMarkers::onRecorded);
    connect(session, &RecordingSession::linkChanged, this, &SessionMarkers::onLinkChanged);
    connect(session, &RecordingSession::functionChanged, this, &SessionMarkers::onFunctionChanged);
    connect(session, &RecordingSession::cleared, this, &SessionMarkers::onCleared);
    connect(session, &RecordingSession::finished, this, &SessionMarkers::detach);
    connect(session, &RecordingSession::alarmEntered, this,
            [this](const RecordingLimits::Change &change) { onAlarm(change); });
    connect(session, &RecordingSession::alarmLeft, this,
            [this](const RecordingLimits::Change &change) { onAlarm(change); });
}

MarkerFile::Contents SessionMarkers::opened(const QString &recordingPath, qint64 readings)
{
    detach();
    return m_store.load(recordingPath, readings);
}

MarkerFile::Contents SessionMarkers::resumed(const QString &recordingPath, qint64 readings)
{
    detach();
    const MarkerFile::Contents contents = m_store.resume(recordingPath, readings);
    m_journalPath = recordingPath;
    if (m_automatic)
        m_store.addToNext(Marker::Kind::Restored);
    return contents;
}

void SessionMarkers::onRecorded(const DMMData &reading, qint64 index)
{
    // The journal made its file with the recording's first reading it wrote (a loaded
    // recording's with the first reading recorded into it): the markers follow it there.
    const RecordingJournal *journal = m_session->journal();
    if (journal && journal->isWriting() && journal->filePath() != m_journalPath) {
        m_journalPath = journal->filePath();
        m_store.attach(m_journalPath);
    }
    m_lastIndex = index;
    m_lastTime = reading.time();
    // The markers of this reading, and of those before it that were not recorded.
    const quint64 arrival = m_session->recordingArrival();
    QVector<Waiting> later;
    for (const Waiting &w : qAsConst(m_waiting)) {
        if (w.arrival <= arrival) {
            m_store.addToNext(w.kind, w.note);
            if (w.kind == Marker::Kind::LinkBack)
                m_backPending = false;
        } else {
            later << w;
        }
    }
    m_waiting = later;
    m_store.recorded(index, reading.time());
}

void SessionMarkers::addFrom(quint64 arrival, Marker::Kind kind, const QString &note)
{
    m_waiting.append({arrival, kind, note});
}

void SessionMarkers::onLinkChanged(RecordingSession::LinkEvent event)
{
    if (!m_automatic)
        return;
    switch (event) {
    case RecordingSession::LinkEvent::Lost:
        // On the last reading recorded before, when it is still part of the recording; a
        // link lost again before the next reading is the same gap.
        if (m_lastIndex >= 0 && m_lastIndex == m_session->recordedCount() - 1 &&
            m_lastIndex != m_lostAt) {
            m_store.add(m_lastIndex, m_lastTime, Marker::Kind::LinkLost);
            m_lostAt = m_lastIndex;
        }
        break;
    case RecordingSession::LinkEvent::Back:
        // On the first reading that arrives from now on.
        if (!m_backPending)
            addFrom(m_session->arrivedCount() + 1, Marker::Kind::LinkBack);
        m_backPending = true;
        break;
    case RecordingSession::LinkEvent::Opened:
    case RecordingSession::LinkEvent::Closed:
        break;
    }
}

void SessionMarkers::onFunctionChanged(const DMMData &reading, quint8 previousCode)
{
    Q_UNUSED(reading)
    // The first reading of all is no change.
    if (!m_automatic || previousCode == 0)
        return;
    if (m_session->options().newRecordingOnFunctionChange)
        m_functionPending = true; // the fresh recording's first reading takes it (onCleared)
    else
        addFrom(m_session->arrivedCount(), Marker::Kind::FunctionChanged);
}

void SessionMarkers::onAlarm(const RecordingLimits::Change &change)
{
    if (!m_automatic)
        return;
    // Told before its reading is recorded (if it is): the marker waits for it ("alarm: above
    // 8.000 V").
    const Marker::Kind kind = change.entered ? Marker::Kind::AlarmEntered : Marker::Kind::AlarmLeft;
    addFrom(m_session->arrivedCount(), kind,
            Marker::describe(kind) + QLatin1String(": ") + change.text());
}

void SessionMarkers::onCleared(RecordingSession::ClearCause cause)
{
    detach();
    m_store.clear();
    m_lastIndex = -1;
    m_lastTime = QDateTime();
    m_lostAt = -1;
    // A change of function starts the fresh recording with the reading that changed it, which
    // takes what happened to the link and the alarm it ended; a clear of the user's takes
    // those away, as the markers of the readings before.
    const bool changed = cause == RecordingSession::ClearCause::FunctionChanged;
    const quint64 newest = m_session->arrivedCount();
    QVector<Waiting> kept;
    if (changed && m_functionPending)
        kept.append({newest, Marker::Kind::FunctionChanged, QString()});
    for (const Waiting &w : qAsConst(m_waiting)) {
        if (changed && w.kind == Marker::Kind::LinkBack)
            kept.append({qMin(w.arrival, newest), w.kind, w.note});
        else if (changed && w.arrival >= newest)
            kept.append(w);
    }
    m_waiting = kept;
    if (!changed)
        m_backPending = false;
    m_functionPending = false;
}

void SessionMarkers::detach()
{
    m_store.detach();
    m_journalPath.clear();
}
