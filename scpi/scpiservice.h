#pragma once

// Serving meters as SCPI instruments: a server per meter, each on its own port, all in one
// thread of their own, so that neither a slow nor a hostile client holds up the thread that
// records. The front end (kv4410-cli serve, the window) adds a meter when it opens and hands
// it every reading that arrives (ScpiMeter::add()).

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <vector>

class ScpiMeter;
class ScpiServer;

class ScpiService : public QObject
{
    Q_OBJECT

public:
    explicit ScpiService(QObject *parent = nullptr);
    // Stops every server (their clients are disconnected) and the thread.
    ~ScpiService() override;

    // Parses "ADDR:PORT", "[ADDR]:PORT" (IPv6) or "PORT" (on 127.0.0.1): false with a
    // one-line reason for anything else. Port 0 lets each server take a free port.
    static bool parseListen(const QString &text, QHostAddress *address, quint16 *port,
                            QString *error);

    // Serves the meter of `serial` (its *IDN? answer shows `version`) on `address` and
    // `port`: its ScpiMeter, owned by the service, which readings go to; null with the
    // reason in `error` when the port cannot be listened on (in use, not an address of this
    // machine).
    ScpiMeter *addMeter(const QString &serial, const QString &version, const QHostAddress &address,
                        quint16 port, QString *error);
    // Stops serving `meter` and deletes it.
    void removeMeter(ScpiMeter *meter);
    // The port the server of `meter` listens on.
    quint16 port(const ScpiMeter *meter) const;
    QList<ScpiMeter *> meters() const;
    // How long READ? waits for the next reading (for new servers).
    void setReadTimeout(int ms) { m_readTimeoutMs = ms; }

private:
    struct Served {
        std::unique_ptr<ScpiMeter> meter;
        ScpiServer *server = nullptr; // lives in m_thread
        quint16 port = 0;
    };
    void deleteServer(ScpiServer *server);

    QThread m_thread;
    QObject *m_worker; // lives in m_thread: the servers are made listening and deleted there
    std::vector<Served> m_served;
    int m_readTimeoutMs;
};
