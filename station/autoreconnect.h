#pragma once

// When to open a lost bridge again by itself. The link to a bridge that went
// away (or failed) without the user asking is wanted back: once a bridge with
// the same serial is listed again after it had gone from the list, it is
// reopened. The user's "Connect" and "Exit" end that wish.

#include <QString>
#include <QStringList>

class AutoReconnect
{
public:
    // The link to the bridge with `serial` was lost: from now on it is wanted back.
    void linkLost(const QString &serial);
    // The user took over (connected, disconnected or quit): nothing is wanted back.
    void cancel();

    bool isArmed() const { return !m_serial.isEmpty(); }
    // The serial wanted back; empty when not armed.
    QString serial() const { return m_serial; }

    // Called with the serials of every fresh enumeration while the link is
    // closed. True when the wanted bridge is listed again after a listing
    // without it; a bridge that fails but never leaves the list is not
    // reopened over and over.
    bool isBack(const QStringList &listedSerials);

private:
    QString m_serial;
    bool m_seenGone = false;
};
