// Several meters in one window: "Add meter" opens another meter beside the first one. Each
// added meter (AddedMeter) has its link, its recording with its journal, markers and figures,
// a compact panel under the first meter's display and a series of its own on the chart; its
// readings go to the screen in the window's frames. The first meter's panel, table and chart
// are as they are without added meters; its limits, trigger and publishing stay its own.

#include "mainwindow.h"

#include "addedmeter.h"
#include "bridgetexts.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmchart.h"
#include "meterpanel.h"
#include "recordingfolder.h"
#include "recordingsession.h"
#include "sessionmarkers.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// The added meters' colours, apart from the first meter's red.
const QVector<QColor> &meterColors()
{
    static const QVector<QColor> colors = {
        QColor(0x1f, 0x5f, 0xd0), // blue
        QColor(0x1b, 0x7f, 0x2a), // dark green
        QColor(0xc0, 0x1c, 0xa8), // magenta
        QColor(0xe0, 0x78, 0x00), // orange
        QColor(0x00, 0x83, 0x8f), // teal
        QColor(0x6a, 0x3d, 0x9a), // purple
        QColor(0x79, 0x55, 0x48), // brown
        QColor(0x55, 0x6b, 0x2f), // olive
    };
    return colors;
}

QString timeNow()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

void MainWindow::setupMeters()
{
    actAddMeter = new QAction(tr("Add meter"), this);
    actAddMeter->setObjectName(QStringLiteral("addMeter"));
    actAddMeter->setToolTip(tr("Open another meter in this window, with its own recording"));
    connect(actAddMeter, &QAction::triggered, this, &MainWindow::slotAddMeter);
    addMeterMenu = new QMenu(this);
    addMeterMenu->setObjectName(QStringLiteral("addMeterMenu"));

    // Beside the markers' tool bar, above the chart.
    meterToolBar = new QToolBar;
    meterToolBar->setObjectName(QStringLiteral("meterToolBar"));
    meterToolBar->addAction(actAddMeter);
    if (auto *chartBars = findChild<QHBoxLayout *>(QStringLiteral("chartBars")))
        chartBars->insertWidget(chartBars->indexOf(markerToolBar) + 1, meterToolBar);

    bridgeLister = new CP2110(CP2110::defaultLibraryPath(), this);
    connect(bridgeLister, &CP2110::usbRefreshed, this, &MainWindow::updateAddMeter);
    connect(dmm, &DMM::opened, this, [this] {
        const UsbDevice device = cp2110->openedDevice();
        chart->setSeriesName(BridgeTexts::meterName(device.serial, device.path));
        updateAddMeter();
    });
    connect(dmm, &DMM::closed, this, &MainWindow::updateAddMeter);
    // After the window's own handling: the lost bridge is wanted back by the first meter.
    connect(cp2110, &CP2110::linkLost, this, &MainWindow::updateAddMeter);
    connect(actClear, &QAction::triggered, this, [this] {
        for (AddedMeter *meter : qAsConst(meters))
            meter->session()->clear();
    });
    connect(actStatistics, &QAction::toggled, this, [this](bool shown) {
        for (AddedMeter *meter : qAsConst(meters))
            meter->setFiguresShown(shown);
        scheduleFrame();
    });
    updateAddMeter();
}

QStringList MainWindow::heldSerials() const
{
    QStringList held;
    if (dmm->isOpen())
        held << cp2110->openedDevice().serial;
    if (reconnect.isArmed())
        held << reconnect.serial();
    for (const AddedMeter *meter : meters)
        held << meter->serial();
    return held;
}

QVector<BridgeChoice::Bridge> MainWindow::freeBridges() const
{
    return AddedMeter::freeBridges(BridgeChoice::fromDevices(bridgeLister->deviceList()),
                                   heldSerials());
}

void MainWindow::updateAddMeter()
{
    const QVector<BridgeChoice::Bridge> free = freeBridges();
    actAddMeter->setEnabled(!free.isEmpty());
    if (addMeterMenu->isVisible() && free != addMenuBridges)
        addMeterMenu->hide();
}

void MainWindow::slotAddMeter()
{
    const QVector<BridgeChoice::Bridge> free = freeBridges();
    if (free.size() == 1) {
        const QString error = addMeter(free.first().serial);
        if (!error.isEmpty())
            mainStatusBar->showMessage(error);
        return;
    }
    if (free.isEmpty())
        return;
    addMeterMenu->clear();
    addMenuBridges = free;
    for (const BridgeChoice::Bridge &bridge : free) {
        connect(addBridgeEntry(addMeterMenu, bridge), &QAction::triggered, this, [this, bridge] {
            const QString error = addMeter(bridge.serial);
            if (!error.isEmpty())
                mainStatusBar->showMessage(error);
        });
    }
    popUpUnder(addMeterMenu, meterToolBar, actAddMeter);
}

QColor MainWindow::nextMeterColor() const
{
    for (const QColor &color : meterColors()) {
        bool used = false;
        for (const AddedMeter *meter : meters)
            used = used || meter->color() == color;
        if (!used)
            return color;
    }
    return meterColors().at(meters.size() % meterColors().size());
}

QString MainWindow::addMeter(const QString &serial)
{
    if (serial.isEmpty())
        return tr("A bridge without a serial cannot be added: meters are told apart by their "
                  "serials.");
    if (heldSerials().contains(serial))
        return tr("The meter %1 is in this window already.").arg(BridgeTexts::escaped(serial));
    auto *meter = new AddedMeter(serial, nextMeterColor(), chart, CP2110::defaultLibraryPath(),
                                 RecordingFolder::defaultPath(), this);
    meter->session()->setOptions(session->options());
    const QString error = meter->open();
    if (!error.isEmpty()) {
        delete meter;
        return error;
    }
    meters.append(meter);

    // Its panel, under the first meter's display (and its figures).
    if (!meterPanels) {
        meterPanels = new QWidget;
        meterPanels->setObjectName(QStringLiteral("meterPanels"));
        auto *column = new QVBoxLayout(meterPanels);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(2);
        if (auto *grid = qobject_cast<QGridLayout *>(displayFrame->layout()))
            grid->addWidget(meterPanels, grid->rowCount(), 0, 1, grid->columnCount());
    }
    auto *panel = new MeterPanel(serial, meter->color());
    meterPanels->layout()->addWidget(panel);
    meter->setPanel(panel);
    meter->setFiguresShown(actStatistics->isChecked());
    meter->showPanel();
    connect(panel, &MeterPanel::removeClicked, this, [this, meter] { removeMeter(meter); });

    connect(meter, &AddedMeter::chunkTaken, this, &MainWindow::showFrameIfDue);
    connect(meter, &AddedMeter::changed, this, &MainWindow::scheduleFrame);
    connect(meter, &AddedMeter::linkChanged, this, [this] {
        updateMeterLabel();
        updateAddMeter();
    });
    connect(meter, &AddedMeter::linkLost, this, [this, meter](const QString &reason) {
        mainStatusBar->showMessage(
            tr("Link to the meter %1 lost at %2. %3 Plug it in again to "
               "go on.")
                .arg(BridgeTexts::escaped(meter->serial()), timeNow(), reason));
    });
    connect(meter, &AddedMeter::linkBack, this, [this, meter] {
        mainStatusBar->showMessage(tr("Link back at %1: the meter's bridge %2 is connected again.")
                                       .arg(timeNow(), BridgeTexts::escaped(meter->serial())));
    });
    connect(meter->session(), &RecordingSession::journalFailed, this,
            &MainWindow::showJournalFailure);
    watchMarkers(&meter->markers()->store());
    updateMeterLabel();
    updateAddMeter();
    return QString();
}

void MainWindow::removeMeter(AddedMeter *meter)
{
    if (!meters.removeOne(meter))
        return;
    meter->disconnect(this);
    delete meter; // its link closes, its journal ends, its panel and series go
    if (meters.isEmpty() && meterPanels) {
        meterPanels->deleteLater();
        meterPanels = nullptr;
    }
    updateMeterLabel();
    updateAddMeter();
}

AddedMeter *MainWindow::addedMeterOf(const QString &serial) const
{
    if (serial.isEmpty())
        return nullptr;
    for (AddedMeter *meter : meters)
        if (meter->serial() == serial)
            return meter;
    return nullptr;
}

bool MainWindow::refuseAddedMeterBridge(const QString &serial)
{
    if (!addedMeterOf(serial))
        return false;
    mainStatusBar->showMessage(
        tr("The meter %1 is open in this window already: Remove it there first.")
            .arg(BridgeTexts::escaped(serial)));
    return true;
}

void MainWindow::updateMeterLabel()
{
    const bool open = dmm->isOpen();
    const UsbDevice device = cp2110->openedDevice();
    if (meters.isEmpty()) {
        if (open) {
            lblMeter->setText(
                tr("Meter %1").arg(BridgeChoice::label({device.serial, device.path})));
            lblMeter->show();
        } else {
            lblMeter->hide();
            lblMeter->clear();
        }
        return;
    }
    QStringList names;
    if (open)
        names << BridgeTexts::meterName(device.serial, device.path);
    for (const AddedMeter *meter : qAsConst(meters))
        names << BridgeTexts::escaped(meter->serial());
    lblMeter->setText((names.size() == 1 ? tr("Meter %1") : tr("Meters %1"))
                          .arg(names.join(QStringLiteral(", "))));
    lblMeter->show();
}

int MainWindow::meterWaitingCount() const
{
    int waiting = 0;
    for (const AddedMeter *meter : meters)
        waiting += meter->waitingCount();
    return waiting;
}

bool MainWindow::meterPanelsDue() const
{
    for (const AddedMeter *meter : meters)
        if (meter->isPanelDue())
            return true;
    return false;
}

void MainWindow::showMeterPending()
{
    for (AddedMeter *meter : qAsConst(meters))
        meter->showPending();
}

void MainWindow::showMeterPanels()
{
    for (AddedMeter *meter : qAsConst(meters))
        meter->showPanel();
}
