#include "markerstore.h"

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

} // namespace

MarkerStore::MarkerStore(QObject *parent) : QObject(parent)
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(kSyncMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &MarkerStore::sync);
}

MarkerStore::~MarkerStore()
{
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
    m_failed = false;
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
    return contents;
}

MarkerFile::Contents MarkerStore::resume(const QString &recordingPath, qint64 readings)
{
    detach();
    m_pending.clear();
    const QString path = MarkerFile::pathFor(recordingPath);
    // Read whole: the markers past the readings are taken back in the file as well.
    MarkerFile::Contents contents = MarkerFile::readFile(path);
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
    m_failed = false;
    if (contents.readFailed) {
        fail(contents.error);
        return contents;
    }
    if (contents.size == 0)
        return contents; // no file, or an empty one: made afresh with the first marker
    QString error;
    m_fd = RegularFile::open(path, O_RDWR | O_APPEND, &error);
    if (m_fd < 0) {
        fail(error);
        return contents;
    }
    // What could not be read is kept before the file is cut after its readable lines.
    if (contents.badLine > 0 && contents.validLength < contents.size) {
        error = RegularFile::copyRange(m_fd, contents.validLength, contents.size,
                                       MarkerFile::restPath(path, contents.badLine));
        if (!error.isEmpty()) {
            fail(error);
            return contents;
        }
    }
    if (contents.validLength < contents.size && ::ftruncate(m_fd, contents.validLength) != 0) {
        fail(RegularFile::systemError(errno));
        return contents;
    }
    m_length = contents.validLength;
    QByteArray lines = m_length == 0 ? MarkerFile::header() : QByteArray();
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
    sync();
    closeFile();
    if (removeFile && !m_path.isEmpty() && ::unlink(QFile::encodeName(m_path).constData()) == 0)
        RegularFile::syncFolder(QFileInfo(m_path).path());
    m_path.clear();
    m_failed = false;
}

void MarkerStore::write(const QByteArray &line)
{
    if (m_path.isEmpty() || m_failed)
        return;
    if (m_fd < 0) {
        create(); // writes every marker held, this one included
        return;
    }
    writeAll(line);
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

void MarkerStore::fail(const QString &reason)
{
    closeFile();
    if (m_failed)
        return;
    m_failed = true;
    emit failed(m_path, reason);
}
