#pragma once

// The markers of one recording, in the order of their readings, and their file beside the
// recording's journal (MarkerFile), kept as safe as the journal's readings: every change is
// handed to the system with one write as it happens, and the file is synced at most a second
// later and when it is let go. A file that cannot be written never loses a marker: the
// markers go on in memory, failed() says so once, the changes not written are tried again
// every few seconds and with every new change, recovered() says when they are all in the file
// again, and notSaved() says how many were never written when the file is let go. A file that
// could not be read whole says so too (notRead()): what it could not read is kept beside it
// when it is written on.
//
// What the recording's journal does, the store is told (by the recording session):
//   - attach() once the journal has its file: the markers go into a fresh markers file beside
//     it (made with the first marker);
//   - detach() when the recording ends (the journal's rename leaves the markers file's name
//     as it is), with removeFile when the journal's file was removed;
//   - load() for a recording opened from its file, resume() for one restored after it was not
//     ended cleanly (its markers file taken over and written on);
//   - clear() for a fresh recording.
// Retention and the journals without readings are the recordings folder's business
// (RecordingFolder::applyRetention() takes the markers file along with its recording).

#include "marker.h"
#include "markerfile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class MarkerStore : public QObject
{
    Q_OBJECT

public:
    explicit MarkerStore(QObject *parent = nullptr);
    // Syncs and lets the file go.
    ~MarkerStore() override;

    // ---- the markers ----

    // In the order of their readings; on one reading in the order they were left.
    const QVector<Marker> &markers() const { return m_markers; }
    int count() const { return m_markers.size(); }
    bool isEmpty() const { return m_markers.isEmpty(); }
    // The marker of an id; null when there is none.
    const Marker *find(qint64 id) const;
    // The markers on the readings first .. last, both inclusive (first > last: none), as a
    // range of markers(): [*begin, *end).
    QPair<int, int> between(qint64 first, qint64 last) const;
    // The markers on one reading.
    QVector<Marker> on(qint64 index) const;
    bool hasMarker(qint64 index) const;
    // Changes with every change of the markers: a view redraws only when it moved.
    quint64 revision() const { return m_revision; }

    // Leaves a marker on reading `index` (from 0) of time `time`, with a note (cleaned, see
    // Marker::cleanNote()). Returns its id; 0, leaving none, for a negative index or an
    // invalid time.
    qint64 add(qint64 index, const QDateTime &time, Marker::Kind kind,
               const QString &note = QString());
    // Gives a marker a new note; false when there is no such marker.
    bool setNote(qint64 id, const QString &note);
    // Takes a marker away; false when there is no such marker.
    bool remove(qint64 id);

    // Something happened before the reading it belongs to exists (the link came back): the
    // marker is left on the next reading recorded().
    void addToNext(Marker::Kind kind, const QString &note = QString());
    int pendingCount() const { return m_pending.size(); }
    // A reading was recorded as the `index`-th of the recording: the markers waiting for it
    // are left on it.
    void recorded(qint64 index, const QDateTime &time);

    // A fresh recording: every marker goes, those waiting for a reading too; the file is
    // synced and let go as it is.
    void clear();

    // ---- the file ----

    // The recording's journal is the file at `recordingPath`: from now on the markers go
    // into its markers file, those held now at once. The file is made afresh (whatever a file
    // of that name held goes: the journal is new) with the first marker.
    void attach(const QString &recordingPath);
    // Takes the markers of the recording at `recordingPath` that holds `readings` readings
    // in place of those held (a recording opened from its file); the file is only read.
    // Returns what the file held.
    MarkerFile::Contents load(const QString &recordingPath, qint64 readings);
    // Goes on with the markers file of a recording that was not ended cleanly and is
    // written on again (restore): loads it as load() does, keeps the lines it could not read
    // in a file beside it (MarkerFile::restPath()) and takes them out of the file (notRead()
    // says so), takes back the markers of readings past `readings` (the journal lost them)
    // and writes on. Returns what the file held; failed() when it cannot be written on.
    MarkerFile::Contents resume(const QString &recordingPath, qint64 readings);
    // Syncs and lets the file go; the markers stay. With removeFile the file is removed:
    // its recording's journal was. Changes that could still not be written are said by
    // notSaved().
    void detach(bool removeFile = false);
    // Syncs what was written to the disk now; done by a timer at most a second after a write.
    void sync();
    // Tries again to write the changes the file could not take; done by a timer every few
    // seconds, and with every change, while there are any.
    void retry();
    // Changes of the markers (marker left, note, removal) held in memory only: the file
    // failed and could not take them yet. Every marker held when the file holds none yet.
    int unsavedCount() const;

    // The markers file of the attached recording; empty when none is attached.
    QString filePath() const { return m_path; }
    // The markers go into their file (it is open).
    bool isWriting() const { return m_fd >= 0; }

signals:
    // The markers changed (a marker left, edited or taken away, or all of them).
    void changed();
    // The markers file stopped being written; emitted once, and again only after
    // recovered(). `reason` is the system's text ("No space left on device").
    void failed(const QString &path, const QString &reason);
    // Every change held in memory since failed() is in the file now.
    void recovered(const QString &path);
    // The file was let go with `changes` changes of the markers never written to it: the
    // markers are in memory only.
    void notSaved(const QString &path, int changes);
    // A markers file read by load() or resume() held lines that are no markers, or could not be
    // read at all: `why` says which ("line 7: ...", MarkerFile::Contents::error); `keptIn` is
    // the file beside it that holds those lines now (resume()), empty when the file was only
    // read and is left as it was.
    void notRead(const QString &path, const QString &why, const QString &keptIn);

private:
    void insert(const Marker &marker);
    int position(qint64 id) const;
    // Hands a line to the file, making the file first when it has none yet.
    void write(const QByteArray &line);
    bool create();
    bool writeAll(const QByteArray &bytes);
    // Makes the file hold what the store holds again after a failure.
    bool reopen();
    // With `retryable`, the changes are tried again later (a file that could not be read is
    // never written over).
    void fail(const QString &reason, bool retryable = true);
    void closeFile();
    void touched();

    QVector<Marker> m_markers;
    struct Pending {
        Marker::Kind kind;
        QString note;
    };
    QVector<Pending> m_pending;
    qint64 m_nextId = 1;
    quint64 m_revision = 0;

    QString m_path;
    int m_fd = -1;
    bool m_failed = false;    // the attached file failed: changes wait in m_unsaved
    bool m_retryable = false; // ... and are tried again
    QByteArray m_unsaved;     // lines not written since the failure
    int m_unsavedChanges = 0;
    bool m_dirty = false;   // written since the last sync
    bool m_newFile = false; // made since the last sync: its folder is synced too
    qint64 m_length = 0;    // bytes of whole lines in the file
    QTimer m_syncTimer;
    QTimer m_retryTimer;
};
