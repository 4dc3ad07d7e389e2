// Several meters in one window: "Add meter" opens another meter beside the first one (with no
// meter open, it opens the first one). Each added meter (AddedMeter, over a MeterStation) has
// its link, its recording with its journal, markers and figures, its own limits, trigger and
// publishing (options.ini's group of its serial), a compact panel under the first meter's
// display and a series of its own on the chart; its readings go to the screen in the window's
// frames. The first meter's panel, table and chart are as they are without added meters. The
// meter chosen (a click on its panel, the "Meter" menu, Ctrl+PgDown / Ctrl+PgUp) is the one
// the marker acts on; the figures panel shows its figures and the chart's view (the view bar's
// state) is its own. The meters in the window at exit are opened again with the first meter
// the next time it opens.

#include "mainwindow.h"

#include "meteroptions.h"

#include "addedmeter.h"
#include "bridgetexts.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "markerstore.h"
#include "meterpanel.h"
#include "readingtableview.h"
#include "recordingfolder.h"
#include "recordingsession.h"
#include "sessionmarkers.h"
#include "settingsfile.h"
#include "textwidths.h"
#include "watchsettings.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <cstdio>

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

const QString kMetersKey = QStringLiteral("Meters");

} // namespace

void MainWindow::setupMeters()
{
    actAddMeter = new QAction(tr("Add meter"), this);
    actAddMeter->setObjectName(QStringLiteral("addMeter"));
    actAddMeter->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_A));
    actAddMeter->setToolTip(
        tr("Open another meter in this window, with its own recording (Ctrl+Shift+A)"));
    connect(actAddMeter, &QAction::triggered, this, &MainWindow::slotAddMeter);
    addMeterMenu = new QMenu(this);
    addMeterMenu->setObjectName(QStringLiteral("addMeterMenu"));

    // Choosing the meter the marker acts on: its panel, this menu, or the keys.
    meterMenu = new QMenu(this);
    meterMenu->setObjectName(QStringLiteral("meterMenu"));
    actMeterMenu = new QAction(tr("Meter"), this);
    actMeterMenu->setObjectName(QStringLiteral("meterMenuAction"));
    actMeterMenu->setToolTip(tr("Choose the meter the marker acts on"));
    actMeterMenu->setMenu(meterMenu);
    actMeterMenu->setVisible(false); // while the window has one meter
    connect(meterMenu, &QMenu::aboutToShow, this, &MainWindow::fillMeterMenu);
    connect(actMeterMenu, &QAction::triggered, this,
            [this] { popUpUnder(meterMenu, meterToolBar, actMeterMenu); });
    actNextMeter = new QAction(tr("Next meter"), this);
    actNextMeter->setObjectName(QStringLiteral("nextMeter"));
    actNextMeter->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_PageDown));
    connect(actNextMeter, &QAction::triggered, this, [this] { chooseNextMeter(1); });
    actPreviousMeter = new QAction(tr("Previous meter"), this);
    actPreviousMeter->setObjectName(QStringLiteral("previousMeter"));
    actPreviousMeter->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_PageUp));
    connect(actPreviousMeter, &QAction::triggered, this, [this] { chooseNextMeter(-1); });
    actRemoveMeter = new QAction(tr("Remove meter"), this);
    actRemoveMeter->setObjectName(QStringLiteral("removeChosenMeter"));
    actRemoveMeter->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_R));
    connect(actRemoveMeter, &QAction::triggered, this, [this] {
        if (chosen > 0 && chosen <= meters.size())
            removeMeter(meters.at(chosen - 1));
    });
    // Their shortcuts work wherever the focus is.
    addActions({actAddMeter, actNextMeter, actPreviousMeter, actRemoveMeter});

    // Beside the markers' tool bar, above the chart.
    meterToolBar = new QToolBar;
    meterToolBar->setObjectName(QStringLiteral("meterToolBar"));
    meterToolBar->addAction(actAddMeter);
    meterToolBar->addAction(actMeterMenu);
    if (auto *button = qobject_cast<QToolButton *>(meterToolBar->widgetForAction(actMeterMenu)))
        button->setPopupMode(QToolButton::InstantPopup);
    if (auto *chartBars = findChild<QHBoxLayout *>(QStringLiteral("chartBars")))
        chartBars->insertWidget(chartBars->indexOf(markerToolBar) + 1, meterToolBar);

    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    rememberedMeters = settings.value(QStringLiteral("Options/") + kMetersKey).toStringList();
    rememberedMeters.removeAll(QString());
    rememberedMeters.removeDuplicates();

    bridgeLister = new CP2110(CP2110::defaultLibraryPath(), this);
    connect(bridgeLister, &CP2110::usbRefreshed, this, [this] {
        openWaitingMeters();
        updateAddMeter();
    });
    connect(dmm, &DMM::opened, this, [this] {
        const UsbDevice device = cp2110->openedDevice();
        chart->setSeriesName(BridgeTexts::meterName(device.serial, device.path));
        // The meters of the last time come with the first one, once.
        if (!firstOpened) {
            firstOpened = true;
            waiting = rememberedMeters;
            waiting.removeAll(device.serial);
            rememberedMeters.clear();
            openWaitingMeters();
        }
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
    // Enter takes the first bridge offered.
    addMeterMenu->setActiveAction(addMeterMenu->actions().value(0));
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
    return addMeterWith(serial, true, nullptr);
}

QString MainWindow::addMeterWith(const QString &serial, bool open, AddedMeter **added)
{
    if (serial.isEmpty())
        return tr("A bridge without a serial cannot be added: meters are told apart by their "
                  "serials.");
    if (heldSerials().contains(serial))
        return tr("The meter %1 is in this window already.").arg(BridgeTexts::escaped(serial));
    // With no meter open in the window, the meter added is the first one: its readings go to
    // the large panel, the table and the chart (meters restored or opened from a file wait for
    // it, and open with it).
    const bool anyOpen = std::any_of(meters.cbegin(), meters.cend(), [](const AddedMeter *meter) {
        return meter->isOpen() || meter->isLost();
    });
    if (open && !dmm->isOpen() && !reconnect.isArmed() && !anyOpen)
        return openFirstMeter(serial);
    auto *meter = new AddedMeter(serial, nextMeterColor(), chart, CP2110::defaultLibraryPath(),
                                 RecordingFolder::defaultPath(), this);
    meter->session()->setOptions(session->options());
    const QString error = open ? meter->open() : QString();
    if (!error.isEmpty()) {
        delete meter;
        return error;
    }
    if (added)
        *added = meter;
    meters.append(meter);
    waiting.removeAll(serial);
    feedCalc(); // the calculated values that name it
    applyMeterSettings(meter);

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
    connect(panel, &MeterPanel::clicked, this,
            [this, meter] { chooseMeter(int(meters.indexOf(meter)) + 1); });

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
    connect(meter->session(), &RecordingSession::cleared, this, &MainWindow::scheduleStatistics);
    // Its alarms and trigger, in the status bar and with the bell when its settings ask for it.
    watchMeter(meter);
    connect(meter->station(), &MeterStation::publishingRefused, this,
            [this, meter](const QString &why) {
                mainStatusBar->showMessage(tr("The meter %1 is not published: %2")
                                               .arg(BridgeTexts::escaped(meter->serial()), why));
            });
    watchMarkers(&meter->markers()->store());
    actMeterMenu->setVisible(true);
    updateMeterLabel();
    updateAddMeter();
    return QString();
}

QString MainWindow::openFirstMeter(const QString &serial)
{
    reconnect.cancel(); // the user decides from here on
    mainStatusBar->clearMessage();
    const int position =
        BridgeChoice::find(BridgeChoice::fromDevices(cp2110->deviceList()), {serial, QString()});
    if (position < 0)
        return tr("The meter's bridge %1 is not plugged in.").arg(BridgeTexts::escaped(serial));
    lastBridge = serial;
    if (!cp2110->openAt(position))
        return cp2110->lastError();
    return QString();
}

void MainWindow::applyMeterSettings(AddedMeter *meter)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    QStringList problems;
    const MeterOptions options = MeterOptions::read(settings, meter->serial(), false, &problems);
    for (const QString &problem : qAsConst(problems))
        std::fprintf(stderr, "kv4410: %s: the meter %s: %s\n", qPrintable(settingsFilePath()),
                     qPrintable(meter->serial()), qPrintable(problem));
    meter->setWatch(options.watch);
    QString why;
    if (!meter->station()->setPublishing(options.publish.settings(), &why))
        mainStatusBar->showMessage(tr("The meter %1 is not published: %2")
                                       .arg(BridgeTexts::escaped(meter->serial()), why));
}

AddedMeter *MainWindow::chosenAdded() const
{
    return chosen > 0 && chosen <= meters.size() ? meters.at(chosen - 1) : nullptr;
}

const LivePanel::State &MainWindow::largePanelState() const
{
    if (const AddedMeter *meter = chosenAdded())
        return meter->liveState();
    return panelState;
}

MeterPanel::Contents MainWindow::firstMeterContents() const
{
    MeterPanel::Contents contents;
    contents.value = panelState.value;
    contents.unit = panelState.unit;
    contents.function = panelState.function;
    contents.alarm = session->limits().isInAlarm();
    if (reconnect.isArmed())
        contents.state = tr("link lost");
    else if (!dmm->isOpen())
        contents.state = tr("closed");
    else if (contents.alarm)
        contents.state = tr("alarm: %1").arg(session->limits().alarmText());
    else if (!session->trigger().waitingText().isEmpty())
        contents.state = session->trigger().waitingText();
    else if (!firstMeter->triggerStop().isEmpty())
        contents.state = tr("stopped: %1").arg(firstMeter->triggerStop());
    else if (session->room() == RecordingRules::Room::Off)
        contents.state = tr("not recording");
    else if (session->room() == RecordingRules::Room::Full)
        contents.state = tr("full");
    const qint64 recorded = session->recordedCount();
    contents.recorded = recorded == 1 ? tr("1 recorded") : tr("%1 recorded").arg(recorded);
    return contents;
}

void MainWindow::showFirstMeterPanel()
{
    if (!chosenAdded()) {
        if (firstMeterPanel) {
            firstMeterPanel->deleteLater();
            firstMeterPanel = nullptr;
        }
        return;
    }
    if (!firstMeterPanel) {
        const UsbDevice device = cp2110->openedDevice();
        firstMeterPanel = new MeterPanel(
            device.serial.isEmpty() ? tr("First meter") : device.serial, QColor(Qt::red));
        firstMeterPanel->setObjectName(QStringLiteral("firstMeterPanel"));
        firstMeterPanel->removeButton()->hide(); // Connect closes the first meter
        if (auto *column = qobject_cast<QVBoxLayout *>(meterPanels->layout()))
            column->insertWidget(0, firstMeterPanel);
        connect(firstMeterPanel, &MeterPanel::clicked, this, [this] { chooseMeter(0); });
    }
    firstMeterPanel->setContents(firstMeterContents());
}

void MainWindow::chooseMeter(int meter)
{
    if (meter < 0 || meter > meters.size())
        return;
    if (meter != chosen) {
        keepChosenView();
        chosen = meter;
        showChosenView();
    }
    for (int i = 0; i < meters.size(); ++i)
        meters.at(i)->setChosen(i + 1 == chosen);
    showChosenTable();
    // The large panel, the line under it, the first meter's compact panel and the figures at
    // once.
    showWatchState();
    showFrame();
    showStatistics();
    if (chosen > 0)
        mainStatusBar->showMessage(
            tr("Meter %1 chosen").arg(BridgeTexts::escaped(meters.at(chosen - 1)->serial())), 3000);
    else if (!meters.isEmpty())
        mainStatusBar->showMessage(tr("The first meter chosen"), 3000);
}

void MainWindow::showChosenTable()
{
    AddedMeter *shown = chosen > 0 && chosen <= meters.size() ? meters.at(chosen - 1) : nullptr;
    if (!shown && !meterTableView)
        return; // the first meter's tables, as ever
    if (shown && !meterTableView) {
        auto *view = new ReadingTableView;
        view->setObjectName(QStringLiteral("meterTable"));
        view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        view->horizontalHeader()->setSectionsClickable(false);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        meterTableView = view;
        tableLayout->addWidget(meterTableView);
    }
    if (shown)
        shown->showPending(); // the newest readings are in its table
    for (AddedMeter *meter : qAsConst(meters))
        if (meter != shown)
            meter->setTableShown(false);
    if (shown)
        shown->setTableShown(true);
    meterTableView->setModel(shown ? shown->tableModel() : nullptr);
    if (shown)
        TextWidths::sizeColumns(meterTableView, TextWidths::tableCellTexts(),
                                {50, 60, 80, 60, 80, 40});
    for (QTableView *view : qAsConst(tableViews))
        view->setVisible(!shown);
    meterTableView->setVisible(shown);
    if (shown)
        meterTableView->scrollToBottom();
}

void MainWindow::keepChosenView()
{
    if (AddedMeter *meter = chosenAdded()) {
        meter->keepView(chart->navigator());
    } else {
        firstView = chart->navigator();
        firstViewKept = true;
    }
}

void MainWindow::showChosenView()
{
    const AddedMeter *meter = chosenAdded();
    const ChartNavigator *view = meter ? meter->keptView() : firstViewKept ? &firstView : nullptr;
    if (view)
        chart->setView(*view);
}

void MainWindow::chooseNextMeter(int step)
{
    const int count = int(meters.size()) + 1;
    chooseMeter(((chosen + step) % count + count) % count);
}

void MainWindow::fillMeterMenu()
{
    meterMenu->clear();
    auto *group = new QActionGroup(meterMenu);
    const UsbDevice device = cp2110->openedDevice();
    QStringList names{dmm->isOpen() ? BridgeTexts::meterName(device.serial, device.path)
                                    : tr("First meter")};
    for (const AddedMeter *meter : qAsConst(meters))
        names << BridgeTexts::escaped(meter->serial());
    for (int i = 0; i < names.size(); ++i) {
        QAction *entry = meterMenu->addAction(names.at(i));
        entry->setCheckable(true);
        entry->setChecked(i == chosen);
        entry->setActionGroup(group);
        connect(entry, &QAction::triggered, this, [this, i] { chooseMeter(i); });
    }
    meterMenu->addSeparator();
    meterMenu->addAction(actNextMeter);
    meterMenu->addAction(actPreviousMeter);
    actRemoveMeter->setEnabled(chosen > 0);
    meterMenu->addAction(actRemoveMeter);
    addCalcEntries(meterMenu);
}

QList<WindowMeter *> MainWindow::windowMeters() const
{
    QList<WindowMeter *> all{firstMeter};
    for (AddedMeter *meter : meters)
        all << meter;
    return all;
}

QStringList MainWindow::waitingMeters() const
{
    return firstOpened ? waiting : rememberedMeters;
}

void MainWindow::openWaitingMeters()
{
    if (waiting.isEmpty() || !dmm->isOpen())
        return;
    QStringList plugged;
    for (const UsbDevice *device : bridgeLister->deviceList())
        plugged << device->serial;
    const QStringList wanted = waiting;
    for (const QString &serial : wanted) {
        // A meter in the window that waits for its bridge (restored, or opened from a file) is
        // opened; any other meter holding the serial has it already.
        AddedMeter *closed = addedMeterOf(serial);
        if (closed && (closed->isOpen() || closed->isLost()))
            closed = nullptr;
        if (!closed && heldSerials().contains(serial)) {
            waiting.removeAll(serial);
            continue;
        }
        if (!plugged.contains(serial))
            continue;
        const QString error = closed ? closed->open() : addMeter(serial);
        if (closed && error.isEmpty())
            waiting.removeAll(serial);
        if (!error.isEmpty())
            mainStatusBar->showMessage(error);
    }
}

AddedMeter *MainWindow::addWaitingMeter(const QString &serial, QString *why)
{
    if (AddedMeter *meter = addedMeterOf(serial))
        return meter;
    AddedMeter *meter = nullptr;
    const QString error = addMeterWith(serial, false, &meter);
    if (!meter) {
        if (why)
            *why = error;
        return nullptr;
    }
    // Opened with the first meter, as the meters of the last time are.
    QStringList &wanted = firstOpened ? waiting : rememberedMeters;
    if (!wanted.contains(serial))
        wanted << serial;
    openWaitingMeters();
    return meter;
}

void MainWindow::saveMeterSettings(QSettings &settings) const
{
    // The meters of the window, and those still waiting for their bridges; none: no key.
    QStringList serials;
    for (const AddedMeter *meter : meters)
        serials << meter->serial();
    serials << waitingMeters();
    serials.removeDuplicates();
    if (serials.isEmpty())
        settings.remove(kMetersKey);
    else
        settings.setValue(kMetersKey, serials);
}

void MainWindow::removeMeter(AddedMeter *meter)
{
    const int at = int(meters.indexOf(meter));
    if (at < 0)
        return;
    meters.removeAt(at);
    // The chosen meter keeps being chosen; the one removed leaves the first chosen.
    bool wasChosen = false;
    if (chosen == at + 1) {
        chosen = 0;
        wasChosen = true;
        meter->setTableShown(false);
        showChosenTable();
        showChosenView();
    } else if (chosen > at + 1) {
        --chosen;
    }
    meter->disconnect(this);
    delete meter; // its link closes, its journal ends, its panel and series go
    feedCalc();
    if (meters.isEmpty() && meterPanels) {
        meterPanels->deleteLater();
        meterPanels = nullptr;
    }
    actMeterMenu->setVisible(!meters.isEmpty() || !calcs.isEmpty());
    if (wasChosen) {
        // The first meter back in the large panel and the figures.
        showWatchState();
        showFrame();
        showStatistics();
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
    // The chosen meter's table follows its newest row while it shows the bottom.
    const QScrollBar *bar = meterTableView && meterTableView->isVisible()
                                ? meterTableView->verticalScrollBar()
                                : nullptr;
    const bool follow = bar && bar->value() >= bar->maximum();
    // The figures panel follows the chosen meter's recording.
    if (const AddedMeter *meter = chosenAdded(); meter && meter->waitingCount() > 0)
        scheduleStatistics();
    for (AddedMeter *meter : qAsConst(meters))
        meter->showPending();
    if (follow)
        meterTableView->scrollToBottom();
}

void MainWindow::showMeterPanels()
{
    for (AddedMeter *meter : qAsConst(meters))
        meter->showPanel();
}
