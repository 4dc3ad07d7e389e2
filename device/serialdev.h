#pragma once

// The abstract byte-stream link: open/close life cycle, the 30 ms poll, and the signals
// through which the program learns what the link does.

#include <QBasicTimer>
#include <QByteArray>
#include <QObject>

class SerialDev : public QObject
{
    Q_OBJECT
public:
    // How often an open link fetches what is pending.
    static constexpr int kPollMs = 30;

    explicit SerialDev(QObject *parent = nullptr);
    // Stops polling; emits nothing.
    ~SerialDev() override;

    // Starts polling, sets the open flag and emits opened(); returns true.
    // Overrides open the physical device first and return false, emitting
    // nothing, when that fails.
    virtual bool open();
    // Stops polling and, when the link was open, clears the open flag and emits closed().
    virtual void close();
    // The link never transmits; nothing calls this.
    virtual int writeData(const QByteArray &data) = 0;
    // Fetches what is pending and emits read(); the poll calls it every kPollMs, on the
    // thread the object lives in, where the receivers of read() live too.
    Q_INVOKABLE virtual void readData() = 0;

    bool isOpen() const { return m_open; }
    // True from open() to close(): readData() is called every kPollMs.
    bool isPolling() const { return m_poll.isActive(); }

signals:
    void opened();
    void closed();
    // `data` is the device's own buffer; receivers may read it only during the call.
    void read(QByteArray &data);

protected:
    // No readData() is started by the poll after this returns.
    void stopPolling();
    void timerEvent(QTimerEvent *event) override;

private:
    bool m_open = false;
    QBasicTimer m_poll;
};
