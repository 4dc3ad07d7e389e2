#pragma once

// The modal dialog that edits the three recording options: sample points, sample rate, skip repeat;
// and, on pages of their own, the limits and the trigger of the recording (LimitsPage) and
// where the recorded readings are published (PublishPage).

#include <QDialog>

class LimitsPage;
class PublishPage;
class ServePage;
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
    QTabWidget *tabs = nullptr; // "Recording", "Limits and trigger", "Publish", "Serve"
    LimitsPage *limitsPage = nullptr;
    PublishPage *publishPage = nullptr;
    ServePage *servePage = nullptr; // the meters as SCPI instruments

    // Shows the "Recording" page with "Sample points" focused and its text selected, ready
    // for a number to be typed.
    void focusSamplePoints();

public slots:
    // Accepts for "Ok" (unless the limits page has a problem, or the publish page cannot be
    // used as it is: that page is shown with the reason), rejects for any other sender.
    void slotBtnClicked();
};
