#pragma once

// Calculated values fed like meters: every reading that arrives from a meter's session is
// handed to a CalcEngine on the readings' own clock, and each value it gives becomes a
// reading (function "Calc", the unit of its definition, its number as the value text) that
// goes into the calculated value's own recording session. There it is recorded, judged by
// limits and the trigger, journaled and published as a meter's readings are, so the window and
// `kv4410-cli record` show, alarm and keep a calculated value as they do a meter.
// A time at which the value has none (an input too old, an overload, a division by zero)
// gives no reading.

#include "calcengine.h"
#include "recordingcsv.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class DMMData;
class RecordingSession;

class CalcFeed : public QObject
{
    Q_OBJECT

public:
    // The function and code of a calculated value's readings.
    static const QString &function();
    static constexpr quint8 kCode = RecordingCsvReader::kCalcCode;

    explicit CalcFeed(QObject *parent = nullptr);

    // A meter that expressions name `name`, fed by what `session` takes (every reading that
    // arrives, recorded or not). False with the reason for a name not valid or taken.
    bool addMeter(const QString &name, RecordingSession *session, QString *error = nullptr);
    // A calculated value ("P [W] = KVA * KVB") whose readings go to `target` (not owned).
    // False with the fault and its position.
    bool addCalc(const QString &definition, RecordingSession *target, CalcError *error = nullptr);
    const CalcEngine &engine() const { return m_engine; }

    // The value text of a calculated number, in the window and in every file and message
    // alike: the shortest decimal text that reads back as the very number computed
    // (CsvFields::number(): "6", "0.41133333333333333", "-1.5e-07"), so that nothing of the
    // value is lost.
    static QString valueText(double value);

private:
    void take(int meter, const DMMData &reading);

    CalcEngine m_engine;
    QVector<QPointer<RecordingSession>> m_targets; // by calculated value
};
