#pragma once

// Turns udev's hidraw events into "a meter bridge arrived" and "a meter bridge
// went away". Plain data in, plain answer out: the udev monitor feeds it the
// property sets it receives, tests feed it recorded ones.

#include <QByteArray>
#include <QMap>
#include <QSet>

// The properties of one udev device ("ACTION", "DEVNAME", "HID_ID", ...).
using UdevProperties = QMap<QByteArray, QByteArray>;

class HidrawBridgeTracker
{
public:
    enum class Change { None, Arrival, Removal };

    // True for a HID_ID ("bus:vendor:product", hexadecimal) of a CP2110 bridge,
    // 10C4:EA80 on any bus, in either case.
    static bool isBridgeHidId(const QByteArray &hidId);

    // One event of a hidraw node: `node` holds the hidraw device's own
    // properties (ACTION, DEVNAME or DEVPATH), `hidParent` those of its HID
    // parent (HID_ID), empty when the parent is already gone, as it often is
    // at "remove". An "add" of a bridge is an Arrival and remembered; a
    // "remove" of a node remembered as a bridge, or whose parent still says
    // it is one, is a Removal. Every other event is None.
    Change translate(const UdevProperties &node, const UdevProperties &hidParent);

    // Remembers a node present before monitoring began, as "add" would.
    void notePresent(const UdevProperties &node, const UdevProperties &hidParent);

    // The nodes currently remembered as bridges.
    int knownBridgeCount() const { return m_bridgeNodes.size(); }

private:
    static QByteArray nodeKey(const UdevProperties &node);

    QSet<QByteArray> m_bridgeNodes;
};
