// The main window's screen frames. A meter sends up to a hundred readings a second; each is
// judged and journaled as it arrives, while the screen takes what arrived in frames: the
// panel at most about 33 times a second and only where it changed, the table and the chart
// at most 10 times a second, and less often as the recording grows past 50,000 readings, down
// to once a second from 500,000 on. The same readings in the same order, drawn less often:
// a meter's own display changes three or four times a second, a chart of a hundred thousand
// readings costs as much to draw 33 times a second as everything else together, and each
// frame of the table costs a pass over all its rows (the row header's positions).

#include "mainwindow.h"

#include "addedmeter.h"
#include "calcvalue.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "recordingsession.h"

#include <QLabel>
#include <QPixmap>

#include <limits>

namespace
{
constexpr qint64 kPanelFrameMs = 30;

qint64 since(const QElapsedTimer &clock)
{
    return clock.isValid() ? clock.elapsed() : std::numeric_limits<qint64>::max();
}
} // namespace

qint64 MainWindow::recordFrameMs(int recorded)
{
    // 100 ms up to 50,000 readings, then 2 ms per 1,000 readings, at most a second. A chart
    // of 50,000 readings has more than 80 of them in each pixel column: a frame or two less
    // a second changes nothing it shows.
    return qBound<qint64>(100, recorded / 500, 1000);
}

void MainWindow::scheduleFrame()
{
    // The meter's chunks arrive every 30 ms or so and show what is due on their way
    // (showFrameIfDue); the timer shows the last readings of a stream that stops.
    if (!frameTimer.isActive())
        frameTimer.start(int(recordFrameMs(recordedCount()) + kPanelFrameMs));
}

void MainWindow::showFrameIfDue()
{
    const auto panelsDue = [this] {
        return panelState != shownPanel || largePanelState() != shownPanel || meterPanelsDue() ||
               calcPanelsDue();
    };
    const auto waiting = [this] {
        return session->waitingCount() > 0 || meterWaitingCount() > 0 || calcWaitingCount() > 0;
    };
    if (panelsDue() && since(panelClock) >= kPanelFrameMs) {
        panelClock.start();
        showPanel();
    }
    if (waiting() && since(recordClock) >= recordFrameMs(recordedCount())) {
        recordClock.start();
        showPending();
    }
    if (!panelsDue() && !waiting())
        frameTimer.stop();
}

void MainWindow::showFrame()
{
    frameTimer.stop();
    panelClock.start();
    recordClock.start();
    showPending();
    showPanel();
}

void MainWindow::showPending()
{
    showMeterPending();
    showCalcPending();
    // The table takes over the readings the session recorded since the last frame.
    const QList<DMMData *> readings = session->takeRecorded();
    if (readings.isEmpty())
        return;
    for (DMMData *reading : readings)
        slotToChart(reading);
    appendToTable(readings);
    scheduleStatistics();
}

void MainWindow::showPanel()
{
    showMeterPanels();
    showCalcPanels();
    showFirstMeterPanel();
    if (const AddedMeter *meter = chosenAdded())
        showLargeWatch(meter->watchText(), meter->session()->limits().isInAlarm());
    const LivePanel::State &to = largePanelState();
    LivePanel::State &from = shownPanel;
    if (to == from)
        return;
    lblFunction->setText(to.function);
    lblUnit->setText(to.unit);
    lblMin->setVisible(to.min);
    lblMax->setVisible(to.max);
    lblRel->setVisible(to.rel);
    lblHold->setVisible(to.hold);
    lblHV->setVisible(to.hv);
    if (to.iconPath != from.iconPath) {
        QPixmap icon;
        if (!to.iconPath.isEmpty())
            icon.load(to.iconPath);
        if (!icon.isNull())
            icon = icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::FastTransformation);
        lblIcon->setPixmap(icon);
    }
    if (to.symbolPath != from.symbolPath || to.symbolText != from.symbolText) {
        if (!to.symbolPath.isEmpty()) {
            lblSymbol->setPixmap(QPixmap(to.symbolPath));
        } else {
            lblSymbol->setPixmap(QPixmap());
            lblSymbol->setText(to.symbolText);
        }
    }
    lblValue->setText(to.value);
    from = to;
}
