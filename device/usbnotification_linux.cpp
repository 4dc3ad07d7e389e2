// USBNotification on Linux: a udev monitor for hidraw devices.

#include "usbnotification.h"

#include <libudev.h>

struct USBNotification::Registration {
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
};

USBNotification::USBNotification() : QWidget(nullptr)
{
    winId(); // the native window exists from construction on

    udev *context = udev_new();
    if (!context)
        return;
    udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return;
    }
    m_registration = new Registration{context, monitor};
}

USBNotification::~USBNotification()
{
    if (!m_registration)
        return;
    udev_monitor_unref(m_registration->monitor);
    udev_unref(m_registration->context);
    delete m_registration;
    m_registration = nullptr;
}
