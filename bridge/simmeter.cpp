/*
 * Builds frames of the meter protocol and the demo meter's repeating frame sequence. makeFrame
 * spreads a five-digit number over the frame's digit fields and leaves the byte layout and
 * checksum to MeterFrame::encode. demoFrame picks a reading from demoVolts and from the frame's
 * place in its cycle, then passes it to makeFrame. No state is kept between calls, so frame n is
 * the same on every call.
 */
#include "simmeter.h"

#include "meterframe.h"

#include <algorithm>
#include <cmath>

namespace kvsim
{

using namespace MeterFrame;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Volts as the five digits of the xx.xxx display, and the sign.
uint32_t toDigits(double volts, bool *negative)
{
    *negative = volts < 0;
    // Rounded to millivolts and capped at 99999, the largest value five digits can show: 5.0 V
    // gives 5000, and -123.4 V gives 99999 with negative set.
    const long millivolts = std::lround(std::fabs(volts) * 1000.0);
    return uint32_t(std::min(millivolts, 99999L));
}

} // namespace

Frame makeFrame(uint8_t code, uint32_t digits, uint8_t pointCode, uint8_t aux, uint8_t status,
                bool err)
{
    MeterFrame::Fields f;
    f.code = code;
    // Fills from the last digit backwards, so 4215 gives 0,4,2,1,5; any places above five digits
    // are dropped.
    for (int i = 4; i >= 0; --i) {
        f.digits[std::size_t(i)] = uint8_t(digits % 10);
        digits /= 10;
    }
    f.point = pointCode;
    f.aux = aux;
    f.status = status;
    f.err = err;
    return MeterFrame::encode(f);
}

double demoVolts(uint64_t n)
{
    // The frame's fraction of its cycle: a 3 V swing around 5 V plus a 0.25 V ripple seven times
    // faster, which stays between 1.75 and 8.25 V.
    const double t = double(n % kDemoCycle) / double(kDemoCycle);
    return 5.0 + 3.0 * std::sin(2 * kPi * t) + 0.25 * std::sin(2 * kPi * 7 * t);
}

Frame demoFrame(uint64_t n)
{
    const uint64_t phase = n % kDemoCycle;
    const uint64_t cycleStart = n - phase;
    uint8_t status = 0;
    double volts = demoVolts(n);
    if (phase >= 30 && phase < 40) {
        status = kHold;
        volts = demoVolts(cycleStart + 30);
    } else if (phase >= 70 && phase < 85) {
        status = kRel;
        // Frame 70 therefore shows zero, and later frames in the window can be negative, which
        // sets the minus bit below.
        volts -= demoVolts(cycleStart + 70);
    } else if (phase >= 110 && phase < 130) {
        const bool max = phase < 120;
        const uint64_t first = cycleStart + (max ? 110 : 120);
        status = max ? kMax : kMin;
        // Recomputes the extreme from the window's first frame each time, because nothing is
        // stored; this takes at most ten steps.
        for (uint64_t i = first; i <= n; ++i)
            volts = max ? std::max(volts, demoVolts(i)) : std::min(volts, demoVolts(i));
    } else if (phase >= 160 && phase < 165) {
        return makeFrame(kDemoCode, 0, kDemoPointCode, 0, kOverload);
    }
    bool negative = false;
    const uint32_t digits = toDigits(volts, &negative);
    if (negative)
        status |= kMinus;
    return makeFrame(kDemoCode, digits, kDemoPointCode, 0, status);
}

} // namespace kvsim
