#pragma once

// Which bridge "Connect" opens. With one bridge plugged in it opens that one; with several
// the user picks one from a menu of them, in which the bridge picked last time (remembered by
// its serial) is marked. The pick is looked up again when it is made, since bridges may come
// and go while the menu is shown.

#include <QString>
#include <QVector>

struct UsbDevice;

class BridgeChoice
{
public:
    // A listed bridge as the menu shows it.
    struct Bridge {
        QString serial;
        QString path;
        bool operator==(const Bridge &other) const
        {
            return serial == other.serial && path == other.path;
        }
    };

    enum class Action {
        Nothing, // no bridge is listed
        Open,    // open the bridge at position()
        Ask,     // offer a menu of the bridges, marking the one at position() (-1: none)
    };

    // What "Connect" does with the bridges `listed` (in the driver's order) when the user
    // last picked the bridge with serial `remembered` (empty: none picked yet).
    static BridgeChoice choose(const QVector<Bridge> &listed, const QString &remembered);

    // The position in `listed` of the bridge the user picked from a menu of earlier
    // bridges: the one with the same serial and path, else the first with the same serial
    // (the same meter plugged in again at another path); -1 when it is no longer listed. A
    // bridge without a serial is found by its path only.
    static int find(const QVector<Bridge> &listed, const Bridge &picked);

    // The text of a bridge's menu entry, "SERIAL (PATH)", or the path alone for a bridge
    // without a serial; control characters are escaped.
    static QString label(const Bridge &bridge);

    // The driver's device list as the choice sees it.
    static QVector<Bridge> fromDevices(const QList<UsbDevice *> &devices);

    Action action() const { return m_action; }
    int position() const { return m_position; }

private:
    BridgeChoice(Action action, int position) : m_action(action), m_position(position) {}

    Action m_action;
    int m_position;
};
