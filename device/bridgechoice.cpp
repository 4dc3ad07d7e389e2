/*
 * Decides what "Connect" does from the listed bridges and the remembered serial, finds a menu pick
 * again in a fresh list, and builds menu labels and the bridge list from the driver's devices; the
 * positions choose() and find() give refer only to the list they were given.
 */
#include "bridgechoice.h"

#include "bridgetexts.h"
#include "cp2110.h"

BridgeChoice BridgeChoice::choose(const QVector<Bridge> &listed, const QString &remembered)
{
    if (listed.isEmpty())
        return BridgeChoice(Action::Nothing, -1);
    if (listed.size() == 1)
        return BridgeChoice(Action::Open, 0);
    // Stays -1 when no serial is remembered or none of the listed bridges has it; the loop stops
    // at the first match, so of two bridges with the same serial the earlier one is marked.
    int marked = -1;
    if (!remembered.isEmpty()) {
        for (int i = 0; i < listed.size() && marked < 0; ++i) {
            if (listed.at(i).serial == remembered)
                marked = i;
        }
    }
    return BridgeChoice(Action::Ask, marked);
}

int BridgeChoice::find(const QVector<Bridge> &listed, const Bridge &picked)
{
    const int same = listed.indexOf(picked);
    // An exact match of serial and path wins; a pick without a serial returns here, because
    // matching its empty serial would take the first serial-less bridge at any path.
    if (same >= 0 || picked.serial.isEmpty())
        return same;
    for (int i = 0; i < listed.size(); ++i) {
        if (listed.at(i).serial == picked.serial)
            return i;
    }
    return -1;
}

QString BridgeChoice::label(const Bridge &bridge)
{
    if (bridge.serial.isEmpty())
        return BridgeTexts::escaped(bridge.path);
    return QStringLiteral("%1 (%2)").arg(BridgeTexts::escaped(bridge.serial),
                                         BridgeTexts::escaped(bridge.path));
}

QVector<BridgeChoice::Bridge> BridgeChoice::fromDevices(const QList<UsbDevice *> &devices)
{
    QVector<Bridge> bridges;
    bridges.reserve(devices.size());
    for (const UsbDevice *device : devices)
        bridges.append({device->serial, device->path});
    return bridges;
}
