#include "readingscope.h"

#include "dmmdata.h"
#include "dmmfunction.h"

#include <QRegularExpression>

#include <cmath>
#include <memory>

bool ReadingScope::matches(const DMMData &reading) const
{
    if (m_bound)
        return reading.function() == m_function && reading.unit() == m_unit;
    return m_unit.isEmpty() || reading.unit() == m_unit;
}

bool ReadingScope::take(const DMMData &reading)
{
    if (!matches(reading))
        return false;
    if (!m_bound) {
        m_bound = true;
        m_function = reading.function();
        m_unit = reading.unit();
    }
    return true;
}

void ReadingScope::reset()
{
    m_bound = false;
    m_function.clear();
    m_unit = m_askedUnit;
}

QStringList ReadingScope::knownUnits()
{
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

QString ReadingScope::canonicalUnit(const QString &text)
{
    if (knownUnits().contains(text))
        return text;
    static const QString ohm = QStringLiteral("\u03A9");
    if (text.compare(QLatin1String("ohm"), Qt::CaseInsensitive) == 0)
        return ohm;
    if (text == QLatin1String("kohm") || text == QLatin1String("kOhm"))
        return QLatin1Char('k') + ohm;
    if (text == QLatin1String("Mohm") || text == QLatin1String("MOhm"))
        return QLatin1Char('M') + ohm;
    return QString();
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
    const double number = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        *error = QStringLiteral("\"%1\" is too large a level").arg(shown(text));
        return false;
    }
    const QString unitText = match.captured(2);
    QString canonical;
    if (!unitText.isEmpty()) {
        canonical = canonicalUnit(unitText);
        if (canonical.isEmpty()) {
            *error = QStringLiteral("the meter shows no unit \"%1\" (it shows %2)")
                         .arg(shown(unitText), knownUnits().join(QLatin1String(", ")));
            return false;
        }
    }
    *value = number;
    *unit = canonical;
    return true;
}

QString ReadingScope::levelText(double level, const QString &unit)
{
    QString number = QString::number(level, 'f', 3);
    // A level finer than thousandths keeps its digits.
    if (std::fabs(number.toDouble() - level) > 1e-12 * qMax(1.0, std::fabs(level)))
        number = QString::number(level, 'g', 12);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}
