/*
 * Builds the limits and trigger page: limit and trigger fields in two group boxes, and a red label
 * with the current problem. setSettings() fills the fields from WatchSettings, and settings()
 * builds WatchSettings back, skipping values of disabled parts. The enable lambda keeps each
 * field's enabled state in step with the checkboxes and edge combos and refreshes the problem
 * text. A field the user sets drops the matching kept keys from m_kept, which is passed through
 * settings() so that values options.ini held stay unless their field is touched.
 */
#include "limitspage.h"

#include "readingscope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace
{

// This bound applies to both ends of every level box.
constexpr double kLargestLevel = 1e9;

// The default minimum allows negative levels; hysteresis, seconds and pre-trigger pass 0 so that
// they cannot go negative.
QDoubleSpinBox *levelBox(double minimum = -kLargestLevel)
{
    auto *box = new QDoubleSpinBox;
    box->setRange(minimum, kLargestLevel);
    box->setDecimals(4);
    box->setAccelerated(true);
    return box;
}

QComboBox *unitBox()
{
    auto *box = new QComboBox;
    // A level without a unit is in the base unit of what the meter measures.
    box->addItem(QObject::tr("V, A, \u03A9, F or Hz, as the meter measures"), QString());
    for (const QString &unit : ReadingScope::knownUnits())
        box->addItem(unit, unit);
    return box;
}

// Selects the unit of the settings, adding it when the box does not offer it ("kV", "k").
void selectUnit(QComboBox *box, const QString &unit)
{
    // A unit the box lacks is appended and then selected; qMax keeps the index at 0 if nothing
    // matches.
    if (!unit.isEmpty() && box->findData(unit) < 0)
        box->addItem(unit, unit);
    box->setCurrentIndex(qMax(0, box->findData(unit)));
}

QComboBox *edgeBox()
{
    auto *box = new QComboBox;
    // Index 0 is None: the enable lambda treats any index above 0 as an edge chosen.
    box->addItem(QObject::tr("no"), int(RecordingTrigger::Edge::None));
    box->addItem(QObject::tr("rises above"), int(RecordingTrigger::Edge::Above));
    box->addItem(QObject::tr("falls below"), int(RecordingTrigger::Edge::Below));
    return box;
}

void selectData(QComboBox *box, const QVariant &data)
{
    const int index = box->findData(data);
    // Data the box lacks falls back to the first item, "no" in edge boxes.
    box->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace

LimitsPage::LimitsPage(QWidget *parent) : QWidget(parent)
{
    chkAbove = new QCheckBox(tr("Alarm above"));
    spinAbove = levelBox();
    chkBelow = new QCheckBox(tr("Alarm below"));
    spinBelow = levelBox();
    spinHysteresis = levelBox(0);
    cmbLimitUnit = unitBox();
    chkBell = new QCheckBox(tr("Sound the bell when an alarm starts"));

    auto *limits = new QGridLayout;
    limits->addWidget(chkAbove, 0, 0);
    limits->addWidget(spinAbove, 0, 1);
    limits->addWidget(chkBelow, 1, 0);
    limits->addWidget(spinBelow, 1, 1);
    limits->addWidget(new QLabel(tr("Hysteresis")), 2, 0);
    limits->addWidget(spinHysteresis, 2, 1);
    limits->addWidget(new QLabel(tr("Unit")), 3, 0);
    limits->addWidget(cmbLimitUnit, 3, 1);
    limits->addWidget(chkBell, 4, 0, 1, 2);
    auto *limitsBox = new QGroupBox(tr("Limits"));
    limitsBox->setLayout(limits);

    cmbStart = edgeBox();
    spinStart = levelBox();
    cmbStop = edgeBox();
    spinStop = levelBox();
    spinStopReadings = new QSpinBox;
    spinStopReadings->setRange(0, std::numeric_limits<int>::max());
    spinStopReadings->setSpecialValueText(tr("never"));
    spinStopSeconds = levelBox(0);
    spinStopSeconds->setDecimals(1);
    spinStopSeconds->setSuffix(tr(" s"));
    spinStopSeconds->setSpecialValueText(tr("never"));
    spinPreTrigger = levelBox(0);
    spinPreTrigger->setDecimals(1);
    spinPreTrigger->setSuffix(tr(" s"));
    cmbTriggerUnit = unitBox();

    auto *trigger = new QGridLayout;
    trigger->addWidget(new QLabel(tr("Start when the value")), 0, 0);
    trigger->addWidget(cmbStart, 0, 1);
    trigger->addWidget(spinStart, 0, 2);
    trigger->addWidget(new QLabel(tr("Keep before the start")), 1, 0);
    trigger->addWidget(spinPreTrigger, 1, 1, 1, 2);
    trigger->addWidget(new QLabel(tr("Stop when the value")), 2, 0);
    trigger->addWidget(cmbStop, 2, 1);
    trigger->addWidget(spinStop, 2, 2);
    trigger->addWidget(new QLabel(tr("Stop after readings")), 3, 0);
    trigger->addWidget(spinStopReadings, 3, 1, 1, 2);
    trigger->addWidget(new QLabel(tr("Stop after")), 4, 0);
    trigger->addWidget(spinStopSeconds, 4, 1, 1, 2);
    trigger->addWidget(new QLabel(tr("Unit")), 5, 0);
    trigger->addWidget(cmbTriggerUnit, 5, 1, 1, 2);
    auto *triggerBox = new QGroupBox(tr("Trigger"));
    triggerBox->setLayout(trigger);

    lblProblem = new QLabel;
    lblProblem->setObjectName(QStringLiteral("limitsProblem"));
    lblProblem->setStyleSheet(QStringLiteral("color: red"));
    lblProblem->setWordWrap(true);

    auto *layout = new QVBoxLayout;
    layout->addWidget(limitsBox);
    layout->addWidget(triggerBox);
    layout->addWidget(lblProblem);
    layout->addStretch();
    setLayout(layout);

    // The level of each limit follows its checkbox. Hysteresis, the limit unit and the bell follow
    // either limit, and the start level and pre-trigger follow a start edge. Each run also
    // refreshes the problem text.
    const auto enable = [this] {
        spinAbove->setEnabled(chkAbove->isChecked());
        spinBelow->setEnabled(chkBelow->isChecked());
        const bool limitsOn = chkAbove->isChecked() || chkBelow->isChecked();
        spinHysteresis->setEnabled(limitsOn);
        cmbLimitUnit->setEnabled(limitsOn);
        chkBell->setEnabled(limitsOn);
        const bool started = cmbStart->currentIndex() > 0;
        spinStart->setEnabled(started);
        spinPreTrigger->setEnabled(started);
        spinStop->setEnabled(cmbStop->currentIndex() > 0);
        updateProblem();
    };
    for (QCheckBox *box : {chkAbove, chkBelow})
        connect(box, &QCheckBox::toggled, this, enable);
    for (QComboBox *box : {cmbStart, cmbStop, cmbLimitUnit, cmbTriggerUnit})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, enable);
    // Level changes only refresh the problem; they do not change which fields are enabled.
    for (QDoubleSpinBox *box : {spinAbove, spinBelow, spinHysteresis, spinStart, spinStop,
                                spinStopSeconds, spinPreTrigger})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &LimitsPage::updateProblem);
    // This first call puts the fields into a state that matches their initial values.
    enable();

    // Each field the user sets, and the keys of options.ini that hold it.
    const auto field = [this](QObject *widget, const char *name) {
        const QString key = QString::fromLatin1(name);
        const auto set = [this, key] { fieldSet(key); };
        if (auto *check = qobject_cast<QCheckBox *>(widget))
            connect(check, &QCheckBox::toggled, this, set);
        else if (auto *spin = qobject_cast<QDoubleSpinBox *>(widget))
            connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, set);
        else if (auto *count = qobject_cast<QSpinBox *>(widget))
            connect(count, QOverload<int>::of(&QSpinBox::valueChanged), this, set);
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            connect(combo, QOverload<int>::of(&QComboBox::activated), this, set);
    };
    // Two widgets share one field: toggling the checkbox or editing the level both count as
    // setting "AlarmAbove".
    field(chkAbove, "AlarmAbove");
    field(spinAbove, "AlarmAbove");
    field(chkBelow, "AlarmBelow");
    field(spinBelow, "AlarmBelow");
    field(spinHysteresis, "Hysteresis");
    field(cmbLimitUnit, "LimitUnit");
    field(cmbStart, "Start");
    field(spinStart, "Start");
    field(cmbStop, "Stop");
    field(spinStop, "Stop");
    field(spinStopReadings, "StopAfterReadings");
    field(spinStopSeconds, "StopAfterSeconds");
    field(spinPreTrigger, "PreTriggerSeconds");
    field(cmbTriggerUnit, "TriggerUnit");
}

void LimitsPage::fieldSet(const QString &field)
{
    // Keys that m_kept does not hold are simply ignored.
    for (const QString &key : WatchSettings::keysOf(field))
        m_kept.remove(key);
}

void LimitsPage::setSettings(const WatchSettings &settings)
{
    // Cleared first, so the field signals fired while filling have nothing to remove.
    m_kept.clear();
    chkAbove->setChecked(settings.limits.upper.has_value());
    spinAbove->setValue(settings.limits.upper.value_or(0));
    chkBelow->setChecked(settings.limits.lower.has_value());
    spinBelow->setValue(settings.limits.lower.value_or(0));
    spinHysteresis->setValue(settings.limits.hysteresis);
    selectUnit(cmbLimitUnit, settings.limits.unit);
    chkBell->setChecked(settings.bell);
    const RecordingTrigger::Settings &trigger = settings.trigger;
    selectData(cmbStart, int(trigger.start));
    spinStart->setValue(trigger.startLevel);
    selectData(cmbStop, int(trigger.stop));
    spinStop->setValue(trigger.stopLevel);
    // The stored qint64 is clamped to int's maximum so that the spin box can hold it.
    spinStopReadings->setValue(
        int(qMin<qint64>(trigger.stopAfterReadings, std::numeric_limits<int>::max())));
    // Milliseconds become seconds, for example 2500 ms shows as 2.5 s.
    spinStopSeconds->setValue(double(trigger.stopAfterMs) / 1000);
    spinPreTrigger->setValue(double(trigger.preTriggerMs) / 1000);
    selectUnit(cmbTriggerUnit, trigger.unit);
    updateProblem();
    m_kept = settings.kept; // after the fields were filled: the user did not set them
}

// Values of disabled parts stay at their defaults: hysteresis and unit only with a limit, start
// level and pre-trigger only with a start edge, the trigger unit only with an active trigger. This
// way two settings compare equal whatever the disabled boxes still hold.
WatchSettings LimitsPage::settings() const
{
    WatchSettings settings;
    if (chkAbove->isChecked())
        settings.limits.upper = spinAbove->value();
    if (chkBelow->isChecked())
        settings.limits.lower = spinBelow->value();
    if (settings.limits.isActive()) {
        settings.limits.hysteresis = spinHysteresis->value();
        settings.limits.unit = cmbLimitUnit->currentData().toString();
    }
    settings.bell = chkBell->isChecked();
    RecordingTrigger::Settings &trigger = settings.trigger;
    trigger.start = RecordingTrigger::Edge(cmbStart->currentData().toInt());
    if (trigger.start != RecordingTrigger::Edge::None) {
        trigger.startLevel = spinStart->value();
        // Seconds are rounded to whole milliseconds, for example 1.5 s becomes 1500.
        trigger.preTriggerMs = std::llround(spinPreTrigger->value() * 1000);
    }
    trigger.stop = RecordingTrigger::Edge(cmbStop->currentData().toInt());
    if (trigger.stop != RecordingTrigger::Edge::None)
        trigger.stopLevel = spinStop->value();
    trigger.stopAfterReadings = spinStopReadings->value();
    trigger.stopAfterMs = std::llround(spinStopSeconds->value() * 1000);
    if (trigger.isActive())
        trigger.unit = cmbTriggerUnit->currentData().toString();
    // Kept values the user did not touch travel back so that they can be written to options.ini
    // again.
    settings.kept = m_kept;
    return settings;
}

QString LimitsPage::problem() const
{
    const WatchSettings watch = settings();
    const QString limits = watch.limits.problem();
    // The limits' problem wins, and the trigger's is shown only when the limits have none, so one
    // message shows at a time.
    return limits.isEmpty() ? watch.trigger.problem() : limits;
}

void LimitsPage::updateProblem()
{
    lblProblem->setText(problem());
}
