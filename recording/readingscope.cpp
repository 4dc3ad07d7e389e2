/*
 * Decides which readings belong to a scope that is defined by an asked unit, and parses and
 * formats levels in that unit. The constructor turns the asked text into a LevelUnit. matches()
 * compares a reading's quantity with it until take() accepts a first reading, which binds the
 * scope to that reading's function and quantity as well; reset() unbinds it. unitOf() caches the
 * unit text it parsed last, so a run of readings in one unit is parsed once; the const methods
 * update that cache. The static helpers turn user text into a number and a unit, and back.
 */
#include "readingscope.h"

#include "dmmdata.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>

ReadingScope::ReadingScope(const QString &unit) : m_askedUnit(unit)
{
    // The asked text is tried first as a level unit and then as a unit the meter shows; its
    // quantity, which may be empty, is the first quantity to match.
    if (const std::optional<LevelUnit> asked = levelUnit(unit))
        m_asked = *asked;
    else
        m_asked = readingUnit(unit);
    m_quantity = m_asked.quantity;
}

const LevelUnit &ReadingScope::unitOf(const DMMData &reading) const
{
    const QString text = reading.unit();
    // A cheap test for shared data comes before the full comparison, since consecutive readings
    // often carry the same unit text.
    if (!text.isSharedWith(m_seenText) && text != m_seenText) {
        m_seen = readingUnit(text);
        m_seenText = text;
    }
    return m_seen;
}

bool ReadingScope::matches(const DMMData &reading) const
{
    const QString &quantity = unitOf(reading).quantity;
    // Once bound, a reading must match both the function and the quantity of the first reading
    // taken.
    if (m_bound)
        return reading.function() == m_function && quantity == m_quantity;
    // An asked unit without a quantity lets every reading match.
    return m_quantity.isEmpty() || quantity == m_quantity;
}

bool ReadingScope::take(const DMMData &reading)
{
    if (!matches(reading))
        return false;
    if (!m_bound) {
        m_bound = true;
        m_function = reading.function();
        // The quantity learnt here is what unit() reports when the asked unit had none.
        m_quantity = unitOf(reading).quantity;
    }
    return true;
}

bool ReadingScope::isOtherQuantity(const DMMData &reading) const
{
    // This applies only before binding and only to an asked unit with a quantity; error displays
    // never count as another quantity.
    return !m_bound && m_asked.hasQuantity() && !reading.isErr() &&
           unitOf(reading).quantity != m_quantity;
}

QString ReadingScope::unit() const
{
    if (m_asked.hasQuantity() || m_quantity.isEmpty())
        return m_askedUnit;
    // Keeps the rest of the asked unit and puts in the quantity learnt from the first reading
    // taken.
    LevelUnit learnt = m_asked;
    learnt.quantity = m_quantity;
    return learnt.text();
}

double ReadingScope::valueInBase(const DMMData &reading) const
{
    return unitOf(reading).toBase(reading.value());
}

void ReadingScope::reset()
{
    m_bound = false;
    m_function.clear();
    m_quantity = m_asked.quantity;
}

QStringList ReadingScope::knownUnits()
{
    return offeredLevelUnits();
}

QString ReadingScope::canonicalUnit(const QString &text)
{
    const std::optional<LevelUnit> unit = levelUnit(text);
    return unit ? unit->text() : QString();
}

namespace
{

// A text as a message shows it: every character that does not print written as \xHH (or
// \uHHHH), and at most 40 characters of it.
QString shown(const QString &text)
{
    QString out;
    for (const QChar c : text.left(40)) {
        if (c.isPrint())
            out += c;
        else if (c.unicode() < 0x100)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    // The ellipsis marks a text that was cut at 40 characters.
    return text.size() > 40 ? out + QStringLiteral("...") : out;
}

} // namespace

bool ReadingScope::parseLevel(const QString &text, double *value, QString *unit, QString *error)
{
    // A number as strtod reads it, then the unit, with or without blanks between.
    static const QRegularExpression level(
        QStringLiteral("^\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)\\s*(\\S*)\\s*$"));
    const QRegularExpressionMatch match = level.match(text);
    if (!match.hasMatch()) {
        *error = QStringLiteral("\"%1\" is no level (a number with an optional unit, e.g. "
                                "4.5 or 4.5V)")
                     .arg(shown(text));
        return false;
    }
    bool ok = false;
    // A number that matches the pattern but overflows, such as "1e400", fails here and is reported
    // as too large.
    const double number = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        *error = QStringLiteral("\"%1\" is too large a level").arg(shown(text));
        return false;
    }
    const QString unitText = match.captured(2);
    QString canonical;
    // A level without a unit is accepted, and its unit stays empty.
    if (!unitText.isEmpty()) {
        canonical = canonicalUnit(unitText);
        if (canonical.isEmpty()) {
            *error = QStringLiteral("the meter shows no unit \"%1\" (a level is in V, A, "
                                    "\u03A9, F or Hz, with or without a prefix p, n, u, m, k, "
                                    "M or G, or in %, \u03B2)")
                         .arg(shown(unitText));
            return false;
        }
    }
    *value = number;
    *unit = canonical;
    return true;
}

QString ReadingScope::levelText(double level, const QString &unit)
{
    const double size = std::fabs(level);
    QString number;
    if (!std::isfinite(level) || (size > 0 && size < 1e-3) || size >= 1e6) {
        // In a unit with the prefix that brings it between 1 and 1000 where there is one:
        // 2000000 Ω is 2.000 MΩ.
        const std::optional<LevelUnit> given = levelUnit(unit);
        if (given && given->hasQuantity() && given->quantity != QLatin1String("%") &&
            given->quantity != QStringLiteral("\u03B2") && std::isfinite(level)) {
            const double base = given->toBase(level);
            for (int exponent = -12; exponent <= 9; exponent += 3) {
                LevelUnit prefixed{given->quantity, exponent};
                const double scaled = std::fabs(prefixed.fromBase(base));
                if (scaled >= 1 && scaled < 1000)
                    return levelText(prefixed.fromBase(base), prefixed.text());
            }
        }
        // The fewest significant digits that give the level back.
        for (int digits = 1; digits <= 17; ++digits) {
            number = QString::number(level, 'g', digits);
            if (number.toDouble() == level)
                break;
        }
    } else {
        // 4.5 becomes "4.500"; 0.0012345 would become "0.001", which differs, so it gets twelve
        // significant digits: "0.0012345".
        number = QString::number(level, 'f', 3);
        // A level finer than thousandths keeps its digits.
        if (std::fabs(number.toDouble() - level) > 1e-12 * qMax(1.0, size))
            number = QString::number(level, 'g', 12);
    }
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

QString ReadingScope::shownLevel(double level) const
{
    // Without a known quantity the level is followed by the asked text and a hint of the
    // quantities it may stand for.
    if (!m_quantity.isEmpty())
        return levelText(level, unit());
    return levelText(level, QString()) + QLatin1Char(' ') + m_askedUnit +
           QStringLiteral("(V, A, \u03A9, F or Hz)");
}
