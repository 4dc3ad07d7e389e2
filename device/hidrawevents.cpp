/*
 * Classifies hidraw udev events as bridge arrivals or removals. It matches the HID parent's HID_ID
 * against the bridge's vendor and product, and it remembers which node keys were bridges.
 * notePresent() seeds that memory for nodes that existed before monitoring began. translate() adds
 * keys on "add" and drops them on "remove", so a removal is still recognised after the parent's
 * properties are gone.
 */
#include "hidrawevents.h"

#include <QList>

namespace
{
constexpr char kBridgeVendor[] = "000010C4";
constexpr char kBridgeProduct[] = "0000EA80";

bool sameHex(const QByteArray &field, const char *expected)
{
    return field.compare(QByteArray(expected), Qt::CaseInsensitive) == 0;
}
} // namespace

bool HidrawBridgeTracker::isBridgeHidId(const QByteArray &hidId)
{
    // For example " 0003:000010C4:0000EA80\n" trims and splits into three fields. An empty bus
    // field, a fourth field or an unpadded "10C4" all fail the match.
    const QList<QByteArray> fields = hidId.trimmed().split(':');
    return fields.size() == 3 && !fields.at(0).isEmpty() && sameHex(fields.at(1), kBridgeVendor) &&
           sameHex(fields.at(2), kBridgeProduct);
}

QByteArray HidrawBridgeTracker::nodeKey(const UdevProperties &node)
{
    // DEVPATH names the node in sysfs and comes with every event; DEVNAME is
    // the fallback for property sets without it.
    const QByteArray path = node.value(QByteArrayLiteral("DEVPATH"));
    return path.isEmpty() ? node.value(QByteArrayLiteral("DEVNAME")) : path;
}

void HidrawBridgeTracker::notePresent(const UdevProperties &node, const UdevProperties &hidParent)
{
    const QByteArray key = nodeKey(node);
    if (!key.isEmpty() && isBridgeHidId(hidParent.value(QByteArrayLiteral("HID_ID"))))
        m_bridgeNodes.insert(key);
}

HidrawBridgeTracker::Change HidrawBridgeTracker::translate(const UdevProperties &node,
                                                           const UdevProperties &hidParent)
{
    const QByteArray action = node.value(QByteArrayLiteral("ACTION"));
    const QByteArray key = nodeKey(node);
    // A node without a key can be neither remembered nor matched later, so the event is ignored.
    if (key.isEmpty())
        return Change::None;
    const bool parentIsBridge = isBridgeHidId(hidParent.value(QByteArrayLiteral("HID_ID")));
    if (action == "add") {
        if (!parentIsBridge)
            return Change::None;
        m_bridgeNodes.insert(key);
        return Change::Arrival;
    }
    if (action == "remove") {
        // The key is dropped whether or not the parent still matches, so a later re-add starts
        // fresh.
        const bool known = m_bridgeNodes.remove(key);
        return known || parentIsBridge ? Change::Removal : Change::None;
    }
    return Change::None;
}
