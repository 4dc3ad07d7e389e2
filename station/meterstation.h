#pragma once

// One meter of the bench, without a window: its link (a CP2110 driver of its own and the meter
// object over it), its recording session with the journal and the markers, its limits and
// trigger (the session's), its publishing, and the reopening of its bridge when it comes back
// after it was lost. The window holds one per meter (the first meter is one too) and so does
// `kv4410-cli record`: what one meter can do, every meter can.
//
// The station only wires its parts together; what the recording does is the session's, what
// publishing does the publisher's. Its views (a panel, a table, a series) follow its signals
// and the session's.

#include "autoreconnect.h"
#include "recordingpublisher.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class CP2110;
class DMM;
class RecordingJournal;
class RecordingSession;
class SessionMarkers;

class MeterStation : public QObject
{
    Q_OBJECT

public:
    // The meter of the bridge with `serial` (empty: the bridge it opens first), through the
    // bridge library at `libraryPath`. Nothing is opened yet.
    explicit MeterStation(const QString &serial, const QString &libraryPath,
                          QObject *parent = nullptr);
    // Closes the link, sends for a few seconds what the destinations have not taken (see
    // setPublishFlushMs()), and ends the recording: its journal ends cleanly.
    ~MeterStation() override;

    // The serial of the meter's bridge: the one wanted, or the one opened last.
    QString serial() const { return m_serial; }
    // The meter is that of another bridge from now on (a station not open).
    void setSerial(const QString &serial) { m_serial = serial; }

    CP2110 *link() const { return m_link.get(); }
    DMM *dmm() const { return m_dmm.get(); }
    RecordingSession *session() const { return m_session.get(); }
    // The markers of the recording: null until the station has a journal.
    SessionMarkers *markers() const { return m_markers.get(); }
    RecordingPublisher *publisher() const { return m_publisher.get(); }

    // Journals the recording into `folder` (the recordings folder) and keeps its markers beside
    // it. The journal's name carries the meter's serial; with `serialColumn` its rows do too
    // (a `serial` column), as the files of several meters have it.
    void setJournalFolder(const QString &folder, bool serialColumn = true);

    // Opens the bridge of serial(): empty when it opened, else why not. With no serial, the
    // first bridge listed.
    QString open();
    // Opens the bridge at `position` of the link's list; the station is that bridge's meter
    // from now on. Empty when it opened, else why not.
    QString openAt(int position);
    // Closes the link; it is not wanted back.
    void close();
    bool isOpen() const;
    // The link was lost and is wanted back once its bridge is listed again.
    bool isLost() const { return m_reconnect.isArmed(); }
    // Whether a lost link is opened again by itself when its bridge is listed again after it
    // had gone from the list (the window); on by default. Off, the owner reopens it.
    void setReopensLostLink(bool on) { m_reopens = on; }
    // The user took over: a lost link is no longer wanted back.
    void cancelReconnect() { m_reconnect.cancel(); }

    // Publishes the recorded readings to the destinations of `settings` while the link is open
    // (from the first open on; empty: nowhere). A change restarts them; the same settings
    // change nothing. False with the reason for a URL that cannot be used.
    bool setPublishing(const PublishSettings &settings, QString *why = nullptr);
    const PublishSettings &publishSettings() const { return m_publishSettings; }
    // The note a published reading carries: by default its markers' note (the journal's row
    // note), else none. A recording that writes notes of its own gives them here.
    void setPublishNote(std::function<QString(qint64 index)> note) { m_note = std::move(note); }
    // How long the end waits for what the destinations still have to take (milliseconds).
    void setPublishFlushMs(int ms) { m_flushMs = ms; }

    // The owner takes the meter's way over: from now on the station only holds the link, the
    // meter object and the session (and ends them when it goes), and the owner hands the
    // link's bytes and events to the session itself, through slots of its own that others
    // call as they are (the window's first meter). The station's signals, its publishing and
    // the reopening of a lost link stay off then, until publishWith().
    void leaveToOwner();
    // After leaveToOwner(): the station publishes the recorded readings again as every
    // station does (setPublishing(), publishingChanged(), ...), each with the note of its
    // row in `markers` (the owner's), a marker
    // left later on a reading already sent on its own. The owner connects its markers to the
    // session first, so that a reading's markers are left before it goes out. The owner
    // starts publishing as the link opens: the station's own opening is the owner's then.
    void publishWith(SessionMarkers *markers);

signals:
    // A chunk of the meter's bytes went to the session.
    void chunkTaken();
    // The link opened or closed (also when it was lost).
    void opened();
    void closed();
    // The link was lost (`reason` says why); it is wanted back.
    void linkLost(const QString &reason);
    // The lost link was opened again by itself; or it was tried and did not open (`error`).
    void linkBack();
    void reopenFailed(const QString &error);
    // Publishing was started, stopped, or a destination's state changed.
    void publishingChanged();
    // Publishing could not start (a URL that cannot be used).
    void publishingRefused(const QString &why);

private:
    void bridgesListed();
    void updatePublishing();
    // The session's readings (and fresh recordings) go to the publisher.
    void wirePublishing();
    // The notes of the published readings are those of `markers`; a marker left later on a
    // reading already sent goes out on its own.
    void followMarkers(SessionMarkers *markers);

    QString m_serial;
    std::unique_ptr<CP2110> m_link;
    std::unique_ptr<DMM> m_dmm;
    std::unique_ptr<RecordingSession> m_session;
    std::unique_ptr<SessionMarkers> m_markers;
    std::unique_ptr<RecordingPublisher> m_publisher;
    AutoReconnect m_reconnect;
    bool m_reopens = true;
    PublishSettings m_publishSettings;
    bool m_publishingSet = false; // setPublishing() was called: the station runs the publisher
    std::function<QString(qint64)> m_note;
    QPointer<SessionMarkers> m_publishMarkers; // whose notes the readings carry
    int m_flushMs = 5000;
    // The readings of the recording published, first .. last, and the markers looked at up to
    // this id: a marker left later on one of them goes out on its own.
    qint64 m_firstSent = -1;
    qint64 m_lastSent = -1;
    qint64 m_newestMarker = 0;
};
