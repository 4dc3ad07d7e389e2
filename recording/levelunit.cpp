/*
 * Reads unit texts into a base quantity and a power of ten, and converts values between such a
 * unit and its base unit. levelUnit() tries, in turn: the empty text, "%" and "β" (no prefix), a
 * bare base unit with the ohm's other spellings, then one prefix character followed by nothing or
 * by a base unit. readingUnit() and inBaseUnit() build on it; offeredLevelUnits() gathers the
 * units of the meter's function table once.
 */
#include "levelunit.h"

#include "dmmfunction.h"

#include <cmath>

namespace
{

// Greek capital omega is the spelling kept; the separate ohm sign U+2126 and "ohm"/"ohms" map to
// it in baseUnit().
const QString kOhm = QStringLiteral("\u03A9");

// The base units a prefix may stand before, as written; the ohm sign's other spellings are
// read by baseUnit().
const QStringList &prefixedBases()
{
    static const QStringList bases = {QStringLiteral("V"), QStringLiteral("A"), kOhm,
                                      QStringLiteral("F"), QStringLiteral("Hz")};
    return bases;
}

// A base unit as written; empty when the text is none.
QString baseUnit(const QString &text)
{
    if (prefixedBases().contains(text))
        return text;
    if (text == QStringLiteral("\u2126") ||
        text.compare(QLatin1String("ohm"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("ohms"), Qt::CaseInsensitive) == 0)
        return kOhm;
    return QString();
}

// A prefix's power of ten; none for a character that is no prefix.
std::optional<int> prefixExponent(QChar c)
{
    switch (c.unicode()) {
    case 'p':
        return -12;
    case 'n':
        return -9;
    case 'u':
    case 0x00B5: // micro sign
    case 0x03BC: // Greek small letter mu
        return -6;
    case 'm':
        return -3;
    case 'k':
    case 'K':
        return 3;
    case 'M':
        return 6;
    case 'G':
        return 9;
    default:
        return std::nullopt;
    }
}

QString prefixText(int exponent)
{
    switch (exponent) {
    case -12:
        return QStringLiteral("p");
    case -9:
        return QStringLiteral("n");
    case -6:
        return QStringLiteral("u");
    case -3:
        return QStringLiteral("m");
    case 3:
        return QStringLiteral("k");
    case 6:
        return QStringLiteral("M");
    case 9:
        return QStringLiteral("G");
    default:
        return QString();
    }
}

// Callers pass only non-negative exponents; here at most 12, and every power of ten up to 10^12 is
// exact in a double.
double powerOfTen(int exponent)
{
    double power = 1;
    for (int i = 0; i < exponent; ++i)
        power *= 10;
    return power;
}

} // namespace

QString LevelUnit::text() const
{
    const QString written = prefixText(exponent) + quantity;
    // The meter writes its kilohertz with a capital K.
    if (written == QLatin1String("kHz"))
        return QStringLiteral("KHz");
    return written;
}

double LevelUnit::toBase(double value) const
{
    // A negative exponent divides by an exact power rather than multiplying by an inexact 0.001:
    // 500 in mV is 500 / 1000 = 0.5 exactly.
    return exponent >= 0 ? value * powerOfTen(exponent) : value / powerOfTen(-exponent);
}

double LevelUnit::fromBase(double value) const
{
    return exponent >= 0 ? value / powerOfTen(exponent) : value * powerOfTen(-exponent);
}

std::optional<LevelUnit> levelUnit(const QString &text)
{
    LevelUnit unit;
    // No unit is the base unit itself: empty quantity, exponent 0.
    if (text.isEmpty())
        return unit;
    if (text == QLatin1String("%") || text == QStringLiteral("\u03B2")) {
        unit.quantity = text;
        return unit;
    }
    unit.quantity = baseUnit(text);
    if (!unit.quantity.isEmpty())
        return unit;
    // Only the first character can be a prefix: "mV" gives -3 and "V", "kohm" gives 3 and Ω, while
    // "v" has no prefix and is none.
    const std::optional<int> exponent = prefixExponent(text.at(0));
    if (!exponent)
        return std::nullopt;
    unit.exponent = *exponent;
    const QString rest = text.mid(1);
    // "k" gives exponent 3 with an empty quantity, a multiple of whatever the meter shows.
    if (rest.isEmpty())
        return unit; // a prefix alone
    // The rest must itself be a base unit, so "m%" or "mkV" are none.
    unit.quantity = baseUnit(rest);
    if (unit.quantity.isEmpty())
        return std::nullopt;
    return unit;
}

LevelUnit readingUnit(const QString &text)
{
    if (const std::optional<LevelUnit> unit = levelUnit(text))
        return *unit;
    // "furlong" becomes quantity "furlong" with exponent 0, so it still compares equal only to
    // itself.
    LevelUnit own;
    own.quantity = text;
    return own;
}

double inBaseUnit(double value, const QString &unit)
{
    const std::optional<LevelUnit> scale = levelUnit(unit);
    // 100 in "mV" gives 0.1; an unreadable unit returns 100 unchanged.
    return scale ? scale->toBase(value) : value;
}

QStringList offeredLevelUnits()
{
    // Built once, in the table's order, each unit only once, and the table is deleted after.
    static const QStringList units = [] {
        QStringList list;
        const QList<DMMFunction *> table = createFunctionTable();
        for (const DMMFunction *function : table)
            if (!function->unit.isEmpty() && !list.contains(function->unit))
                list << function->unit;
        qDeleteAll(table);
        return list;
    }();
    return units;
}
