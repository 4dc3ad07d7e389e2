#include "serialdev.h"

#include <QTimerEvent>

SerialDev::SerialDev(QObject *parent) : QObject(parent) {}

SerialDev::~SerialDev()
{
    stopPolling();
}

bool SerialDev::open()
{
    // readData() runs in this object's thread, where the receivers of read() live: the
    // first call as soon as the event loop runs again, then one every kPollMs. A timer of
    // this thread rather than a thread that sleeps and posts the calls here: one wake-up
    // per poll instead of two, and no thread to stop. Calls that the thread is too busy
    // to make are not made late one after the other: the next call fetches what they
    // would have fetched.
    m_poll.start(kPollMs, Qt::PreciseTimer, this);
    QMetaObject::invokeMethod(this, "readData", Qt::QueuedConnection);
    m_open = true;
    emit opened();
    return true;
}

void SerialDev::close()
{
    stopPolling();
    if (m_open) {
        m_open = false;
        emit closed();
    }
}

void SerialDev::stopPolling()
{
    m_poll.stop();
}

void SerialDev::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_poll.timerId())
        readData();
    else
        QObject::timerEvent(event);
}
