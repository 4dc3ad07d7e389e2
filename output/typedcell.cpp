/*
 * Decides what a spreadsheet would make of a typed cell text. fromText returns text at once for a
 * leading apostrophe, trims blanks, then tries a time of day before a number, and falls back to a
 * text cell when both fail. Each parser writes into the cell only once its whole input has
 * matched, so a failed time leaves the cell untouched for the number parser.
 */
#include "typedcell.h"

#include <cmath>

namespace
{

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The digits from `i` on; advances `i` past them.
int digitsAt(const QString &text, int &i)
{
    const int start = i;
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    return i - start;
}

// Example: "9:05:30" gives 9*3600+5*60+30 = 32730 seconds, a value of 32730/86400 ≈ 0.3788 and the
// format "hh:mm:ss"; "9:5" fails since minutes need two digits.
bool parseTime(const QString &text, TypedCell &cell)
{
    // h:mm or h:mm:ss, hours of one or two digits.
    int i = 0;
    const int hourDigits = digitsAt(text, i);
    if (hourDigits < 1 || hourDigits > 2 || i >= text.size() || text.at(i) != QLatin1Char(':'))
        return false;
    const int hours = text.leftRef(hourDigits).toInt();
    int fields[2] = {0, 0};
    int count = 0;
    // At most two more fields are read; anything left after them, as in "1:00:00:00", fails the
    // end check below.
    while (i < text.size() && count < 2) {
        if (text.at(i) != QLatin1Char(':'))
            return false;
        ++i;
        const int start = i;
        if (digitsAt(text, i) != 2)
            return false;
        fields[count++] = text.midRef(start, 2).toInt();
    }
    if (i != text.size() || hours > 23 || fields[0] > 59 || fields[1] > 59)
        return false;
    cell.kind = TypedCell::Kind::TimeOfDay;
    cell.value = (hours * 3600 + fields[0] * 60 + fields[1]) / 86400.0;
    cell.format = count == 2 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
    return true;
}

bool parseNumber(const QString &text, TypedCell &cell)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
        while (i < text.size() && text.at(i) == QLatin1Char(' '))
            ++i;
    }
    const int mantissaStart = i;
    const int integerDigits = digitsAt(text, i);
    int decimals = 0;
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        ++i;
        decimals = digitsAt(text, i);
    }
    // A lone sign or point, as "-" or ".", has no digits and is no number.
    if (integerDigits + decimals == 0)
        return false;
    const int mantissaEnd = i;
    bool exponent = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            ++i;
        if (digitsAt(text, i) == 0)
            return false;
        exponent = true;
    }
    if (i != text.size())
        return false;

    // Significant digits: a spreadsheet keeps 15.
    int significant = 0;
    bool leading = true;
    // Leading zeros and the point are not counted, trailing zeros are: "0.00120" has three
    // significant digits.
    for (int k = mantissaStart; k < mantissaEnd; ++k) {
        const QChar c = text.at(k);
        if (!isDigit(c) || (leading && c == QLatin1Char('0')))
            continue;
        leading = false;
        ++significant;
    }
    if (significant > 15)
        return false;

    // QString reads numbers in the C locale whatever the process's locale is.
    bool ok = false;
    // Reads the mantissa and any exponent; a value out of a double's range fails one of the two
    // checks.
    const double magnitude = text.midRef(mantissaStart).toDouble(&ok);
    if (!ok || !std::isfinite(magnitude))
        return false;
    cell.kind = TypedCell::Kind::Number;
    cell.value = negative && magnitude != 0 ? -magnitude : magnitude; // no "-0"
    // "1.50e3" keeps two decimals as "0.00E+00", "2.50" gives "0.00", and "25" keeps the empty
    // general format.
    if (exponent)
        cell.format = QStringLiteral("0%1E+00").arg(
            decimals > 0 ? QStringLiteral(".") + QString(decimals, QLatin1Char('0')) : QString());
    else if (decimals > 0)
        cell.format = QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
    return true;
}

} // namespace

TypedCell TypedCell::fromText(const QString &text)
{
    // Only the very first character counts: the apostrophe is checked before blanks are trimmed.
    if (text.startsWith(QLatin1Char('\'')))
        return TypedCell();
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    const QString trimmed = text.mid(begin, end - begin);
    TypedCell cell;
    if (trimmed.isEmpty())
        return cell;
    if (!parseTime(trimmed, cell) && !parseNumber(trimmed, cell))
        cell = TypedCell();
    return cell;
}

QString TypedCell::shownText(const QString &typed)
{
    // Only one leading apostrophe is removed: "''a" shows "'a".
    return typed.startsWith(QLatin1Char('\'')) ? typed.mid(1) : typed;
}
