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
    spinRate->setRange(500, maxInt);
    spinRate->setSuffix(tr("ms"));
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
