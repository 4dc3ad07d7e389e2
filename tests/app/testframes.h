#pragma once

// Meter frames for the tests, built by the program's own frame encoder.

#include "meterframe.h"

#include <QByteArray>
#include <QString>

namespace TestFrames
{

inline QByteArray bytes(const MeterFrame::Fields &fields)
{
    const MeterFrame::Bytes b = MeterFrame::encode(fields);
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// One 8-byte frame: `digits` are the five display digits ("12345"), `point` the decimal
// point code, `status` the status byte, `err` the Err bit beside the checksum.
inline QByteArray frame(quint8 code, const QString &digits, quint8 point = 0, quint8 aux = 0,
                        quint8 status = 0, bool err = false)
{
    MeterFrame::Fields f;
    f.code = code;
    for (int i = 0; i < 5; ++i)
        f.digits[std::size_t(i)] = quint8(digits.at(i).digitValue());
    f.point = point;
    f.aux = aux;
    f.status = status;
    f.err = err;
    return bytes(f);
}

constexpr quint8 kMin = MeterFrame::kMin, kMax = MeterFrame::kMax, kRel = MeterFrame::kRel,
                 kHold = MeterFrame::kHold, kHV = MeterFrame::kHv;

} // namespace TestFrames
