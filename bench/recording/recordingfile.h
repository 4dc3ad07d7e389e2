#pragma once

// Readings and recording files for the benchmarks: DC 20 V, a slow wave, a reading every
// half second.

#include "dmmdata.h"
#include "recordingcsv.h"

#include <QtMath>

#include <memory>
#include <vector>

inline std::unique_ptr<DMMData> benchReading(int i)
{
    auto r = std::make_unique<DMMData>();
    r->setCode(4);
    r->setFunction(QStringLiteral("DC"));
    r->setUnit(QStringLiteral("V"));
    r->setRange(20);
    r->setValueText(QString::number(10 + 8 * qSin(i / 500.0), 'f', 3));
    r->setTime(QDateTime::currentDateTime().addMSecs(500 * i));
    return r;
}

inline QByteArray benchRecording(int n)
{
    QByteArray data = RecordingCsvWriter::header();
    data.reserve(n * 70);
    RecordingCsvWriter writer;
    for (int i = 0; i < n; ++i)
        data += writer.row(i, *benchReading(i));
    return data;
}
