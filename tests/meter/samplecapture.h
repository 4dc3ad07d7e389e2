#pragma once

// The short meter capture of tests/data/sample.bin, described frame by frame:
// good frames, noise, a bad checksum, a false sync byte, an unknown code and a
// frame cut at the end. Plain C++, so the fuzzer's seeds use it too.

#include "meterframe.h"

#include <cstdint>
#include <vector>

namespace SampleCapture
{

inline void append(std::vector<uint8_t> &out, const MeterFrame::Bytes &f, std::size_t n = 8)
{
    out.insert(out.end(), f.begin(), f.begin() + long(n));
}

inline MeterFrame::Bytes frame(uint8_t code, const char *display, uint8_t status = 0)
{
    MeterFrame::Fields f;
    MeterFrame::fromDisplay(code, display, status, &f);
    return MeterFrame::encode(f);
}

inline std::vector<uint8_t> bytes()
{
    using namespace MeterFrame;
    std::vector<uint8_t> out = {0x01, 0x02, 'g', 'a', 'r', 'b', 'a', 'g', 'e'};
    append(out, frame(0x03, "1.2345"));  // DC V 2
    append(out, frame(0x04, "- 2.345")); // minus
    append(out, frame(0x0C, "OL"));      // AC 750 overload
    Bytes bad = frame(0x05, " 10.00");   // its checksum damaged
    bad[7] ^= 0x01;
    append(out, bad);
    out.push_back(kSync); // a false sync byte in noise
    out.push_back(0x00);
    append(out, frame(0x19, " 0.123", kHold | kRel)); // resistance with HOLD and REL
    append(out, frame(0x2E, "11111"));                // unknown code: no reading
    append(out, frame(0x25, " 0100"));                // hFE, unit beta
    Fields err;
    fromDisplay(0x24, "000.12", 0, &err); // Err bit set
    err.err = true;
    append(out, encode(err));
    Fields aux;
    fromDisplay(0x2C, "10345", kMin | kMax, &aux); // auxiliary state 2
    aux.aux = 2;
    append(out, encode(aux));
    append(out, frame(0x03, "12345"), 5); // a frame cut after five bytes
    return out;
}

} // namespace SampleCapture
