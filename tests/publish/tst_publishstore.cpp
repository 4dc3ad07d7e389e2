// What a destination has not acknowledged, on disk: records read back byte for byte and
// damaged ones refused; a queue whose destination is down leaves its readings to the next
// one, which sends them first, in order, once; a recorder killed with kill -9 leaves them
// too; readings beyond the memory come back from disk in their turn; the bound gives up the
// oldest, counted; what is acknowledged in time is never written; two recorders at work on
// one destination keep to their own logs.

#include "publishqueue.h"
#include "publishstore.h"

#include <QtTest>

#include <csignal>

namespace
{

const QString kDestination = QStringLiteral("mqtt://127.0.0.1:1/lab");

PublishItem reading(int n)
{
    PublishItem item;
    item.payload = "{\"index\":" + QByteArray::number(n) + "}";
    item.topic = "lab/S1/reading";
    return item;
}

std::unique_ptr<PublishStore> storeAt(const QString &root, qint64 limit = 1 << 30)
{
    return std::make_unique<PublishStore>(root, QStringLiteral("mqtt"), kDestination, limit);
}

QList<int> numbers(const std::vector<PublishItem> &items)
{
    QList<int> out;
    for (const PublishItem &item : items)
        out.append(QJsonDocument::fromJson(item.payload).object().value("index").toInt(-1));
    return out;
}

QList<int> range(int first, int end)
{
    QList<int> out;
    for (int i = first; i < end; ++i)
        out.append(i);
    return out;
}

// Takes everything a queue gives, acknowledging it, until it gives nothing.
QList<int> drain(PublishQueue &queue, qsizetype batch = 7)
{
    QList<int> out;
    for (;;) {
        const std::vector<PublishItem> items = queue.take(batch);
        if (items.empty())
            return out;
        out += numbers(items);
        queue.acknowledge(items);
    }
}

// Files under `root`, recursively.
QStringList filesUnder(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    return out;
}

} // namespace

class TstPublishStore : public QObject
{
    Q_OBJECT

private slots:
    void recordsReadBack();
    void damagedRecords_data();
    void damagedRecords();
    void sizes_data();
    void sizes();
    void nextRecorderSendsWhatWasLeft();
    void killedRecorderLeavesItsReadings();
    void beyondTheMemoryFromDisk();
    void boundGivesUpTheOldest();
    void acknowledgedInTimeIsNeverWritten();
    void onTheWayWaitsItsTimeBeforeItIsWritten();
    void twoRecordersKeepToTheirOwnLogs();
    void deliveredLogsGo();
};

void TstPublishStore::recordsReadBack()
{
    StoredRecord record;
    record.seq = 1234567890123LL;
    record.marker = true;
    record.topic = "lab/S1/marker";
    record.payload = QByteArray("{\"note\":\"\xc3\xa9\\n\"}\0tail", 20);
    const QByteArray bytes = PublishStore::encode(record);
    StoredRecord back;
    QCOMPARE(PublishStore::decode(bytes.constData(), bytes.size(), &back), bytes.size());
    QCOMPARE(back.seq, record.seq);
    QCOMPARE(back.marker, true);
    QCOMPARE(back.topic, record.topic);
    QCOMPARE(back.payload, record.payload);
    // Two in a row: the first one's size is where the second starts.
    const QByteArray two = bytes + bytes;
    QCOMPARE(PublishStore::decode(two.constData(), two.size(), &back), bytes.size());
}

void TstPublishStore::damagedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result"); // 0: the start of one only, -1: no record
    StoredRecord record;
    record.seq = 7;
    record.topic = "t";
    record.payload = "payload";
    const QByteArray good = PublishStore::encode(record);
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("cut in the header") << good.left(10) << 0;
    QTest::newRow("cut in the payload") << good.left(good.size() - 1) << 0;
    QTest::newRow("not a record") << QByteArray("hello world, this is text") << -1;
    QByteArray flipped = good;
    flipped[flipped.size() - 2] = 'X';
    QTest::newRow("payload changed") << flipped << -1;
    QByteArray seq = good;
    seq[8] = char(seq[8] ^ 1);
    QTest::newRow("seq changed") << seq << -1;
    QByteArray huge = good;
    huge[7] = char(0x7f); // a payload of about 2 GB
    QTest::newRow("huge payload") << huge << -1;
    QByteArray flags = good;
    flags[1] = char(9);
    QTest::newRow("unknown flags") << flags << -1;
    QByteArray negative = good;
    negative[15] = char(0x80);
    QTest::newRow("negative seq") << negative << -1;
}

void TstPublishStore::damagedRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    StoredRecord record;
    QCOMPARE(int(PublishStore::decode(bytes.constData(), bytes.size(), &record)), result);
}

void TstPublishStore::sizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes"); // -1: refused
    QTest::newRow("bytes") << "4096" << qint64(4096);
    QTest::newRow("k") << "20k" << qint64(20 * 1024);
    QTest::newRow("M") << "500M" << qint64(500) * 1024 * 1024;
    QTest::newRow("G, spaces") << " 1G " << qint64(1024) * 1024 * 1024;
    QTest::newRow("zero") << "0" << qint64(-1);
    QTest::newRow("negative") << "-5M" << qint64(-1);
    QTest::newRow("words") << "lots" << qint64(-1);
    QTest::newRow("unit only") << "G" << qint64(-1);
    QTest::newRow("overflow") << "9999999999999999999G" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TstPublishStore::sizes()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    qint64 parsed = -1;
    QCOMPARE(PublishStore::parseSize(text, &parsed), bytes >= 0);
    if (bytes >= 0)
        QCOMPARE(parsed, bytes);
}

void TstPublishStore::nextRecorderSendsWhatWasLeft()
{
    QTemporaryDir root;
    {
        // The destination is down: every reading goes to disk at the next keep, and stays
        // there when the recorder ends. Some were on their way when it ended.
        PublishQueue queue(1000);
        queue.useStore(storeAt(root.path()), 2000);
        queue.setState(PublishStatus::State::Retrying, QStringLiteral("down"));
        for (int i = 0; i < 50; ++i)
            queue.push(reading(i));
        QVERIFY(queue.keep(true));
        const std::vector<PublishItem> onTheWay = queue.take(5);
        queue.acknowledge(std::vector<PublishItem>(onTheWay.begin(), onTheWay.begin() + 2));
        for (int i = 50; i < 60; ++i)
            queue.push(reading(i)); // not written before the end: the end writes them
        queue.setState(PublishStatus::State::Stopped);
        queue.closeStore();
        QCOMPARE(queue.status().queued, qint64(58));
        QCOMPARE(queue.status().published, qint64(2));
    }
    // The next recorder of the destination sends them first, in order, then its own.
    PublishQueue next(1000);
    next.useStore(storeAt(root.path()), 2000);
    next.setState(PublishStatus::State::Connected);
    next.push(reading(1000));
    next.keep(true);
    QCOMPARE(next.status().queued, qint64(59));
    QCOMPARE(drain(next), range(2, 60) + QList<int>{1000});
    next.keep(false);
    next.closeStore();
    QVERIFY2(filesUnder(root.path()).isEmpty(), qPrintable(filesUnder(root.path()).join(' ')));
}

void TstPublishStore::killedRecorderLeavesItsReadings()
{
    // A recorder whose destination is down is killed with SIGKILL after it had time to keep
    // its store: the next one sends every reading it had.
    QTemporaryDir root;
    QProcess recorder;
    recorder.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/publishhelper"));
    recorder.setArguments({QStringLiteral("--store"), root.path(), QStringLiteral("--mqtt"),
                           QStringLiteral("mqtt://127.0.0.1:1/lab"), QStringLiteral("--serial"),
                           QStringLiteral("S1"), QStringLiteral("--rate"), QStringLiteral("500"),
                           QStringLiteral("--count"), QStringLiteral("300"),
                           QStringLiteral("--hold"), QStringLiteral("1")});
    recorder.start();
    QVERIFY(recorder.waitForStarted());
    // It says when they all are handed over; the destination being down, each goes to disk
    // as it comes (a moment later, in the publisher's thread).
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += recorder.readAllStandardOutput()).contains("handed over"),
                             20000);
    QTest::qWait(100);
    ::kill(pid_t(recorder.processId()), SIGKILL);
    QVERIFY(recorder.waitForFinished());

    PublishQueue next(1000);
    next.useStore(storeAt(root.path()), 2000);
    next.setState(PublishStatus::State::Connected);
    next.keep(true);
    QCOMPARE(next.status().queued, qint64(300));
    const std::vector<PublishItem> first = next.take(1);
    QCOMPARE(first.front().topic, QByteArray("lab/S1/reading"));
    next.acknowledge(first);
    QCOMPARE(numbers(first) + drain(next, 64), range(0, 300));
}

void TstPublishStore::beyondTheMemoryFromDisk()
{
    // Ten in memory at most: the rest wait on disk and come back in their turn, each once,
    // however the destination's outage and the keeps interleave with the recording.
    QTemporaryDir root;
    PublishQueue queue(10);
    queue.useStore(storeAt(root.path()), 2000);
    queue.setState(PublishStatus::State::Retrying, QStringLiteral("down"));
    QList<int> sent;
    for (int i = 0; i < 300; ++i) {
        queue.push(reading(i));
        if (i % 9 == 0)
            queue.keep(false);
        if (i == 150) {
            // Back for a while: part of the backlog goes, then down again.
            queue.setState(PublishStatus::State::Connected);
            for (int round = 0; round < 5; ++round) {
                const std::vector<PublishItem> items = queue.take(13);
                sent += numbers(items);
                queue.acknowledge(items);
            }
            const std::vector<PublishItem> lost = queue.take(4);
            queue.putBack(lost); // the connection broke with these on their way
            queue.setState(PublishStatus::State::Retrying, QStringLiteral("down"));
        }
    }
    queue.keep(false);
    QCOMPARE(queue.status().queued + qint64(sent.size()), qint64(300));
    QCOMPARE(queue.status().dropped, qint64(0));
    queue.setState(PublishStatus::State::Connected);
    sent += drain(queue);
    QCOMPARE(sent, range(0, 300));
    QCOMPARE(queue.status().queued, qint64(0));
    QCOMPARE(queue.status().published, qint64(300));
    queue.closeStore();
}

void TstPublishStore::boundGivesUpTheOldest()
{
    // 8 KB on disk at most (1 KB segments): an outage longer than that gives up the oldest,
    // counts them, and keeps the newest in order.
    QTemporaryDir root;
    PublishQueue queue(20);
    queue.useStore(storeAt(root.path(), 8 * 1024), 2000);
    queue.setState(PublishStatus::State::Retrying, QStringLiteral("down"));
    for (int i = 0; i < 2000; ++i) {
        queue.push(reading(i));
        if (i % 10 == 0)
            queue.keep(false);
    }
    queue.keep(false);
    const PublishStatus status = queue.status();
    QVERIFY2(status.givenUp > 1000, qPrintable(QString::number(status.givenUp)));
    QCOMPARE(status.dropped, status.givenUp);
    QCOMPARE(status.givenUp + status.queued, qint64(2000));
    qint64 bytes = 0;
    for (const QString &file : filesUnder(root.path()))
        bytes += QFileInfo(file).size();
    QVERIFY2(bytes <= 8 * 1024 + 64, qPrintable(QString::number(bytes)));

    queue.setState(PublishStatus::State::Connected);
    const QList<int> sent = drain(queue);
    QCOMPARE(sent, range(int(2000 - sent.size()), 2000));
    QCOMPARE(qint64(sent.size()), status.queued);
    queue.closeStore();
}

void TstPublishStore::acknowledgedInTimeIsNeverWritten()
{
    QTemporaryDir root;
    PublishQueue queue(1000);
    queue.useStore(storeAt(root.path()), 60000);
    queue.setState(PublishStatus::State::Connected);
    for (int i = 0; i < 100; ++i) {
        queue.push(reading(i));
        queue.keep(i == 0);
        const std::vector<PublishItem> items = queue.take(10);
        queue.acknowledge(items);
    }
    queue.closeStore();
    QCOMPARE(queue.status().published, qint64(100));
    QVERIFY2(filesUnder(root.path()).isEmpty(), qPrintable(filesUnder(root.path()).join(' ')));

    // One not acknowledged in time is written, though the destination takes readings.
    PublishQueue slow(1000);
    slow.useStore(storeAt(root.path()), 0);
    slow.setState(PublishStatus::State::Connected);
    slow.push(reading(1));
    const std::vector<PublishItem> onTheWay = slow.take(1);
    QTest::qWait(5);
    slow.keep(false);
    QCOMPARE(filesUnder(root.path()).filter(QStringLiteral("/seg-")).size(), 1);
    slow.acknowledge(onTheWay);
    slow.keep(false);
    slow.closeStore();
    QVERIFY(filesUnder(root.path()).isEmpty());
}

void TstPublishStore::onTheWayWaitsItsTimeBeforeItIsWritten()
{
    // Readings sent and not yet acknowledged are young like those still waiting: the store
    // writes them only once they are overdue, not at the next keep().
    QTemporaryDir root;
    PublishQueue queue(1000);
    queue.useStore(storeAt(root.path()), 60000);
    queue.setState(PublishStatus::State::Connected);
    for (int i = 0; i < 10; ++i)
        queue.push(reading(i));
    const std::vector<PublishItem> onTheWay = queue.take(6); // 4 still wait
    queue.keep(true);
    QVERIFY2(filesUnder(root.path()).filter(QStringLiteral("/seg-")).isEmpty(),
             qPrintable(filesUnder(root.path()).join(' ')));
    queue.acknowledge(onTheWay);
    QCOMPARE(drain(queue), range(6, 10));
    queue.closeStore();
    QCOMPARE(queue.status().published, qint64(10));
    QVERIFY2(filesUnder(root.path()).isEmpty(), qPrintable(filesUnder(root.path()).join(' ')));

    // Overdue, they are written, those on their way with them.
    QTemporaryDir root2;
    PublishQueue late(1000);
    late.useStore(storeAt(root2.path()), 0);
    late.setState(PublishStatus::State::Connected);
    for (int i = 0; i < 10; ++i)
        late.push(reading(i));
    const std::vector<PublishItem> sent = late.take(6);
    QTest::qWait(5);
    late.keep(false);
    QCOMPARE(filesUnder(root2.path()).filter(QStringLiteral("/seg-")).size(), 1);
    late.closeStore(); // ends with six on their way: the next recorder sends all ten
    PublishQueue next(1000);
    next.useStore(storeAt(root2.path()), 0);
    next.setState(PublishStatus::State::Connected);
    next.keep(true);
    QCOMPARE(drain(next), range(0, 10));
}

void TstPublishStore::twoRecordersKeepToTheirOwnLogs()
{
    QTemporaryDir root;
    PublishQueue first(1000);
    PublishQueue second(1000);
    first.useStore(storeAt(root.path()), 2000);
    second.useStore(storeAt(root.path()), 2000);
    for (PublishQueue *queue : {&first, &second})
        queue->setState(PublishStatus::State::Retrying, QStringLiteral("down"));
    for (int i = 0; i < 20; ++i) {
        first.push(reading(i));
        second.push(reading(100 + i));
        first.keep(true);
        second.keep(true); // the other's log is locked: not taken over
    }
    QCOMPARE(first.status().queued, qint64(20));
    QCOMPARE(second.status().queued, qint64(20));
    first.setState(PublishStatus::State::Connected);
    QCOMPARE(drain(first), range(0, 20));
    first.closeStore();
    second.closeStore(); // leaves its readings
    PublishQueue third(1000);
    third.useStore(storeAt(root.path()), 2000);
    third.setState(PublishStatus::State::Connected);
    third.keep(true);
    QCOMPARE(drain(third), range(100, 120));
}

void TstPublishStore::deliveredLogsGo()
{
    // A log adopted and sent goes at the next keep, while the recorder goes on; its cursor
    // is kept as acknowledgements come, so that a recorder killed half way sends only the
    // rest again.
    QTemporaryDir root;
    {
        PublishQueue queue(1000);
        queue.useStore(storeAt(root.path()), 2000);
        queue.setState(PublishStatus::State::Retrying, QStringLiteral("down"));
        for (int i = 0; i < 40; ++i)
            queue.push(reading(i));
        queue.closeStore();
    }
    {
        PublishQueue half(1000);
        half.useStore(storeAt(root.path()), 2000);
        half.setState(PublishStatus::State::Connected);
        half.keep(true);
        half.acknowledge(half.take(25));
        half.keep(false);
        // The cursor says how far it got: a recorder killed now leaves that much.
        const QStringList cursors = filesUnder(root.path()).filter(QStringLiteral("/cursor"));
        QCOMPARE(cursors.size(), 1);
        QFile cursor(cursors.first());
        QVERIFY(cursor.open(QIODevice::ReadOnly));
        QCOMPARE(cursor.readAll().trimmed(), QByteArray("25"));
        half.closeStore();
    }
    PublishQueue next(1000);
    next.useStore(storeAt(root.path()), 2000);
    next.setState(PublishStatus::State::Connected);
    next.keep(true);
    QCOMPARE(drain(next), range(25, 40));
    next.keep(false);
    QVERIFY(filesUnder(root.path()).filter(QStringLiteral("/seg-")).isEmpty());
    next.closeStore();
}

QTEST_GUILESS_MAIN(TstPublishStore)
#include "tst_publishstore.moc"
