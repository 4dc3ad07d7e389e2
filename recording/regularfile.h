#pragma once

// Opening files that should be recordings without trusting what the name stands for: a FIFO
// (or a link to one) would block an open or a read until some other program writes to it, a
// device may do things when opened. Only regular files are opened; the test is made on the
// opened file, so a name swapped in between cannot slip through.

#include <QByteArray>
#include <QString>

namespace RegularFile
{

// Opens `path` (a symbolic link is followed) with `flags` (O_RDONLY or O_RDWR, never
// O_CREAT) when it is a regular file, without blocking on anything else. Returns the file
// descriptor, close-on-exec and in blocking mode, or -1 with the reason in `error`
// ("not a regular file" for a FIFO, a socket, a device or a folder).
int open(const QString &path, int flags, QString *error = nullptr);

// The text of an errno value.
QString systemError(int error);

// Copies bytes [from, to) of the open file `fd` (its offset is left alone) into a new file
// `path`, whole or not at all. Returns why it could not; empty when done.
QString copyRange(int fd, qint64 from, qint64 to, const QString &path);

// Hands all of `bytes` to the system at the file's offset, going on after short and
// interrupted writes. When the system refuses the rest, the file is cut back to `length`
// (what it held before, so no part of the bytes stays) and the error is returned (ENOSPC for
// a write that took nothing); 0 when every byte went out.
int writeAll(int fd, const QByteArray &bytes, qint64 length);

// Syncs a folder, so that a file made, renamed or removed in it stays so after a crash.
void syncFolder(const QString &folder);

} // namespace RegularFile
