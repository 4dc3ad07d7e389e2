/*
 * Splits and checks the text of a calculated value, "NAME [UNIT] = EXPRESSION", without looking
 * inside the expression. parse() walks the text once with an index and skips whitespace between
 * the parts. It stops at the first fault and reports it through fail(), which turns the 0-based
 * index into the 1-based position, both in CalcError and in its message. Names hold only ASCII
 * letters, digits and '_', and start with a letter.
 */
#include "calcdefinition.h"

namespace
{

bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           c == QLatin1Char('_');
}

bool fail(CalcError *error, int position, const QString &message)
{
    if (error) {
        error->position = position + 1;
        error->message = QStringLiteral("%1 at position %2").arg(message).arg(position + 1);
    }
    return false;
}

int skipSpaces(const QString &text, int i)
{
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

} // namespace

QString CalcDefinition::text() const
{
    if (unit.isEmpty())
        return QStringLiteral("%1 = %2").arg(name, expression);
    return QStringLiteral("%1 [%2] = %3").arg(name, unit, expression);
}

bool CalcDefinition::isValidName(const QString &name)
{
    // Uses the same 64-character limit that parse() puts on a name.
    if (name.isEmpty() || name.size() > 64 || !isNameStart(name.at(0)))
        return false;
    for (QChar c : name) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

bool CalcDefinition::parse(const QString &text, CalcDefinition *definition, CalcError *error)
{
    if (error)
        *error = CalcError();
    int i = skipSpaces(text, 0);
    const int nameStart = i;
    if (i >= text.size() || !isNameStart(text.at(i)))
        return fail(error, i,
                    QStringLiteral("a name (a letter, then letters, digits or _) "
                                   "expected"));
    // The name ends at the first character that cannot be in a name. For "P1x y = 2" the name is
    // "P1x", and the "=" check then fails at index 4, reported as position 5.
    while (i < text.size() && isNameChar(text.at(i)))
        ++i;
    const QString name = text.mid(nameStart, i - nameStart);
    if (name.size() > 64)
        return fail(error, nameStart, QStringLiteral("a name longer than 64 characters"));

    i = skipSpaces(text, i);
    QString unit;
    if (i < text.size() && text.at(i) == QLatin1Char('[')) {
        const int open = i;
        const int close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            return fail(error, open, QStringLiteral("the unit's \"]\" is missing"));
        // In "P [W] = KVA * KVB" the "[" is at index 2 and the "]" at index 4, so the unit is "W".
        // The "=" is then found at index 6.
        unit = text.mid(open + 1, close - open - 1).trimmed();
        const int nested = unit.indexOf(QLatin1Char('['));
        // The nested "[" is looked up in the text, not in the trimmed unit, so the reported
        // position points at that character itself.
        if (nested >= 0)
            return fail(error, open + 1 + text.mid(open + 1).indexOf(QLatin1Char('[')),
                        QStringLiteral("a \"[\" inside the unit"));
        if (unit.size() > 32)
            return fail(error, open + 1, QStringLiteral("a unit longer than 32 characters"));
        for (int k = 0; k < unit.size(); ++k) {
            if (unit.at(k).category() == QChar::Other_Control)
                return fail(error, open + 1, QStringLiteral("a control character in the unit"));
        }
        i = skipSpaces(text, close + 1);
    }
    if (i >= text.size() || text.at(i) != QLatin1Char('='))
        return fail(error, i, QStringLiteral("\"=\" expected after the name and unit"));
    // Leading whitespace is skipped here, so trimmed() below removes only trailing whitespace.
    // expressionOffset is therefore the index of the expression's first character, 8 in the
    // example above.
    const int expressionStart = skipSpaces(text, i + 1);
    const QString expression = text.mid(expressionStart).trimmed();
    if (expression.isEmpty())
        return fail(error, expressionStart, QStringLiteral("the expression is missing"));
    if (expression.size() > maxExpressionLength)
        return fail(
            error, expressionStart + maxExpressionLength,
            QStringLiteral("an expression longer than %1 characters").arg(maxExpressionLength));
    if (definition) {
        definition->name = name;
        definition->unit = unit;
        definition->expression = expression;
        definition->expressionOffset = expressionStart;
    }
    return true;
}
