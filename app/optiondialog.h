#pragma once

// The modal dialog that edits the three recording options: sample points, sample rate, skip repeat;
// and, on a page of its own, where the recorded readings are published (PublishPage).

#include <QDialog>

class PublishPage;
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
    QTabWidget *tabs = nullptr; // "Recording", "Publish"
    PublishPage *publishPage = nullptr;

public slots:
    // Accepts for "Ok" (unless the publish page cannot be used as it is: it is shown with
    // the reason), rejects for any other sender.
    void slotBtnClicked();
};
