#pragma once

// Lets the tests look at the main window's widgets and recording state.

#include "dmmchart.h"
#include "dmmmodel.h"
#include "mainwindow.h"

#include <QCoreApplication>
#include <QTimerEvent>
#include <QVBoxLayout>

class MainWindowProbe
{
public:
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
    RecordingJournal *journal() const { return w.journal; }
    QToolBar *mainToolBar() const { return w.mainToolBar; }
    QMenu *fileMenu() const { return w.fileMenu; }
    DMM *dmm() const { return w.dmm; }
    CP2110 *cp2110() const { return w.cp2110; }

    int &samplePoints() { return w.samplePoints; }
    int &sampleRate() { return w.sampleRate; }
    bool &skipRepeat() { return w.skipRepeat; }
    int sampleTimerId() const { return w.sampleTimerId; }
    bool &sampleDue() { return w.sampleDue; }

    // One tick of the sample timer, without waiting for it.
    void tick()
    {
        QTimerEvent event(w.sampleTimerId);
        w.timerEvent(&event);
    }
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
    int pendingCount() const { return w.pendingReadings.size(); }
};
