#pragma once

// The chart's view controls for a tool bar: follow the newest readings (with a choice of
// span), fit the value axis, show everything, the time axis (the readings one after the other,
// or the clock), and the view's state in words. Each control
// follows the chart's view, whichever gesture changed it.

#include <QPointer>
#include <QToolBar>

class DMMChart;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;

class ChartViewBar : public QToolBar
{
    Q_OBJECT

public:
    explicit ChartViewBar(DMMChart *chart, QWidget *parent = nullptr);
    // Deletes the time axis' bar unless a layout took it.
    ~ChartViewBar() override;

    QAction *followAction() const { return actFollow; }
    QAction *fitAction() const { return actFit; }
    QAction *allAction() const { return actAll; }
    // The spans to follow with, in the order of ChartNavigator::Span.
    QList<QAction *> spanActions() const { return spans; }
    QLabel *statusLabel() const { return lblStatus; }
    // "Time axis: readings / clock": the chart's choice for one meter; it shows "clock", and
    // takes no choice, while several meters share the clock. It stands on a small bar of its
    // own, timeAxisBar(), which the window puts after this one (beside it, or below it in a
    // narrow pane), so that the view's state in words keeps its room on this one.
    QComboBox *timeAxisBox() const { return cmbTimeAxis; }
    QToolBar *timeAxisBar() const { return barTimeAxis; }

private:
    // Shows the chart's view on the controls.
    void showView();

    DMMChart *chart;
    QAction *actFollow = nullptr;
    QAction *actFit = nullptr;
    QAction *actAll = nullptr;
    QActionGroup *spanGroup = nullptr;
    QList<QAction *> spans;
    QLabel *lblStatus = nullptr;
    QComboBox *cmbTimeAxis = nullptr;
    QPointer<QToolBar> barTimeAxis;
};
