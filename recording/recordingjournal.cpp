/*
 * Writes a recording to a CSV file while its readings arrive. begin() creates a new ".open" file,
 * held by an exclusive lock, and writes the header; resume() instead takes over an unfinished file
 * just after its last valid reading. append() writes rows, and a single-shot timer syncs them to
 * disk within a second and applies retention every 4 MiB of growth. end() renames the file to its
 * closed name, or removes it when it holds no row. m_length counts the bytes known to be written
 * so that a failed write can be cut back, and every failure goes through fail(), which closes the
 * file and emits failed().
 */
#include "recordingjournal.h"

#include "dmmdata.h"
#include "recordingfolder.h"
#include "regularfile.h"
#include "unfinishedrecording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

constexpr int kSyncMs = 1000;

QString systemError(int error)
{
    return RegularFile::systemError(error);
}

} // namespace

RecordingJournal::RecordingJournal(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder)
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(kSyncMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &RecordingJournal::sync);
}

RecordingJournal::~RecordingJournal()
{
    end();
}

void RecordingJournal::begin(const DMMData &first)
{
    end();
    m_recording = true;
    m_count = 0;
    m_fileRows = 0;
    m_length = 0;
    m_retainedAt = 0;
    RecordingColumns columns;
    // The serial column is written only when it is enabled and a serial is known.
    columns.serial = m_serialColumn && !m_serial.isEmpty();
    m_rowSerial = columns.serial ? m_serial : QString();
    m_writer = RecordingCsvWriter(columns);
    // A file-size limit must end in a failed write, not in the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (createFile(first)) {
        // Retention runs before the header is written and keeps the new file, making room for the
        // recording as it starts.
        RecordingFolder::applyRetention(m_folder, m_sizeLimit, m_path);
        writeAll(RecordingCsvWriter::header(columns));
    }
    // The first reading is counted even when the file could not be created, so row indexes stay in
    // step with the readings.
    append(first);
}

bool RecordingJournal::createFile(const DMMData &first)
{
    if (!QDir().mkpath(m_folder)) {
        fail(QStringLiteral("the folder cannot be created"));
        return false;
    }
    const QString base = RecordingFolder::openFileName(first.time(), first.function(), m_serial);
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = base;
        // Position 23 is right after the time ("2026-12-13_14-03-07.125"), giving
        // "2026-12-13_14-03-07.125-1_DC.open.csv".
        if (attempt > 0) // another recording started within the same millisecond
            name.insert(23, QStringLiteral("-%1").arg(attempt));
        const QString path = QDir(m_folder).filePath(name);
        // The clean name is taken by the rename at the end: it must be free as well.
        if (QFileInfo::exists(RecordingFolder::closedFileName(path)))
            continue;
        // O_EXCL fails with EEXIST when the name is taken, so the loop moves on to the next
        // suffix.
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      0644);
        if (m_fd >= 0) {
            m_path = path;
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            return true;
        }
        error = errno;
        // Any error other than a taken name ends the attempts; the last error is reported.
        if (error != EEXIST)
            break;
    }
    fail(systemError(error));
    return false;
}

void RecordingJournal::resume(UnfinishedRecording &recording)
{
    end();
    std::signal(SIGXFSZ, SIG_IGN);
    const RecordingFolder::Info info = recording.info();
    m_recording = true;
    m_count = info.count;
    m_fileRows = info.count;
    // Writing starts at validLength, so a row cut off in the file is overwritten; m_retainedAt
    // starts there too, so retention waits for 4 MiB of new rows.
    m_length = info.validLength;
    m_retainedAt = info.validLength;
    m_path = info.path;
    // Rows go on as the file has them: with its meter's serial when it has the column.
    RecordingColumns columns;
    columns.serial = info.serialColumn;
    // Rows keep the file's serial, or this meter's own when the file's first reading had none.
    m_rowSerial = info.serialColumn ? (info.serial.isEmpty() ? m_serial : info.serial) : QString();
    m_writer = RecordingCsvWriter(columns);
    const QString error = recording.settle();
    if (!error.isEmpty()) {
        m_path.clear();
        fail(error);
        return;
    }
    m_fd = recording.release();
    if (m_fd < 0 || ::lseek(m_fd, m_length, SEEK_SET) < 0) {
        fail(systemError(m_fd < 0 ? EBADF : errno));
        return;
    }
    // Marking the file dirty makes this sync() actually reach the disk.
    m_dirty = true;
    sync();
}

void RecordingJournal::append(const DMMData &reading)
{
    if (!m_recording)
        return;
    // The index advances even after a failure closed the file, so later row numbers stay those of
    // the readings.
    const qint64 index = m_count++;
    if (m_fd < 0)
        return;
    if (!writeAll(m_writer.row(index, reading, m_rowSerial)))
        return;
    ++m_fileRows;
    if (!m_syncTimer.isActive())
        m_syncTimer.start();
}

void RecordingJournal::append(const QList<const DMMData *> &readings)
{
    if (!m_recording)
        return;
    // Rows are gathered into blocks of about 1 MiB, bounding memory however many readings arrive
    // at once.
    constexpr int kBlock = 1 << 20;
    QByteArray block;
    qint64 rows = 0;
    for (const DMMData *reading : readings) {
        const qint64 index = m_count++;
        if (m_fd < 0)
            continue;
        block += m_writer.row(index, *reading, m_rowSerial);
        ++rows;
        if (block.size() >= kBlock) {
            if (writeAll(block))
                m_fileRows += rows;
            block.resize(0);
            rows = 0;
        }
    }
    if (m_fd >= 0 && !block.isEmpty() && writeAll(block))
        m_fileRows += rows;
    if (m_fd >= 0 && !m_syncTimer.isActive())
        m_syncTimer.start();
}

bool RecordingJournal::writeAll(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as a full disk.
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // Keep the file a recording: cut what part of the row went out.
            if (::ftruncate(m_fd, m_length) == 0)
                ::lseek(m_fd, m_length, SEEK_SET);
            fail(systemError(error));
            return false;
        }
        p += n;
        left -= n;
    }
    // m_length grows only once every byte went out, keeping it the truncation point for the next
    // failure.
    m_length += bytes.size();
    m_dirty = true;
    return true;
}

void RecordingJournal::sync()
{
    m_syncTimer.stop();
    if (m_fd < 0 || !m_dirty)
        return;
    m_dirty = false;
    if (::fdatasync(m_fd) != 0) {
        fail(systemError(errno));
        return;
    }
    // A long recording makes room by itself as it grows.
    constexpr qint64 kRetentionStep = qint64(4) << 20;
    // Retention runs once per 4 MiB of growth rather than at every sync.
    if (m_length - m_retainedAt >= kRetentionStep) {
        m_retainedAt = m_length;
        RecordingFolder::applyRetention(m_folder, m_sizeLimit, m_path);
    }
}

void RecordingJournal::end()
{
    if (!m_recording)
        return;
    m_recording = false;
    if (m_fd < 0)
        return;
    // A recording without a single written row leaves no file behind.
    if (removeIfEmpty())
        return;
    sync();
    if (m_fd < 0)
        return; // the final sync failed: the file keeps its ".open" name
    closeFile();
    const QString closed = RecordingFolder::closedFileName(m_path);
    // The folder is synced only after a successful rename, so the new name survives a crash; if
    // the rename fails, the file keeps its ".open" name.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(closed).constData()) == 0)
        RegularFile::syncFolder(m_folder);
    m_path.clear();
}

void RecordingJournal::closeFile()
{
    m_syncTimer.stop();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool RecordingJournal::removeIfEmpty()
{
    // Without a path there is nothing to remove.
    if (m_fd < 0 || m_fileRows > 0 || m_path.isEmpty())
        return false;
    // Still held: nobody else can have taken it.
    ::unlink(QFile::encodeName(m_path).constData());
    closeFile();
    RegularFile::syncFolder(m_folder);
    m_path.clear();
    return true;
}

void RecordingJournal::fail(const QString &reason)
{
    // An empty file is removed rather than left behind; clearing m_dirty makes later syncs do
    // nothing.
    removeIfEmpty();
    closeFile();
    m_dirty = false;
    emit failed(m_folder, reason);
}
