/*
 * Runs a publisher's worker in a thread of its own and feeds it from the recording thread.
 * publish() turns a reading into a queue entry and posts at most one wake-up until the worker has
 * run. The worker's keep timer writes the queue's store now and then, and on some ticks takes over
 * what gone recorders left. finish() asks for a flush, waits for the queue to drain, ends the
 * connection in the worker's thread and closes the store. The queue is the state both threads
 * share, and the text helpers describe its status.
 */
#include "publisher.h"

#include "publishstore.h"

#include <QElapsedTimer>
#include <QLocale>

Publisher::Publisher(const QString &kind, const QString &destination, const PublishOptions &options,
                     QObject *parent)
    : QObject(parent), m_options(options), m_queue(options.queueCapacity), m_kind(kind),
      m_destination(destination)
{
    m_thread.setObjectName(QStringLiteral("publish ") + kind);
    // With no store root the queue keeps entries in memory only; a storeLimit of 0 or less falls
    // back to PublishStore's default.
    if (!options.storeRoot.isEmpty())
        m_queue.useStore(
            std::make_unique<PublishStore>(options.storeRoot, kind.toLower(), destination,
                                           options.storeLimit > 0 ? options.storeLimit
                                                                  : PublishStore::defaultLimit()),
            options.storeAfterMs);
}

namespace
{
constexpr int kAdoptEvery = 50; // keeps: a look for logs of recorders that are gone
} // namespace

void PublishWorker::startKeeping(int ms)
{
    // Without a store there is nothing to keep, so no timer is made and keepOnBeat() returns at
    // once from then on.
    if (!m_queue.hasStore())
        return;
    m_keepTimer = std::make_unique<QTimer>();
    connect(m_keepTimer.get(), &QTimer::timeout, this, [this] { keepTick(); });
    // qMax keeps a zero or negative interval from reaching the timer; the tick right after runs
    // the first keep now rather than one interval later.
    m_keepTimer->start(qMax(1, ms));
    keepTick();
}

void PublishWorker::stopKeeping()
{
    m_keepTimer.reset();
}

void PublishWorker::keepOnBeat()
{
    if (!m_keepTimer || !m_sinceKeep.isValid())
        return;
    // Within a quarter of the interval of its time: now, on this wake-up.
    const int interval = m_keepTimer->interval();
    // Example: with a 1000 ms interval a beat keeps the store once 750 ms have passed since the
    // last keep; earlier beats leave it to the timer.
    if (m_sinceKeep.elapsed() < interval - interval / 4)
        return;
    m_keepTimer->start(interval); // its next tick an interval from now
    keepTick();
}

void PublishWorker::keepTick()
{
    m_sinceKeep.start();
    // The tick counted 0 adopts, then every kAdoptEvery-th one: ticks 0, 50, 100 and so on.
    const bool adopt = m_keepTicks++ % kAdoptEvery == 0;
    // Sending is asked for only while connected; otherwise what the keep brought in waits until
    // the connection is up.
    if (m_queue.keep(adopt) && m_queue.status().state == PublishStatus::State::Connected)
        entriesWaiting(); // the backlog on disk, or what was adopted
}

Publisher::~Publisher()
{
    finish(0);
}

void Publisher::setWorker(std::unique_ptr<PublishWorker> worker)
{
    m_worker = std::move(worker);
    connect(m_worker.get(), &PublishWorker::stateChanged, this, &Publisher::stateChanged,
            Qt::DirectConnection);
}

void Publisher::start()
{
    // A second call, or a call before the subclass set a worker, does nothing.
    if (m_started || !m_worker)
        return;
    m_started = true;
    // The worker moves before the thread starts and before any queued call, so begin() and then
    // startKeeping() run in the publisher's thread, in that order.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker.get(), "begin", Qt::QueuedConnection);
    PublishWorker *worker = m_worker.get();
    const int keepMs = m_options.keepMs;
    QMetaObject::invokeMethod(
        worker, [worker, keepMs] { worker->startKeeping(keepMs); }, Qt::QueuedConnection);
}

void Publisher::publish(const PublishReading &reading)
{
    PublishItem item;
    if (m_finished || !itemFor(reading, item))
        return;
    const qsizetype waiting = m_queue.push(std::move(item));
    // The destination takes nothing now: the reading goes to disk at once, in this thread,
    // so that a recorder killed right after it loses nothing.
    if (m_started && m_queue.storesAtOnce())
        m_queue.spillNow();
    // exchange(true) lets only one wake-up be posted until wake() clears the flag; urgentAt()
    // bypasses the flag, so a full batch still wakes a worker that holds wake-ups.
    if (m_started && ((wakeAt(waiting) && !m_wakePosted.exchange(true)) || urgentAt(waiting))) {
        PublishWorker *worker = m_worker.get();
        QMetaObject::invokeMethod(
            worker, [worker] { worker->wake(); }, Qt::QueuedConnection);
    }
}

bool Publisher::finish(int flushMs)
{
    // A second call changes nothing and only reports whether entries still wait.
    if (m_finished)
        return m_queue.status().queued == 0;
    m_finished = true;
    if (m_started) {
        QElapsedTimer clock;
        clock.start();
        if (flushMs > 0) {
            QMetaObject::invokeMethod(m_worker.get(), "flushNow", Qt::QueuedConnection);
            m_queue.waitDrained(flushMs);
        }
        // The goodbye gets what is left of flushMs, bounded to 0 through 1000 ms: flushMs 5000
        // with 4500 ms spent leaves 500; finish(0) leaves 0.
        const int left = int(qBound<qint64>(0, flushMs - clock.elapsed(), 1000));
        PublishWorker *worker = m_worker.get();
        // Blocking, so the keep timer is destroyed in the worker's own thread and end() has
        // returned before the thread is told to quit.
        QMetaObject::invokeMethod(
            worker,
            [worker, left] {
                worker->stopKeeping();
                worker->end(left);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // What was not acknowledged waits on disk for the next recorder.
    m_queue.closeStore();
    const PublishStatus before = m_queue.status();
    // A Failed state is kept, so the refusal and its reason still show; any other state becomes
    // Stopped with the reason it had.
    if (before.state != PublishStatus::State::Failed)
        m_queue.setState(PublishStatus::State::Stopped, before.reason);
    return m_queue.status().queued == 0;
}

namespace
{
QString sizeText(qint64 bytes)
{
    const QLocale c = QLocale::c();
    // Only exact multiples take the larger unit: 1048576 gives "1 MB", while 1048577 stays in
    // bytes.
    if (bytes >= 1024 * 1024 * 1024 && bytes % (1024 * 1024 * 1024) == 0)
        return c.toString(bytes / (1024 * 1024 * 1024)) + QStringLiteral(" GB");
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return c.toString(bytes / (1024 * 1024)) + QStringLiteral(" MB");
    if (bytes >= 1024 && bytes % 1024 == 0)
        return c.toString(bytes / 1024) + QStringLiteral(" KB");
    return c.toString(bytes) + QStringLiteral(" bytes");
}

// ", 20 given up (the store's bound of 1 GB), 3 refused (why)", or nothing.
QString lossText(const PublishStatus &s, const QString &separator)
{
    const QLocale c = QLocale::c();
    QString text;
    if (s.givenUp > 0)
        text += separator + c.toString(s.givenUp) +
                QStringLiteral(" given up (the store's bound of %1)").arg(sizeText(s.storeLimit));
    if (s.rejected > 0)
        text += separator + c.toString(s.rejected) + QStringLiteral(" refused: ") + s.refused;
    return text;
}
} // namespace

bool Publisher::hasLosses() const
{
    const PublishStatus s = status();
    // Entries still queued with no store are counted as lost because nothing keeps them past the
    // process.
    return s.dropped > 0 || s.state == PublishStatus::State::Failed || (!s.stored && s.queued > 0);
}

QString Publisher::statusText() const
{
    const PublishStatus s = status();
    const QLocale c = QLocale::c();
    // What was taken, what waits (and, when it waits on disk, that it is sent later) and what
    // was lost for good.
    QString queued = c.toString(s.published) + QStringLiteral(" published, ") +
                     c.toString(s.queued) + QStringLiteral(" queued");
    if (s.stored && s.queued > 0)
        queued += QStringLiteral(" (on disk, to be sent)");
    queued += lossText(s, ", ");
    switch (s.state) {
    case PublishStatus::State::Starting:
        return m_kind + QStringLiteral(" connecting, ") + queued;
    case PublishStatus::State::Connected:
        return m_kind + QStringLiteral(" connected, ") + queued;
    case PublishStatus::State::Retrying:
        return m_kind + QStringLiteral(" retrying (") + s.reason + QStringLiteral("), ") + queued;
    case PublishStatus::State::Failed:
        // With a store the queued count still matters after a refusal, since those entries wait on
        // disk; without one only the reason is shown.
        if (!s.stored)
            return m_kind + QStringLiteral(" failed: ") + s.reason;
        return m_kind + QStringLiteral(" refused (") + s.reason + QStringLiteral("), ") + queued;
    case PublishStatus::State::Stopped:
        break;
    }
    return m_kind + QStringLiteral(" stopped, ") + queued;
}

QString Publisher::summaryText() const
{
    const PublishStatus s = status();
    QString text = QStringLiteral("%1: %2 published, %3 queued, %4 dropped")
                       .arg(m_kind)
                       .arg(s.published)
                       .arg(s.queued)
                       .arg(s.dropped);
    if (s.state == PublishStatus::State::Failed)
        text += QStringLiteral("; refused: ") + s.reason;
    // The destination is named because only a recorder publishing to that same destination sends
    // these entries later.
    if (s.stored && s.queued > 0)
        text += QStringLiteral("; %1 wait on disk and will be sent by the next recorder that "
                               "publishes to %2")
                    .arg(s.queued)
                    .arg(m_destination);
    else if (!s.stored && s.queued > 0)
        text += QStringLiteral("; %1 lost (kept in memory only)").arg(s.queued);
    return text + lossText(s, QStringLiteral("; "));
}
