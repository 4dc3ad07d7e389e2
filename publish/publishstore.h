#pragma once

// What one destination has not acknowledged, kept on disk so that no end of the recorder
// (kill -9, a power cut, a destination down for hours) loses it: the next recorder that
// publishes to the same destination sends it first, in order, byte for byte as it was
// formatted (the same MQTT id, the same InfluxDB time stamp).
//
// Layout, under the store's root (PublishStore::defaultRoot()):
//   ROOT/KIND-HASH/                   one folder per destination (HASH of its address)
//   ROOT/KIND-HASH/NAME.lock          held by the recorder that owns the log NAME
//   ROOT/KIND-HASH/NAME/seg-SEQ       append-only segments of records, SEQ the first one's
//   ROOT/KIND-HASH/NAME/cursor        the lowest sequence number not acknowledged yet
// Each recorder writes a log of its own (two recorders of one destination never share a
// file); a log whose owner is gone (its lock is stale) is adopted by the next recorder of the
// destination, which sends it before its own and removes it once delivered. The cursor is
// written without fsync: a lost cursor means readings sent twice, never readings lost.
//
// Not thread-safe: PublishQueue calls it from the publisher's thread only.

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class QFile;
class QLockFile;

// One record of a log.
struct StoredRecord {
    qint64 seq = 0;
    bool marker = false; // a marker's message, not a reading
    QByteArray topic;    // MQTT: the topic; InfluxDB: empty
    QByteArray payload;
};

class PublishStore
{
public:
    // Where the folders of the destinations are: $KV4410_PUBLISH_STORE, or "publish" in the
    // program's data folder.
    static QString defaultRoot();
    // The most a destination keeps on disk: $KV4410_PUBLISH_STORE_LIMIT (bytes, with an
    // optional k, M or G), or 1 GB.
    static qint64 defaultLimit();
    // Reads a size such as "1G", "500M", "20k", "4096": false for anything else.
    static bool parseSize(const QString &text, qint64 *bytes);

    // The bytes of `record` in a segment.
    static QByteArray encode(const StoredRecord &record);
    // Reads the record at the start of `data`: the bytes it takes, 0 when `data` holds only
    // the start of one (a log cut short), -1 when it is no record (damaged).
    static qsizetype decode(const char *data, qsizetype size, StoredRecord *record);

    // The store of the destination `destination` (kind "mqtt" or "influx") under `root`, at
    // most `limit` bytes on disk. Nothing is created on disk until something is written.
    PublishStore(const QString &root, const QString &kind, const QString &destination,
                 qint64 limit);
    ~PublishStore(); // closes, keeping what was not delivered (see close())

    // Takes over the logs of recorders that are gone; returns the records they hold that
    // were not acknowledged. They are read by readBacklog() before the own log.
    qint64 adopt();

    // Appends records to the own log (created at the first), in order of their seq.
    bool append(const std::vector<StoredRecord> &records);
    // From now on the own log's records from `seq` on are read by readBacklog() too (after
    // the adopted ones), up to the newest written.
    void readOwnFrom(qint64 seq);
    // Up to `count` records of the backlog, oldest first; `source` gets each one's log
    // (0: the own, others: adopted ones). Empty when the backlog is read to its end.
    std::vector<StoredRecord> readBacklog(qsizetype count, std::vector<int> *sources);
    // True while readBacklog() has records to give (as far as it knows without reading).
    bool backlogPending() const;
    // True while the own log has records to give (readOwnFrom()).
    bool ownBacklogPending() const;
    // The seq of the own log's next unread record (readOwnFrom()'s reader), or -1.
    qint64 ownReadPosition() const;

    // Every record of log `source` below `seq` was acknowledged: the cursor moves there
    // (written at the next sync()).
    void setCursor(int source, qint64 seq);
    // An adopted log is read to its end and every record of it acknowledged: it goes.
    bool adoptedDone(int source) const;
    // Writes the cursors that moved, removes adopted logs that are delivered, and gives up
    // the oldest segments while the store holds more than its limit. Returns the records
    // given up that no one holds in memory (see `inMemory`).
    struct GivenUp {
        qint64 count = 0;        // records given up
        qint64 ownDroppedTo = 0; // the own log's records below this seq are gone from disk
    };
    GivenUp sync(qint64 ownInMemoryFrom);

    // The seq below which the records of `source` are gone from disk (given up).
    qint64 droppedTo(int source) const;
    // The logs: 0 the own, 1 .. sources() - 1 the adopted ones.
    int sources() const { return int(m_adopted.size()) + 1; }
    // The bytes the logs hold on disk.
    qint64 bytes() const { return m_bytes; }
    qint64 limit() const { return m_limit; }
    // Lets go of the logs: cursors written, delivered ones removed (the own one too when
    // `ownDelivered`), locks released.
    void close(bool ownDelivered);
    // The folder of this destination.
    QString folder() const { return m_folder; }

private:
    struct Segment {
        QString path;
        qint64 firstSeq = 0;
        qint64 size = 0;
    };
    struct Log {
        QString path;
        std::unique_ptr<QLockFile> lock;
        std::deque<Segment> segments;
        qint64 cursor = 0;        // lowest seq not acknowledged
        qint64 cursorWritten = 0; // as the cursor file has it
        qint64 droppedTo = 0;     // records below are gone (given up)
        // reading
        bool reading = false;
        qint64 readFrom = 0;    // records below are skipped
        size_t readSegment = 0; // index in segments
        qint64 readOffset = 0;  // within it
        qint64 nextSeq = -1;    // seq of the next record to read, -1: not known
        bool exhausted = false; // adopted: read to the end
    };

    bool openOwn();
    static bool readToTheEnd(const Log &log);
    void loadSegments(Log &log);
    void writeCursor(Log &log);
    void removeLog(Log &log);
    qint64 countFrom(const Segment &segment, qint64 from) const;
    // Reads records of `log` into `out` up to `count`; false at its end.
    bool readLog(Log &log, int source, qsizetype count, std::vector<StoredRecord> &out,
                 std::vector<int> *sources);
    void dropOldest(GivenUp &given, qint64 ownInMemoryFrom);

    const QString m_folder;
    const qint64 m_limit;
    const qint64 m_segmentLimit;
    Log m_own; // path empty until created
    std::unique_ptr<QFile> m_ownFile;
    std::vector<std::unique_ptr<Log>> m_adopted; // oldest first; nullptr once removed
    qint64 m_ownWrittenTo = 0;                   // the own log holds records below this seq at most
    qint64 m_bytes = 0;
};
