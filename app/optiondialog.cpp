/*
 * Builds the options dialog's four tabs. With several meters, two shared pages show one meter at a
 * time while each meter keeps its own limits, trigger and publishing. setMeterOptions() stores the
 * list and fills both meter selectors. showMeter() saves what the pages hold for the shown meter
 * into m_meters before loading another, and meterOptions() lays the pages' current values over a
 * copy of that list. On "Ok", slotBtnClicked() looks for a meter with a problem, the shown one
 * first, and switches to it instead of accepting; without setMeterOptions() it checks the two
 * pages alone.
 */
#include "optiondialog.h"

#include "limitspage.h"
#include "publishpage.h"
#include "servepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace
{

// The "Meter:" row at the top of a page of one meter's options; hidden until there are
// several meters.
QComboBox *addMeterRow(QWidget *page)
{
    auto *combo = new QComboBox;
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *label = new QLabel(OptionDialog::tr("Meter:"));
    label->setBuddy(combo);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("meterRow"));
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(combo);
    layout->addStretch();
    row->setLayout(layout);
    row->hide();
    // The row goes above everything else on the page, so the page's layout must be a box layout;
    // with any other layout the cast yields null and the assertion fails in a debug build.
    auto *pageLayout = qobject_cast<QBoxLayout *>(page->layout());
    Q_ASSERT(pageLayout);
    pageLayout->insertWidget(0, row);
    return combo;
}

} // namespace

OptionDialog::OptionDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" "));

    constexpr int maxInt = std::numeric_limits<int>::max();
    spinPoints = new QSpinBox;
    // At least one sample point; the upper end is the largest int, so the spin box adds no limit
    // of its own.
    spinPoints->setRange(1, maxInt);
    spinRate = new QSpinBox;
    // 0 records every reading (subject to the other rules), as options.ini has it; the
    // dialog keeps it rather than raising it to some interval.
    spinRate->setRange(0, maxInt);
    spinRate->setSuffix(tr("ms"));
    spinRate->setSpecialValueText(tr("every reading"));
    chkSkipRepeat = new QCheckBox;

    auto *form = new QFormLayout;
    form->addRow(tr("Sample points"), spinPoints);
    form->addRow(tr("Sample rate"), spinRate);
    form->addRow(tr("Skip repeat reading"), chkSkipRepeat);

    btnOk = new QPushButton(tr("Ok"));
    btnCancel = new QPushButton(tr("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *recordingPage = new QWidget;
    recordingPage->setLayout(form);
    limitsPage = new LimitsPage;
    publishPage = new PublishPage;
    tabs = new QTabWidget;
    tabs->addTab(recordingPage, tr("Recording"));
    tabs->addTab(limitsPage, tr("Limits and trigger"));
    tabs->addTab(publishPage, tr("Publish"));
    servePage = new ServePage;
    tabs->addTab(servePage, tr("Serve"));
    // The meter rows are added after the pages are built, so they sit above each page's content;
    // both selectors call showMeter(), which moves the other selector to the same index.
    cmbLimitsMeter = addMeterRow(limitsPage);
    cmbPublishMeter = addMeterRow(publishPage);
    for (QComboBox *combo : {cmbLimitsMeter, cmbPublishMeter})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &OptionDialog::showMeter);

    auto *layout = new QVBoxLayout;
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    setLayout(layout);

    connect(btnOk, SIGNAL(clicked()), this, SLOT(slotBtnClicked()));
    connect(btnCancel, SIGNAL(clicked()), this, SLOT(slotBtnClicked()));
}

void OptionDialog::focusSamplePoints()
{
    tabs->setCurrentIndex(0);
    // The dialog gives the focus to this field when it shows, with its text selected.
    spinPoints->setFocus(Qt::TabFocusReason);
    spinPoints->selectAll();
}

void OptionDialog::setMeterOptions(const QVector<MeterOptions> &meters, int chosen)
{
    m_meters = meters;
    // Set to -1 so that the showMeter() below loads the chosen meter instead of saving the pages'
    // old values into the new list.
    m_shown = -1;
    for (QComboBox *combo : {cmbLimitsMeter, cmbPublishMeter}) {
        // Signals are blocked while the entries change, so clearing and refilling do not call
        // showMeter() for each index.
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (int i = 0; i < meters.size(); ++i) {
            const QString serial = meters.at(i).serial;
            // A meter without a serial is listed by its 1-based position: the third one as "meter
            // 3".
            combo->addItem(serial.isEmpty() ? tr("meter %1").arg(i + 1) : serial);
        }
        // Hides the whole "Meter:" row, the combo's parent, when there are fewer than two meters.
        combo->parentWidget()->setVisible(meters.size() > 1);
    }
    // An out-of-range `chosen` is clamped: with 3 meters, 7 becomes 2 and -1 becomes 0. With an
    // empty list nothing is shown and m_shown stays -1.
    if (!meters.isEmpty())
        showMeter(qBound(0, chosen, int(meters.size()) - 1));
}

QVector<MeterOptions> OptionDialog::meterOptions() const
{
    // Being const, it works on a copy with the shown meter's page values put in; m_meters itself
    // changes only when another meter is shown.
    QVector<MeterOptions> meters = m_meters;
    if (m_shown >= 0) {
        meters[m_shown].watch = limitsPage->settings();
        meters[m_shown].publish = publishPage->choice();
    }
    return meters;
}

void OptionDialog::keepShown()
{
    if (m_shown < 0)
        return;
    m_meters[m_shown].watch = limitsPage->settings();
    m_meters[m_shown].publish = publishPage->choice();
}

void OptionDialog::showMeter(int index)
{
    // An index outside the list, such as -1 from a cleared combo, is ignored.
    if (index < 0 || index >= m_meters.size())
        return;
    // Showing the meter already shown keeps the pages' edits; only a change saves them and loads
    // the other meter's values.
    if (index != m_shown) {
        keepShown();
        m_shown = index;
        limitsPage->setSettings(m_meters.at(index).watch);
        publishPage->setChoice(m_meters.at(index).publish);
        // The reason a meter's URL could not be used is said again for the meter it is for.
        publishPage->lblProblem->clear();
        publishPage->lblProblem->hide();
    }
    // Both selectors follow, whichever one changed, with signals blocked so that setting them does
    // not call back here.
    for (QComboBox *combo : {cmbLimitsMeter, cmbPublishMeter}) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(index);
    }
}

int OptionDialog::meterWithProblem(QWidget **page) const
{
    // Reads through meterOptions(), so the shown meter is checked with what its pages hold now.
    const QVector<MeterOptions> meters = meterOptions();
    // The shown meter comes first, then the others in list order: with 3 meters and index 1 shown,
    // the order is 1, 0, 2.
    QVector<int> order{m_shown};
    for (int i = 0; i < meters.size(); ++i)
        if (i != m_shown)
            order << i;
    for (const int i : qAsConst(order)) {
        const WatchSettings &watch = meters.at(i).watch;
        // The limits are tested before the publishing, so a meter with both problems is shown on
        // the limits page.
        if (!watch.limits.problem().isEmpty() || !watch.trigger.problem().isEmpty()) {
            *page = limitsPage;
            return i;
        }
        if (!meters.at(i).publish.problem().isEmpty()) {
            *page = publishPage;
            return i;
        }
    }
    return -1;
}

void OptionDialog::slotBtnClicked()
{
    if (sender() == btnOk && m_shown >= 0) {
        QWidget *page = nullptr;
        const int meter = meterWithProblem(&page);
        if (meter < 0) {
            accept();
            return;
        }
        showMeter(meter);
        // check() writes the reason on the publish page, which showMeter() has just cleared.
        if (page == publishPage)
            publishPage->check();
        tabs->setCurrentWidget(page);
        return;
    }
    // Without setMeterOptions() only the pages' current values are checked, the limits first.
    if (sender() == btnOk) {
        if (!limitsPage->problem().isEmpty()) {
            tabs->setCurrentWidget(limitsPage);
            return;
        }
        if (!publishPage->check()) {
            tabs->setCurrentWidget(publishPage);
            return;
        }
        accept();
    } else
        reject();
}
