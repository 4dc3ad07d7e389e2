#include "publisher.h"

#include <QElapsedTimer>
#include <QLocale>

Publisher::Publisher(const QString &kind, const QString &destination, const PublishOptions &options,
                     QObject *parent)
    : QObject(parent), m_options(options), m_queue(options.queueCapacity), m_kind(kind),
      m_destination(destination)
{
    m_thread.setObjectName(QStringLiteral("publish ") + kind);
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
    if (m_started || !m_worker)
        return;
    m_started = true;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker.get(), "begin", Qt::QueuedConnection);
}

void Publisher::publish(const PublishReading &reading)
{
    PublishItem item;
    if (m_finished || !itemFor(reading, item))
        return;
    const qsizetype waiting = m_queue.push(std::move(item));
    if (m_started && wakeAt(waiting) && !m_wakePosted.exchange(true)) {
        PublishWorker *worker = m_worker.get();
        QMetaObject::invokeMethod(
            worker, [worker] { worker->wake(); }, Qt::QueuedConnection);
    }
}

bool Publisher::finish(int flushMs)
{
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
        const int left = int(qBound<qint64>(0, flushMs - clock.elapsed(), 1000));
        QMetaObject::invokeMethod(m_worker.get(), "end", Qt::BlockingQueuedConnection,
                                  Q_ARG(int, left));
        m_thread.quit();
        m_thread.wait();
    }
    const PublishStatus before = m_queue.status();
    if (before.state != PublishStatus::State::Failed)
        m_queue.setState(PublishStatus::State::Stopped, before.reason);
    return m_queue.status().queued == 0;
}

QString Publisher::statusText() const
{
    const PublishStatus s = status();
    const QLocale c = QLocale::c();
    const QString queued = c.toString(s.queued) + QStringLiteral(" queued");
    switch (s.state) {
    case PublishStatus::State::Starting:
        return m_kind + QStringLiteral(" connecting, ") + queued;
    case PublishStatus::State::Connected:
        return m_kind + QStringLiteral(" connected, ") + queued;
    case PublishStatus::State::Retrying:
        return m_kind + QStringLiteral(" retrying (") + s.reason + QStringLiteral("), ") + queued;
    case PublishStatus::State::Failed:
        return m_kind + QStringLiteral(" failed: ") + s.reason;
    case PublishStatus::State::Stopped:
        break;
    }
    return m_kind + QStringLiteral(" stopped, ") + queued;
}

QString Publisher::summaryText() const
{
    const PublishStatus s = status();
    return QStringLiteral("%1: %2 published, %3 queued, %4 dropped")
        .arg(m_kind)
        .arg(s.published)
        .arg(s.queued)
        .arg(s.dropped);
}
