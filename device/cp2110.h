#pragma once

// The link to a meter behind a CP2110 HID-to-UART bridge, through the bridge
// interface library loaded at run time (9600 baud 8N1, receive only).

#include "serialdev.h"

#include <QLibrary>
#include <QList>
#include <QPair>
#include <QString>

class QTimer;
class USBNotification;

// One enumerated bridge.
struct UsbDevice {
    quint32 index = 0; // position in the library's enumeration
    quint16 vid = 0x10C4;
    quint16 pid = 0xEA80;
    QString serial;
    QString path;
};

class CP2110 : public SerialDev
{
    Q_OBJECT
public:
    static constexpr int kEntryPointCount = 28;
    static constexpr int kReadChunk = 1024;

    // Loads the library at `libraryPath`, enumerates the bridges and starts
    // listening for bridges plugged in or pulled out. A library that does not
    // load, or lacks an entry point the driver calls, leaves the device list empty.
    explicit CP2110(const QString &libraryPath, QObject *parent = nullptr);
    // Releases an open handle and stops polling without emitting anything.
    ~CP2110() override;

    // The interface library beside the executable.
    static QString defaultLibraryPath();

    // Loads the library and resolves all entry points; true if it loaded.
    bool bindLibrary();
    // True when the library loaded and every entry point the driver calls exists.
    bool isLibraryUsable() const { return m_usable; }
    // Rebuilds the device list and emits usbRefreshed(); false, leaving the
    // list as it is and emitting nothing, while open; false with an empty
    // list when enumeration fails.
    bool refreshDevices();
    // The notification the driver listens to; it belongs to the driver.
    USBNotification *notification() const { return m_notification; }
    // The bridges found; the records belong to the driver.
    QList<UsbDevice *> deviceList() const { return m_devices; }

    // Opens the first listed bridge with the meter's UART settings and starts
    // polling. False, emitting nothing, when open already, when no bridge is
    // listed or when the bridge does not open with a handle; lastError() then
    // says why.
    bool open() override;
    // Like open(), for the first listed bridge with this serial.
    bool openSerial(const QString &serial);
    // The same for the bridge at `position` in deviceList(); false, emitting
    // nothing, when there is no such entry.
    bool openAt(int position);
    // Releases the handle, then stops polling; emits closed() if it was open.
    void close() override;
    int writeData(const QByteArray &data) override;
    // Reads at most 1024 pending bytes and emits read() with them; nothing when
    // closed or when nothing is pending. A read that reports the bridge gone,
    // or kReadErrorLimit failed reads in a row, close the link as lost.
    Q_INVOKABLE void readData() override;

    // Simulated bridges (KV4410_SIM) make no device events: while that is set,
    // a closed driver looks this often whether the bridges listed changed.
    static constexpr int kSimulatedPollMs = 500;

    // Failed reads in a row (one poll each) after which the link is lost.
    static constexpr int kReadErrorLimit = 10;

    // The bridge that is open, or was open last; empty serial and path before
    // the first open.
    UsbDevice openedDevice() const { return m_openedDevice; }
    // The library status of the last failed open or of the fault that lost
    // the link; 0 when the last open succeeded and nothing failed since.
    int lastStatus() const { return m_lastStatus; }
    // A sentence for the user about that failure, naming the bridge and what
    // to do; empty when there is none.
    QString lastError() const { return m_lastError; }
    // A short name of a library status ("permission denied", "read error").
    static QString statusText(int status);

signals:
    void usbRefreshed(int usbcnt);
    void usbRemoved();
    void usbArrival();
    // The open link was closed because its bridge went away or failed, not
    // because anybody asked; emitted after closed(), with lastError().
    void linkLost(const QString &reason);

public slots:
    // A bridge went away: closes the link (as lost) only when the open bridge
    // is no longer enumerated, then emits usbRemoved(); a closed driver then
    // rebuilds its device list (usbRefreshed()).
    void slotUsbRemoved();
    // A bridge arrived: emits usbArrival(); a closed driver then rebuilds its
    // device list (usbRefreshed()).
    void slotUsbArrival();

private:
    template <typename Function> Function entry(int index) const
    {
        return reinterpret_cast<Function>(m_entryPoints[index]);
    }
    void clearDevices();
    bool openDevice(const UsbDevice *device);
    // Serial and path of every bridge the library enumerates now; false when
    // enumeration fails.
    bool enumerate(QList<QPair<QString, QString>> *found) const;
    // True when the library still enumerates the open bridge.
    bool isOpenedDevicePresent() const;
    // Rebuilds the list when a closed driver finds it out of date.
    void pollSimulatedBridges();
    // Closes the link because of `status`, tells why (linkLost()), then
    // rebuilds the device list.
    // `removed` also emits usbRemoved().
    void loseLink(int status, const QString &reason, bool removed);
    QString deviceName(const UsbDevice &device) const;

    void *m_handle = nullptr;
    QString m_libraryPath;
    QList<UsbDevice *> m_devices;
    bool m_delivering = false; // read() is being emitted
    QByteArray m_rxBuffer;
    USBNotification *m_notification = nullptr;
    QTimer *m_simulatedPoll = nullptr;
    quint32 m_baudRate = 0;
    quint8 m_dataBits = 0;
    quint8 m_parity = 0;
    quint8 m_stopBits = 0;
    quint8 m_flowControl = 0;
    UsbDevice m_openedDevice;
    int m_lastStatus = 0;
    QString m_lastError;
    int m_failedReads = 0;
    QFunctionPointer m_entryPoints[kEntryPointCount] = {};
    QLibrary m_library;
    bool m_usable = false;
};
