#include "calcfeed.h"

#include "csvwriter.h"
#include "dmmdata.h"
#include "recordingsession.h"

#include <cmath>

const QString &CalcFeed::function()
{
    static const QString calc = QStringLiteral("Calc");
    return calc;
}

CalcFeed::CalcFeed(QObject *parent) : QObject(parent) {}

bool CalcFeed::addMeter(const QString &name, RecordingSession *session, QString *error)
{
    if (!m_engine.addMeter(name, 0, error))
        return false;
    const int meter = m_engine.meterCount() - 1;
    connect(session, &RecordingSession::arrived, this,
            [this, meter](DMMData *reading) { take(meter, *reading); });
    return true;
}

bool CalcFeed::addCalc(const QString &definition, RecordingSession *target, CalcError *error)
{
    if (!m_engine.addCalc(definition, error))
        return false;
    m_targets.append(target);
    // A calculated value's recording thrown away ("Clear") starts the calculations afresh:
    // integral, avg and first forget what was before.
    connect(target, &RecordingSession::cleared, this, [this](RecordingSession::ClearCause cause) {
        if (cause == RecordingSession::ClearCause::Requested)
            m_engine.reset();
    });
    return true;
}

QString CalcFeed::valueText(double value)
{
    // The reading's number is read back from its text: a text cut to fewer digits would
    // record, chart, publish and integrate another number than the one computed.
    return QString::fromLatin1(CsvFields::number(value));
}

void CalcFeed::take(int meter, const DMMData &reading)
{
    std::optional<double> value;
    if (!reading.isOL() && !reading.isErr() && std::isfinite(reading.value()))
        value = reading.value();
    const QVector<CalcEngine::Result> results =
        m_engine.addReading(meter, reading.time().toMSecsSinceEpoch(), value);
    for (const CalcEngine::Result &result : results) {
        RecordingSession *target = m_targets.value(result.calc);
        if (!target || !result.value)
            continue;
        auto *calculated = new DMMData;
        calculated->setCode(kCode);
        calculated->setFunction(function());
        calculated->setUnit(m_engine.calc(result.calc).unit);
        calculated->setValueText(valueText(*result.value));
        calculated->setTime(reading.time());
        target->takeReading(calculated);
    }
}
