// The main window's screen frames. A meter sends up to a hundred readings a second; each is
// judged and journaled as it arrives, while the panel, the table and the chart take what
// arrived at most once per frame of about 30 ms: the same readings in the same order, drawn
// a few times less often.

#include "mainwindow.h"

#include "chartpoint.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmmodel.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

namespace
{
// About 33 frames a second.
constexpr qint64 kFrameMs = 30;
} // namespace

void MainWindow::scheduleFrame()
{
    if (frameTimer.isActive())
        return;
    // A chunk read soon shows the frame on its way (showFrameIfDue); the timer is for the
    // last readings of a stream that stops.
    const qint64 since = frameClock.isValid() ? frameClock.elapsed() : kFrameMs;
    frameTimer.start(int(qBound<qint64>(0, 2 * kFrameMs - since, kFrameMs)));
}

void MainWindow::showFrameIfDue()
{
    if (frameTimer.isActive() && (!frameClock.isValid() || frameClock.elapsed() >= kFrameMs))
        showFrame();
}

void MainWindow::showFrame()
{
    frameTimer.stop();
    frameClock.start();
    showPending();
    showPanel();
}

void MainWindow::showPending()
{
    if (pendingReadings.isEmpty())
        return;
    // The view follows the newest row only while it shows the bottom: a user reading
    // older rows stays where they are.
    QTableView *view = tableViews.last();
    const QScrollBar *bar = view->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    for (const DMMData *reading : qAsConst(pendingReadings))
        chart->addPoint(new ChartPoint(*reading), 0);
    tableModels.last()->addReadings(pendingReadings);
    pendingReadings.clear();
    if (follow)
        view->scrollToBottom();
}

void MainWindow::showPanel()
{
    const LivePanel::State &to = panelState;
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

QList<const DMMData *> MainWindow::recordedReadings() const
{
    QList<const DMMData *> readings;
    for (const DMMModel *model : tableModels) {
        for (int row = 0; row < model->rowCount(); ++row)
            readings.append(model->reading(row));
    }
    for (const DMMData *reading : pendingReadings)
        readings.append(reading);
    return readings;
}
