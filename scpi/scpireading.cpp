/*
 * Turns a reading of the meter's function table into SCPI terms. The function name and unit pick
 * one of the fixed Function entries, and the unit's prefix scales the value, range and resolution
 * to SI. formatNumber writes numbers the way instruments answer them. functionOf() and functions()
 * share the same constants, so any valid function a reading names is one of those listed for
 * MEASure: and CONFigure:.
 */
#include "scpireading.h"

#include "dmmdata.h"

#include <QList>

#include <cmath>
#include <cstdio>

namespace Scpi
{

namespace
{

const Function kVoltDc{"VOLTage:[DC]", "VOLT:DC"};
const Function kVoltAc{"VOLTage:AC", "VOLT:AC"};
const Function kCurrDc{"CURRent:[DC]", "CURR:DC"};
const Function kCurrAc{"CURRent:AC", "CURR:AC"};
const Function kRes{"RESistance", "RES"};
const Function kCont{"CONTinuity", "CONT"};
const Function kDiode{"DIODe", "DIOD"};
const Function kCap{"CAPacitance", "CAP"};
const Function kFreq{"FREQuency", "FREQ"};
const Function kDuty{"DCYCle", "DCYC"};
const Function kHfe{"HFE", "HFE"};
const Function kScr{"SCR", "SCR"};

} // namespace

Function functionOf(const QString &name, const QString &unit)
{
    // DC and AC are told apart as voltage or current by the unit's last letter: "mV" gives
    // VOLTage:[DC]. Any other unit gives the invalid Function.
    const bool volt = unit.endsWith(QLatin1Char('V'));
    const bool amp = unit.endsWith(QLatin1Char('A'));
    if (name == QLatin1String("DC"))
        return volt ? kVoltDc : amp ? kCurrDc : Function{};
    if (name == QLatin1String("AC"))
        return volt ? kVoltAc : amp ? kCurrAc : Function{};
    if (name == QLatin1String("RES"))
        return kRes;
    if (name == QLatin1String("Short-Circuit"))
        return kCont;
    if (name == QLatin1String("Diode"))
        return kDiode;
    if (name == QLatin1String("Cap"))
        return kCap;
    if (name == QLatin1String("Freq"))
        return kFreq;
    if (name == QLatin1String("Duty"))
        return kDuty;
    if (name == QLatin1String("hFE"))
        return kHfe;
    if (name == QLatin1String("SCR"))
        return kScr;
    return Function{};
}

const QList<Function> &functions()
{
    static const QList<Function> all{kVoltDc, kVoltAc, kCurrDc, kCurrAc, kRes, kCont,
                                     kDiode,  kCap,    kFreq,   kDuty,   kHfe, kScr};
    return all;
}

double siFactor(const QString &unit)
{
    // A prefix counts only before a base unit of more than the prefix alone ("m" is no unit).
    if (unit.size() < 2)
        return 1;
    // "kHz" gives 1e3, "uF" gives 1e-6, and "Hz" gives 1.
    switch (unit.at(0).unicode()) {
    case 'n':
        return 1e-9;
    case 'u':
    case 0x00B5: // micro sign
    case 0x03BC: // mu
        return 1e-6;
    case 'm':
        return 1e-3;
    case 'k':
    case 'K':
        return 1e3;
    case 'M':
        return 1e6;
    default:
        return 1;
    }
}

Reading Reading::from(const DMMData &reading)
{
    Reading r;
    r.code = reading.code();
    r.function = functionOf(reading.function(), reading.unit());
    const double factor = siFactor(reading.unit());
    // The error test comes first, so a reading flagged as both an error and an overload answers
    // 9.91E37. The range is scaled in every case.
    if (reading.isErr())
        r.value = kNotANumber;
    else if (reading.isOL())
        r.value = kOverload;
    else
        r.value = reading.value() * factor;
    r.range = reading.range() * factor;
    // The resolution: one step of the last digit of the display text.
    const QString text = reading.valueText();
    const int point = text.indexOf(QLatin1Char('.'));
    int decimals = 0;
    // Only the digits right after the point count. "12.345" in "mV" gives 3 decimals and a
    // resolution of 1e-3 × 1e-3 = 1e-6 V. Text with no point gives 1 × factor, and text with no
    // digit at all gives 0.
    if (point >= 0)
        for (int i = point + 1; i < text.size() && text.at(i).isDigit(); ++i)
            ++decimals;
    bool digits = false;
    for (const QChar c : text)
        digits = digits || c.isDigit();
    r.resolution = digits ? std::pow(10.0, -decimals) * factor : 0;
    return r;
}

QByteArray formatNumber(double value)
{
    char text[32];
    // "%+.8E" writes a sign, one digit, eight decimals and a signed exponent: 0.01234 gives
    // "+1.23400000E-02".
    std::snprintf(text, sizeof text, "%+.8E", value);
    return QByteArray(text);
}

} // namespace Scpi
