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
    m_backPending = false;
    m_store.recorded(index, reading.time());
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
        if (!m_backPending)
            m_store.addToNext(Marker::Kind::LinkBack);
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
        m_store.addToNext(Marker::Kind::FunctionChanged);
}

void SessionMarkers::onAlarm(const RecordingLimits::Change &change)
{
    if (!m_automatic)
        return;
    // Told before its reading is recorded: the marker waits for it ("alarm: above 8.000 V").
    const Marker::Kind kind = change.entered ? Marker::Kind::AlarmEntered : Marker::Kind::AlarmLeft;
    m_store.addToNext(kind, Marker::describe(kind) + QLatin1String(": ") + change.text());
}

void SessionMarkers::onCleared(RecordingSession::ClearCause cause)
{
    detach();
    m_store.clear();
    m_lastIndex = -1;
    m_lastTime = QDateTime();
    m_lostAt = -1;
    // A change of function starts the fresh recording with the reading that waits for what
    // happened to the link; a clear of the user's takes those away.
    const bool changed = cause == RecordingSession::ClearCause::FunctionChanged;
    if (changed && m_functionPending)
        m_store.addToNext(Marker::Kind::FunctionChanged);
    if (changed && m_backPending)
        m_store.addToNext(Marker::Kind::LinkBack);
    else
        m_backPending = false;
    m_functionPending = false;
}

void SessionMarkers::detach()
{
    m_store.detach();
    m_journalPath.clear();
}
