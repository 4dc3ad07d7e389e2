#pragma once

// Builds table models filled with readings for the output tests.

#include "dmmdata.h"
#include "dmmmodel.h"
#include "marker.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct ReadingShape {
    QString function;
    int range;
    QString valueText;
    QString unit;
};

inline DMMData *makeReading(const ReadingShape &shape, const QDateTime &time)
{
    auto *reading = new DMMData;
    reading->setFunction(shape.function);
    reading->setRange(shape.range);
    reading->setValueText(shape.valueText);
    reading->setUnit(shape.unit);
    reading->setTime(time);
    return reading;
}

// A model with count readings that cycle through a few functions and texts, a second apart
// from 14:05:09 on, so that neighbouring rows differ in every column.
inline std::unique_ptr<DMMModel> makeModel(int count, int pageIndex = 0)
{
    static const ReadingShape shapes[] = {
        {QStringLiteral("DC"), 2, QStringLiteral(" .1234"), QStringLiteral("V")},
        {QStringLiteral("RES"), 200, QStringLiteral("123.4"), QStringLiteral("\u03A9")},
        {QStringLiteral("AC"), 20, QStringLiteral("-12.34"), QStringLiteral("mV")},
        {QStringLiteral("Freq"), 0, QStringLiteral("50.00"), QStringLiteral("Hz")},
        {QStringLiteral("Diode"), 0, QStringLiteral("0.512"), QString()},
    };
    auto model = std::make_unique<DMMModel>(pageIndex, 10000);
    const QDateTime start(QDate(2026, 3, 1), QTime(14, 5, 9));
    for (int i = 0; i < count; ++i)
        model->addReading(makeReading(shapes[i % int(std::size(shapes))], start.addSecs(i)));
    return model;
}

inline QList<DMMModel *> modelList(const std::vector<std::unique_ptr<DMMModel>> &models)
{
    QList<DMMModel *> list;
    for (const auto &m : models)
        list.append(m.get());
    return list;
}

// A marker on row `index` of the tables makeModel() fills.
inline Marker makeMarker(qint64 id, qint64 index, const QString &note,
                         Marker::Kind kind = Marker::Kind::User)
{
    Marker m;
    m.id = id;
    m.index = index;
    m.time = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)).addSecs(index);
    m.kind = kind;
    m.note = note;
    return m;
}
