#pragma once

// The chart's view controls for a tool bar: follow the newest readings (with a choice of
// span), fit the value axis, show everything, and the view's state in words. Each control
// follows the chart's view, whichever gesture changed it.

#include <QToolBar>

class DMMChart;
class QAction;
class QActionGroup;
class QLabel;

class ChartViewBar : public QToolBar
{
    Q_OBJECT

public:
    explicit ChartViewBar(DMMChart *chart, QWidget *parent = nullptr);

    QAction *followAction() const { return actFollow; }
    QAction *fitAction() const { return actFit; }
    QAction *allAction() const { return actAll; }
    // The spans to follow with, in the order of ChartNavigator::Span.
    QList<QAction *> spanActions() const { return spans; }
    QLabel *statusLabel() const { return lblStatus; }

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
};
