/*
 * Runs one thread in which every ScpiServer lives and pairs each meter with its server and port in
 * m_served. A plain worker object moved to that thread is the target of blocking queued calls, so
 * listening and deletion run in the server's thread while the caller waits for them. Meters are
 * owned here and go only after their server has been deleted, so a server never reads a meter that
 * is gone.
 */
#include "scpiservice.h"

#include "scpimeter.h"
#include "scpiserver.h"

#include <QMetaObject>

ScpiService::ScpiService(QObject *parent)
    : QObject(parent), m_worker(new QObject), m_readTimeoutMs(ScpiServer::kDefaultReadTimeoutMs)
{
    m_thread.setObjectName(QStringLiteral("scpi"));
    // The worker has no parent so that it can be moved; the destructor deletes it after the thread
    // ends.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ScpiService::~ScpiService()
{
    // Servers are deleted before the thread quits, because deleteServer waits for the thread's
    // event loop to run the deletion.
    for (Served &served : m_served)
        deleteServer(served.server);
    m_served.clear();
    m_thread.quit();
    m_thread.wait();
    delete m_worker; // its thread has ended
}

bool ScpiService::parseListen(const QString &text, QHostAddress *address, quint16 *port,
                              QString *error)
{
    QString host = QStringLiteral("127.0.0.1");
    QString portText = text;
    // The last ':' separates the port, so "[::1]:5025" gives the host "::1". Text without a colon
    // is all port, and the host stays 127.0.0.1. An IPv6 address without brackets would be cut at
    // its own last colon, so it is refused.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        else if (host.contains(QLatin1Char(':'))) {
            *error = QStringLiteral("an IPv6 address goes in brackets: [::1]:5025");
            return false;
        }
    }
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    // An empty text fails toUInt, "70000" is over the limit and "+80" is refused by the explicit
    // check; 0 passes and asks listen() for a free port.
    if (!ok || number > 65535 || portText.startsWith(QLatin1Char('+'))) {
        *error = QStringLiteral("the port is a number from 0 to 65535: %1").arg(portText);
        return false;
    }
    QHostAddress parsed;
    if (host == QLatin1String("localhost"))
        parsed = QHostAddress(QHostAddress::LocalHost);
    else if (!parsed.setAddress(host)) {
        *error = QStringLiteral("not an IP address: %1").arg(host);
        return false;
    }
    *address = parsed;
    *port = quint16(number);
    return true;
}

ScpiMeter *ScpiService::addMeter(const QString &serial, const QString &version,
                                 const QHostAddress &address, quint16 port, QString *error)
{
    auto meter = std::make_unique<ScpiMeter>(serial, version);
    auto *server = new ScpiServer(meter.get());
    server->setReadTimeout(m_readTimeoutMs);
    // moveToThread takes the server's QTcpServer child along, since the child was made with the
    // server as its parent.
    server->moveToThread(&m_thread);
    bool listening = false;
    QString why;
    // The listening socket is made in the thread that serves it.
    QMetaObject::invokeMethod(
        m_worker, [&] { listening = server->listen(address, port, &why); },
        Qt::BlockingQueuedConnection);
    // The blocking call returns only after listen() has run in the service thread, so listening
    // and why, captured by reference, are set by now; called from that thread itself, it would
    // deadlock.
    if (!listening) {
        deleteServer(server);
        if (error)
            *error = why;
        return nullptr;
    }
    Served served;
    served.meter = std::move(meter);
    served.server = server;
    // The port is read after listening, so a requested port of 0 is stored as the port actually
    // chosen.
    served.port = server->port();
    m_served.push_back(std::move(served));
    return m_served.back().meter.get();
}

void ScpiService::removeMeter(ScpiMeter *meter)
{
    for (auto it = m_served.begin(); it != m_served.end(); ++it) {
        // A meter that is not listed here is ignored.
        if (it->meter.get() == meter) {
            deleteServer(it->server);
            m_served.erase(it);
            return;
        }
    }
}

quint16 ScpiService::port(const ScpiMeter *meter) const
{
    for (const Served &served : m_served)
        if (served.meter.get() == meter)
            return served.port;
    return 0;
}

QList<ScpiMeter *> ScpiService::meters() const
{
    QList<ScpiMeter *> meters;
    for (const Served &served : m_served)
        meters.append(served.meter.get());
    return meters;
}

void ScpiService::deleteServer(ScpiServer *server)
{
    // Deleted in its own thread, with its sockets and timers, before its meter goes.
    QMetaObject::invokeMethod(
        m_worker, [server] { delete server; }, Qt::BlockingQueuedConnection);
}
