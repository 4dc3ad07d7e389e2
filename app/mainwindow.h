#pragma once

// The program's main window: meter panel, reading table and chart, the actions, the
// settings and the link to the meter. The way of each reading from the link to the
// recording is the recording session's (RecordingSession); the window hands it the link's
// bytes and shows what it says, in screen frames.

#include "autoreconnect.h"
#include "bridgechoice.h"
#include "chartnavigator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

#include "livepanel.h"
#include "meterpanel.h"
#include "publishpage.h"
#include "servepage.h"
#include "watchsettings.h"
#include "workbookexport.h"

class AddedMeter;
class CalcFeed;
class CalcValue;
class WindowMeter;
class CP2110;
class DMM;
class DMMChart;
class DMMData;
class DMMModel;
struct DMMFunction;
class QAction;
class QCloseEvent;
class QColor;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QTableView;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class MarkerStore;
class MeterStation;
class QSettings;
class RecordingPublisher;
class ScpiService;
class RecordingSession;
class SessionMarkers;
class StatisticsPanel;
class UnfinishedRecording;
namespace RecordingFolder
{
struct Info;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Writes options.ini.
    ~MainWindow() override;

    // Shows what arrived since the last screen frame: readings recorded into the table and
    // the chart, and the panel. Runs by itself, the panel at most about 33 times a second,
    // the table and the chart at most 10 times, less often in a recording of more than
    // 50,000 readings.
    void showFrame();

    // How long the table and the chart wait between two frames in a recording of
    // `recorded` readings, in milliseconds.
    static qint64 recordFrameMs(int recorded);

    // The number of readings recorded: the rows of all table models and the readings
    // recorded since the last screen frame.
    int recordedCount() const;

    // The way of the meter's readings to the recording: the decoder, the sample gate, the
    // recording rules, the journal and the figures. The window owns it.
    RecordingSession *recordingSession() const { return session; }

    // Asks about each recording that was not ended cleanly and holds readings, newest first:
    // "Yes" restores it (and asks no more), "No" ends it as it is, so it is asked once. A
    // recording another program holds is not offered. Called once the window is shown.
    void offerRestore();
    // Loads a recording file into the table and the chart, in place of what they hold, with
    // its progress shown. Returns the text that tells why the file was refused; empty when
    // it was loaded (or the user stopped the loading: the table and chart keep what they had).
    QString openRecording(const QString &fileName);
    // "Open recording..." of several files, each of one meter (a file with a `serial` column
    // of each meter in it): the file of the meter the first meter had last (else the first
    // file) goes to the first meter, every other one to the meter of its name in the window
    // (AddedMeter::recordingName()), added for it when there is none. Returns why files were
    // refused, a line each; empty when all were loaded.
    QString openRecordings(const QStringList &fileNames);
    // Loads a recording that was not ended cleanly and goes on writing it, unless another
    // program holds it.
    QString restoreRecording(const RecordingFolder::Info &info);

    // Adds the meter of the bridge with `serial` to the window ("Add meter"): opens its link
    // and starts its recording. Returns why it was not added; empty when it was.
    QString addMeter(const QString &serial);
    // A meter of the bridge with `serial` in the window, not opened: it opens with the first
    // meter, as soon as its bridge is plugged in (a meter restored, or opened from a file). The
    // meter of that serial already in the window, if there is one; null with `why` when none
    // can be added.
    AddedMeter *addWaitingMeter(const QString &serial, QString *why = nullptr);
    // The meters added to the window, in the order they were added; the window owns them.
    const QList<AddedMeter *> &addedMeters() const { return meters; }
    // Every meter of the window: the first meter, then the added ones; chosenMeter() is an
    // index of this list.
    QList<WindowMeter *> windowMeters() const;
    // The meter the window's marker acts on (Ctrl+M, "Marker"): 0 the first meter, n the
    // added meter n (addedMeters()[n - 1]). A click on a meter's panel, the "Meter" menu and
    // Ctrl+PgDown / Ctrl+PgUp choose it.
    int chosenMeter() const { return chosen; }
    void chooseMeter(int meter);
    // The meters (serials) that are opened with the first meter once it opens, each as soon
    // as its bridge is plugged in: those remembered from the last time, until they are open.
    QStringList waitingMeters() const;

    // Calculated values shown like meters ("P [W] = KVA * KVB"; mainwindow_calc.cpp), in the
    // order they were defined; the window owns them. addCalc() defines one with its limits and
    // trigger and keeps it in options.ini; why not when it cannot be defined (a definition
    // that does not parse, a name taken), empty when it was. A value whose expression names a
    // meter not in the window waits for it (its panel says so). editCalc() puts another
    // definition, or other limits, in place of the value named `name`'s.
    QString addCalc(const QString &definition, const WatchSettings &watch = WatchSettings());
    QString editCalc(const QString &name, const QString &definition, const WatchSettings &watch);
    void removeCalc(const QString &name);
    const QList<CalcValue *> &calcValues() const { return calcs; }

signals:
    void display(DMMData *data);
    void toTable(DMMData *data);

public slots:
    void slotActionTriggered(bool checked);
    // Hands a chunk from the meter to the recording session, which decodes it and takes
    // every reading in it its way; shows what is due on screen.
    void slotRead(QByteArray &data1);
    void slotOpend();
    void slotClosed();
    // Enables "Connect" when bridges are listed, disables it when none is and
    // the link is closed, and reopens a lost bridge that is listed again.
    void slotUsbRefreshed(int usbcnt);
    // The link closed by itself (bridge gone or failing): says so in the
    // status bar and wants that bridge back.
    void slotLinkLost(const QString &reason);
    // Takes one reading into the panel, which shows it with the next screen frame;
    // does not keep the pointer.
    void slotDisplay(DMMData *data);
    // Appends a reading to the last table (which takes it); the view follows it while
    // it shows the bottom.
    void slotToTable(DMMData *data);
    // Plots a copy of the reading; does not keep the pointer.
    void slotToChart(DMMData *data);
    // Throws the recording away (the session's clear()): a fresh empty table and an empty
    // chart.
    void slotClear();
    void slotSaveToPicture();
    void slotSaveToXls();
    void slotOption();
    void slotPrint();
    void slotOpenRecording();
    // Leaves a marker on the newest reading recorded, with the note the user gives (Ctrl+M).
    void slotAddMarker();
    // Shows or hides the figures panel.
    void slotShowStatistics(bool shown);

protected:
    // Closes an open link before the window goes; the window always closes.
    void closeEvent(QCloseEvent *event) override;

private:
    friend class MainWindowProbe; // tests look at the widgets and the recording state

    void createActions();
    void createWidgets();
    void loadSettings();
    void saveSettings();
    QTableView *createTableView(DMMModel *model);
    void addTable();
    DMMFunction *findFunction(quint8 code) const;
    // Hands the recording options to the session.
    void applyOptions();
    // "Option": the options dialog, modal; what is accepted goes to the window and the
    // session. With samplePointsReady, "Sample points" has the focus, its text selected.
    void runOptionDialog(bool samplePointsReady);
    // Appends readings to the last table in one insert, which takes them; the view follows
    // them while it shows the bottom.
    void appendToTable(const QList<DMMData *> &readings);
    // The title names the program and what the window shows: the meter while connected,
    // else the recording file opened into the table.
    void updateTitle();
    // The recording session's journal, restore and "Open recording..."
    // (mainwindow_recording.cpp).
    void setupRecording();
    // The recording was thrown away: a fresh empty table and an empty chart.
    void clearViews();
    void showJournalFailure(const QString &folder, const QString &reason);
    // Reads a recording file (or `length` bytes of the open file `fd`) and puts it in the
    // table and the chart in place of what they hold.
    QString loadRecording(const QString &fileName, int fd, qint64 length, qint64 *count = nullptr,
                          bool *cancelled = nullptr);
    // Loads a recording file of one meter into an added meter named after it (a file with a
    // `serial` column: each meter's readings into the meter of its serial); `names` holds the
    // names taken already (the first meter's serial, the files opened with it): a file of a
    // name taken goes to a meter of that name with "-2", "-3", ... after it.
    QString loadMeterRecording(const QString &fileName, QStringList *names);
    // Asks whether to restore recordings not ended cleanly, of one run of the program.
    int askRestore(const std::vector<std::unique_ptr<UnfinishedRecording>> &taken);
    // The markers of the recording and the figures panel (mainwindow_markers.cpp).
    void setupMarkers();
    void setupTableMarkers(QTableView *view);
    void saveMarkerSettings(QSettings &settings) const;
    MarkerStore *markerStore() const;
    // Says what a markers file could not take or give (a file that cannot be written, lines
    // that could not be read), as the journal's troubles are said.
    void watchMarkers(MarkerStore *store);
    // The markers changed: the chart and the table show them.
    void showMarkers();
    // The figures panel, brought up to date once the events at hand are done.
    void scheduleStatistics();
    void showStatistics();
    // Asks for a marker's note; false when the user cancelled.
    bool askNote(const QString &title, QString *note);
    // Leaves a marker of the user on the reading `index` of `meter` (the first meter's: as the
    // table shows it), asking for its note; nothing when that reading is no longer there once
    // the note is given.
    void addMarkerAt(WindowMeter *meter, qint64 index);
    void editMarker(qint64 id);
    // The menu of markers at a reading (and of the markers in `near`), at the global point.
    void showMarkerMenu(qint64 index, const QVector<qint64> &near, const QPoint &globalPos);
    // Says in the status bar, while connected, when recording is off or full.
    void showRecordingState();
    // The limits and the trigger (mainwindow_limits.cpp): the session's alarms and the
    // trigger's state on the panel and in the status bar.
    void setupWatch();
    // What a meter's limits and trigger do, in the status bar (with the bell when its settings
    // ask for it) and on the large panel while it is the chosen one.
    void watchMeter(WindowMeter *meter);
    // Hands the limits and the trigger to the session; the panel shows no alarm then.
    void applyWatch();
    // The panel's line under the value and the value's colour, from the alarm and the
    // trigger's state.
    void showWatchState();
    // Which meter "Connect" opens (mainwindow_bridges.cpp): the menu of the bridges when
    // several are plugged in, the one picked last time, the meter named in the status bar.
    void setupBridges();
    void saveBridgeSettings(QSettings &settings) const;
    // With several bridges listed, shows the menu of them and returns true; otherwise false
    // ("Connect" opens the only one, or says that there is none).
    bool askForBridge();
    void openPickedBridge(const BridgeChoice::Bridge &picked);
    // An entry of a menu of bridges ("SERIAL (PATH)", without shortcut letters).
    static QAction *addBridgeEntry(QMenu *menu, const BridgeChoice::Bridge &bridge);
    // Shows the menu under the button of `action` on `bar`, else where the pointer is (the
    // action was triggered from the File menu).
    static void popUpUnder(QMenu *menu, QToolBar *bar, QAction *action);
    // Hides a menu of bridges that no longer matches the bridges listed, or the open link.
    void updateBridgeMenu();
    // Screen frames (mainwindow_frames.cpp): readings arrive up to a hundred a second, the
    // screen shows them in frames.
    void scheduleFrame();
    void showFrameIfDue();
    // Puts the readings recorded since the last frame into the table and the chart.
    void showPending();
    // Puts the panel's state on its labels, only what changed.
    void showPanel();

    QLabel *lblValue = nullptr;
    QList<DMMModel *> tableModels;
    QList<QTableView *> tableViews;
    DMMChart *chart = nullptr;
    QLabel *lblHV = nullptr;
    QLabel *lblHold = nullptr;
    QLabel *lblRel = nullptr;
    QLabel *lblManual = nullptr;
    QLabel *lblMin = nullptr;
    QLabel *lblMax = nullptr;
    QLabel *lblFunction = nullptr;
    QLabel *lblUnit = nullptr;
    QLabel *lblSymbol = nullptr;
    QLabel *lblIcon = nullptr;
    QFrame *displayFrame = nullptr;
    QFrame *tableFrame = nullptr;
    QSplitter *mainSplitter = nullptr;
    QSplitter *leftSplitter = nullptr;
    QVBoxLayout *tableLayout = nullptr;
    QAction *actExit = nullptr;
    QAction *actConnect = nullptr;
    QAction *actSaveXls = nullptr;
    QAction *actClear = nullptr;
    QAction *actSavePicture = nullptr;
    QAction *actOption = nullptr;
    QAction *actPrint = nullptr;
    QAction *actOpenRecording = nullptr;
    QToolBar *mainToolBar = nullptr;
    QStatusBar *mainStatusBar = nullptr;
    QMenu *fileMenu = nullptr;
    // The first meter: its station (link, meter object and session: cp2110, dmm and session
    // point into it) and its markers (markers points to them); the window owns it.
    WindowMeter *firstMeter = nullptr;
    CP2110 *cp2110 = nullptr;
    DMM *dmm = nullptr;
    // The recording options as options.ini keeps them; the session has them too.
    int samplePoints = 0;
    int sampleRate = 0;
    bool skipRepeat = false;
    RecordingSession *session = nullptr;
    AutoReconnect reconnect;
    QLabel *lblRecordingState = nullptr;
    // Beside lblRecordingState while it names "Sample points": opens the options with that
    // field ready.
    QToolButton *btnSetSamplePoints = nullptr;
    QString lastJournalFailure;
    QString openedFile; // the recording file the table shows; empty once it is cleared
    // The folder the user last saved a picture or a table to (options.ini: LastFolder);
    // empty until then.
    QString lastFolder;
    // Where the file dialogs of "Save" start: the last folder saved to while it is there,
    // else the user's documents folder, else the home folder (never the program's folder).
    QString saveFolder() const;
    LivePanel::ValueLatch valueLatch; // whether the large value has shown a reading yet
    LivePanel::State panelState;
    LivePanel::State shownPanel;
    SessionMarkers *markers = nullptr; // the first meter's (firstMeter->markers())
    StatisticsPanel *statisticsPanel = nullptr;
    QAction *actAddMarker = nullptr;
    QAction *actStatistics = nullptr;
    QToolBar *markerToolBar = nullptr;
    bool statisticsDue = false;
    QTimer frameTimer;
    QElapsedTimer panelClock;  // since the panel was last shown
    QElapsedTimer recordClock; // since the table and the chart last took readings
    // The limits and the trigger as options.ini keeps them; the first meter has them too.
    WatchSettings watchSettings;
    QLabel *lblWatch = nullptr; // under the value: the alarm, or what the trigger waits for

    // Publishing the recorded readings (mainwindow_publish.cpp): the "Publish" options, the
    // destinations started for the meter of the open link, their state in the status bar.
    // The first meter publishes through its station as every meter does; `publisher` is the
    // station's.
    void setupPublishing();
    // Starts, restarts or stops publishing as the options and the link's meter say.
    void updatePublishing();
    void showPublishState();
    PublishChoice publishChoice;
    RecordingPublisher *publisher = nullptr;
    QLabel *lblPublishState = nullptr;
    QTimer publishStateTimer;

    // Serving the meters as SCPI instruments (mainwindow_serve.cpp): the "Serve" options and
    // the meters served, each on its port from the one chosen.
    void setupServing();
    // Serves the meters the window has now, or none when the option is off.
    void updateServing();
    ServeChoice serveChoice;
    ScpiService *scpiService = nullptr;
    QStringList servedSerials;
    int servedPort = 0;
    QTimer serveTimer;

    // Which meter "Connect" opens: the menu of the bridges, the bridges it shows, the serial
    // of the bridge last picked from it, and the open link's meter in the status bar.
    QMenu *bridgeMenu = nullptr;
    QVector<BridgeChoice::Bridge> menuBridges;
    QString lastBridge;
    QLabel *lblMeter = nullptr;

    // Other meters in the window (mainwindow_meters.cpp): "Add meter", their panels under the
    // first meter's display, their series on the chart, their readings in the screen frames.
    void setupMeters();
    // "Add meter": the meter of the only free bridge, or a menu of the free bridges.
    void slotAddMeter();
    // "Save" with meters added: every meter's readings joined by time into one wide table (the
    // table of `kv4410-cli join`), as a CSV file or a workbook.
    WorkbookExportResult exportMeters(const QString &fileName, bool csv);
    void removeMeter(AddedMeter *meter);
    QString addMeterWith(const QString &serial, bool open, AddedMeter **added);
    // The serials of the bridges the window's meters hold: open, or wanted back.
    QStringList heldSerials() const;
    // The listed bridges no meter of the window holds.
    QVector<BridgeChoice::Bridge> freeBridges() const;
    // Enables "Add meter" while a free bridge is listed.
    void updateAddMeter();
    // The status bar names the meter of the open link, or every meter of the window.
    void updateMeterLabel();
    // The added meter of the bridge with `serial`; null when there is none.
    AddedMeter *addedMeterOf(const QString &serial) const;
    // Says so and returns true when the bridge of `serial` is an added meter's.
    bool refuseAddedMeterBridge(const QString &serial);
    // The added meters' part of the screen frames.
    int meterWaitingCount() const;
    bool meterPanelsDue() const;
    void showMeterPending();
    void showMeterPanels();
    QColor nextMeterColor() const;
    // Hands a meter its own limits, trigger and publishing as options.ini's group of its
    // serial says (none when it has none).
    void applyMeterSettings(AddedMeter *meter);
    // Ctrl+PgDown / Ctrl+PgUp: the next or previous meter of the window, round.
    void chooseNextMeter(int step);
    // The table pane shows the chosen meter's readings: the first meter's tables, or the
    // table of the chosen added meter.
    void showChosenTable();
    // What the large panel shows: the chosen meter's state.
    const LivePanel::State &largePanelState() const;
    // While an added meter is in the large panel, the first meter has a compact panel at the
    // top of the meters' panels; it goes when the first meter is chosen again.
    void showFirstMeterPanel();
    MeterPanel::Contents firstMeterContents() const;
    // The chosen meter when it is an added one, else null.
    AddedMeter *chosenAdded() const;
    // The line under the large value and the value's colour, from the chosen meter's alarm
    // and trigger.
    void showLargeWatch(const QString &text, bool alarm);
    // The "Meter" menu: the meters of the window to choose from, and its actions.
    void fillMeterMenu();
    // The chart's view is the chosen meter's: the one chosen so far keeps the view as it left
    // it, the one chosen now gets back the view it had (a meter never chosen before takes the
    // view as it is).
    void keepChosenView();
    void showChosenView();
    // Opens the first meter on the bridge of `serial` ("Add meter" with no meter open).
    QString openFirstMeter(const QString &serial);
    // The remembered meters whose bridges are plugged in are added.
    void openWaitingMeters();
    void saveMeterSettings(QSettings &settings) const;
    QList<AddedMeter *> meters;
    int chosen = 0;
    // The chart's view as the first meter left it when an added meter was chosen.
    ChartNavigator firstView;
    bool firstViewKept = false;
    // Remembered at the last exit; handed to `waiting` when the first meter opens.
    QStringList rememberedMeters;
    QStringList waiting;
    bool firstOpened = false;
    QAction *actAddMeter = nullptr;
    QAction *actMeterMenu = nullptr;
    QAction *actNextMeter = nullptr;
    QAction *actPreviousMeter = nullptr;
    QAction *actRemoveMeter = nullptr;
    QMenu *meterMenu = nullptr;
    QTableView *meterTableView = nullptr; // the chosen added meter's table, made when first shown
    MeterPanel *firstMeterPanel = nullptr;
    QToolBar *meterToolBar = nullptr;
    QMenu *addMeterMenu = nullptr;
    QVector<BridgeChoice::Bridge> addMenuBridges; // the bridges the menu shows
    QWidget *meterPanels = nullptr; // the added meters' panels, created with the first
    // Lists the bridges plugged in whatever the links do (an open driver's list stands still).
    CP2110 *bridgeLister = nullptr;

    // Calculated values (mainwindow_calc.cpp): "Calculated value...", their dialog, panels and
    // series, fed by one CalcFeed from the meters' sessions.
    void setupCalc();
    // Feeds the values afresh from the meters the window has now.
    void feedCalc();
    QString addCalcWith(const QString &definition, const WatchSettings &watch, int at);
    void deleteCalc(CalcValue *calc);
    void deleteCalcs();
    // The dialog of a new value (null) or of `edited`.
    void runCalcDialog(CalcValue *edited);
    // The "Meter" menu's entries of the calculated values.
    void addCalcEntries(QMenu *menu);
    // The meters an expression may name: the first meter's serial, the added and waiting ones.
    QStringList calcMeterNames() const;
    CalcValue *calcNamed(const QString &name) const;
    void saveCalcSettings(QSettings &settings) const;
    // The values publish to the first meter's destinations while it publishes.
    void updateCalcPublishing();
    void writeCalcSettings() const;
    // The calculated values' part of the screen frames.
    int calcWaitingCount() const;
    bool calcPanelsDue() const;
    void showCalcPending();
    void showCalcPanels();
    QList<CalcValue *> calcs;
    CalcFeed *calcFeed = nullptr;
    QString calcFirstName; // the first meter's name the feed has
    QAction *actAddCalc = nullptr;
    QWidget *calcPanels = nullptr; // their panels, created with the first
};
