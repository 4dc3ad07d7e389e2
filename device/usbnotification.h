#pragma once

// A hidden top-level window that registers for arrival and removal
// notifications of USB HID devices, the class of the meter's bridge.

#include <QWidget>

class USBNotification : public QWidget
{
    Q_OBJECT
public:
    // Creates the native window and registers it; a failed registration is silent.
    USBNotification();
    // Releases the registration, once.
    ~USBNotification() override;

    // True when the registration succeeded.
    bool isRegistered() const { return m_registration != nullptr; }

signals:
    void removed();
    void arrival();

private:
    struct Registration; // the platform's notification handle
    Registration *m_registration = nullptr;
};
