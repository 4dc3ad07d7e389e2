#include "markerstore.h"

#include "atomicfile.h"
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kSyncMs = 1000;
constexpr int kRetryMs = 2000;

// Writes `bytes` as the whole new content of `path`, or leaves it as it was; with
// KeepExisting, a file of that name is an error.
QString replaceFile(const QString &path, const QByteArray &bytes,
                    AtomicFile::Mode mode = AtomicFile::Mode::Replace)
{
    AtomicFile file(path, mode);
    if (!file.open())
        return file.errorString();
    if (file.device()->write(bytes) != bytes.size())
        return file.device()->errorString();
    return file.commit() ? QString() : file.errorString();
}

} // namespace

MarkerStore::MarkerStore(QObject *parent) : QObject(parent)
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(kSyncMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &MarkerStore::sync);
    m_retryTimer.setInterval(kRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &MarkerStore::retry);
}

MarkerStore::~MarkerStore()
{
    // Whoever listens may be half gone already.
    blockSignals(true);
    detach();
}

// ---- the markers ----

const Marker *MarkerStore::find(qint64 id) const
{
    const int at = position(id);
    return at < 0 ? nullptr : &m_markers.at(at);
}

int MarkerStore::position(qint64 id) const
{
    for (int i = 0; i < m_markers.size(); ++i) {
        if (m_markers.at(i).id == id)
            return i;
    }
    return -1;
}

QPair<int, int> MarkerStore::between(qint64 first, qint64 last) const
{
    const auto byIndex = [](const Marker &m, qint64 index) { return m.index < index; };
    const auto begin = std::lower_bound(m_markers.begin(), m_markers.end(), first, byIndex);
    if (first > last)
        return {int(begin - m_markers.begin()), int(begin - m_markers.begin())};
    const auto end = std::lower_bound(begin, m_markers.end(), last + 1, byIndex);
    return {int(begin - m_markers.begin()), int(end - m_markers.begin())};
}

QVector<Marker> MarkerStore::on(qint64 index) const
{
    const QPair<int, int> range = between(index, index);
    return m_markers.mid(range.first, range.second - range.first);
}

bool MarkerStore::hasMarker(qint64 index) const
{
    const QPair<int, int> range = between(index, index);
    return range.second > range.first;
}

void MarkerStore::insert(const Marker &marker)
{
    m_markers.insert(std::upper_bound(m_markers.begin(), m_markers.end(), marker), marker);
}

qint64 MarkerStore::add(qint64 index, const QDateTime &time, Marker::Kind kind, const QString &note)
{
    if (index < 0 || !time.isValid())
        return 0;
    Marker marker;
    marker.id = m_nextId++;
    marker.index = index;
    marker.time = time;
    marker.kind = kind;
    marker.note = Marker::cleanNote(note);
    insert(marker);
    write(MarkerFile::addLine(marker));
    touched();
    return marker.id;
}

bool MarkerStore::setNote(qint64 id, const QString &note)
{
    const int at = position(id);
    if (at < 0)
        return false;
    const QString clean = Marker::cleanNote(note);
    if (m_markers.at(at).note == clean)
        return true;
    m_markers[at].note = clean;
    write(MarkerFile::noteLine(id, clean));
    touched();
    return true;
}

bool MarkerStore::remove(qint64 id)
{
    const int at = position(id);
    if (at < 0)
        return false;
    m_markers.remove(at);
    write(MarkerFile::removeLine(id));
    touched();
    return true;
}

void MarkerStore::addToNext(Marker::Kind kind, const QString &note)
{
    m_pending.append({kind, note});
}

void MarkerStore::recorded(qint64 index, const QDateTime &time)
{
    if (m_pending.isEmpty())
        return;
    const QVector<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending)
        add(index, time, p.kind, p.note);
}

void MarkerStore::clear()
{
    detach();
    m_pending.clear();
    m_nextId = 1;
    if (m_markers.isEmpty())
        return;
    m_markers.clear();
    touched();
}

void MarkerStore::touched()
{
    ++m_revision;
    emit changed();
}

// ---- the file ----

void MarkerStore::attach(const QString &recordingPath)
{
    detach();
    m_path = MarkerFile::pathFor(recordingPath);
    if (!m_markers.isEmpty())
        create();
}

MarkerFile::Contents MarkerStore::load(const QString &recordingPath, qint64 readings)
{
    detach();
    const MarkerFile::Contents contents =
        MarkerFile::readFile(MarkerFile::pathFor(recordingPath), readings);
    m_pending.clear();
    m_markers = contents.markers;
    m_nextId = contents.nextId;
    touched();
    if (!contents.ok())
        emit notRead(MarkerFile::pathFor(recordingPath), contents.error, QString());
    return contents;
}

MarkerFile::Contents MarkerStore::resume(const QString &recordingPath, qint64 readings)
{
    detach();
    m_pending.clear();
    const QString path = MarkerFile::pathFor(recordingPath);
    // Read whole: the markers past the readings are taken back in the file as well.
    QByteArray data;
    MarkerFile::Contents contents = MarkerFile::readFile(path, -1, qint64(64) << 20, &data);
    m_markers.clear();
    QVector<qint64> beyond;
    for (const Marker &marker : qAsConst(contents.markers)) {
        if (marker.index < readings)
            m_markers.append(marker);
        else
            beyond.append(marker.id);
    }
    contents.markers = m_markers;
    contents.beyondReadings = beyond.size();
    m_nextId = contents.nextId;
    touched();

    m_path = path;
    if (contents.readFailed) {
        emit notRead(path, contents.error, QString());
        fail(contents.error, false);
        return contents;
    }
    if (contents.size == 0)
        return contents; // no file, or an empty one: made afresh with the first marker
    QString error;
    if (contents.badLines > 0) {
        // The lines that could not be read are kept beside it, then the file goes on
        // without them.
        // A file kept before under that name stays as it is.
        QString rest = MarkerFile::restPath(path, contents.badLine);
        for (int copy = 2; QFileInfo::exists(rest) || QFileInfo(rest).isSymLink(); ++copy)
            rest = MarkerFile::restPath(path, contents.badLine, copy);
        error =
            replaceFile(rest, MarkerFile::badLines(data, contents), AtomicFile::Mode::KeepExisting);
        if (error.isEmpty())
            emit notRead(path, contents.error, rest);
        else
            emit notRead(path, contents.error, QString());
        data = MarkerFile::withoutBadLines(data, contents);
        if (error.isEmpty())
            error = replaceFile(path, data);
        if (!error.isEmpty()) {
            fail(error, false);
            return contents;
        }
    }
    m_fd = RegularFile::open(path, O_RDWR | O_APPEND, &error);
    if (m_fd < 0) {
        fail(error, false);
        return contents;
    }
    m_length = data.size();
    // A last line without its end gets one before the next line.
    QByteArray lines = data.endsWith('\n')   ? QByteArray()
                       : data.endsWith('\r') ? QByteArray("\n")
                                             : QByteArray("\r\n");
    for (const qint64 id : qAsConst(beyond))
        lines += MarkerFile::removeLine(id);
    m_dirty = true;
    if (!lines.isEmpty())
        writeAll(lines);
    sync();
    return contents;
}

void MarkerStore::detach(bool removeFile)
{
    if (!removeFile)
        retry(); // a last try
    sync();
    closeFile();
    if (removeFile && !m_path.isEmpty() && ::unlink(QFile::encodeName(m_path).constData()) == 0)
        RegularFile::syncFolder(QFileInfo(m_path).path());
    const int unsaved = unsavedCount();
    const QString path = m_path;
    m_path.clear();
    m_failed = false;
    m_retryable = false;
    m_retryTimer.stop();
    m_unsaved.clear();
    m_unsavedChanges = 0;
    m_length = 0;
    if (unsaved > 0 && !removeFile)
        emit notSaved(path, unsaved);
}

void MarkerStore::write(const QByteArray &line)
{
    if (m_path.isEmpty())
        return;
    if (m_failed) {
        ++m_unsavedChanges;
        if (!m_retryable)
            return;
        m_unsaved += line;
        retry();
        return;
    }
    if (m_fd < 0) {
        create(); // writes every marker held, this one included
        return;
    }
    if (!writeAll(line) && m_retryable) {
        m_unsaved += line;
        ++m_unsavedChanges;
    }
}

int MarkerStore::unsavedCount() const
{
    if (!m_failed)
        return 0;
    return m_retryable && m_length == 0 ? m_markers.size() : m_unsavedChanges;
}

void MarkerStore::retry()
{
    if (!m_failed || !m_retryable || m_path.isEmpty())
        return;
    if (!reopen())
        return;
    m_failed = false;
    m_retryable = false;
    m_retryTimer.stop();
    m_unsaved.clear();
    m_unsavedChanges = 0;
    emit recovered(m_path);
}

bool MarkerStore::reopen()
{
    // Nothing of this store's in the file yet: made afresh with every marker held.
    if (m_length == 0)
        return create();
    QString error;
    m_fd = RegularFile::open(m_path, O_RDWR | O_APPEND, &error);
    struct stat info {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || info.st_size < m_length) {
        // Gone or cut short since: made afresh.
        closeFile();
        if (QFileInfo::exists(m_path) && !QFileInfo(m_path).isFile())
            return false;
        return create();
    }
    // A line that went out in part is taken back; the file holds whole lines.
    if (info.st_size > m_length && ::ftruncate(m_fd, m_length) != 0) {
        closeFile();
        return false;
    }
    if (!writeAll(m_unsaved))
        return false;
    sync();
    return m_fd >= 0;
}

bool MarkerStore::create()
{
    // A file-size limit must end in a failed write, not in the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const QByteArray name = QFile::encodeName(m_path);
    // Never blocks on what is not a file (a FIFO put in its place); refused below.
    m_fd =
        ::open(name.constData(),
               O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (m_fd < 0) {
        fail(RegularFile::systemError(errno));
        return false;
    }
    struct stat info {
    };
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        closeFile();
        fail(QStringLiteral("not a regular file"));
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_length = 0;
    m_newFile = true;
    // The header and every marker held, in one write, in the order they were left (ids only
    // go up in a file).
    QVector<Marker> byId = m_markers;
    std::sort(byId.begin(), byId.end(),
              [](const Marker &a, const Marker &b) { return a.id < b.id; });
    QByteArray lines = MarkerFile::header();
    for (const Marker &marker : qAsConst(byId))
        lines += MarkerFile::addLine(marker);
    return writeAll(lines);
}

bool MarkerStore::writeAll(const QByteArray &bytes)
{
    // A line that did not go out whole is taken back: the file stays a log of whole lines.
    const int error = RegularFile::writeAll(m_fd, bytes, m_length);
    if (error != 0) {
        fail(RegularFile::systemError(error));
        return false;
    }
    m_length += bytes.size();
    m_dirty = true;
    if (!m_syncTimer.isActive())
        m_syncTimer.start();
    return true;
}

void MarkerStore::sync()
{
    m_syncTimer.stop();
    if (m_fd < 0 || !m_dirty)
        return;
    m_dirty = false;
    if (::fdatasync(m_fd) != 0) {
        fail(RegularFile::systemError(errno));
        return;
    }
    if (m_newFile) {
        m_newFile = false;
        RegularFile::syncFolder(QFileInfo(m_path).path());
    }
}

void MarkerStore::closeFile()
{
    m_syncTimer.stop();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_dirty = false;
    m_newFile = false;
}

void MarkerStore::fail(const QString &reason, bool retryable)
{
    closeFile();
    if (m_failed)
        return;
    m_failed = true;
    m_retryable = retryable;
    if (retryable)
        m_retryTimer.start();
    emit failed(m_path, reason);
}
