#pragma once

// The SCPI instrument of one meter on a TCP port: one command line per "\n", the answers of
// its queries on one line. It serves in the thread it lives in (ScpiService gives it one
// of its own, so that clients never hold up the recording).
//
// Against bad clients: a line over Scpi::kMaxLineBytes is refused as a whole (-363 in the
// error queue, the rest of it up to its "\n" skipped without being kept); while a query waits
// for a reading the server reads no further from that client, so what it sends waits in
// the system's buffers; a client that leaves its answers unread past kMaxUnreadBytes, and
// every client beyond kMaxClients, is disconnected.

#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class ScpiMeter;

class ScpiServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxClients = 64;
    static constexpr qint64 kMaxUnreadBytes = 1 << 20;
    // How long READ? and MEASure:...? wait for the meter's next reading by default.
    static constexpr int kDefaultReadTimeoutMs = 3000;

    // `meter` is not owned and outlives the server.
    explicit ScpiServer(const ScpiMeter *meter, QObject *parent = nullptr);
    ~ScpiServer() override;

    // Listens on `address` and `port` (0: a free port); false with the reason in `error`.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    // The port it listens on; 0 when it does not.
    quint16 port() const;
    void setReadTimeout(int ms) { m_readTimeoutMs = ms; }
    int readTimeout() const { return m_readTimeoutMs; }
    // The clients connected (as far as the server has seen them go).
    int clientCount() const;

signals:
    // Tells the clients that wait for a reading to look again (the meter's added()).
    void readingAdded();

private:
    void accept();

    const ScpiMeter *m_meter;
    QTcpServer *m_server;
    int m_readTimeoutMs = kDefaultReadTimeoutMs;
};
