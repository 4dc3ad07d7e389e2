#pragma once

// The modal dialog that edits the three recording options: sample points, sample rate, skip repeat.

#include <QDialog>

class QCheckBox;
class QPushButton;
class QSpinBox;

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

public slots:
    // Accepts for "Ok", rejects for any other sender.
    void slotBtnClicked();
};
