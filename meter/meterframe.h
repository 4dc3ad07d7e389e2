#pragma once

// The meter's 8-byte frame: its layout, its checksum and the encoder, the
// inverse of FrameDecoder. Plain C++ without Qt, so that the simulated meter of
// the bridge library, the tests, the benchmarks and the fuzzer's seeds all build
// their frames here.
//
//   byte 0   sync 0xAC
//   byte 1   function code
//   byte 2   digit 4 (high nibble), digit 5 (low nibble)
//   byte 3   digit 2 (high nibble), digit 3 (low nibble)
//   byte 4   digit 1 (low nibble)
//   byte 5   auxiliary state (bits 4-5), decimal point code (low nibble)
//   byte 6   status: MIN, MAX, -, REL, HOLD, HV, OL, minus (bits 0-7)
//   byte 7   Err (bit 7), 7-bit sum of bytes 0-6 (bits 0-6)

#include <array>
#include <cstdint>
#include <string_view>

namespace MeterFrame
{

constexpr uint8_t kSync = 0xAC;
constexpr int kSize = 8;
using Bytes = std::array<uint8_t, kSize>;

// Bits of the status byte.
enum Status : uint8_t {
    kMin = 0x01,
    kMax = 0x02,
    kRel = 0x08,
    kHold = 0x10,
    kHv = 0x20,
    kOverload = 0x40,
    kMinus = 0x80,
};

// What a frame says, field by field.
struct Fields {
    uint8_t code = 0;
    std::array<uint8_t, 5> digits{}; // display digits from the left; nibbles, may exceed 9
    uint8_t point = 0;               // decimal point code: 5 - (digits before the point), 0 none
    uint8_t aux = 0;                 // auxiliary state, 0..3
    uint8_t status = 0;              // Status bits
    bool err = false;                // the Err bit
};

// The 7-bit sum of the first seven bytes of `frame`.
constexpr uint8_t checksum(const uint8_t *frame)
{
    unsigned sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += frame[i];
    return uint8_t(sum & 0x7F);
}

constexpr Bytes encode(const Fields &f)
{
    const auto &d = f.digits;
    Bytes b{kSync,
            f.code,
            uint8_t((d[3] & 0x0F) << 4 | (d[4] & 0x0F)),
            uint8_t((d[1] & 0x0F) << 4 | (d[2] & 0x0F)),
            uint8_t(d[0] & 0x0F),
            uint8_t((f.aux & 0x03) << 4 | (f.point & 0x0F)),
            f.status,
            0};
    b[7] = uint8_t(checksum(b.data()) | (f.err ? 0x80 : 0));
    return b;
}

// The fields of the frame that the meter sends while it shows `display` for
// function `code`: five digits with at most one point among or before them
// ("12.345", "0.1234", ".12345", "12345"), a leading '-' for the minus sign, a
// leading blank standing for a blanked zero; "OL", blanks around it allowed, for
// an overload. The texts FrameDecoder::valueText gives (without Err) come back. `status`
// adds further Status bits. Returns false, leaving `out` alone, for any other text.
constexpr bool fromDisplay(uint8_t code, std::string_view display, uint8_t status, Fields *out)
{
    Fields f;
    f.code = code;
    f.status = status;
    if (!display.empty() && display.front() == '-') {
        f.status |= kMinus;
        display.remove_prefix(1);
    }
    std::string_view word = display;
    while (!word.empty() && word.front() == ' ')
        word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ')
        word.remove_suffix(1);
    if (word == "OL") {
        f.status |= kOverload;
        *out = f;
        return true;
    }
    int digits = 0;
    int point = -1;
    for (char c : display) {
        if (c == '.') {
            if (point >= 0)
                return false;
            point = digits;
        } else if ((c >= '0' && c <= '9') || (c == ' ' && digits == 0)) {
            if (digits == 5)
                return false;
            f.digits[std::size_t(digits++)] = uint8_t(c == ' ' ? 0 : c - '0');
        } else {
            return false;
        }
    }
    if (digits != 5 || point == 5)
        return false;
    f.point = uint8_t(point < 0 ? 0 : 5 - point);
    *out = f;
    return true;
}

} // namespace MeterFrame
