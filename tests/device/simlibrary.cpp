/*
 * Loads the bridge library the driver under test loads and resolves three extra entry points from
 * it, so a test can reset the simulation, read the log of HidUart_ calls and clear that log. Both
 * use and useReplay set KV4410_SIM first and reset afterwards; useReplay also writes its capture
 * into the object's temporary directory beforehand. A failure to load, resolve or write ends the
 * run through qFatal, so no test runs against a library it cannot observe.
 */
#include "simlibrary.h"

#include <QFile>

#include "cp2110.h"

#include <QCoreApplication>
#include <QtTest>

SimLibrary::SimLibrary() : m_library(path())
{
    if (!m_library.load())
        qFatal("cannot load %s: %s", qPrintable(path()), qPrintable(m_library.errorString()));
    m_reset = reinterpret_cast<void (*)()>(m_library.resolve("KvSim_Reset"));
    m_callLog = reinterpret_cast<quint32 (*)(char *, quint32)>(m_library.resolve("KvSim_CallLog"));
    m_clearCallLog = reinterpret_cast<void (*)()>(m_library.resolve("KvSim_ClearCallLog"));
    if (!m_reset || !m_callLog || !m_clearCallLog)
        qFatal("the bridge library lacks its KvSim_ extras");
}

QString SimLibrary::path()
{
    return CP2110::defaultLibraryPath();
}

QString SimLibrary::pathWithoutRead()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/noread/libslabhidtouart.so");
}

void SimLibrary::use(const QByteArray &config)
{
    qputenv("KV4410_SIM", config);
    m_reset();
}

void SimLibrary::useReplay(const QByteArray &bytes, const QByteArray &options)
{
    const QString name = m_dir.filePath(QStringLiteral("replay.bin"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
    file.close();
    // The options are appended straight after the file name, so each option text must begin with
    // its own comma, as ",fast" does.
    use("replay:" + name.toUtf8() + options);
}

QStringList SimLibrary::calls() const
{
    // The first call passes no buffer and is used as the log length; one more zero byte keeps
    // constData NUL-terminated for fromLatin1.
    QByteArray log(int(m_callLog(nullptr, 0)) + 1, '\0');
    m_callLog(log.data(), quint32(log.size()));
    return QString::fromLatin1(log.constData()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList SimLibrary::calls(const QString &name) const
{
    QStringList matching;
    for (const QString &line : calls())
        if (line.startsWith(name + QLatin1Char('(')))
            matching.append(line);
    return matching;
}

void SimLibrary::clearCalls()
{
    m_clearCallLog();
}
