#pragma once

// The modal dialog that edits the three recording options: sample points, sample rate, skip repeat;
// and, on pages of their own, the limits and the trigger of the recording (LimitsPage) and
// where the recorded readings are published (PublishPage). With several meters, each has its
// own limits and trigger and its own publishing: the two pages then show a "Meter:" selector
// (one choice for both) and edit the meter it shows.

#include "meteroptions.h"

#include <QDialog>
#include <QVector>

class LimitsPage;
class PublishPage;
class ServePage;
class QCheckBox;
class QComboBox;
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
    // The meter whose limits and trigger, and whose publishing, the two pages show, listed by
    // serial: at the top of each page, the same meter on both; hidden unless there are two
    // meters or more.
    QComboBox *cmbLimitsMeter = nullptr;
    QComboBox *cmbPublishMeter = nullptr;

    // Shows the "Recording" page with "Sample points" focused and its text selected, ready
    // for a number to be typed.
    void focusSamplePoints();

    // Edits the limits and trigger and the publishing of each of `meters` (the window's, the
    // first one first), showing those of the meter at `chosen` first. Without this call, or
    // with one meter, the two pages edit one meter's as they are set directly.
    void setMeterOptions(const QVector<MeterOptions> &meters, int chosen = 0);
    // Each meter's options as the pages have them (what was typed for every meter shown), in
    // the order given; none when setMeterOptions() was not called.
    QVector<MeterOptions> meterOptions() const;
    // The meter the pages show (an index of meterOptions()); -1 with none.
    int shownMeter() const { return m_shown; }
    // Shows the options of the meter at `index` on both pages, keeping what the pages had for
    // the meter they showed.
    void showMeter(int index);

public slots:
    // Accepts for "Ok" (unless the limits page has a problem, or the publish page cannot be
    // used as it is, for any meter: that page is shown with that meter and the reason), rejects
    // for any other sender.
    void slotBtnClicked();

private:
    // Keeps the pages' values for the meter they show.
    void keepShown();
    // The meter with a problem (the one shown first), and the page that shows it; -1 for none.
    int meterWithProblem(QWidget **page) const;

    QVector<MeterOptions> m_meters;
    int m_shown = -1;
};
