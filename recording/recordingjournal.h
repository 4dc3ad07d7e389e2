#pragma once

// The journal of one recording: a file of the recording format in the recordings folder,
// one write per recorded reading, synced to disk at least once a second and when the
// recording ends. While it is written its name ends in ".open.csv"; a clean end renames
// it to ".csv", so a file still named ".open.csv" that no process holds was not ended
// cleanly. A failing journal never stops the recording: it reports once and stops writing.
// A journal that holds no reading (its first row could not be written) is removed, so it
// can never pass for a recording.

#include "recordingcsv.h"
#include "recordingfolder.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class DMMData;
class UnfinishedRecording;

class RecordingJournal : public QObject
{
    Q_OBJECT

public:
    explicit RecordingJournal(const QString &folder, QObject *parent = nullptr);
    // Ends a recording still running.
    ~RecordingJournal() override;

    QString folder() const { return m_folder; }
    // The file of the running recording; empty when none is written.
    QString filePath() const { return m_path; }
    // A recording is running (whether or not its file is still written).
    bool isRecording() const { return m_recording; }
    // The running recording is being written to its file.
    bool isWriting() const { return m_fd >= 0; }
    // Readings of the running recording, written or not.
    qint64 count() const { return m_count; }

    // Starts a recording with its first reading: creates the file named by the reading's
    // time and function, writes the header and the reading. Removes the oldest
    // recordings when the folder passes its size limit. Emits failed() when the file
    // cannot be made.
    void begin(const DMMData &first);
    // Goes on with a recording that was not ended cleanly, taken by this process: settles
    // it (UnfinishedRecording::settle()) and takes its locked file over, writing after its
    // readings. Emits failed() when it cannot be settled; the recording then goes on in
    // memory and the file stays as it was.
    void resume(UnfinishedRecording &recording);
    // Hands one more reading of the running recording to the operating system.
    void append(const DMMData &reading);
    // Hands many readings of the running recording over, in large writes: for a recording
    // loaded from a file that goes on being recorded.
    void append(const QList<const DMMData *> &readings);
    // Syncs, closes and marks the running recording as ended cleanly. Nothing happens
    // when no recording runs.
    void end();
    // Syncs the written rows to the disk now; done by a timer at most a second after a row.
    // Every few MiB a recording grows, the folder's size limit is applied again.
    void sync();

    // The meter whose readings the recordings begun from now on hold: its serial goes into
    // their names, and with setSerialColumn() into a `serial` column of their rows, as
    // `kv4410-cli record` writes the readings of several meters. Empty: neither (a reading of
    // no known meter).
    void setSerial(const QString &serial) { m_serial = serial; }
    QString serial() const { return m_serial; }
    void setSerialColumn(bool on) { m_serialColumn = on; }

    // The size limit of the recordings folder (RecordingFolder::kSizeLimit).
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }

signals:
    // The journal stopped writing the running recording; emitted at most once per
    // recording. `reason` is the system's text ("No space left on device").
    void failed(const QString &folder, const QString &reason);

private:
    bool createFile(const DMMData &first);
    bool writeAll(const QByteArray &bytes);
    void fail(const QString &reason);
    void closeFile();
    // Removes the file when it holds no reading; true when it did.
    bool removeIfEmpty();

    QString m_folder;
    QString m_path;
    int m_fd = -1;
    bool m_recording = false;
    bool m_dirty = false;
    qint64 m_count = 0;
    qint64 m_fileRows = 0; // rows in the file
    qint64 m_length = 0;   // bytes of complete rows in the file
    qint64 m_sizeLimit = RecordingFolder::kSizeLimit;
    qint64 m_retainedAt = 0; // m_length when the size limit was last applied
    QString m_serial;
    bool m_serialColumn = false;
    // The serial the rows of the running recording carry; empty when its file has no `serial`
    // column.
    QString m_rowSerial;
    RecordingCsvWriter m_writer;
    QTimer m_syncTimer;
};
