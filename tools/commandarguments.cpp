/*
 * Holds small helpers the commands share for counts and option values, plus the word reader
 * CommandArguments. next() walks the argument list, splitting "--name=VALUE" into a name and an
 * inline value. takeValue() then consumes the value either inline or from the following word. Each
 * value taken is recorded per option name in m_given, which is how a repeated option is detected.
 */
#include "commandarguments.h"

QString countText(qint64 count, const char *one, const char *many)
{
    // Only a count of exactly 1 takes the singular: 0 gives "0 bytes", 1 gives "1 byte".
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

bool parseSecondsOption(const QString &value, qint64 &ms, QString &error)
{
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // !(seconds > 0) also refuses NaN.
    if (!ok || !(seconds > 0) || seconds > 1e9) {
        error = QStringLiteral("--seconds wants a positive number of seconds");
        return false;
    }
    // Rounded to the nearest millisecond, at least 1: 2.5 gives 2500; 0.0004 gives 0.4 + 0.5 =
    // 0.9, truncated to 0 and raised to 1.
    ms = qMax<qint64>(1, qint64(seconds * 1000 + 0.5));
    return true;
}

bool addBridgeOption(const QString &value, QStringList &bridges, QString &error)
{
    if (value.isEmpty()) {
        error = QStringLiteral("--bridge wants an index or a serial");
        return false;
    }
    if (bridges.contains(value)) {
        error = QStringLiteral("--bridge %1 is given twice").arg(value);
        return false;
    }
    bridges.append(value);
    return true;
}

bool CommandArguments::next()
{
    // m_at starts at -1, so the first call lands on word 0.
    if (++m_at >= m_args.size())
        return false;
    const QString &word = m_args[m_at];
    m_inline = false;
    m_value.clear();
    // Only the first "--" is skipped and ends the options; any later "--" is an ordinary word.
    if (!m_optionsEnded && word == QLatin1String("--")) {
        m_optionsEnded = true;
        return next();
    }
    m_option = !m_optionsEnded && word.startsWith(QLatin1Char('-')) && word != QLatin1String("-");
    m_name = word;
    // Only long options split at the first '=': "--tolerance=5" gives name "--tolerance" and value
    // "5", while "-o=x" stays whole as its name.
    if (m_option && word.startsWith(QLatin1String("--")) && word.contains(QLatin1Char('='))) {
        const int equals = word.indexOf(QLatin1Char('='));
        m_name = word.left(equals);
        m_value = word.mid(equals + 1);
        m_inline = true;
    }
    return true;
}

bool CommandArguments::takeValue(QString &value, QString &error)
{
    if (m_inline) {
        value = m_value;
        return remember(value, error);
    }
    // A separate value is the next word whatever it looks like, even one starting with '-'; m_at
    // moves past it so next() does not read it again.
    if (m_at + 1 >= m_args.size()) {
        error = m_name + QStringLiteral(" needs a value");
        return false;
    }
    value = m_args[++m_at];
    return remember(value, error);
}

bool CommandArguments::remember(const QString &value, QString &error)
{
    const auto earlier = m_given.constFind(m_name);
    // For a repeatable option the stored value is overwritten, so given() returns the last one.
    if (earlier != m_given.cend() && !m_repeatable.contains(m_name)) {
        error = QStringLiteral("%1 is given twice (%2, then %3): give it once")
                    .arg(m_name, earlier.value(), value);
        return false;
    }
    m_given.insert(m_name, value);
    return true;
}
