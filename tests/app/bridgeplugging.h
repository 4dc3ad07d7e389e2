#pragma once

// Bridges plugged in and pulled out while the window runs. Udev events cannot be made in the
// tests: they change KV4410_SIM (which the bridge library reads at every enumeration) and
// emit the notification's signals themselves.

#include "mainwindowprobe.h"

#include "cp2110.h"
#include "usbnotification.h"

#include <QByteArray>

// A bridge plugged in: what the library lists from now on, then the notification.
inline void plugIn(MainWindowProbe &p, const QByteArray &sim)
{
    qputenv("KV4410_SIM", sim);
    emit p.cp2110()->notification()->arrival();
}

// A bridge pulled out: what the library still lists, then the notification.
inline void pullOut(MainWindowProbe &p, const QByteArray &simLeft)
{
    qputenv("KV4410_SIM", simLeft);
    emit p.cp2110()->notification()->removed();
}
