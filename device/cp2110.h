#pragma once

// The link to a meter behind a CP2110 HID-to-UART bridge, through the bridge
// interface library loaded at run time (9600 baud 8N1, receive only).

#include "serialdev.h"

#include <QLibrary>
#include <QList>
#include <QMutex>
#include <QString>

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

    // Loads the library at `libraryPath`, enumerates the bridges once and
    // creates the hidden notification window. A library that does not load,
    // or lacks an entry point the driver calls, leaves the device list empty.
    explicit CP2110(const QString &libraryPath, QObject *parent = nullptr);
    // Releases an open handle and the read thread without emitting anything.
    ~CP2110() override;

    // The interface library beside the executable.
    static QString defaultLibraryPath();
    // The names resolved by bindLibrary(), in resolution order.
    static const char *const *entryPointNames();

    // Loads the library and resolves all entry points; true if it loaded.
    bool bindLibrary();
    // True when the library loaded and every entry point the driver calls exists.
    bool isLibraryUsable() const { return m_usable; }
    // Rebuilds the device list and emits usbRefreshed(); false, leaving the
    // list as it is and emitting nothing, while open; false with an empty
    // list when enumeration fails.
    bool refreshDevices();
    // The bridges found; the records belong to the driver.
    QList<UsbDevice *> deviceList() const { return m_devices; }

    // Opens the first listed bridge with the meter's UART settings and starts
    // polling. False, emitting nothing, when open already, when no bridge is
    // listed or when the bridge does not open with a handle.
    bool open() override;
    // The same for the bridge at `position` in deviceList(); false, emitting
    // nothing, when there is no such entry.
    bool openAt(int position);
    // Releases the handle, then stops polling; emits closed() if it was open.
    void close() override;
    int writeData(const QByteArray &data) override;
    // Reads at most 1024 pending bytes and emits read() with them; nothing when
    // closed or when nothing is pending. A read that reports the bridge gone
    // is handled like its removal.
    Q_INVOKABLE void readData() override;

signals:
    void usbRefreshed(int usbcnt);
    void usbRemoved();
    void usbArrival();

public slots:
    // Closes the link (open or not), then emits usbRemoved().
    void slotUsbRemoved();
    // Emits usbArrival(); the device list is not rebuilt.
    void slotUsbArrival();

private:
    template <typename Function> Function entry(int index) const
    {
        return reinterpret_cast<Function>(m_entryPoints[index]);
    }
    void clearDevices();

    void *m_handle = nullptr;
    QString m_libraryPath;
    QList<UsbDevice *> m_devices;
    QMutex m_rxMutex;
    QByteArray m_rxBuffer;
    USBNotification *m_notification = nullptr;
    quint32 m_baudRate = 0;
    quint8 m_dataBits = 0;
    quint8 m_parity = 0;
    quint8 m_stopBits = 0;
    quint8 m_flowControl = 0;
    QFunctionPointer m_entryPoints[kEntryPointCount] = {};
    QLibrary m_library;
    bool m_usable = false;
};
