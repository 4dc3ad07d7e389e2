#pragma once

// Lets the tests look at the main window's widgets and recording state.

#include "dmmchart.h"
#include "dmmmodel.h"
#include "mainwindow.h"
#include "recordingsession.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QVBoxLayout>

class MainWindowProbe
{
public:
    // A recording option of the window: set, it goes to the session as the settings do.
    template <typename T> class Option
    {
    public:
        Option(MainWindow &w, T &value) : w(w), value(value) {}
        operator T() const { return value; }
        Option &operator=(T v)
        {
            value = v;
            w.applyOptions();
            return *this;
        }

    private:
        MainWindow &w;
        T &value;
    };
    // The session's sample gate: set, it stands for a tick (true) or a tick used up.
    class SampleGate
    {
    public:
        explicit SampleGate(RecordingSession &session) : session(session) {}
        operator bool() const { return session.isSampleDue(); }
        SampleGate &operator=(bool due)
        {
            session.setSampleDue(due);
            return *this;
        }

    private:
        RecordingSession &session;
    };

    explicit MainWindowProbe(MainWindow &window) : w(window) {}

    MainWindow &w;

    QLabel *lblValue() const { return w.lblValue; }
    QLabel *lblFunction() const { return w.lblFunction; }
    QLabel *lblUnit() const { return w.lblUnit; }
    QLabel *lblHV() const { return w.lblHV; }
    QLabel *lblHold() const { return w.lblHold; }
    QLabel *lblRel() const { return w.lblRel; }
    QLabel *lblManual() const { return w.lblManual; }
    QLabel *lblMin() const { return w.lblMin; }
    QLabel *lblMax() const { return w.lblMax; }
    QLabel *lblSymbol() const { return w.lblSymbol; }
    QLabel *lblIcon() const { return w.lblIcon; }
    QLabel *lblWatch() const { return w.lblWatch; }
    QLabel *lblRecordingState() const { return w.lblRecordingState; }
    QStatusBar *mainStatusBar() const { return w.mainStatusBar; }
    QSplitter *mainSplitter() const { return w.mainSplitter; }
    QSplitter *leftSplitter() const { return w.leftSplitter; }
    QVBoxLayout *tableLayout() const { return w.tableLayout; }
    QList<DMMModel *> tableModels() const { return w.tableModels; }
    QList<QTableView *> tableViews() const { return w.tableViews; }
    DMMChart *chart() const { return w.chart; }
    QAction *actExit() const { return w.actExit; }
    QAction *actConnect() const { return w.actConnect; }
    QAction *actSaveXls() const { return w.actSaveXls; }
    QAction *actClear() const { return w.actClear; }
    QAction *actSavePicture() const { return w.actSavePicture; }
    QAction *actOption() const { return w.actOption; }
    QAction *actPrint() const { return w.actPrint; }
    QAction *actOpenRecording() const { return w.actOpenRecording; }
    RecordingSession *session() const { return w.session; }
    SessionMarkers *markers() const { return w.markers; }
    WindowMeter *firstMeter() const { return w.firstMeter; }
    StatisticsPanel *statisticsPanel() const { return w.statisticsPanel; }
    QAction *actAddMarker() const { return w.actAddMarker; }
    QAction *actStatistics() const { return w.actStatistics; }
    QToolBar *markerToolBar() const { return w.markerToolBar; }
    RecordingJournal *journal() const { return w.session->journal(); }
    QToolBar *mainToolBar() const { return w.mainToolBar; }
    QMenu *fileMenu() const { return w.fileMenu; }
    DMM *dmm() const { return w.dmm; }
    CP2110 *cp2110() const { return w.cp2110; }
    QAction *actAddMeter() const { return w.actAddMeter; }
    QToolBar *meterToolBar() const { return w.meterToolBar; }
    QMenu *addMeterMenu() const { return w.addMeterMenu; }
    QLabel *lblMeter() const { return w.lblMeter; }
    CP2110 *bridgeLister() const { return w.bridgeLister; }

    Option<int> samplePoints() { return {w, w.samplePoints}; }
    Option<int> sampleRate() { return {w, w.sampleRate}; }
    Option<bool> skipRepeat() { return {w, w.skipRepeat}; }
    SampleGate sampleDue() { return SampleGate(*w.session); }

    // One tick of the sample interval, without waiting for it.
    void tick() { w.session->setSampleDue(true); }
    // A chunk from the meter, then the screen frame that shows it.
    void read(QByteArray chunk)
    {
        w.slotRead(chunk);
        w.showFrame();
    }
    // A chunk from the meter within a frame that is not due yet: decoded, judged and
    // journaled, not yet on screen.
    void readOnly(QByteArray chunk)
    {
        w.panelClock.start();
        w.recordClock.start();
        w.slotRead(chunk);
    }
    // The next screen frame, without waiting for it.
    void frame() { w.showFrame(); }
    int pendingCount() const { return w.session->waitingCount(); }
};
