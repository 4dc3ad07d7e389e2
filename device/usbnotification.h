#pragma once

// Tells the driver when a meter bridge (a CP2110 HID device) is plugged in or
// pulled out. On Linux a udev monitor on the hidraw subsystem, read in the
// thread that created the object; it needs no window, so the command-line
// tool can use it without a display.

#include "hidrawevents.h"

#include <QObject>

class QSocketNotifier;

class USBNotification : public QObject
{
    Q_OBJECT
public:
    // Starts monitoring and notes the bridges present now; a monitor that
    // cannot be set up is silent (isRegistered() is false).
    explicit USBNotification(QObject *parent = nullptr);
    // Stops monitoring, once.
    ~USBNotification() override;

    // True when the monitor runs.
    bool isRegistered() const { return m_registration != nullptr; }

signals:
    // A bridge that was present went away; nothing for other devices.
    void removed();
    // A bridge was plugged in; nothing for other devices.
    void arrival();

private:
    void onMonitorReadable();

    struct Registration; // the platform's monitor
    Registration *m_registration = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    HidrawBridgeTracker m_tracker;
};
