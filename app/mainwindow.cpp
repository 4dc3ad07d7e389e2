#include "mainwindow.h"

#include "addedmeter.h"
#include "bridgetexts.h"
#include "calcvalue.h"
#include "chartpoint.h"
#include "chartviewbar.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "dmmmodel.h"
#include "fillbox.h"
#include "framedecoder.h"
#include "limitspage.h"
#include "livepanel.h"
#include "markedtablemodel.h"
#include "meteroptions.h"
#include "meterstation.h"
#include "opaquelabel.h"
#include "optiondialog.h"
#include "readingtableview.h"
#include "recordingsession.h"
#include "sessionmarkers.h"
#include "settingsfile.h"
#include "statuslabel.h"
#include "textwidths.h"
#include "toolbarrows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTime>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
const QString kLastFolderKey = QStringLiteral("LastFolder");
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    // The bundle registers itself when the program starts; naming it here makes sure
    // the linker keeps it in every program that has a main window.
    Q_INIT_RESOURCE(resources);

    resize(1000, 600);
    const QRect desktop = QApplication::desktop()->geometry();
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    updateTitle();

    createActions();
    createWidgets();
    // The first meter is a station as every meter is: its link, its meter object and its
    // session, which finds the frames' functions in the meter object's table. The window's
    // slots hand the link's bytes and events to the session, as they always did.
    auto station = std::make_unique<MeterStation>(QString(), CP2110::defaultLibraryPath());
    station->leaveToOwner();
    firstMeter = new WindowMeter(
        std::move(station),
        [this]() -> const DMMModel * {
            return tableModels.isEmpty() ? nullptr : tableModels.last();
        },
        this);
    // Its recording is restored as every meter's is, its readings read into the window's
    // tables and chart.
    firstMeter->setLoader(
        [this](const QString &path, int fd, qint64 length, qint64 *count, bool *cancelled) {
            return loadRecording(path, fd, length, count, cancelled);
        });
    session = firstMeter->session();
    cp2110 = firstMeter->link();
    dmm = firstMeter->dmm();
    loadSettings();

    setupBridges();
    setupRecording();
    setupMarkers();
    setupPublishing();
    setupMeters();
    setupCalc();
    setupServing();
    actConnect->setEnabled(!cp2110->deviceList().isEmpty());

    connect(actExit, SIGNAL(triggered()), this, SLOT(close()));
    connect(actConnect, SIGNAL(triggered(bool)), this, SLOT(slotActionTriggered(bool)));
    connect(actClear, SIGNAL(triggered()), this, SLOT(slotClear()));
    connect(actSaveXls, SIGNAL(triggered()), this, SLOT(slotSaveToXls()));
    connect(actSavePicture, SIGNAL(triggered()), this, SLOT(slotSaveToPicture()));
    connect(actOption, SIGNAL(triggered()), this, SLOT(slotOption()));
    connect(actPrint, SIGNAL(triggered()), this, SLOT(slotPrint()));
    connect(dmm, SIGNAL(read(QByteArray &)), this, SLOT(slotRead(QByteArray &)));
    connect(session, SIGNAL(arrived(DMMData *)), this, SLOT(slotDisplay(DMMData *)));
    connect(dmm, SIGNAL(opened()), this, SLOT(slotOpend()));
    connect(dmm, SIGNAL(closed()), this, SLOT(slotClosed()));
    connect(cp2110, SIGNAL(usbRefreshed(int)), this, SLOT(slotUsbRefreshed(int)));
    connect(cp2110, &CP2110::linkLost, this, &MainWindow::slotLinkLost);
    frameTimer.setSingleShot(true);
    connect(&frameTimer, &QTimer::timeout, this, &MainWindow::showFrame);
}

MainWindow::~MainWindow()
{
    // Written while the window has its meters: they are remembered.
    saveSettings();
    // The other meters' links close and their journals end while the chart is there.
    for (AddedMeter *meter : qAsConst(meters))
        meter->disconnect(this);
    qDeleteAll(meters);
    meters.clear();
    deleteCalcs(); // their journals end while the chart is there
    // What the destinations have not taken yet is sent for a few seconds more.
    publisher->finish(5000);
    // The link was closed by closeEvent; a window destroyed without being closed closes
    // it here, so that the bridge is released before the driver goes.
    dmm->close();
    // The session ends its journal, and the bridge is released before its driver goes; its
    // markers go with it.
    delete firstMeter;
    firstMeter = nullptr;
    publisher = nullptr; // the first meter's station's
    markers = nullptr;
    session = nullptr;
    dmm = nullptr;
    cp2110 = nullptr;
    qDeleteAll(tableModels);
}

void MainWindow::createActions()
{
    actExit = new QAction(QIcon(QStringLiteral(":/image/exit.ico")), tr("Exit"), this);
    actConnect = new QAction(QIcon(QStringLiteral(":/image/connect.ico")), tr("Connect"), this);
    actConnect->setCheckable(true);
    actSaveXls = new QAction(QIcon(QStringLiteral(":/image/save.ico")), tr("Save"), this);
    actClear = new QAction(QIcon(QStringLiteral(":/image/remove.ico")), tr("Clear"), this);
    actSavePicture = new QAction(QIcon(QStringLiteral(":/image/picture.ico")), tr("Save"), this);
    actPrint = new QAction(QIcon(QStringLiteral(":/image/print.ico")), tr("Print"), this);
    actOption = new QAction(QIcon(QStringLiteral(":/image/option.ico")), tr("Option"), this);
    // Every action has its key (the README lists them).
    const QVector<QPair<QAction *, QKeySequence>> keys = {
        {actExit, QKeySequence(Qt::CTRL + Qt::Key_Q)},
        {actConnect, QKeySequence(Qt::CTRL + Qt::Key_K)},
        {actSaveXls, QKeySequence(Qt::CTRL + Qt::Key_S)},
        {actSavePicture, QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S)},
        {actClear, QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Delete)},
        {actPrint, QKeySequence(Qt::CTRL + Qt::Key_P)},
        {actOption, QKeySequence(Qt::CTRL + Qt::Key_Comma)},
    };
    for (const auto &key : keys) {
        key.first->setShortcut(key.second);
        key.first->setShortcutContext(Qt::WindowShortcut);
    }
    // Their shortcuts work wherever the focus is, whichever bar shows them.
    addActions({actExit, actConnect, actSaveXls, actSavePicture, actClear, actPrint, actOption});
}

void MainWindow::createWidgets()
{
    // Meter panel.
    lblValue = new OpaqueLabel(QStringLiteral("0000"));
    lblValue->setAlignment(Qt::AlignCenter);
    lblValue->setStyleSheet(QStringLiteral("background-color: white"));
    QFont valueFont = lblValue->font();
    valueFont.setPixelSize(50);
    lblValue->setFont(valueFont);
    lblFunction = new QLabel;
    lblUnit = new QLabel;
    lblUnit->setAlignment(Qt::AlignRight);
    // Wide enough for every text they can show, so that no text is cut and the pane
    // keeps its width whatever the meter shows.
    lblValue->setMinimumWidth(
        TextWidths::widest(lblValue->fontMetrics(), TextWidths::valueTexts()));
    lblFunction->setMinimumWidth(
        qMax(26, TextWidths::widest(lblFunction->fontMetrics(), TextWidths::functionNames())));
    lblUnit->setMinimumWidth(
        qMax(26, TextWidths::widest(lblUnit->fontMetrics(), TextWidths::unitNames())));
    lblHV = new QLabel(QStringLiteral("HV"));
    lblHV->setPixmap(QPixmap(QStringLiteral(":/image/hv.ico")));
    lblHV->hide();
    lblHold = new QLabel(QStringLiteral("HOLD"));
    lblHold->hide();
    lblRel = new QLabel(QStringLiteral("REL"));
    lblRel->hide();
    lblManual = new QLabel(QStringLiteral("MANUAL"));
    lblManual->hide();
    lblMin = new QLabel(QStringLiteral("MIN"));
    lblMin->hide();
    lblMax = new QLabel(QStringLiteral("MAX"));
    lblMax->hide();
    // The indicators keep their places while hidden, as on the meter's display.
    for (QLabel *indicator : {lblHold, lblRel, lblMin, lblMax}) {
        QSizePolicy policy = indicator->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        indicator->setSizePolicy(policy);
    }
    lblSymbol = new QLabel;
    lblIcon = new QLabel;
    lblIcon->setFixedSize(64, 64);
    lblIcon->setAlignment(Qt::AlignCenter);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(30);
    statusRow->addStretch();
    statusRow->addWidget(lblHold);
    statusRow->addWidget(lblRel);
    statusRow->addWidget(lblManual);
    statusRow->addWidget(lblMin);
    statusRow->addWidget(lblMax);
    statusRow->addWidget(new QLabel);
    statusRow->addStretch();

    auto *unitRow = new QHBoxLayout;
    unitRow->setSpacing(1);
    unitRow->setContentsMargins(1, 1, 1, 1);
    unitRow->addWidget(lblUnit);

    auto *rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(1);
    rightColumn->setContentsMargins(1, 1, 1, 1);
    rightColumn->addWidget(lblSymbol);
    rightColumn->addLayout(unitRow);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(10, 10, 10, 20);
    // The value changes several times a second and the pane keeps its size whatever it
    // shows: a new text repaints the label without laying out the window again.
    grid->addWidget(new FillBox(lblValue), 1, 1);
    grid->addWidget(lblFunction, 1, 0);
    grid->addLayout(statusRow, 0, 1);
    grid->addWidget(lblIcon, 0, 2);
    grid->addLayout(rightColumn, 1, 2);
    grid->addWidget(lblHV, 0, 0); // above the function name, not over it
    grid->addWidget(new QLabel, 2, 0);
    lblWatch = new QLabel;
    lblWatch->setObjectName(QStringLiteral("watchState"));
    lblWatch->setAlignment(Qt::AlignCenter);
    grid->addWidget(lblWatch, 2, 1);

    displayFrame = new QFrame;
    displayFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    displayFrame->setLayout(grid);

    // Table pane.
    tableModels.append(new MarkedTableModel(0, 10000, nullptr));
    auto *tableToolBar = new QToolBar;
    tableToolBar->addAction(actClear);
    tableToolBar->addAction(actSaveXls);
    tableToolBar->addAction(actPrint);
    tableViews.append(createTableView(tableModels.at(0)));
    tableLayout = new QVBoxLayout;
    tableLayout->setContentsMargins(2, 2, 2, 2);
    tableLayout->setSpacing(2);
    tableLayout->addWidget(tableToolBar);
    tableLayout->addWidget(tableViews.last());
    tableFrame = new QFrame;
    tableFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    tableFrame->setLayout(tableLayout);

    // Chart pane.
    auto *chartToolBar = new QToolBar;
    chartToolBar->addAction(actClear);
    chartToolBar->addAction(actSavePicture);
    chart = new DMMChart;
    chart->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    // The chart's tool bars (the markers' and the meters' join them), and the view's
    // controls and state in a bar of their own: beside them when the pane is wide enough to
    // show both whole, else below them.
    auto *chartBars = new QHBoxLayout;
    chartBars->setObjectName(QStringLiteral("chartBars"));
    chartBars->setSpacing(2);
    chartBars->addWidget(chartToolBar);
    chartBars->addStretch(1);
    auto *viewBar = new ChartViewBar(chart);
    auto *chartBarRows = new QBoxLayout(QBoxLayout::LeftToRight);
    chartBarRows->setObjectName(QStringLiteral("chartBarRows"));
    chartBarRows->setSpacing(2);
    chartBarRows->addLayout(chartBars);
    chartBarRows->addWidget(viewBar, 1);
    chartBarRows->addWidget(viewBar->timeAxisBar());
    auto *chartLayout = new QVBoxLayout;
    chartLayout->setContentsMargins(2, 2, 2, 2);
    chartLayout->setSpacing(2);
    chartLayout->addLayout(chartBarRows);
    chartLayout->addWidget(chart);
    auto *chartFrame = new QFrame;
    chartFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    chartFrame->setLayout(chartLayout);
    auto *barRows =
        new ToolBarRows(chartFrame, chartBarRows, chartBars, viewBar, viewBar->timeAxisBar());
    // The view's state in words changes its width; arranged once the bar shows it.
    connect(chart->viewNotifier(), &ChartViewNotifier::viewChanged, barRows, &ToolBarRows::arrange);

    // Splitters.
    leftSplitter = new QSplitter(Qt::Vertical);
    leftSplitter->addWidget(displayFrame);
    leftSplitter->addWidget(tableFrame);
    leftSplitter->setStretchFactor(1, 1);
    leftSplitter->handle(1)->setEnabled(false);

    mainSplitter = new QSplitter(Qt::Horizontal);
    mainSplitter->setContentsMargins(2, 2, 2, 2);
    mainSplitter->addWidget(leftSplitter);
    mainSplitter->addWidget(chartFrame);
    mainSplitter->setStretchFactor(1, 1);
    // Until a saved state says otherwise, the left pane is as wide as the panel and all
    // columns of the table need.
    const int tablePane = TextWidths::tableWidth(tableViews.last()) +
                          2 * (2 + tableFrame->frameWidth()) + 2 * leftSplitter->frameWidth();
    const int leftPane = qMax(leftSplitter->sizeHint().width(), tablePane);
    // Sizes that add up to the room the window gives the panes are kept as they are.
    const QMargins margins = mainSplitter->contentsMargins();
    const int room = width() - margins.left() - margins.right() - mainSplitter->handleWidth();
    mainSplitter->setSizes({leftPane, qMax(0, room - leftPane)});
    setCentralWidget(mainSplitter);

    // Menu, tool bar, status bar.
    // The menu bar does not take ownership of a menu added to it: the window owns it.
    fileMenu = new QMenu(tr("File"), this);
    fileMenu->addAction(actConnect);
    fileMenu->addSeparator();
    fileMenu->addAction(actOption);
    fileMenu->addSeparator();
    fileMenu->addAction(actExit);
    menuBar()->addMenu(fileMenu);

    mainToolBar = new QToolBar;
    mainToolBar->addAction(actConnect);
    mainToolBar->addSeparator();
    mainToolBar->addAction(actOption);
    mainToolBar->addSeparator();
    mainToolBar->addAction(actExit);
    addToolBar(Qt::TopToolBarArea, mainToolBar);

    mainStatusBar = new QStatusBar;
    setStatusBar(mainStatusBar);
    // The lasting texts at its right end make room for a message (an alarm, a lost link).
    new StatusBarRoom(mainStatusBar);
}

QTableView *MainWindow::createTableView(DMMModel *model)
{
    auto *view = new ReadingTableView;
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setSectionsClickable(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setModel(model);
    TextWidths::sizeColumns(view, TextWidths::tableCellTexts(), {50, 60, 80, 60, 80, 40});
    setupTableMarkers(view);
    return view;
}

void MainWindow::addTable()
{
    auto *model = new MarkedTableModel(tableModels.size(), 10000, nullptr);
    model->setMarkers(markerStore());
    tableModels.append(model);
    tableViews.append(createTableView(model));
    tableLayout->addWidget(tableViews.last());
}

int MainWindow::recordedCount() const
{
    int count = 0;
    for (const DMMModel *model : tableModels)
        count += model->rowCount(QModelIndex());
    return count + session->waitingCount();
}

DMMFunction *MainWindow::findFunction(quint8 code) const
{
    return findFunctionIn(dmm->functionList(), code);
}

void MainWindow::loadSettings()
{
    // An installed program keeps its settings in the user's configuration folder; what an
    // older version left beside it is taken over once.
    const QString legacy = adoptLegacySettings();
    if (!legacy.isEmpty())
        std::fprintf(stderr, "kv4410: the settings of %s are kept in %s from now on\n",
                     qPrintable(QDir::toNativeSeparators(legacy)),
                     qPrintable(QDir::toNativeSeparators(settingsFilePath())));
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Options"));
    restoreGeometry(settings.value(QStringLiteral("Geometry")).toByteArray());
    mainSplitter->restoreState(settings.value(QStringLiteral("MainState")).toByteArray());
    leftSplitter->restoreState(settings.value(QStringLiteral("LeftState")).toByteArray());
    samplePoints = settingsInt(settings.value(QStringLiteral("SamplePoints")));
    sampleRate = settingsInt(settings.value(QStringLiteral("SampleRate")));
    skipRepeat = settings.value(QStringLiteral("SkipRepeat")).toBool();
    lastFolder = settings.value(kLastFolderKey).toString();
    chart->setTimeAxis(
        DMMChart::timeAxisNamed(settings.value(QStringLiteral("TimeAxis")).toString()));
    settings.endGroup();
    QStringList problems;
    watchSettings = WatchSettings::load(settings, &problems);
    for (const QString &problem : problems)
        std::fprintf(stderr, "kv4410: %s: %s\n", qPrintable(settingsFilePath()),
                     qPrintable(problem));
    applyOptions();
}

void MainWindow::saveSettings()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Options"));
    settings.setValue(QStringLiteral("Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("MainState"), mainSplitter->saveState());
    settings.setValue(QStringLiteral("LeftState"), leftSplitter->saveState());
    settings.setValue(QStringLiteral("SamplePoints"), samplePoints);
    settings.setValue(QStringLiteral("SampleRate"), sampleRate);
    settings.setValue(QStringLiteral("SkipRepeat"), skipRepeat);
    // Written once the user chose the clock, as the publish options are.
    if (chart->timeAxisChoice() != DMMChart::TimeAxis::Readings ||
        settings.contains(QStringLiteral("TimeAxis")))
        settings.setValue(QStringLiteral("TimeAxis"),
                          DMMChart::timeAxisName(chart->timeAxisChoice()));
    // Written once a file was saved somewhere.
    if (!lastFolder.isEmpty())
        settings.setValue(kLastFolderKey, lastFolder);
    saveMarkerSettings(settings);
    saveBridgeSettings(settings);
    saveMeterSettings(settings);
    settings.endGroup();
    saveCalcSettings(settings);
    watchSettings.save(settings);
    // The publish options are written once the user set them.
    if (publishChoice != PublishChoice() ||
        settings.childGroups().contains(QStringLiteral("Publish")))
        publishChoice.write(settings);
    if (serveChoice != ServeChoice() || settings.childGroups().contains(QStringLiteral("Serve")))
        serveChoice.write(settings);
    writeSettings(settings);
}

void MainWindow::slotOption()
{
    runOptionDialog(false);
}

void MainWindow::runOptionDialog(bool samplePointsReady)
{
    auto *dialog = new OptionDialog(this);
    dialog->spinPoints->setValue(samplePoints);
    dialog->spinRate->setValue(sampleRate);
    dialog->chkSkipRepeat->setChecked(skipRepeat);
    dialog->limitsPage->setSettings(watchSettings);
    dialog->publishPage->setChoice(publishChoice);
    dialog->servePage->setChoice(serveChoice);
    // With meters added, the limits and publishing pages edit each meter's own, the chosen
    // meter's shown first: the first meter's as the window holds them, every other's as its
    // group in options.ini has them.
    QVector<MeterOptions> meterOptions;
    if (!meters.isEmpty()) {
        MeterOptions first;
        first.serial = cp2110->openedDevice().serial;
        first.watch = watchSettings;
        first.publish = publishChoice;
        meterOptions << first;
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        for (const AddedMeter *meter : qAsConst(meters))
            meterOptions << MeterOptions::read(settings, meter->serial(), false);
        dialog->setMeterOptions(meterOptions, chosen);
    }
    if (samplePointsReady)
        dialog->focusSamplePoints();
    if (dialog->exec() == QDialog::Accepted) {
        const QVector<MeterOptions> edited = dialog->meterOptions();
        if (!edited.isEmpty()) {
            // The other meters' options go to their groups at once, where each meter reads
            // them (below); the first meter's are the pages' as with one meter.
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            for (int i = 1; i < edited.size(); ++i)
                if (edited[i] != meterOptions.value(i))
                    edited[i].write(settings, false);
            settings.sync();
            dialog->limitsPage->setSettings(edited[0].watch);
            dialog->publishPage->setChoice(edited[0].publish);
        }
        publishChoice = dialog->publishPage->choice();
        updatePublishing();
        serveChoice = dialog->servePage->choice();
        updateServing();
        samplePoints = dialog->spinPoints->value();
        sampleRate = dialog->spinRate->value();
        skipRepeat = dialog->chkSkipRepeat->isChecked();
        // While connected, the sample interval's ticks start again from now.
        applyOptions();
        // New limits or a new trigger start afresh; the same ones go on as they are.
        const WatchSettings watch = dialog->limitsPage->settings();
        if (watch != watchSettings) {
            watchSettings = watch;
            applyWatch();
        }
        // The other meters' own limits, trigger and publishing, as options.ini has them now.
        for (AddedMeter *meter : qAsConst(meters))
            applyMeterSettings(meter);
        showRecordingState();
    }
    delete dialog;
}

void MainWindow::applyOptions()
{
    // The window's recording: a change of function starts a fresh one, and a full one
    // stops taking readings while the panel goes on.
    RecordingSession::Options options;
    options.sampleIntervalMs = sampleRate;
    options.samplePoints = samplePoints;
    options.skipRepeat = skipRepeat;
    session->setOptions(options);
    for (AddedMeter *meter : qAsConst(meters))
        meter->session()->setOptions(options);
    for (CalcValue *calc : qAsConst(calcs))
        calc->session()->setOptions(options);
}

void MainWindow::slotActionTriggered(bool checked)
{
    Q_UNUSED(checked)
    if (sender() != actConnect)
        return;
    actConnect->setChecked(false);
    if (!dmm->isOpen() && askForBridge())
        return;         // the pick opens it; dismissing the menu changes nothing
    reconnect.cancel(); // the user decides from here on
    mainStatusBar->clearMessage();
    if (dmm->isOpen())
        dmm->close();
    else if (!cp2110->deviceList().isEmpty() &&
             refuseAddedMeterBridge(cp2110->deviceList().constFirst()->serial))
        return;
    else if (!dmm->open())
        mainStatusBar->showMessage(cp2110->lastError());
}

void MainWindow::slotOpend()
{
    actConnect->setChecked(true);
    // A link opened again streams afresh: a frame cut off when it closed has no rest.
    session->discardPartialFrame();
    session->linkOpened(cp2110->openedDevice().serial);
    updatePublishing();
    updateTitle();
    showRecordingState();
}

void MainWindow::slotClosed()
{
    showFrame(); // what the meter sent last is on screen at once
    actConnect->setChecked(false);
    session->linkClosed();
    updateTitle();
    showRecordingState();
}

void MainWindow::updateTitle()
{
    QString shown;
    if (dmm && dmm->isOpen()) {
        const UsbDevice device = cp2110->openedDevice();
        shown = BridgeTexts::meterName(device.serial, device.path);
    } else if (!openedFile.isEmpty()) {
        shown = QFileInfo(openedFile).fileName();
    }
    const QString program = QStringLiteral("KV4410");
    setWindowTitle(shown.isEmpty() ? program : tr("%1 \u2014 %2").arg(shown, program));
}

void MainWindow::slotUsbRefreshed(int usbcnt)
{
    if (usbcnt > 0)
        actConnect->setEnabled(true);
    else if (!dmm->isOpen())
        actConnect->setEnabled(false);
    updateBridgeMenu();

    if (dmm->isOpen())
        return;
    QStringList serials;
    for (const UsbDevice *device : cp2110->deviceList())
        serials << device->serial;
    if (!reconnect.isBack(serials))
        return;
    const QString serial = reconnect.serial();
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    if (cp2110->openSerial(serial)) {
        reconnect.cancel();
        mainStatusBar->showMessage(tr("Link back at %1: the meter's bridge %2 is connected again.")
                                       .arg(time, BridgeTexts::escaped(serial)));
    } else {
        mainStatusBar->showMessage(tr("%1 (tried at %2)").arg(cp2110->lastError(), time));
    }
}

void MainWindow::slotLinkLost(const QString &reason)
{
    session->linkLost();
    reconnect.linkLost(cp2110->openedDevice().serial);
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    mainStatusBar->showMessage(
        tr("Link lost at %1. %2 Plug it in again to go on.").arg(time, reason));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    reconnect.cancel();
    if (dmm->isOpen())
        dmm->close();
    for (AddedMeter *meter : qAsConst(meters))
        meter->close();
    event->accept();
}

void MainWindow::slotClear()
{
    session->clear(); // the views follow (clearViews)
}

void MainWindow::clearViews()
{
    qDeleteAll(tableViews);
    tableViews.clear();
    for (DMMModel *model : qAsConst(tableModels))
        model->clearReadings();
    qDeleteAll(tableModels);
    tableModels.clear();
    addTable();
    chart->clear();
    scheduleStatistics();
    if (!openedFile.isEmpty()) {
        openedFile.clear();
        updateTitle();
    }
    showRecordingState();
}

void MainWindow::slotRead(QByteArray &data1)
{
    // Each reading is shown on the panel (slotDisplay), judged and journaled as it comes;
    // the recorded ones wait in the session for the table and the chart's next frame.
    session->takeChunk(data1);
    showFrameIfDue();
}

void MainWindow::slotDisplay(DMMData *data)
{
    panelState.take(*data, valueLatch);
    if (panelState != shownPanel)
        scheduleFrame();
}

void MainWindow::slotToTable(DMMData *data)
{
    appendToTable({data});
}

void MainWindow::appendToTable(const QList<DMMData *> &readings)
{
    // The view follows the newest row only while it shows the bottom: a user reading
    // older rows stays where they are. (A view made lower keeps showing the bottom.)
    QTableView *view = tableViews.last();
    const QScrollBar *bar = view->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    tableModels.last()->addReadings(readings);
    if (follow)
        view->scrollToBottom();
}

void MainWindow::slotToChart(DMMData *data)
{
    chart->addPoint(new ChartPoint(*data), 0);
}
