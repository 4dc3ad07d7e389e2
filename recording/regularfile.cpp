#include "regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile
{

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void syncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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
    if (::stat(name.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        return fail(notRegular);
    // A FIFO swapped in since opens at once without a writer when asked not to block.
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(systemError(errno));
    struct stat opened {
    };
    const bool statted = ::fstat(fd, &opened) == 0;
    const int why = errno;
    if (!statted || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail(statted ? notRegular : systemError(why));
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

} // namespace RegularFile
