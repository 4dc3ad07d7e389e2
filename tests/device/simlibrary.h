#pragma once

// Test helper: chooses the simulated bridges of our bridge library (through
// KV4410_SIM) and reads back the calls the driver made to it.

#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SimLibrary
{
public:
    SimLibrary();

    // The library the driver loads: libslabhidtouart.so beside the test.
    static QString path();
    // A copy of the library built without HidUart_Read.
    static QString pathWithoutRead();

    // Sets KV4410_SIM to `config` and forgets earlier bridges and calls, so the
    // next enumeration builds fresh ones.
    void use(const QByteArray &config);
    // Writes `bytes` to a capture file of its own and uses one bridge that
    // replays it, with the options that follow (e.g. ",fast,loop").
    void useReplay(const QByteArray &bytes, const QByteArray &options);
    // One line per HidUart_ call since the last use() or clearCalls(),
    // e.g. "SetUartConfig(h1,9600,3,0,0,0)".
    QStringList calls() const;
    // The calls whose line starts with `name` followed by '('.
    QStringList calls(const QString &name) const;
    void clearCalls();

private:
    QLibrary m_library;
    QTemporaryDir m_dir;
    void (*m_reset)() = nullptr;
    quint32 (*m_callLog)(char *, quint32) = nullptr;
    void (*m_clearCallLog)() = nullptr;
};
