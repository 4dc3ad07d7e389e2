/*
 * Builds the chart's view tool bar and keeps it in step with the chart. Each control calls into
 * DMMChart. Every viewChanged from the chart's view notifier runs showView(), which sets the
 * checks, the status text and the time axis box from the navigator and the chart's meters. The
 * time axis box sits on a separate bar that the constructor makes without a parent and the
 * destructor deletes if nothing has taken it.
 */
#include "chartviewbar.h"

#include "chartnavigator.h"
#include "dmmchart.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

ChartViewBar::ChartViewBar(DMMChart *chart, QWidget *parent) : QToolBar(parent), chart(chart)
{
    actFollow = new QAction(tr("Follow"), this);
    actFollow->setCheckable(true);
    actFollow->setToolTip(tr("Follow the newest readings (End)"));
    auto *spanMenu = new QMenu(this);
    spanGroup = new QActionGroup(this);
    const QStringList spanTexts = {tr("Last minute"), tr("Last 10 minutes"), tr("Last hour"),
                                   tr("Current zoom width")};
    // The loop index is cast to ChartNavigator::Span, so these texts must stay in that enum's
    // order.
    for (int i = 0; i < spanTexts.size(); ++i) {
        QAction *span = spanMenu->addAction(spanTexts.at(i));
        span->setCheckable(true);
        spanGroup->addAction(span);
        spans.append(span);
        connect(span, &QAction::triggered, this,
                [this, chart, i] { chart->followNewest(ChartNavigator::Span(i)); });
    }
    actFollow->setMenu(spanMenu);
    connect(actFollow, &QAction::triggered, this, [this, chart](bool on) {
        if (on)
            chart->resumeFollowing();
        else
            chart->stopFollowing();
        // Without this call, the button's own toggle could stay shown when the navigator has not
        // changed, and then its check would disagree with the chart.
        showView(); // a chart without readings may not change
    });

    actFit = new QAction(tr("Fit"), this);
    actFit->setCheckable(true);
    actFit->setToolTip(tr("Fit the value axis to the readings in view (F)"));
    connect(actFit, &QAction::triggered, chart, &DMMChart::setValuesFitted);

    actAll = new QAction(tr("All"), this);
    actAll->setToolTip(tr("Show all readings (Home)"));
    connect(actAll, &QAction::triggered, chart, &DMMChart::showAll);

    addAction(actFollow);
    // With this popup mode, a click on the button toggles following and its arrow opens the span
    // menu.
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(actFollow)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    addAction(actFit);
    addAction(actAll);
    addSeparator();
    // It is created without a parent and held by QPointer. The destructor can then tell whether a
    // layout took it or it has already been deleted.
    barTimeAxis = new QToolBar;
    barTimeAxis->setObjectName(QStringLiteral("chartTimeAxisBar"));
    auto *timeAxisLabel = new QLabel(tr("Time axis:"));
    barTimeAxis->addWidget(timeAxisLabel);
    cmbTimeAxis = new QComboBox;
    // In the order of DMMChart::TimeAxis.
    cmbTimeAxis->addItem(tr("readings"));
    cmbTimeAxis->addItem(tr("clock"));
    cmbTimeAxis->setToolTip(tr("The horizontal axis: the readings one after the other, evenly "
                               "spaced, or the clock (always the clock with several meters)"));
    timeAxisLabel->setBuddy(cmbTimeAxis);
    barTimeAxis->addWidget(cmbTimeAxis);
    // The item's index becomes a TimeAxis directly, which relies on the items being added in that
    // enum's order.
    connect(cmbTimeAxis, QOverload<int>::of(&QComboBox::activated), this,
            [chart](int index) { chart->setTimeAxis(DMMChart::TimeAxis(index)); });
    lblStatus = new QLabel;
    lblStatus->setToolTip(tr("Wheel: zoom time (over the value labels: values; with Ctrl: "
                             "both). Middle or Shift + left drag, arrow keys: move. End: "
                             "follow, Home: all, F: fit values."));
    addWidget(lblStatus);

    connect(chart->viewNotifier(), &ChartViewNotifier::viewChanged, this, &ChartViewBar::showView);
    // This first call shows the current state before any viewChanged arrives.
    showView();
}

ChartViewBar::~ChartViewBar()
{
    if (barTimeAxis && !barTimeAxis->parent())
        delete barTimeAxis;
}

void ChartViewBar::showView()
{
    const ChartNavigator &nav = chart->navigator();
    actFollow->setChecked(nav.time() == ChartNavigator::Time::Following);
    // The span actions are in an exclusive QActionGroup, so checking one unchecks the others.
    spans.at(int(nav.span()))->setChecked(true);
    actFit->setChecked(nav.values() == ChartNavigator::Values::Fitted);
    lblStatus->setText(chart->viewStatus());
    // While meter series share the clock, the box is forced to Clock and disabled. Otherwise it
    // shows the chart's own choice.
    const bool shared = !chart->meterSeriesIds().isEmpty();
    cmbTimeAxis->setCurrentIndex(int(shared ? DMMChart::TimeAxis::Clock : chart->timeAxisChoice()));
    cmbTimeAxis->setEnabled(!shared);
}
