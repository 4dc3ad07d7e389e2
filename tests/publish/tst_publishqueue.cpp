// The queue between the recording and a publisher's thread: bounded, oldest dropped first,
// entries on their way put back in front in order, counters, the growing retry delay.

#include "publisher.h"
#include "publishqueue.h"

#include <QtTest>

#include <thread>

namespace
{
PublishItem item(int n)
{
    PublishItem out;
    out.payload = QByteArray::number(n);
    return out;
}

QList<int> numbers(const std::vector<PublishItem> &items)
{
    QList<int> out;
    for (const PublishItem &i : items)
        out.append(i.payload.toInt());
    return out;
}
} // namespace

class TstPublishQueue : public QObject
{
    Q_OBJECT

private slots:
    void fullQueueDropsTheOldest();
    void putBackKeepsOrderAndCapacity();
    void countersAndDrain();
    void messagesThatAreNoReadingsAreNotCounted();
    void retryDelayGrows();
    void startedAsIsTheFirstAnswer_data();
    void startedAsIsTheFirstAnswer();
};

void TstPublishQueue::fullQueueDropsTheOldest()
{
    PublishQueue queue(3);
    for (int i = 0; i < 5; ++i)
        queue.push(item(i));
    QCOMPARE(queue.waiting(), qsizetype(3));
    QCOMPARE(queue.status().dropped, qint64(2));
    QCOMPARE(numbers(queue.take(10)), (QList<int>{2, 3, 4}));
}

void TstPublishQueue::putBackKeepsOrderAndCapacity()
{
    PublishQueue queue(4);
    for (int i = 0; i < 4; ++i)
        queue.push(item(i));
    std::vector<PublishItem> onTheWay = queue.take(3); // 0 1 2
    queue.push(item(4));
    queue.push(item(5));
    queue.push(item(6)); // waiting 3 4 5 6: full, nothing dropped yet
    QCOMPARE(queue.status().dropped, qint64(0));
    QCOMPARE(queue.status().queued, qint64(7));
    // The connection broke: 0 1 2 wait again in front; beyond the capacity the oldest go.
    queue.putBack(std::move(onTheWay));
    QCOMPARE(queue.status().dropped, qint64(3));
    QCOMPARE(numbers(queue.take(10)), (QList<int>{3, 4, 5, 6}));
}

void TstPublishQueue::countersAndDrain()
{
    PublishQueue queue(100);
    for (int i = 0; i < 10; ++i)
        queue.push(item(i));
    QVERIFY(!queue.waitDrained(0));
    const std::vector<PublishItem> batch = queue.take(6);
    queue.acknowledge(4);
    queue.reject(2, QStringLiteral("too large"));
    PublishStatus status = queue.status();
    QCOMPARE(status.published, qint64(4));
    QCOMPARE(status.dropped, qint64(2));
    QCOMPARE(status.queued, qint64(4));
    QCOMPARE(status.refused, QStringLiteral("too large"));

    // Another thread empties the queue while this one waits for it.
    std::thread sender([&queue] {
        const std::vector<PublishItem> rest = queue.take(100);
        queue.acknowledge(qsizetype(rest.size()));
    });
    QVERIFY(queue.waitDrained(10000));
    sender.join();
    status = queue.status();
    QCOMPARE(status.published, qint64(8));
    QCOMPARE(status.queued, qint64(0));
}

void TstPublishQueue::messagesThatAreNoReadingsAreNotCounted()
{
    // A marker's message waits and goes like a reading, but is no published reading.
    PublishQueue queue(100);
    for (int i = 0; i < 3; ++i)
        queue.push(item(i));
    PublishItem marker = item(3);
    marker.marker = true;
    queue.push(marker);
    const std::vector<PublishItem> batch = queue.take(4);
    QCOMPARE(batch.back().marker, true);
    queue.acknowledge(3);
    QCOMPARE(queue.status().queued, qint64(1));
    queue.acknowledge(1, false);
    QCOMPARE(queue.status().published, qint64(3));
    QCOMPARE(queue.status().queued, qint64(0));
    QVERIFY(queue.waitDrained(0));
}

void TstPublishQueue::retryDelayGrows()
{
    RetryDelay delay(1000, 30000);
    QList<int> seen;
    for (int i = 0; i < 8; ++i)
        seen.append(delay.next());
    QCOMPARE(seen, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    delay.reset();
    QCOMPARE(delay.next(), 1000);
}

void TstPublishQueue::startedAsIsTheFirstAnswer_data()
{
    QTest::addColumn<QList<int>>("states"); // set one after the other
    QTest::addColumn<int>("startedAs");
    using S = PublishStatus::State;
    QTest::newRow("no answer yet") << QList<int>{} << int(S::Starting);
    QTest::newRow("refused") << QList<int>{int(S::Failed)} << int(S::Failed);
    QTest::newRow("retried, then refused")
        << QList<int>{int(S::Retrying), int(S::Failed)} << int(S::Retrying);
    QTest::newRow("connected, lost, back")
        << QList<int>{int(S::Connected), int(S::Retrying), int(S::Connected)} << int(S::Connected);
    QTest::newRow("stopped before any answer") << QList<int>{int(S::Stopped)} << int(S::Stopped);
}

void TstPublishQueue::startedAsIsTheFirstAnswer()
{
    QFETCH(QList<int>, states);
    QFETCH(int, startedAs);
    PublishQueue queue(10);
    for (const int state : states)
        queue.setState(PublishStatus::State(state), QStringLiteral("why"));
    QCOMPARE(int(queue.startedAs()), startedAs);
    QCOMPARE(int(queue.waitStarted(0)), startedAs);
    if (!states.isEmpty())
        QCOMPARE(int(queue.status().state), states.last()); // the state itself goes on
}

QTEST_GUILESS_MAIN(TstPublishQueue)
#include "tst_publishqueue.moc"
