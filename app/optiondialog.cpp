#include "optiondialog.h"

#include "limitspage.h"
#include "publishpage.h"
#include "servepage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

OptionDialog::OptionDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" "));

    constexpr int maxInt = std::numeric_limits<int>::max();
    spinPoints = new QSpinBox;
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

void OptionDialog::slotBtnClicked()
{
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
