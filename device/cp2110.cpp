/*
 * Drives the meter's USB-to-UART bridge through a HidUart library loaded at run time:
 * bindLibrary() resolves its entry points by name, refreshDevices() lists the bridges, an open
 * call opens one and sets up its UART, and readData() pulls bytes and emits them. The device list
 * is rebuilt only while no bridge is open, so positions in it stay valid while a link is up. USB
 * removal and arrival notices, and a timer when KV4410_SIM is set, trigger refreshes. A bridge
 * that vanishes or keeps failing reads ends the link through loseLink().
 */
#include "cp2110.h"

#include "bridgechoice.h"

#include "bridgetexts.h"
#include "hiduart.h"
#include "usbnotification.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QTimer>

namespace
{

// The vendor and product ids that every listing and open call filters by.
constexpr quint16 kVid = 0x10C4;
constexpr quint16 kPid = 0xEA80;

// Names looked up in the library; m_entryPoints is filled position by position from this table, so
// the Entry values below must follow its order.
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
    // Each value is the position of that entry point's name in kEntryNames.
    GetNumDevices = 0,
    GetString = 1,
    Open = 6,
    Close = 7,
    Read = 11,
    FlushBuffers = 13,
    SetTimeouts = 14,
    SetUartConfig = 17,
};
// Only these must resolve for the library to count as usable; the other names may be missing from
// it.
constexpr Entry kCalled[] = {GetNumDevices, GetString,    Open,        Close,
                             Read,          FlushBuffers, SetTimeouts, SetUartConfig};

// Statuses with which a read says that the bridge is no longer there.
bool meansBridgeGone(HidUartStatus status)
{
    // Other failures count toward kReadErrorLimit in readData() instead of ending the link at
    // once.
    return status == HIDUART_DEVICE_NOT_FOUND || status == HIDUART_INVALID_HANDLE ||
           status == HIDUART_INVALID_DEVICE_OBJECT || status == HIDUART_DEVICE_IO_FAILED;
}

} // namespace

CP2110::CP2110(const QString &libraryPath, QObject *parent)
    : SerialDev(parent), m_libraryPath(libraryPath)
{
    // The UART settings openDevice() sends to each bridge it opens.
    m_baudRate = 9600;
    m_dataBits = 3; // eight data bits
    m_parity = 0;
    m_stopBits = 0; // one stop bit
    m_flowControl = 0;
    // Binding comes before the first listing, which keeps nothing when the library is unusable.
    bindLibrary();
    refreshDevices();
    m_notification = new USBNotification;
    // With KV4410_SIM set, a timer also compares the library's list with m_devices every
    // kSimulatedPollMs and refreshes when they differ.
    if (qEnvironmentVariableIsSet("KV4410_SIM")) {
        m_simulatedPoll = new QTimer(this);
        connect(m_simulatedPoll, &QTimer::timeout, this, &CP2110::pollSimulatedBridges);
        m_simulatedPoll->start(kSimulatedPollMs);
    }
    connect(m_notification, &USBNotification::removed, this, &CP2110::slotUsbRemoved);
    connect(m_notification, &USBNotification::arrival, this, &CP2110::slotUsbArrival);
}

CP2110::~CP2110()
{
    // Deleting the notifier first disconnects it, so no removal or arrival slot runs while the
    // driver is torn down.
    delete m_notification;
    if (m_handle) {
        entry<decltype(&HidUart_Close)>(Close)(m_handle);
        m_handle = nullptr;
    }
    stopPolling();
    clearDevices();
}

QString CP2110::defaultLibraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libslabhidtouart.so");
}

bool CP2110::bindLibrary()
{
    // Cleared first, so a failed load leaves the driver unusable; a library that loads but lacks
    // one of the kCalled entry points still returns true, with m_usable left false.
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
    // Refusing while open keeps m_devices, and every position handed out from it, unchanged; a
    // false return emits no usbRefreshed.
    if (isOpen())
        return false;
    // The old list is dropped before the usability check, so an unusable library leaves it empty.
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
        // A bridge whose strings the library cannot give is left out; a bridge without a
        // serial number is listed with an empty serial.
        serial[0] = path[0] = '\0';
        if (getString(index, kVid, kPid, serial, HIDUART_STRING_SERIAL) != HIDUART_SUCCESS ||
            getString(index, kVid, kPid, path, HIDUART_STRING_PATH) != HIDUART_SUCCESS)
            continue;
        // A library that fills a buffer without its NUL must not run us past it.
        const QString serialText =
            QString::fromLocal8Bit(serial, int(qstrnlen(serial, sizeof serial)));
        const QString pathText = QString::fromLocal8Bit(path, int(qstrnlen(path, sizeof path)));
        // A bridge without a path is left out as well, since a bridge is recognised by its serial
        // and path together.
        if (pathText.isEmpty())
            continue;
        auto *device = new UsbDevice;
        // The library's enumeration index, which openDevice() passes to HidUart_Open.
        device->index = index;
        device->vid = kVid;
        device->pid = kPid;
        device->serial = serialText;
        device->path = pathText;
        m_devices.append(device);
    }
    // Emitted only after a successful listing, with the number of bridges kept.
    emit usbRefreshed(m_devices.size());
    return true;
}

// Codes without a case here, HIDUART_UNKNOWN_ERROR among them, read "unknown error".
QString CP2110::statusText(int status)
{
    switch (status) {
    case HIDUART_SUCCESS:
        return QStringLiteral("no error");
    case HIDUART_DEVICE_NOT_FOUND:
        return QStringLiteral("device not found");
    case HIDUART_INVALID_HANDLE:
        return QStringLiteral("invalid handle");
    case HIDUART_INVALID_DEVICE_OBJECT:
        return QStringLiteral("invalid device object");
    case HIDUART_INVALID_PARAMETER:
        return QStringLiteral("invalid parameter");
    case HIDUART_INVALID_REQUEST_LENGTH:
        return QStringLiteral("invalid request length");
    case HIDUART_READ_ERROR:
        return QStringLiteral("read error");
    case HIDUART_WRITE_ERROR:
        return QStringLiteral("write error");
    case HIDUART_READ_TIMED_OUT:
        return QStringLiteral("read timed out");
    case HIDUART_WRITE_TIMED_OUT:
        return QStringLiteral("write timed out");
    case HIDUART_DEVICE_IO_FAILED:
        return QStringLiteral("device I/O failed");
    case HIDUART_DEVICE_ACCESS_ERROR:
        return QStringLiteral("permission denied");
    case HIDUART_DEVICE_NOT_SUPPORTED:
        return QStringLiteral("device not supported");
    default:
        return QStringLiteral("unknown error");
    }
}

QString CP2110::deviceName(const UsbDevice &device) const
{
    return BridgeChoice::label({device.serial, device.path});
}

bool CP2110::open()
{
    if (isOpen())
        return false;
    // With no bridge listed, openDevice(nullptr) records the not-found error.
    return openDevice(m_devices.isEmpty() ? nullptr : m_devices.first());
}

bool CP2110::openSerial(const QString &serial)
{
    if (isOpen())
        return false;
    for (const UsbDevice *device : qAsConst(m_devices)) {
        if (device->serial == serial)
            return openDevice(device);
    }
    // An unknown serial is reported as no bridge found; no other bridge is opened in its place.
    return openDevice(nullptr);
}

bool CP2110::openAt(int position)
{
    // position comes from a choice over an earlier list, so it is checked against the current
    // size.
    if (isOpen() || position < 0 || position >= m_devices.size())
        return false;
    return openDevice(m_devices.at(position));
}

bool CP2110::openDevice(const UsbDevice *device)
{
    if (!m_usable) {
        m_lastStatus = HIDUART_UNKNOWN_ERROR;
        m_lastError = QStringLiteral("The bridge library %1 cannot be used.").arg(m_libraryPath);
        return false;
    }
    if (!device) {
        m_lastStatus = HIDUART_DEVICE_NOT_FOUND;
        m_lastError = QStringLiteral("No meter bridge found.");
        return false;
    }
    void *handle = nullptr;
    const HidUartStatus status =
        entry<decltype(&HidUart_Open)>(Open)(&handle, device->index, device->vid, device->pid);
    // A success that gives no handle is treated as a failure and recorded as an invalid handle.
    if (status != HIDUART_SUCCESS || !handle) {
        m_lastStatus = status != HIDUART_SUCCESS ? status : HIDUART_INVALID_HANDLE;
        const QString prefix =
            QStringLiteral("Cannot open the meter's bridge %1: ").arg(deviceName(*device));
        if (status == HIDUART_DEVICE_ACCESS_ERROR)
            m_lastError =
                prefix + QStringLiteral("permission denied. ") + BridgeTexts::permissionHint();
        else if (status != HIDUART_SUCCESS)
            m_lastError = prefix + QStringLiteral("%1 (status 0x%2).")
                                       .arg(statusText(status))
                                       .arg(status, 2, 16, QLatin1Char('0'));
        else
            m_lastError = prefix + QStringLiteral("the bridge library gave no handle.");
        return false;
    }
    m_handle = handle;
    // A copy is kept because refreshDevices() after a lost link deletes the listed devices.
    m_openedDevice = *device;
    m_lastStatus = HIDUART_SUCCESS;
    m_lastError.clear();
    m_failedReads = 0;
    // The results of the configuration calls are not checked.
    entry<decltype(&HidUart_SetUartConfig)>(SetUartConfig)(m_handle, m_baudRate, m_dataBits,
                                                           m_parity, m_stopBits, m_flowControl);
    entry<decltype(&HidUart_SetTimeouts)>(SetTimeouts)(m_handle, 0, 500);
    entry<decltype(&HidUart_FlushBuffers)>(FlushBuffers)(m_handle, 1, 1);
    // The base open runs last, once the handle and the UART settings are in place.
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
    // Nothing is sent; 0 bytes are reported written.
    return 0;
}

void CP2110::readData()
{
    // A receiver that spins a nested event loop brings us back here while the
    // buffer is still being delivered: leave the bytes for a later poll.
    if (!m_handle || m_delivering)
        return;

    uchar buffer[kReadChunk];
    quint32 numRead = 0;
    const HidUartStatus status =
        entry<decltype(&HidUart_Read)>(Read)(m_handle, buffer, kReadChunk, &numRead);
    // The count is used whatever the status (a short read reports a time-out),
    // but never beyond the buffer.
    numRead = qMin<quint32>(numRead, kReadChunk);
    // An empty read settles the link by status: a gone bridge ends it at once, other errors end it
    // after kReadErrorLimit in a row, and success or a time-out resets that count.
    if (numRead == 0) {
        if (meansBridgeGone(status)) {
            loseLink(status,
                     QStringLiteral("The meter's bridge %1 went away: %2 (status 0x%3).")
                         .arg(deviceName(m_openedDevice), statusText(status))
                         .arg(status, 2, 16, QLatin1Char('0')),
                     true);
        } else if (status != HIDUART_SUCCESS && status != HIDUART_READ_TIMED_OUT) {
            // A bridge that only fails is as good as gone, but it may still be
            // listed: the link closes without a removal.
            if (++m_failedReads >= kReadErrorLimit) {
                loseLink(status,
                         QStringLiteral("The meter's bridge %1 failed: %2 (status 0x%3) on %4 "
                                        "reads in a row.")
                             .arg(deviceName(m_openedDevice), statusText(status))
                             .arg(status, 2, 16, QLatin1Char('0'))
                             .arg(m_failedReads),
                         false);
            }
        } else {
            m_failedReads = 0;
        }
        return;
    }
    m_failedReads = 0;
    // Replaced rather than appended to, so each read signal carries only this chunk.
    m_rxBuffer = QByteArray(reinterpret_cast<const char *>(buffer), int(numRead));
    // The flag is restored when the scope ends, so a nested readData() during the emit returns at
    // once and later polls read again.
    const QScopedValueRollback<bool> delivering(m_delivering, true);
    emit read(m_rxBuffer);
}

bool CP2110::enumerate(QList<QPair<QString, QString>> *found) const
{
    // Unlike refreshDevices() it works while a bridge is open and creates no devices, keeping only
    // serial and path pairs.
    found->clear();
    quint32 count = 0;
    if (entry<decltype(&HidUart_GetNumDevices)>(GetNumDevices)(&count, kVid, kPid) !=
        HIDUART_SUCCESS)
        return false;
    char serial[HIDUART_SERIAL_BUFFER_SIZE];
    char path[HIDUART_PATH_BUFFER_SIZE];
    const auto getString = entry<decltype(&HidUart_GetString)>(GetString);
    for (quint32 index = 0; index < count; ++index) {
        serial[0] = path[0] = '\0';
        if (getString(index, kVid, kPid, serial, HIDUART_STRING_SERIAL) != HIDUART_SUCCESS ||
            getString(index, kVid, kPid, path, HIDUART_STRING_PATH) != HIDUART_SUCCESS)
            continue;
        const QString serialText =
            QString::fromLocal8Bit(serial, int(qstrnlen(serial, sizeof serial)));
        const QString pathText = QString::fromLocal8Bit(path, int(qstrnlen(path, sizeof path)));
        if (!pathText.isEmpty())
            found->append({serialText, pathText});
    }
    return true;
}

bool CP2110::isOpenedDevicePresent() const
{
    QList<QPair<QString, QString>> found;
    if (!enumerate(&found))
        return true; // no answer is no proof: failing reads will tell
    // Both serial and path must match, so the same bridge at a new path counts as gone.
    return found.contains({m_openedDevice.serial, m_openedDevice.path});
}

void CP2110::pollSimulatedBridges()
{
    if (isOpen() || !m_usable)
        return;
    QList<QPair<QString, QString>> found;
    // A failed enumeration leaves found empty, which differs from a non-empty list and so triggers
    // a refresh.
    enumerate(&found);
    QList<QPair<QString, QString>> listed;
    for (const UsbDevice *device : qAsConst(m_devices))
        listed.append({device->serial, device->path});
    if (found != listed)
        refreshDevices();
}

void CP2110::loseLink(int status, const QString &reason, bool removed)
{
    // Closing comes first, so handlers of linkLost see a closed link with the reason set, and the
    // refresh after the signals can rebuild the list.
    close();
    m_lastStatus = status;
    m_lastError = reason;
    emit linkLost(reason);
    if (removed)
        emit usbRemoved();
    refreshDevices();
}

void CP2110::slotUsbRemoved()
{
    // Removing some other bridge leaves an open link alone; only the opened bridge missing from
    // the list ends it.
    if (isOpen() && !isOpenedDevicePresent()) {
        loseLink(
            HIDUART_DEVICE_NOT_FOUND,
            QStringLiteral("The meter's bridge %1 was unplugged.").arg(deviceName(m_openedDevice)),
            true);
        return;
    }
    emit usbRemoved();
    refreshDevices(); // does nothing while open
}

void CP2110::slotUsbArrival()
{
    // Emitted before the refresh; listeners learn of the new list from usbRefreshed.
    emit usbArrival();
    refreshDevices(); // does nothing while open
}
