#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Follows symbolic links until a path that is no link (or does not exist yet). Relative link
// contents count from the link's folder. Returns an empty string, with errno set, on a loop.
QString followLinks(const QString &path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray encoded = QFile::encodeName(current);
        struct stat st;
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray content(st.st_size > 0 ? int(st.st_size) + 1 : 4096, '\0');
        const ssize_t n = ::readlink(encoded.constData(), content.data(), size_t(content.size()));
        if (n < 0)
            return current;
        content.truncate(int(n));
        const QString next = QFile::decodeName(content);
        current = next.startsWith(QLatin1Char('/'))
                      ? next
                      : QFileInfo(current).path() + QLatin1Char('/') + next;
    }
    errno = ELOOP;
    return QString();
}

// A name for the temporary file that is short whatever the target's name, so that a target
// name of the longest length a folder allows still works.
QString temporaryName(const QString &folder)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = folder + QLatin1String("/.kv4410-");
    for (int i = 0; i < 10; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    return name + QLatin1String(".tmp");
}

// Renames from to to unless to exists; the check and the rename are one step.
int renameNoReplace(const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // Folders whose file system cannot rename so: a hard link fails on an existing name too.
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

// Writes straight to the temporary file's descriptor, every byte or an error with its cause.
// Writers may seek (some image formats go back to fill in sizes). A failed write stays failed:
// the commit must not take a file with a hole in it.
class AtomicFileDevice : public QIODevice
{
public:
    explicit AtomicFileDevice(int fd) : fd(fd)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override
    {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    }
    bool failed = false;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (failed)
            return -1;
        const qint64 start = pos();
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(start + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                setErrorString(n < 0 ? systemError(errno) : QStringLiteral("Nothing was written."));
                failed = true;
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    int fd;
};

} // namespace

AtomicFile::AtomicFile(const QString &fileName, Mode mode) : fileName(fileName), mode(mode) {}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::fail(const QString &why)
{
    error = why;
    discard();
    return false;
}

bool AtomicFile::open()
{
    discard();
    error.clear();
    if (fileName.isEmpty())
        return fail(QStringLiteral("No file name given."));
    target = followLinks(fileName);
    if (target.isEmpty())
        return fail(QStringLiteral("Cannot write %1: %2").arg(fileName, systemError(errno)));

    struct stat existing;
    const bool exists = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(QStringLiteral("%1 is a folder.").arg(target));
    if (exists && !S_ISREG(existing.st_mode))
        return fail(QStringLiteral("%1 is not a regular file.").arg(target));
    if (exists && mode == Mode::KeepExisting)
        return fail(QStringLiteral("%1 already exists.").arg(target));

    const QString folder = QFileInfo(target).absolutePath();
    // An existing file's permissions are set before any content lands; a new file gets
    // those of a plain create (the umask applies).
    const mode_t createMode = exists ? S_IRUSR | S_IWUSR : 0666;
    for (int attempt = 0; fd < 0; ++attempt) {
        const QString name = temporaryName(folder);
        fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    createMode);
        if (fd >= 0) {
            tempName = name;
        } else if (errno != EEXIST || attempt >= 100) {
            return fail(QStringLiteral("Cannot write to %1: %2").arg(folder, systemError(errno)));
        }
    }
    if (exists) {
        // The owner only where the rights allow it; chown may clear set-id bits, so it goes
        // first.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            const int ignored = ::fchown(fd, uid_t(-1), existing.st_gid);
            Q_UNUSED(ignored)
        }
        if (::fchmod(fd, existing.st_mode & 07777) != 0)
            return fail(QStringLiteral("Cannot keep the permissions of %1: %2")
                            .arg(target, systemError(errno)));
    }
    output = std::make_unique<AtomicFileDevice>(fd);
    return true;
}

bool AtomicFile::commit()
{
    if (fd < 0)
        return fail(error.isEmpty() ? QStringLiteral("The file is not open.") : error);
    if (static_cast<AtomicFileDevice *>(output.get())->failed)
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, output->errorString()));
    output->close();
    // Some file systems report a failed write only here.
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, systemError(errno)));
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, systemError(errno)));

    const QByteArray from = QFile::encodeName(tempName);
    const QByteArray to = QFile::encodeName(target);
    const int moved = mode == Mode::KeepExisting ? renameNoReplace(from.constData(), to.constData())
                                                 : std::rename(from.constData(), to.constData());
    if (moved != 0) {
        const int cause = errno;
        return fail(cause == EEXIST
                        ? QStringLiteral("%1 already exists.").arg(target)
                        : QStringLiteral("Cannot replace %1: %2").arg(target, systemError(cause)));
    }
    tempName.clear();

    // The new name itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void AtomicFile::discard()
{
    if (output)
        output->close();
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!tempName.isEmpty()) {
        ::unlink(QFile::encodeName(tempName).constData());
        tempName.clear();
    }
}

bool writeFileAtomically(const QString &fileName, const QByteArray &data, QString *error)
{
    AtomicFile file(fileName);
    if (file.open())
        file.device()->write(data);
    const bool written = file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}
