#pragma once

// The "Limits and trigger" page of the options dialog: the upper and lower limit with their
// hysteresis band and the bell, and the trigger's start, stop and pre-trigger. It edits
// WatchSettings and says what cannot work before the dialog is accepted. A value options.ini
// held that could not be taken (WatchSettings::kept) stays in the file until the user sets
// the field it is for here.

#include "watchsettings.h"

#include <QMap>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

class LimitsPage : public QWidget
{
    Q_OBJECT

public:
    explicit LimitsPage(QWidget *parent = nullptr);

    void setSettings(const WatchSettings &settings);
    WatchSettings settings() const;
    // Why the settings on the page cannot work; empty when they can. Shown on the page.
    QString problem() const;

    QCheckBox *chkAbove = nullptr;
    QDoubleSpinBox *spinAbove = nullptr;
    QCheckBox *chkBelow = nullptr;
    QDoubleSpinBox *spinBelow = nullptr;
    QDoubleSpinBox *spinHysteresis = nullptr;
    QComboBox *cmbLimitUnit = nullptr;
    QCheckBox *chkBell = nullptr;
    QComboBox *cmbStart = nullptr; // none, rises above, falls below
    QDoubleSpinBox *spinStart = nullptr;
    QComboBox *cmbStop = nullptr; // none, rises above, falls below
    QDoubleSpinBox *spinStop = nullptr;
    QSpinBox *spinStopReadings = nullptr;      // 0: none
    QDoubleSpinBox *spinStopSeconds = nullptr; // 0: none
    QDoubleSpinBox *spinPreTrigger = nullptr;
    QComboBox *cmbTriggerUnit = nullptr;
    QLabel *lblProblem = nullptr;

private:
    void updateProblem();
    // The user set `field` (WatchSettings::keysOf()): what the file held for it goes.
    void fieldSet(const QString &field);

    QMap<QString, QString> m_kept;
};
