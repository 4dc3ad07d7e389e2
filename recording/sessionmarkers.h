#pragma once

// The markers of a recording session's recording: a MarkerStore that follows the session and
// its journal, for the window and kv4410-cli alike. The markers go into the markers file
// beside the journal's file as soon as the journal has one, end with the recording and go
// when it is thrown away. The program leaves its own markers where something happened to
// the recording: the link lost (on the last reading recorded) and back (on the next one),
// the meter's function changed (on its first reading) and a restore (on the next reading
// recorded into the restored recording).

#include "marker.h"
#include "markerfile.h"
#include "markerstore.h"
#include "recordingsession.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class SessionMarkers : public QObject
{
    Q_OBJECT

public:
    // Follows `session`, which must outlive it or be its parent's too.
    explicit SessionMarkers(RecordingSession *session, QObject *parent = nullptr);

    MarkerStore &store() { return m_store; }
    const MarkerStore &store() const { return m_store; }

    // Whether the program leaves its own markers (on by default).
    void setAutomatic(bool on) { m_automatic = on; }

    // A recording opened from its file was loaded into the session (continueRecording()):
    // its markers come with it; the file is only read.
    MarkerFile::Contents opened(const QString &recordingPath, qint64 readings);
    // A recording that was not ended cleanly was loaded and its journal goes on writing it
    // (RecordingSession::resumeJournal()): its markers file is taken over and written on, and
    // a "restored" marker waits for the next reading recorded.
    MarkerFile::Contents resumed(const QString &recordingPath, qint64 readings);

signals:
    // The markers changed (MarkerStore::changed()).
    void changed();

private:
    void onRecorded(const DMMData &reading, qint64 index);
    void onLinkChanged(RecordingSession::LinkEvent event);
    void onFunctionChanged(const DMMData &reading, quint8 previousCode);
    void onCleared(RecordingSession::ClearCause cause);
    void onAlarm(const RecordingLimits::Change &change);
    void detach();
    // Leaves a marker on the first reading recorded that arrived as `arrival` or later
    // (RecordingSession::arrivedCount()).
    void addFrom(quint64 arrival, Marker::Kind kind, const QString &note = QString());

    // A marker waiting for its reading.
    struct Waiting {
        quint64 arrival;
        Marker::Kind kind;
        QString note;
    };

    RecordingSession *m_session;
    MarkerStore m_store;
    bool m_automatic = true;
    QString m_journalPath;          // the journal's file the store writes beside; empty: none
    bool m_functionPending = false; // a change of function waits for its first reading
    qint64 m_lastIndex = -1;        // the last reading recorded, and its time
    QDateTime m_lastTime;
    qint64 m_lostAt = -1;       // the reading a link-lost marker was left on last
    bool m_backPending = false; // a link-back marker waits for the next reading
    QVector<Waiting> m_waiting; // in the order they were left
};
