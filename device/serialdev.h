#pragma once

// The abstract byte-stream link: open/close life cycle, the polling read
// thread, and the signals through which the program learns what the link does.

#include <QByteArray>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>

class SerialDev;

// Posts a queued readData() call to its device every 30 ms until stopped. It
// never touches the device itself.
class ReadThread : public QThread
{
    Q_OBJECT
public:
    explicit ReadThread(QObject *parent = nullptr);

    void setDevice(SerialDev *device);
    // Ends the loop after the current cycle; safe from any thread, also before start.
    void requestStop() { m_stopRequested = true; }

protected:
    void run() override;

private:
    friend class SerialDev;
    // Forgets the device: no invocation is posted after this returns.
    void detachDevice();

    std::atomic_bool m_stopRequested{false};
    QMutex m_deviceMutex; // guards m_device against a late detachDevice()
    SerialDev *m_device = nullptr;
    QMetaMethod m_readData; // the device's readData(), looked up once
};

class SerialDev : public QObject
{
    Q_OBJECT
public:
    explicit SerialDev(QObject *parent = nullptr);
    // Stops a read thread that still runs; emits nothing.
    ~SerialDev() override;

    // Starts polling, sets the open flag and emits opened(); returns true.
    // Overrides open the physical device first and return false, emitting
    // nothing, when that fails.
    virtual bool open();
    // Stops polling (waiting up to 3000 ms) and, when the link was open,
    // clears the open flag and emits closed().
    virtual void close();
    // The link never transmits; nothing calls this.
    virtual int writeData(const QByteArray &data) = 0;
    // Fetches what is pending and emits read(); runs in the device's thread.
    Q_INVOKABLE virtual void readData() = 0;

    bool isOpen() const { return m_open; }
    // The polling thread while open, null otherwise.
    ReadThread *readThread() const { return m_readThread; }

signals:
    void opened();
    void closed();
    // `data` is the device's own buffer; receivers may read it only during the call.
    void read(QByteArray &data);

protected:
    // Stops and releases the read thread. One that does not finish within
    // 3000 ms is logged, detached and released once it has finished.
    void stopReadThread();

private:
    bool m_open = false;
    ReadThread *m_readThread = nullptr;
};
