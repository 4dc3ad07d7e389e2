/*
 * POSIX helpers for recording files. open() refuses anything but a regular file and returns a
 * blocking descriptor. writeAll() writes a buffer whole or cuts the file back to a given length.
 * copyRange() copies a byte range of a descriptor into an AtomicFile. syncFolder() flushes a
 * directory's entries.
 */
#include "regularfile.h"

#include "atomicfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace RegularFile
{

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void syncFolder(const QString &folder)
{
    // Any failure to open or sync is ignored.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Returns 0 or an errno value. On failure the file is cut back to `length` and the offset moved
// there, so a partial write leaves no tail.
int writeAll(int fd, const QByteArray &bytes, qint64 length)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes is treated as ENOSPC, so the loop cannot spin on it.
            const int error = n < 0 ? errno : ENOSPC;
            if (::ftruncate(fd, length) == 0)
                ::lseek(fd, length, SEEK_SET);
            return error;
        }
        p += n;
        left -= n;
    }
    return 0;
}

QString copyRange(int fd, qint64 from, qint64 to, const QString &path)
{
    AtomicFile file(path);
    if (!file.open())
        return file.errorString();
    // Copies in blocks of at most 1 MiB with pread, which leaves the descriptor's offset where it
    // was.
    std::vector<char> block(1 << 20);
    for (qint64 at = from; at < to;) {
        const ssize_t n = ::pread(fd, block.data(),
                                  size_t(qMin<qint64>(qint64(block.size()), to - at)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before `to` is an error rather than a short copy.
        if (n <= 0)
            return n < 0 ? systemError(errno) : QStringLiteral("the file got shorter");
        if (file.device()->write(block.data(), n) != n)
            return file.device()->errorString();
        at += n;
    }
    // commit() is reached only after every byte of the range was written.
    if (!file.commit())
        return file.errorString();
    return QString();
}

int open(const QString &path, int flags, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return -1;
    };
    const QString notRegular = QStringLiteral("not a regular file");
    // Most things that are not files are told apart without opening them at all.
    struct stat before {
    };
    // A failing stat does not stop the open here; open() then reports its own error.
    if (::stat(name.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        return fail(notRegular);
    // A FIFO swapped in since opens at once without a writer when asked not to block.
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(systemError(errno));
    struct stat opened {
    };
    const bool statted = ::fstat(fd, &opened) == 0;
    // errno is saved before close() can change it.
    const int why = errno;
    if (!statted || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail(statted ? notRegular : systemError(why));
    }
    // Non-blocking was needed only for the open itself; clearing it lets later writes block
    // normally.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

} // namespace RegularFile
