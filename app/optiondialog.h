#pragma once

// The modal dialog that edits the three recording options: sample points, sample rate, skip repeat;
// and on a page of its own the limits and the trigger of the recording (LimitsPage).

#include <QDialog>

class LimitsPage;
class QCheckBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

class OptionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionDialog(QWidget *parent = nullptr);

    QSpinBox *spinPoints = nullptr;
    QSpinBox *spinRate = nullptr;
    QCheckBox *chkSkipRepeat = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QTabWidget *tabs = nullptr;
    LimitsPage *limitsPage = nullptr;

public slots:
    // Accepts for "Ok" (unless the limits page has a problem: it shows that page), rejects
    // for any other sender.
    void slotBtnClicked();
};
