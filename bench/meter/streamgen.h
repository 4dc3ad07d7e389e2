#pragma once

// A long synthetic meter stream: valid frames of varying functions and values
// with about 5% noise (garbage bytes, corrupted checksums, false sync bytes).

#include "meterframe.h"

#include <QByteArray>

#include <random>

inline QByteArray noisyMeterStream(int frames, unsigned seed = 4410)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> digit(0, 9), code(0, 0x2D), point(0, 5), pct(0, 99),
        byte(0, 255);
    QByteArray out;
    out.reserve(frames * 9);
    for (int i = 0; i < frames; ++i) {
        MeterFrame::Fields fields;
        fields.code = uint8_t(code(rng));
        for (auto &d : fields.digits)
            d = uint8_t(digit(rng));
        fields.point = uint8_t(point(rng));
        fields.status = pct(rng) < 10 ? MeterFrame::kMinus : 0;
        MeterFrame::Bytes f = MeterFrame::encode(fields);
        const int p = pct(rng);
        if (p < 2) {
            f[7] ^= 0x01; // bad checksum
        } else if (p < 4) {
            for (int k = 0; k < 5; ++k) // garbage burst
                out.append(char(byte(rng) & 0x7F));
        } else if (p < 5) {
            out.append(char(0xAC)); // false sync byte
        }
        out.append(reinterpret_cast<const char *>(f.data()), int(f.size()));
    }
    return out;
}
