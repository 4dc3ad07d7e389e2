#include "writethrough.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

WriteThrough::~WriteThrough()
{
    close();
}

bool WriteThrough::openFile(const QString &path)
{
    close();
    m_locked = false;
    // Not emptied on opening: a file that another recording writes stays as it is.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    struct stat info {
    };
    if (::fstat(fd, &info) != 0) {
        m_error = errno;
        ::close(fd);
        return false;
    }
    // A file is held with an exclusive lock while it is written, so that a second recording
    // into it is refused instead of mixing its rows in. The lock belongs to this open file:
    // the system lets it go when the process ends, however it ends. A pipe or a device
    // (/dev/null) is written as it is, unlocked.
    if (S_ISREG(info.st_mode)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            m_error = errno;
            m_locked = m_error == EWOULDBLOCK;
            ::close(fd);
            return false;
        }
        if (::ftruncate(fd, 0) != 0) {
            m_error = errno;
            ::close(fd);
            return false;
        }
    }
    m_fd = fd;
    m_ownsFd = true;
    return true;
}

void WriteThrough::useDescriptor(int fd)
{
    close();
    m_fd = fd;
    m_ownsFd = false;
}

bool WriteThrough::write(const QByteArray &bytes, bool whole)
{
    if (m_error != 0 || m_fd < 0)
        return false;
    const char *p = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            const qint64 part = qint64(bytes.size()) - qint64(left);
            if (whole && m_ownsFd) {
                [[maybe_unused]] const int cut = ::ftruncate(m_fd, off_t(m_written));
            } else {
                m_written += part;
            }
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    m_written += bytes.size();
    return true;
}

bool WriteThrough::close()
{
    if (m_fd < 0)
        return !failed();
    const int fd = m_fd;
    m_fd = -1;
    if (m_ownsFd && ::close(fd) != 0 && m_error == 0)
        m_error = errno;
    m_ownsFd = false;
    return !failed();
}

QString WriteThrough::error() const
{
    if (m_locked)
        return QStringLiteral("another recording is writing it");
    return QString::fromLocal8Bit(std::strerror(m_error));
}
