// Which meter "Connect" opens: with several bridges plugged in, a menu of them; the bridge
// picked is remembered by its serial for the next time, and the status bar names the meter
// while the link is open.

#include "mainwindow.h"

#include "bridgetexts.h"
#include "cp2110.h"
#include "dmm.h"
#include "settingsfile.h"
#include "statuslabel.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

namespace
{

// In options.ini, group [Options]: the serial of the bridge last picked from the menu.
const QString kLastBridgeKey = QStringLiteral("LastBridge");

} // namespace

void MainWindow::setupBridges()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Options"));
    lastBridge = settings.value(kLastBridgeKey).toString();
    settings.endGroup();

    bridgeMenu = new QMenu(this);
    bridgeMenu->setObjectName(QStringLiteral("bridgeMenu"));

    // The meter of the open link, at the left of the status bar's lasting texts.
    lblMeter = new StatusLabel;
    lblMeter->setObjectName(QStringLiteral("meterBridge"));
    lblMeter->hide();
    mainStatusBar->addPermanentWidget(lblMeter);
    connect(dmm, &DMM::opened, lblMeter, [this] {
        updateMeterLabel();
        bridgeMenu->hide(); // opened meanwhile, by the user's pick or by itself
    });
    connect(dmm, &DMM::closed, lblMeter, [this] { updateMeterLabel(); });
}

void MainWindow::saveBridgeSettings(QSettings &settings) const
{
    // Written once a bridge was picked; until then the file keeps what it had.
    if (!lastBridge.isEmpty())
        settings.setValue(kLastBridgeKey, lastBridge);
}

bool MainWindow::askForBridge()
{
    const QVector<BridgeChoice::Bridge> listed = BridgeChoice::fromDevices(cp2110->deviceList());
    const BridgeChoice choice = BridgeChoice::choose(listed, lastBridge);
    if (choice.action() != BridgeChoice::Action::Ask)
        return false;

    bridgeMenu->clear();
    menuBridges = listed;
    QAction *marked = nullptr;
    for (int i = 0; i < listed.size(); ++i) {
        const BridgeChoice::Bridge bridge = listed.at(i);
        QAction *action = addBridgeEntry(bridgeMenu, bridge);
        action->setCheckable(true);
        action->setEnabled(!addedMeterOf(bridge.serial)); // open in this window already
        if (i == choice.position()) {
            action->setChecked(true);
            marked = action;
        }
        connect(action, &QAction::triggered, this, [this, bridge] { openPickedBridge(bridge); });
    }

    popUpUnder(bridgeMenu, mainToolBar, actConnect);
    if (marked)
        bridgeMenu->setActiveAction(marked); // Enter opens the meter picked last time
    return true;
}

QAction *MainWindow::addBridgeEntry(QMenu *menu, const BridgeChoice::Bridge &bridge)
{
    QString text = BridgeChoice::label(bridge);
    text.replace(QLatin1Char('&'), QLatin1String("&&")); // no shortcut letters
    return menu->addAction(text);
}

void MainWindow::popUpUnder(QMenu *menu, QToolBar *bar, QAction *action)
{
    QWidget *button = bar->widgetForAction(action);
    menu->popup(button && button->isVisible() ? button->mapToGlobal(QPoint(0, button->height()))
                                              : QCursor::pos());
}

void MainWindow::openPickedBridge(const BridgeChoice::Bridge &picked)
{
    if (dmm->isOpen())
        return;
    if (refuseAddedMeterBridge(picked.serial))
        return;
    reconnect.cancel(); // the user decides from here on
    mainStatusBar->clearMessage();
    if (!picked.serial.isEmpty())
        lastBridge = picked.serial;
    const int position =
        BridgeChoice::find(BridgeChoice::fromDevices(cp2110->deviceList()), picked);
    if (position < 0) {
        mainStatusBar->showMessage(
            tr("The meter's bridge %1 is no longer plugged in.").arg(BridgeChoice::label(picked)));
        return;
    }
    if (!cp2110->openAt(position))
        mainStatusBar->showMessage(cp2110->lastError());
}

void MainWindow::updateBridgeMenu()
{
    // A menu of bridges that are no longer the ones listed goes; "Connect" offers the new ones.
    if (bridgeMenu->isVisible() &&
        (dmm->isOpen() || BridgeChoice::fromDevices(cp2110->deviceList()) != menuBridges))
        bridgeMenu->hide();
}
