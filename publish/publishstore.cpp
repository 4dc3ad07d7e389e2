/*
 * Keeps each destination's unacknowledged readings on disk as framed records in append-only
 * segment files, one log per recorder under a lock file. encode() and decode() frame records,
 * append() writes the own log and rolls to a new segment near m_segmentLimit, and adopt() takes
 * over logs whose lock can be taken. readBacklog() then hands out adopted logs first, then the own
 * log from readOwnFrom(). setCursor() records acknowledgements, sync() writes moved cursors,
 * removes delivered logs and drops the oldest segments while m_bytes exceeds the limit, and
 * close() lets go of everything. m_bytes totals every log's segment sizes and is adjusted by each
 * of these paths.
 */
#include "publishstore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace
{

constexpr char kMagic = char(0xA7);
// Header layout, all little-endian: magic at 0, flags at 1, topic size at 2, payload size at 4,
// seq at 8, checksum at 16, 18 bytes in all; topic then payload follow.
constexpr qsizetype kHeader = 1 + 1 + 2 + 4 + 8 + 2; // magic flags topic payload seq check
// decode() treats a larger payload size as damage (-1), not as a record still cut short.
constexpr quint32 kLargestPayload = 16 * 1024 * 1024;
// The segment size is m_limit / 8 clamped between these two bounds: a 1 GiB limit gives 64 MiB
// segments, a 1 MiB limit gives 128 KiB, and a 10 KiB limit gives 4096 bytes.
constexpr qint64 kLargestSegment = 64 * 1024 * 1024;
constexpr qint64 kSmallestSegment = 4096;
// readLog() starts with this chunk and doubles it while one record does not fit.
constexpr qint64 kReadChunk = 1024 * 1024;
const char kSegmentPrefix[] = "seg-";
// As a cursor this value means every record was acknowledged; writeCursor() never writes it to
// disk.
constexpr qint64 kNoSeq = std::numeric_limits<qint64>::max();

// The second CRC is rotated one bit before the XOR, so two equal CRCs do not cancel to zero.
quint16 checksum(const char *header, qsizetype headerSize, const char *rest, qsizetype restSize)
{
    // CRC-16 of the header's fields (not its own two bytes) and of topic and payload.
    const quint16 first = qChecksum(header, uint(headerSize));
    const quint16 second = qChecksum(rest, uint(restSize));
    return quint16(first ^ quint16(second << 1 | second >> 15));
}

// Zero padding makes name order match seq order for loadSegments(): firstSeq 42 gives "seg-" and
// sixteen digits ending in 42.
QString segmentName(qint64 firstSeq)
{
    return QStringLiteral("%1%2")
        .arg(QLatin1String(kSegmentPrefix))
        .arg(firstSeq, 16, 10, QLatin1Char('0'));
}

} // namespace

// A non-empty environment value wins; otherwise the application's writable data folder plus
// "/publish".
QString PublishStore::defaultRoot()
{
    const QByteArray env = qgetenv("KV4410_PUBLISH_STORE");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/publish");
}

// The suffix is case-insensitive: "20k" gives 20 * 1024 = 20480. A fraction such as "1.5G", an
// empty text, zero and negatives all fail toLongLong() or the checks below.
bool PublishStore::parseSize(const QString &text, qint64 *bytes)
{
    QString t = text.trimmed();
    qint64 unit = 1;
    if (!t.isEmpty()) {
        const QChar last = t.back().toUpper();
        if (last == QLatin1Char('K'))
            unit = 1024;
        else if (last == QLatin1Char('M'))
            unit = 1024 * 1024;
        else if (last == QLatin1Char('G'))
            unit = 1024 * 1024 * 1024;
        if (unit != 1)
            t.chop(1);
    }
    bool ok = false;
    const qlonglong number = t.toLongLong(&ok);
    // Comparing against max / unit rejects a product that would overflow qint64 before it is
    // computed.
    if (!ok || number <= 0 || number > std::numeric_limits<qint64>::max() / unit)
        return false;
    *bytes = number * unit;
    return true;
}

qint64 PublishStore::defaultLimit()
{
    qint64 limit = 0;
    if (parseSize(QString::fromLocal8Bit(qgetenv("KV4410_PUBLISH_STORE_LIMIT")), &limit))
        return limit;
    // Used when the variable is unset or does not parse.
    return qint64(1024) * 1024 * 1024;
}

QByteArray PublishStore::encode(const StoredRecord &record)
{
    // The checksum covers the first 16 header bytes and the topic and payload, and is stored last
    // at offset 16.
    QByteArray out(kHeader, Qt::Uninitialized);
    char *h = out.data();
    h[0] = kMagic;
    h[1] = record.marker ? 1 : 0;
    qToLittleEndian<quint16>(quint16(record.topic.size()), h + 2);
    qToLittleEndian<quint32>(quint32(record.payload.size()), h + 4);
    qToLittleEndian<qint64>(record.seq, h + 8);
    const QByteArray rest = record.topic + record.payload;
    qToLittleEndian<quint16>(checksum(h, kHeader - 2, rest.constData(), rest.size()), h + 16);
    out.append(rest);
    return out;
}

// The checks run in order: empty input gives 0; a wrong first byte gives -1 even before a full
// header; a partial header gives 0; bad fields give -1 before the length is trusted; a partial
// body gives 0; and a checksum mismatch gives -1.
qsizetype PublishStore::decode(const char *data, qsizetype size, StoredRecord *record)
{
    if (size <= 0)
        return 0;
    if (data[0] != kMagic)
        return -1;
    if (size < kHeader)
        return 0;
    const quint8 flags = quint8(data[1]);
    const quint16 topicSize = qFromLittleEndian<quint16>(data + 2);
    const quint32 payloadSize = qFromLittleEndian<quint32>(data + 4);
    const qint64 seq = qFromLittleEndian<qint64>(data + 8);
    if (flags > 1 || payloadSize > kLargestPayload || seq < 0)
        return -1;
    const qsizetype total = kHeader + qsizetype(topicSize) + qsizetype(payloadSize);
    if (size < total)
        return 0;
    const char *rest = data + kHeader;
    if (checksum(data, kHeader - 2, rest, total - kHeader) != qFromLittleEndian<quint16>(data + 16))
        return -1;
    record->seq = seq;
    record->marker = flags == 1;
    record->topic = QByteArray(rest, topicSize);
    record->payload = QByteArray(rest + topicSize, qsizetype(payloadSize));
    return total;
}

// The folder is ROOT/KIND-hash, the hash being the first 16 hex digits of the SHA-1 of the
// destination's UTF-8. The limit is at least 1 byte.
PublishStore::PublishStore(const QString &root, const QString &kind, const QString &destination,
                           qint64 limit)
    : m_folder(root + QLatin1Char('/') + kind + QLatin1Char('-') +
               QString::fromLatin1(
                   QCryptographicHash::hash(destination.toUtf8(), QCryptographicHash::Sha1)
                       .toHex()
                       .left(16))),
      m_limit(qMax<qint64>(1, limit)),
      m_segmentLimit(qBound(kSmallestSegment, m_limit / 8, kLargestSegment))
{
}

PublishStore::~PublishStore()
{
    close(false);
}

// Idempotent. It creates only the log's folder and lock; the segment file itself is opened by
// append(). The name starts with a UTC timestamp, so name order is age order for adopt().
bool PublishStore::openOwn()
{
    if (m_ownFile)
        return true;
    if (m_own.path.isEmpty()) {
        if (!QDir().mkpath(m_folder))
            return false;
        // Names sort by age: an adopter sends the older logs first.
        const QString name =
            QStringLiteral("%1-%2-%3")
                .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                .arg(QCoreApplication::applicationPid())
                .arg(QRandomGenerator::global()->bounded(1u << 30), 8, 16, QLatin1Char('0'));
        // The lock comes first: a log folder without a living lock is anyone's to adopt.
        auto lock = std::make_unique<QLockFile>(m_folder + QLatin1Char('/') + name +
                                                QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        // tryLock(0) does not wait: failure leaves m_own.path empty, so the next append() tries
        // again with a new name.
        if (!lock->tryLock(0))
            return false;
        const QString path = m_folder + QLatin1Char('/') + name;
        if (!QDir().mkpath(path))
            return false;
        m_own.path = path;
        m_own.lock = std::move(lock);
    }
    return true;
}

// Folders are listed by name, so older logs come first. A log's source number is its index + 1,
// and removed logs become nullptr instead of being erased, so these numbers stay stable.
qint64 PublishStore::adopt()
{
    const QDir dir(m_folder);
    if (!dir.exists())
        return 0;
    const QString ownName = QFileInfo(m_own.path).fileName();
    qint64 found = 0;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name == ownName)
            continue;
        const QString path = m_folder + QLatin1Char('/') + name;
        bool known = false;
        for (const auto &log : m_adopted)
            known = known || (log && log->path == path);
        if (known)
            continue;
        auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        // A lock held by a running recorder makes this log wait for a later adopt().
        if (!lock->tryLock(0))
            continue; // its recorder is still at work
        auto log = std::make_unique<Log>();
        log->path = path;
        log->lock = std::move(lock);
        QFile cursor(path + QStringLiteral("/cursor"));
        if (cursor.open(QIODevice::ReadOnly)) {
            bool ok = false;
            // A missing or unreadable cursor leaves it at 0: every record counts as unacknowledged
            // and is sent again rather than lost.
            const qint64 seq = cursor.read(32).trimmed().toLongLong(&ok);
            if (ok && seq >= 0)
                log->cursor = seq;
        }
        log->cursorWritten = log->cursor;
        loadSegments(*log);
        qint64 waiting = 0;
        for (const Segment &segment : log->segments)
            waiting += countFrom(segment, log->cursor);
        // A log with nothing at or beyond its cursor is deleted at once, releasing its lock.
        if (waiting == 0) {
            removeLog(*log);
            continue;
        }
        found += waiting;
        log->reading = true;
        log->readFrom = log->cursor;
        for (const Segment &segment : log->segments)
            m_bytes += segment.size;
        m_adopted.push_back(std::move(log));
    }
    return found;
}

void PublishStore::loadSegments(Log &log)
{
    const QDir dir(log.path);
    for (const QString &name : dir.entryList({QLatin1String(kSegmentPrefix) + QLatin1Char('*')},
                                             QDir::Files, QDir::Name)) {
        bool ok = false;
        // sizeof counts the terminator, so this skips exactly the four prefix characters.
        const qint64 first = name.mid(int(sizeof kSegmentPrefix - 1)).toLongLong(&ok);
        if (!ok)
            continue;
        Segment segment;
        segment.path = log.path + QLatin1Char('/') + name;
        segment.firstSeq = first;
        segment.size = QFileInfo(segment.path).size();
        log.segments.push_back(segment);
    }
}

// Undecoded bytes at the end of a chunk stay in the buffer and are completed by the next read. A
// partial record at the end of the file is not counted.
qint64 PublishStore::countFrom(const Segment &segment, qint64 from) const
{
    QFile file(segment.path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 count = 0;
    QByteArray buffer;
    qint64 chunk = kReadChunk;
    while (true) {
        const QByteArray more = file.read(chunk);
        buffer.append(more);
        qsizetype at = 0;
        StoredRecord record;
        while (true) {
            const qsizetype used = decode(buffer.constData() + at, buffer.size() - at, &record);
            if (used <= 0) {
                if (used < 0)
                    return count; // damaged: what follows is not read either
                break;
            }
            at += used;
            if (record.seq >= from)
                ++count;
        }
        buffer.remove(0, at);
        if (more.isEmpty())
            return count;
    }
}

// All records go out in one write(). m_ownWrittenTo advances only when every byte was written,
// while a short write still counts its bytes in the segment size and m_bytes.
bool PublishStore::append(const std::vector<StoredRecord> &records)
{
    if (records.empty())
        return true;
    if (!openOwn())
        return false;
    QByteArray bytes;
    for (const StoredRecord &record : records)
        bytes.append(encode(record));
    // With a 4096-byte segment limit, a 4000-byte file plus a 200-byte batch rolls to a new
    // segment. An empty file never rolls, so a batch larger than the limit still gets written.
    if (m_ownFile && m_ownFile->size() + bytes.size() > m_segmentLimit && m_ownFile->size() > 0)
        m_ownFile.reset(); // the next segment
    if (!m_ownFile) {
        Segment segment;
        segment.firstSeq = records.front().seq;
        // The new segment is named after the first record it will hold.
        segment.path = m_own.path + QLatin1Char('/') + segmentName(segment.firstSeq);
        auto file = std::make_unique<QFile>(segment.path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        m_ownFile = std::move(file);
        m_own.segments.push_back(segment);
    }
    // One write: a reader of this process never sees half a record.
    const qint64 written = m_ownFile->write(bytes);
    if (written > 0) {
        m_own.segments.back().size += written;
        m_bytes += written;
    }
    if (written == bytes.size())
        m_ownWrittenTo = records.back().seq + 1;
    return written == bytes.size();
}

// On the first call reading starts at seq. Later calls can only lower readFrom, never below
// nextSeq. For example, with readFrom 100, nextSeq 120 and seq 90 it stays 100, so records already
// given out are not given twice.
void PublishStore::readOwnFrom(qint64 seq)
{
    if (m_own.path.isEmpty())
        return;
    if (!m_own.reading) {
        m_own.reading = true;
        m_own.readFrom = qMax(m_own.readFrom, seq);
    } else {
        m_own.readFrom = qMin(m_own.readFrom, qMax(seq, m_own.nextSeq));
    }
}

bool PublishStore::ownBacklogPending() const
{
    return m_own.reading;
}

bool PublishStore::backlogPending() const
{
    for (const auto &log : m_adopted)
        if (log && log->reading && !log->exhausted)
            return true;
    return m_own.reading;
}

qint64 PublishStore::ownReadPosition() const
{
    return m_own.nextSeq;
}

// A log that runs out is marked exhausted but kept, because its records still need acknowledging.
// The own log's false means it is caught up with what was written.
std::vector<StoredRecord> PublishStore::readBacklog(qsizetype count, std::vector<int> *sources)
{
    std::vector<StoredRecord> out;
    for (size_t i = 0; i < m_adopted.size() && qsizetype(out.size()) < count; ++i) {
        Log *log = m_adopted[i].get();
        if (!log || log->exhausted)
            continue;
        if (!readLog(*log, int(i) + 1, count - qsizetype(out.size()), out, sources))
            log->exhausted = true;
    }
    if (qsizetype(out.size()) < count && m_own.reading) {
        if (!readLog(m_own, 0, count - qsizetype(out.size()), out, sources))
            m_own.reading = false; // caught up: the rest is in memory
    }
    return out;
}

// Each pass reopens the current segment at readOffset. Records below readFrom are decoded and
// skipped, but their bytes still advance the offset.
bool PublishStore::readLog(Log &log, int source, qsizetype count, std::vector<StoredRecord> &out,
                           std::vector<int> *sources)
{
    const bool own = source == 0;
    while (qsizetype(out.size()) < count) {
        if (log.readSegment >= log.segments.size())
            return false;
        const Segment &segment = log.segments[log.readSegment];
        QFile file(segment.path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(log.readOffset)) {
            ++log.readSegment;
            log.readOffset = 0;
            continue;
        }
        qint64 chunk = kReadChunk;
        QByteArray buffer = file.read(chunk);
        qsizetype at = 0;
        bool cut = false;
        while (qsizetype(out.size()) < count) {
            StoredRecord record;
            const qsizetype used = decode(buffer.constData() + at, buffer.size() - at, &record);
            // It grows only when no record has been decoded from this buffer yet. Otherwise the
            // leftover partial record is left behind, and readOffset stops before it, so the next
            // pass re-reads it from there.
            if (used == 0 && !buffer.isEmpty() && file.bytesAvailable() > 0 && at == 0) {
                chunk *= 2; // a record larger than a chunk
                buffer.append(file.read(chunk));
                continue;
            }
            if (used <= 0) {
                // The rest counts as cut when it is damaged, or when a partial record with nothing
                // after it starts the buffer (a crash mid-write).
                cut = used < 0 || (at == 0 && file.bytesAvailable() == 0);
                break;
            }
            at += used;
            if (record.seq < log.readFrom)
                continue;
            log.nextSeq = record.seq + 1;
            out.push_back(std::move(record));
            if (sources)
                sources->push_back(source);
        }
        log.readOffset += at;
        if (qsizetype(out.size()) >= count)
            return true;
        const bool last = log.readSegment + 1 >= log.segments.size();
        if (own && last)
            return false; // the newest segment may grow: read on later from here
        // When at > 0 and bytes remain, the loop reads the same segment again from the new offset.
        if (cut || log.readOffset >= segment.size || at == 0) {
            // The end of a segment (or a damaged rest, or one cut short by a crash).
            ++log.readSegment;
            log.readOffset = 0;
        }
    }
    return true;
}

bool PublishStore::readToTheEnd(const Log &log)
{
    return log.readSegment >= log.segments.size() || (log.readSegment + 1 == log.segments.size() &&
                                                      log.readOffset >= log.segments.back().size);
}

// Source 0 is the own log; others index m_adopted, and removed or unknown logs are ignored. While
// a log is still being read, the cursor is clamped to nextSeq, or to readFrom before anything was
// read, so unread records stay above it. Example: seq kNoSeq and nextSeq 57 give 57. The cursor
// only ever moves forward.
void PublishStore::setCursor(int source, qint64 seq)
{
    Log *log = source == 0                          ? &m_own
               : source - 1 < int(m_adopted.size()) ? m_adopted[size_t(source - 1)].get()
                                                    : nullptr;
    if (!log)
        return;
    if (source != 0 && log->reading && readToTheEnd(*log))
        log->exhausted = true; // every record of it was given out
    qint64 cursor = seq;
    if (log->reading && !log->exhausted)
        cursor = qMin(cursor, log->nextSeq >= 0 ? log->nextSeq : log->readFrom);
    // kNoSeq counts only for a log read to its end; otherwise nothing is known about unread
    // records, and the cursor stays.
    if (cursor == kNoSeq && !log->exhausted)
        return;
    log->cursor = qMax(log->cursor, cursor);
}

bool PublishStore::adoptedDone(int source) const
{
    if (source <= 0 || source - 1 >= int(m_adopted.size()))
        return false;
    const Log *log = m_adopted[size_t(source - 1)].get();
    // These are exactly the logs that sync() and close() delete.
    return !log || (log->exhausted && log->cursor == kNoSeq);
}

qint64 PublishStore::droppedTo(int source) const
{
    if (source == 0)
        return m_own.droppedTo;
    // Unknown or removed adopted logs report 0.
    if (source - 1 >= int(m_adopted.size()) || !m_adopted[size_t(source - 1)])
        return 0;
    return m_adopted[size_t(source - 1)]->droppedTo;
}

// The new cursor goes to cursor.new, which is then renamed over cursor, so a reader finds either
// the old or the new file whole. A failed write leaves cursorWritten behind, and the next sync()
// tries again.
void PublishStore::writeCursor(Log &log)
{
    if (log.path.isEmpty() || log.cursor == log.cursorWritten || log.segments.empty() ||
        log.cursor == kNoSeq)
        return;
    // Only a cursor that passes records on disk is worth a write.
    if (&log == &m_own && log.cursorWritten >= m_ownWrittenTo)
        return;
    QFile file(log.path + QStringLiteral("/cursor.new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QByteArray::number(log.cursor) + '\n');
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(log.path + QStringLiteral("/cursor")).constData()) == 0)
        log.cursorWritten = log.cursor;
}

// Sizes leave m_bytes before the folder is deleted, and the lock is released only afterwards, so
// no adopter takes a half-deleted log.
void PublishStore::removeLog(Log &log)
{
    if (&log == &m_own)
        m_ownFile.reset();
    for (const Segment &segment : log.segments)
        m_bytes -= segment.size;
    if (!log.path.isEmpty())
        QDir(log.path).removeRecursively();
    log.segments.clear();
    if (log.lock)
        log.lock->unlock();
    log.lock.reset();
}

// Delivered adopted logs are removed and their slots reset to nullptr, keeping source numbers
// stable. The own cursor is written after the drops.
PublishStore::GivenUp PublishStore::sync(qint64 ownInMemoryFrom)
{
    GivenUp given;
    for (auto &log : m_adopted) {
        if (!log)
            continue;
        if (log->exhausted && log->cursor == kNoSeq) {
            removeLog(*log); // delivered
            log.reset();
            continue;
        }
        writeCursor(*log);
    }
    while (m_bytes > m_limit)
        dropOldest(given, ownInMemoryFrom);
    writeCursor(m_own);
    given.ownDroppedTo = m_own.droppedTo;
    return given;
}

// The oldest adopted log that still has segments loses its first segment; only when none has any
// does the own log lose its first. Lost records are counted only when the reader is still in that
// segment and has not read them. For the own log, records from ownInMemoryFrom on are not counted,
// since the queue still holds them.
void PublishStore::dropOldest(GivenUp &given, qint64 ownInMemoryFrom)
{
    Log *log = nullptr;
    for (auto &adopted : m_adopted)
        if (adopted && !adopted->segments.empty()) {
            log = adopted.get();
            break;
        }
    const bool own = !log;
    if (own)
        log = &m_own;
    if (log->segments.empty()) {
        // Resetting m_bytes ends sync()'s loop even if the byte count had drifted.
        m_bytes = 0; // nothing left that counts
        return;
    }
    const Segment segment = log->segments.front();
    qint64 lost = 0;
    if (log->reading && log->readSegment == 0) {
        // The records not read yet are given up (those held in memory are not).
        QFile file(segment.path);
        if (file.open(QIODevice::ReadOnly) && file.seek(log->readOffset)) {
            const QByteArray data = file.readAll();
            qsizetype at = 0;
            StoredRecord record;
            qsizetype used;
            while ((used = decode(data.constData() + at, data.size() - at, &record)) > 0) {
                at += used;
                if (record.seq >= log->readFrom && record.seq >= log->cursor &&
                    (!own || record.seq < ownInMemoryFrom))
                    ++lost;
            }
        }
    }
    // The front segment goes, so the reader's index moves down to the same file. For example,
    // readSegment 2 becomes 1. A reader inside the removed segment restarts at offset 0 of the new
    // front.
    if (log->reading) {
        if (log->readSegment > 0)
            --log->readSegment;
        else
            log->readOffset = 0;
    }
    // The next segment's first seq marks the gap. When the last own segment goes, everything
    // written is gone, and the file is closed so the next append() opens a fresh segment. For an
    // adopted log, kNoSeq means all of it is gone.
    log->droppedTo = log->segments.size() > 1 ? log->segments[1].firstSeq
                     : own                    ? m_ownWrittenTo
                                              : kNoSeq;
    if (own && log->segments.size() == 1)
        m_ownFile.reset();
    QFile::remove(segment.path);
    m_bytes -= segment.size;
    log->segments.pop_front();
    given.count += lost;
}

// Delivered adopted logs are deleted; the others keep their cursor and release their lock, so a
// later recorder can adopt them. The own log is deleted when delivered or when it never got a
// segment. Clearing its path makes a later openOwn() start a new log.
void PublishStore::close(bool ownDelivered)
{
    for (auto &log : m_adopted) {
        if (!log)
            continue;
        if (log->exhausted && log->cursor == kNoSeq) {
            removeLog(*log);
        } else {
            writeCursor(*log);
            if (log->lock)
                log->lock->unlock();
        }
        log.reset();
    }
    m_adopted.clear();
    m_ownFile.reset();
    if (!m_own.path.isEmpty()) {
        if (ownDelivered || m_own.segments.empty()) {
            removeLog(m_own);
        } else {
            writeCursor(m_own);
            if (m_own.lock)
                m_own.lock->unlock();
            m_own.lock.reset();
        }
        m_own.path.clear();
        m_own.segments.clear();
    }
}
