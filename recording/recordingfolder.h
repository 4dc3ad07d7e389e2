#pragma once

// The recordings folder: the names of journal files, what a recording holds, retention.

#include <QDateTime>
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
// written ("2026-12-13_14-03-07.125_DC.open.csv").
QString openFileName(const QDateTime &start, const QString &function);
// The name a written file takes when its recording ends cleanly (".open" dropped).
QString closedFileName(const QString &openName);
bool isOpenName(const QString &fileName);

// The recordings in `folder`, full paths, oldest first (by the start time in the name).
QStringList recordings(const QString &folder);

// True when another process holds the recording's file (it is being written).
bool isLive(const QString &path);

struct Info {
    QString path;
    QString function;
    QDateTime start;
    QDateTime end;
    qint64 count = 0;
    qint64 size = 0;
    // The file ends in a complete row, not counting a cut-off one.
    qint64 validLength = 0;
    bool endedCleanly = false;
    bool live = false;
    // Empty when the file reads as a recording.
    QString error;
};

// Reads one recording, dropping a last row cut off while being written.
Info inspect(const QString &path);

// The newest recording when it was not ended cleanly and no process writes it, with at
// least one reading; otherwise an Info with an empty path.
Info unfinished(const QString &folder);

// Removes the oldest recordings until the folder holds at most `limit` bytes of them.
// Never removes `keep` or a file another process writes. Returns the removed paths.
QStringList applyRetention(const QString &folder, qint64 limit, const QString &keep);

} // namespace RecordingFolder
