#pragma once

// Builds meter frames for the tests, as the meter sends them.

#include <QByteArray>
#include <QString>

namespace TestFrames
{

// One 8-byte frame: `digits` are the five display digits ("12345"), `point` the decimal
// point code, `status` the status byte, `err` the Err bit beside the checksum.
inline QByteArray frame(quint8 code, const QString &digits, quint8 point = 0, quint8 aux = 0,
                        quint8 status = 0, bool err = false)
{
    int d[5];
    for (int i = 0; i < 5; ++i)
        d[i] = digits.at(i).digitValue();
    QByteArray f(8, '\0');
    f[0] = char(0xAC);
    f[1] = char(code);
    f[2] = char((d[3] << 4) | d[4]);
    f[3] = char((d[1] << 4) | d[2]);
    f[4] = char(d[0]);
    f[5] = char((aux << 4) | point);
    f[6] = char(status);
    unsigned sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += uchar(f[i]);
    f[7] = char((sum & 0x7F) | (err ? 0x80 : 0));
    return f;
}

constexpr quint8 kMin = 0x01, kMax = 0x02, kRel = 0x08, kHold = 0x10, kHV = 0x20;

} // namespace TestFrames
