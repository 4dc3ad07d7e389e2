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

// With a serial column, the rows alternate between two meters; with a note column, every
// thousandth row has a note.
inline QByteArray benchRecording(int n, RecordingColumns columns = RecordingColumns())
{
    QByteArray data = RecordingCsvWriter::header(columns);
    data.reserve(n * 90);
    RecordingCsvWriter writer(columns);
    const QString serials[2] = {QStringLiteral("KVSIM0001"), QStringLiteral("KVSIM0002")};
    const QString note = QStringLiteral("probe moved");
    for (int i = 0; i < n; ++i)
        data += writer.row(i, *benchReading(i), serials[i % 2], i % 1000 ? QString() : note);
    return data;
}
