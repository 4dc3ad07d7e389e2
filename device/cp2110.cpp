#include "cp2110.h"

#include "hiduart.h"
#include "usbnotification.h"

#include <QCoreApplication>

#include <mutex>

namespace
{

constexpr quint16 kVid = 0x10C4;
constexpr quint16 kPid = 0xEA80;

const char *const kEntryNames[CP2110::kEntryPointCount] = {
    "HidUart_GetNumDevices",
    "HidUart_GetString",
    "HidUart_GetOpenedString",
    "HidUart_GetIndexedString",
    "HidUart_GetAttributes",
    "HidUart_GetOpenedAttributes",
    "HidUart_Open",
    "HidUart_Close",
    "HidUart_IsOpened",
    "HidUart_SetUartEnable",
    "HidUart_GetUartEnable",
    "HidUart_Read",
    "HidUart_Write",
    "HidUart_FlushBuffers",
    "HidUart_SetTimeouts",
    "HidUart_GetTimeouts",
    "HidUart_GetUartStatus",
    "HidUart_SetUartConfig",
    "HidUart_GetUartConfig",
    "HidUart_StartBreak",
    "HidUart_StopBreak",
    "HidUart_Reset",
    "HidUart_ReadLatch",
    "HidUart_WriteLatch",
    "HidUart_GetPartNumber_T",
    "HidUart_GetLibraryVersion",
    "HidUart_GetHidLibraryVersion",
    "HidUart_GetHidGuid",
};

// Positions in kEntryNames of the entry points the driver calls.
enum Entry {
    GetNumDevices = 0,
    GetString = 1,
    Open = 6,
    Close = 7,
    Read = 11,
    FlushBuffers = 13,
    SetTimeouts = 14,
    SetUartConfig = 17,
};
constexpr Entry kCalled[] = {GetNumDevices, GetString,    Open,        Close,
                             Read,          FlushBuffers, SetTimeouts, SetUartConfig};

// Statuses with which a read says that the bridge is no longer there.
bool meansBridgeGone(HidUartStatus status)
{
    return status == HIDUART_DEVICE_NOT_FOUND || status == HIDUART_INVALID_HANDLE ||
           status == HIDUART_INVALID_DEVICE_OBJECT || status == HIDUART_DEVICE_IO_FAILED;
}

} // namespace

CP2110::CP2110(const QString &libraryPath, QObject *parent)
    : SerialDev(parent), m_libraryPath(libraryPath)
{
    m_baudRate = 9600;
    m_dataBits = 3; // eight data bits
    m_parity = 0;
    m_stopBits = 0; // one stop bit
    m_flowControl = 0;
    bindLibrary();
    refreshDevices();
    m_notification = new USBNotification;
    m_notification->hide();
    connect(m_notification, &USBNotification::removed, this, &CP2110::slotUsbRemoved);
    connect(m_notification, &USBNotification::arrival, this, &CP2110::slotUsbArrival);
}

CP2110::~CP2110()
{
    delete m_notification;
    if (m_handle) {
        entry<decltype(&HidUart_Close)>(Close)(m_handle);
        m_handle = nullptr;
    }
    stopReadThread();
    clearDevices();
}

QString CP2110::defaultLibraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libslabhidtouart.so");
}

const char *const *CP2110::entryPointNames()
{
    return kEntryNames;
}

bool CP2110::bindLibrary()
{
    m_usable = false;
    m_library.setFileName(m_libraryPath);
    if (!m_library.load())
        return false;
    for (int i = 0; i < kEntryPointCount; ++i)
        m_entryPoints[i] = m_library.resolve(kEntryNames[i]);
    m_usable = true;
    for (Entry e : kCalled)
        m_usable = m_usable && m_entryPoints[e];
    return true;
}

void CP2110::clearDevices()
{
    qDeleteAll(m_devices);
    m_devices.clear();
}

bool CP2110::refreshDevices()
{
    if (isOpen())
        return false;
    clearDevices();
    if (!m_usable)
        return false;

    char serial[HIDUART_SERIAL_BUFFER_SIZE] = {};
    char path[HIDUART_PATH_BUFFER_SIZE] = {};
    quint32 count = 0;
    if (entry<decltype(&HidUart_GetNumDevices)>(GetNumDevices)(&count, kVid, kPid) !=
        HIDUART_SUCCESS)
        return false;
    const auto getString = entry<decltype(&HidUart_GetString)>(GetString);
    for (quint32 index = 0; index < count; ++index) {
        getString(index, kVid, kPid, serial, HIDUART_STRING_SERIAL);
        getString(index, kVid, kPid, path, HIDUART_STRING_PATH);
        // A library that fills a buffer without its NUL must not run us past it.
        const QString serialText =
            QString::fromLocal8Bit(serial, int(qstrnlen(serial, sizeof serial)));
        const QString pathText = QString::fromLocal8Bit(path, int(qstrnlen(path, sizeof path)));
        if (serialText.isEmpty() || pathText.isEmpty())
            continue;
        auto *device = new UsbDevice;
        device->index = index;
        device->vid = kVid;
        device->pid = kPid;
        device->serial = serialText;
        device->path = pathText;
        m_devices.append(device);
    }
    emit usbRefreshed(m_devices.size());
    return true;
}

bool CP2110::open()
{
    return openAt(0);
}

bool CP2110::openAt(int position)
{
    if (isOpen() || position < 0 || position >= m_devices.size() || !m_usable)
        return false;
    const UsbDevice *device = m_devices.at(position);
    void *handle = nullptr;
    if (entry<decltype(&HidUart_Open)>(Open)(&handle, device->index, device->vid, device->pid) !=
            HIDUART_SUCCESS ||
        !handle)
        return false;
    m_handle = handle;
    entry<decltype(&HidUart_SetUartConfig)>(SetUartConfig)(m_handle, m_baudRate, m_dataBits,
                                                           m_parity, m_stopBits, m_flowControl);
    entry<decltype(&HidUart_SetTimeouts)>(SetTimeouts)(m_handle, 0, 500);
    entry<decltype(&HidUart_FlushBuffers)>(FlushBuffers)(m_handle, 1, 1);
    return SerialDev::open();
}

void CP2110::close()
{
    if (m_handle) {
        entry<decltype(&HidUart_Close)>(Close)(m_handle);
        m_handle = nullptr;
    }
    SerialDev::close();
}

int CP2110::writeData(const QByteArray &)
{
    return 0;
}

void CP2110::readData()
{
    if (!m_handle)
        return;
    // A receiver that spins a nested event loop brings us back here while the
    // buffer is still being delivered: leave the bytes for a later poll.
    std::unique_lock<QMutex> lock(m_rxMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;

    uchar buffer[kReadChunk];
    quint32 numRead = 0;
    const HidUartStatus status =
        entry<decltype(&HidUart_Read)>(Read)(m_handle, buffer, kReadChunk, &numRead);
    // The count is used whatever the status (a short read reports a time-out),
    // but never beyond the buffer.
    numRead = qMin<quint32>(numRead, kReadChunk);
    if (numRead == 0) {
        if (meansBridgeGone(status)) {
            lock.unlock();
            slotUsbRemoved();
        }
        return;
    }
    m_rxBuffer = QByteArray(reinterpret_cast<const char *>(buffer), int(numRead));
    emit read(m_rxBuffer);
}

void CP2110::slotUsbRemoved()
{
    close();
    emit usbRemoved();
}

void CP2110::slotUsbArrival()
{
    emit usbArrival();
}
