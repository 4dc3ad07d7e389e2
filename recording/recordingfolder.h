#pragma once

// The recordings folder: the names of journal files, what a recording holds, retention.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace RecordingFolder
{

// Gives the process the program's organisation and application names ("Korvane",
// "KV4410 1.00"), by which the window and kv4410-cli find the same data folder.
void useProgramNames();

// The user's recordings folder: the application data location + "/recordings".
QString defaultPath();

// Recordings keep at most this many bytes together; older ones go first.
constexpr qint64 kSizeLimit = qint64(1) << 30;

// The file name of a recording that starts at `start` with `function`, while it is
// written ("2026-12-13_14-03-07.125_DC.open.csv"); the recording of a meter whose bridge has a
// serial names it after the function ("2026-12-13_14-03-07.125_DC_KVB.open.csv"). A recording
// that starts in the same millisecond as one before it gets "-1", "-2", ... after the time.
QString openFileName(const QDateTime &start, const QString &function,
                     const QString &serial = QString());
// The name a written file takes when its recording ends cleanly (".open" dropped).
QString closedFileName(const QString &openName);
bool isOpenName(const QString &fileName);

// The recordings in `folder`, full paths, oldest first: by the time of their first reading
// (the local time their names start with), then in the order they were made ("-1" after the
// name without it, "-2" after "-1"). A name of a recording that is not a regular file (a
// FIFO, a socket, a device, a folder, or a link to one of them or to nothing) is left out,
// without opening it, and listed in `skipped`.
QStringList recordings(const QString &folder, QStringList *skipped = nullptr);

// What a listing of a folder holds: every regular file that reads as a recording by its
// header, whatever its name (journals, `kv4410-cli record`'s files, exports), oldest first
// (a journal by the time its name starts with, then in the order they were made; another by
// its first reading; one without a reading last, by name), each inspected; and every other
// entry, left out, as "NAME: why" (not a regular file, not a recording, markers of no
// recording). A recording's markers file is counted with it, not listed.
struct Listing;
Listing list(const QString &folder);

// True when another process holds the recording's file (it is being written).
bool isLive(const QString &path);

struct Info {
    QString path;
    QString function;
    // The meter of the first reading, when the file has a `serial` column (empty without).
    QString serial;
    bool serialColumn = false;
    QDateTime start;
    QDateTime end;
    // Readings in the rows before the first line that could not be read.
    qint64 count = 0;
    qint64 size = 0;
    // Bytes of the header and of those rows: where the readings end.
    qint64 validLength = 0;
    bool endedCleanly = false;
    bool live = false;
    // Empty when the file reads as a recording, at least its header; otherwise why not.
    QString error;
    // The first line after the readings that could not be read, and "line N: why"; 0 and
    // empty when the file reads to its end (a last row cut off while it was written is
    // left out: `droppedTail`).
    int badLine = 0;
    QString unreadable;
    bool droppedTail = false;
    // Markers on the readings (its markers file, MarkerFile).
    int markers = 0;
};

struct Listing {
    QList<Info> recordings;
    QStringList skipped;
};

// Reads one recording in constant memory: counts its rows, looks at the first and the last.
Info inspect(const QString &path);
// The same for a file already open (`fd`, not moved); `live` is left false.
Info inspectDescriptor(const QString &path, int fd);

// The recordings of `folder` that were not ended cleanly, hold at least one reading and
// that no process writes, newest first.
QList<Info> unfinishedRecordings(const QString &folder);
// The newest of them; an Info with an empty path when there is none.
Info unfinished(const QString &folder);

// Recordings not ended cleanly (as unfinishedRecordings() gives them) put together by the
// run of the program they were recorded in: the recordings of several meters whose times
// overlap were recorded side by side, and are restored together, each into its meter. A
// meter is named by its recording's `serial` column; one without the column is the first
// meter's. Each group holds at most one recording per meter (the newest; an older one of the
// same meter is a group of its own), the first meter's first, then by their start. Newest
// group first.
QList<QList<Info>> unfinishedRuns(const QList<Info> &unfinished);

// Removes the oldest recordings until the folder holds at most `limit` bytes of them (their
// markers files counted with them). Never removes `keep` or a file another process writes.
// A recording's markers file goes with it, and a markers file whose recording is gone is
// removed. Returns the removed recordings' paths.
QStringList applyRetention(const QString &folder, qint64 limit, const QString &keep);
// Removes the markers files of `folder` whose recording is gone.
void removeOrphanMarkers(const QString &folder);

} // namespace RecordingFolder
