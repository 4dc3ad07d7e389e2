/*
 * Takes a journal left open for this process. It opens the file only when it is regular, takes an
 * exclusive non-blocking flock, and inspects the contents through that same descriptor while the
 * lock is held. settle() trims everything past the last valid row, first copying any unreadable
 * rest beside the journal, then syncs. end() settles, renames the journal to its closed name and
 * syncs the folder. release() instead hands the still-locked descriptor on. The lock lives exactly
 * as long as the descriptor.
 */
#include "unfinishedrecording.h"

#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

qint64 sizeOf(int fd)
{
    struct stat info {
    };
    return ::fstat(fd, &info) == 0 ? qint64(info.st_size) : -1;
}

} // namespace

UnfinishedRecording::UnfinishedRecording(int fd, const RecordingFolder::Info &info)
    : m_fd(fd), m_info(info)
{
}

UnfinishedRecording::~UnfinishedRecording()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with it
}

std::unique_ptr<UnfinishedRecording> UnfinishedRecording::take(const QString &path, QString *error)
{
    QString why;
    const int fd = RegularFile::open(path, O_RDWR, &why);
    if (fd < 0) {
        if (error)
            *error = why;
        return nullptr;
    }
    // LOCK_NB makes a journal that a running recording holds fail at once with EWOULDBLOCK instead
    // of waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close(), which may overwrite it.
        const int code = errno;
        ::close(fd);
        if (error)
            *error = code == EWOULDBLOCK ? QStringLiteral("another program is writing it")
                                         : RegularFile::systemError(code);
        return nullptr;
    }
    // Read while held: what is offered is what the file holds.
    const RecordingFolder::Info info = RecordingFolder::inspectDescriptor(path, fd);
    if (!info.error.isEmpty()) {
        ::close(fd);
        if (error)
            *error = info.error;
        return nullptr;
    }
    return std::unique_ptr<UnfinishedRecording>(new UnfinishedRecording(fd, info));
}

std::unique_ptr<UnfinishedRecording> UnfinishedRecording::takeNewest(const QString &folder,
                                                                     const QStringList &passed)
{
    const QStringList paths = RecordingFolder::recordings(folder);
    // Walks the list from its end, so later entries of recordings() are tried first. A recording
    // that is taken but refused is dropped, and its destructor releases the lock.
    for (auto path = paths.crbegin(); path != paths.crend(); ++path) {
        if (!RecordingFolder::isOpenName(*path) || passed.contains(*path))
            continue;
        // A journal without readings (its recording failed before the first row, or it
        // is just being made) is passed over: it must not hide an older one.
        std::unique_ptr<UnfinishedRecording> recording = take(*path);
        if (recording && recording->info().count > 0)
            return recording;
    }
    return nullptr;
}

bool UnfinishedRecording::hasUnreadableRest() const
{
    // True only when inspection found a bad line and bytes remain past the valid rows.
    return m_info.badLine > 0 && m_info.validLength < m_info.size;
}

QString UnfinishedRecording::restPath() const
{
    QString stem = QFileInfo(m_info.path).fileName();
    // ".open.csv" is tried before ".csv", so an open journal's stem does not keep ".open".
    for (const QString &suffix : {QStringLiteral(".open.csv"), QStringLiteral(".csv")}) {
        if (stem.endsWith(suffix)) {
            stem.chop(suffix.size());
            break;
        }
    }
    return QFileInfo(m_info.path)
        .dir()
        .filePath(QStringLiteral("%1.from-line-%2.unreadable").arg(stem).arg(m_info.badLine));
}

QString UnfinishedRecording::settle()
{
    if (m_settled)
        return QString();
    if (m_fd < 0)
        return QStringLiteral("the recording was let go");
    const qint64 size = sizeOf(m_fd);
    if (size < 0)
        return RegularFile::systemError(errno);
    // Only bytes past the valid rows need cutting; a file already at validLength is just synced.
    if (size > m_info.validLength) {
        // Bytes that came after the file was read are not known to be a cut-off row.
        if (hasUnreadableRest() || size != m_info.size) {
            const QString error =
                RegularFile::copyRange(m_fd, m_info.validLength, size, restPath());
            if (!error.isEmpty())
                return QStringLiteral("%1 cannot be written: %2")
                    .arg(QDir::toNativeSeparators(restPath()), error);
        }
        if (::ftruncate(m_fd, m_info.validLength) != 0)
            return RegularFile::systemError(errno);
    }
    if (::fdatasync(m_fd) != 0)
        return RegularFile::systemError(errno);
    // The new size is recorded so that info() matches the file and a second call returns at once.
    m_info.size = m_info.validLength;
    m_settled = true;
    return QString();
}

QString UnfinishedRecording::end()
{
    const QString error = settle();
    if (!error.isEmpty())
        return error;
    const QString path = m_info.path;
    if (RecordingFolder::isOpenName(path)) {
        const QString closed = RecordingFolder::closedFileName(path);
        // Checked first because rename() would silently replace an existing file of that name.
        if (QFileInfo::exists(closed))
            return QStringLiteral("%1 exists already").arg(QDir::toNativeSeparators(closed));
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(closed).constData()) !=
            0)
            return RegularFile::systemError(errno);
        // The folder is synced so the new name survives a crash.
        RegularFile::syncFolder(QFileInfo(path).path());
        m_info.path = closed;
        m_info.endedCleanly = true;
    }
    ::close(m_fd);
    m_fd = -1;
    return QString();
}

int UnfinishedRecording::release()
{
    const int fd = m_fd;
    // From here on the destructor closes nothing: the caller owns the descriptor and its lock.
    m_fd = -1;
    return fd;
}
