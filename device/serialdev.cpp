#include "serialdev.h"

#include <QDebug>
#include <QMutexLocker>

#include <utility>

namespace
{
constexpr unsigned long kPollMs = 30;
constexpr unsigned long kStopWaitMs = 3000;
} // namespace

ReadThread::ReadThread(QObject *parent) : QThread(parent) {}

void ReadThread::setDevice(SerialDev *device)
{
    QMutexLocker locker(&m_deviceMutex);
    m_device = device;
    // Found by name once, not on every cycle.
    const QMetaObject *meta = device ? device->metaObject() : nullptr;
    m_readData = meta ? meta->method(meta->indexOfMethod("readData()")) : QMetaMethod();
}

void ReadThread::detachDevice()
{
    QMutexLocker locker(&m_deviceMutex);
    m_device = nullptr;
}

void ReadThread::run()
{
    for (;;) {
        {
            QMutexLocker locker(&m_deviceMutex);
            if (m_device)
                m_readData.invoke(m_device, Qt::AutoConnection);
        }
        QThread::msleep(kPollMs);
        if (m_stopRequested)
            break;
    }
}

SerialDev::SerialDev(QObject *parent) : QObject(parent) {}

SerialDev::~SerialDev()
{
    stopReadThread();
}

bool SerialDev::open()
{
    stopReadThread(); // an open link gets one fresh thread, never two
    auto *thread = new ReadThread;
    thread->setDevice(this);
    m_readThread = thread;
    if (!thread->isRunning())
        thread->start(QThread::InheritPriority);
    m_open = true;
    emit opened();
    return true;
}

void SerialDev::close()
{
    stopReadThread();
    if (m_open) {
        m_open = false;
        emit closed();
    }
}

void SerialDev::stopReadThread()
{
    ReadThread *thread = std::exchange(m_readThread, nullptr);
    if (!thread)
        return;
    thread->requestStop();
    if (thread->isRunning() && !thread->wait(kStopWaitMs)) {
        qDebug() << "Failed to stop the ThreadTask.";
        // Never destroy a running thread: it goes away by itself once finished.
        thread->detachDevice();
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        if (thread->isFinished())
            thread->deleteLater();
        return;
    }
    delete thread;
}
