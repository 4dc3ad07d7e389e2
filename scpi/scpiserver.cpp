#include "scpiserver.h"

#include "scpimeter.h"
#include "scpisession.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace
{

// What a client may send ahead while a query of it waits, kept in the socket's buffer.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// The lines taken from one client in one go, before the others get their turn.
constexpr int kLinesPerTurn = 256;

// One client: its bytes cut into lines, its session, its waiting query's time-out.
class ScpiConnection : public QObject
{
public:
    ScpiConnection(QTcpSocket *socket, const ScpiMeter &meter, const ScpiServer &server)
        : QObject(socket), m_socket(socket), m_session(meter), m_server(server)
    {
        m_socket->setReadBufferSize(kReadBufferBytes);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_session.timeOut())
                lineDone();
        });
        connect(m_socket, &QTcpSocket::readyRead, this, &ScpiConnection::process);
        connect(&server, &ScpiServer::readingAdded, this, [this] {
            if (m_session.isWaiting() && m_session.resume())
                lineDone();
        });
    }

    void process()
    {
        m_scheduled = false;
        int lines = 0;
        while (!m_session.isWaiting() && m_socket->state() == QAbstractSocket::ConnectedState) {
            const int newline = m_input.indexOf('\n', m_start);
            if (newline < 0) {
                // Keep only the unfinished line.
                m_input.remove(0, m_start);
                m_start = 0;
                if (m_input.size() > Scpi::kMaxLineBytes) {
                    if (!m_skipping)
                        m_session.addError(Scpi::InputBufferOverrun);
                    m_skipping = true;
                    m_input.clear();
                }
                const QByteArray more =
                    m_socket->read(qBound<qint64>(1, m_socket->bytesAvailable(), kReadBufferBytes));
                if (more.isEmpty())
                    return;
                m_input += more;
                continue;
            }
            const QByteArray line = m_input.mid(m_start, newline - m_start);
            m_start = newline + 1;
            if (m_skipping) {
                m_skipping = false; // the end of the line refused
                continue;
            }
            if (line.size() > Scpi::kMaxLineBytes) {
                m_session.addError(Scpi::InputBufferOverrun);
                continue;
            }
            if (m_session.execute(line))
                send();
            else
                m_timer.start(m_server.readTimeout());
            if (++lines >= kLinesPerTurn && !m_session.isWaiting()) {
                // The others' turn; the rest comes back through the event loop.
                if (!m_scheduled) {
                    m_scheduled = true;
                    QTimer::singleShot(0, this, &ScpiConnection::process);
                }
                return;
            }
        }
    }

private:
    void lineDone()
    {
        m_timer.stop();
        send();
        process();
    }

    void send()
    {
        const QByteArray answer = m_session.takeAnswer();
        if (answer.isEmpty())
            return;
        m_socket->write(answer);
        // Out now rather than on the next turn of the event loop: one wake-up less per query.
        m_socket->flush();
        if (m_socket->bytesToWrite() > ScpiServer::kMaxUnreadBytes)
            m_socket->abort(); // a client that does not read what it asked for
    }

    QTcpSocket *m_socket;
    ScpiSession m_session;
    const ScpiServer &m_server;
    QTimer m_timer;
    QByteArray m_input;
    int m_start = 0;
    bool m_skipping = false; // in a line over the limit, up to its "\n"
    bool m_scheduled = false;
};

} // namespace

ScpiServer::ScpiServer(const ScpiMeter *meter, QObject *parent)
    : QObject(parent), m_meter(meter), m_server(new QTcpServer(this))
{
    m_server->setMaxPendingConnections(kMaxClients);
    connect(m_server, &QTcpServer::newConnection, this, &ScpiServer::accept);
    connect(meter, &ScpiMeter::added, this, &ScpiServer::readingAdded);
}

ScpiServer::~ScpiServer() = default;

bool ScpiServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_server->listen(address, port))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

quint16 ScpiServer::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

int ScpiServer::clientCount() const
{
    // Sockets that closed wait for their deletion: they count no more.
    int count = 0;
    for (const QTcpSocket *socket :
         m_server->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly))
        count += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return count;
}

void ScpiServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The socket is the server's child until it goes.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (clientCount() > kMaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new ScpiConnection(socket, *m_meter, *this);
    }
}
