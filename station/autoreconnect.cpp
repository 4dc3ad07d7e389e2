/*
 * Tracks one wanted serial: linkLost() arms it, cancel() disarms it, and isBack() turns true only
 * after a listing without it.
 */
#include "autoreconnect.h"

void AutoReconnect::linkLost(const QString &serial)
{
    m_serial = serial;
    m_seenGone = false;
}

void AutoReconnect::cancel()
{
    m_serial.clear();
    m_seenGone = false;
}

bool AutoReconnect::isBack(const QStringList &listedSerials)
{
    if (!isArmed())
        return false;
    if (!listedSerials.contains(m_serial)) {
        m_seenGone = true;
        return false;
    }
    return m_seenGone;
}
