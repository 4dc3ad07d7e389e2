// USBNotification on Linux: a udev monitor for hidraw devices.

#include "usbnotification.h"

#include <QSocketNotifier>

#include <libudev.h>

// Both references are made together and released together in the destructor. The struct exists
// only when every monitor setup step succeeded.
struct USBNotification::Registration {
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
};

namespace
{

UdevProperties propertiesOf(udev_device *device)
{
    UdevProperties properties;
    // A null device, which hidParentOf() gives when the parent is gone, yields an empty map.
    // translate() reads that as a parent that is not a bridge.
    if (!device)
        return properties;
    for (udev_list_entry *entry = udev_device_get_properties_list_entry(device); entry;
         entry = udev_list_entry_get_next(entry)) {
        const char *value = udev_list_entry_get_value(entry);
        // A property with no value is kept as an empty array rather than skipped, so its name
        // still appears.
        properties.insert(QByteArray(udev_list_entry_get_name(entry)),
                          QByteArray(value ? value : ""));
    }
    return properties;
}

// The HID parent of a hidraw node; null when it is gone. Owned by `device`.
udev_device *hidParentOf(udev_device *device)
{
    return udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
}

} // namespace

USBNotification::USBNotification(QObject *parent) : QObject(parent)
{
    udev *context = udev_new();
    if (!context)
        return;
    udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
    // On any failed step, whatever was made is undone and the constructor returns without a
    // registration. isRegistered() then stays false, no notifier exists, and the destructor
    // releases nothing.
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return;
    }
    m_registration = new Registration{context, monitor};

    // Bridges present before monitoring began: their removal must be known
    // even when udev no longer has their parent then.
    if (udev_enumerate *enumerate = udev_enumerate_new(context)) {
        // A failed scan only leaves the tracker empty; monitoring still goes on.
        if (udev_enumerate_add_match_subsystem(enumerate, "hidraw") >= 0 &&
            udev_enumerate_scan_devices(enumerate) >= 0) {
            for (udev_list_entry *entry = udev_enumerate_get_list_entry(enumerate); entry;
                 entry = udev_list_entry_get_next(entry)) {
                udev_device *device =
                    udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
                if (!device)
                    continue;
                // The parent's properties are copied before the device is unreffed, because the
                // parent reference belongs to the device.
                m_tracker.notePresent(propertiesOf(device), propertiesOf(hidParentOf(device)));
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(enumerate);
    }

    // The monitor is already receiving, so events that come during the enumeration queue on its
    // socket. They are read once this notifier fires.
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &USBNotification::onMonitorReadable);
}

USBNotification::~USBNotification()
{
    if (!m_registration)
        return;
    // The notifier goes first, before the monitor that owns its descriptor is released.
    delete m_notifier;
    m_notifier = nullptr;
    udev_monitor_unref(m_registration->monitor);
    udev_unref(m_registration->context);
    delete m_registration;
    m_registration = nullptr;
}

void USBNotification::onMonitorReadable()
{
    // The monitor socket is non-blocking: take every event that is queued.
    while (udev_device *device = udev_monitor_receive_device(m_registration->monitor)) {
        const HidrawBridgeTracker::Change change =
            m_tracker.translate(propertiesOf(device), propertiesOf(hidParentOf(device)));
        // The properties were already copied into maps, so the device is released before any
        // signal is emitted.
        udev_device_unref(device);
        if (change == HidrawBridgeTracker::Change::Arrival)
            emit arrival();
        else if (change == HidrawBridgeTracker::Change::Removal)
            emit removed();
    }
}
