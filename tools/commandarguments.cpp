#include "commandarguments.h"

bool CommandArguments::next()
{
    if (++m_at >= m_args.size())
        return false;
    const QString &word = m_args[m_at];
    m_inline = false;
    m_value.clear();
    if (!m_optionsEnded && word == QLatin1String("--")) {
        m_optionsEnded = true;
        return next();
    }
    m_option = !m_optionsEnded && word.startsWith(QLatin1Char('-')) && word != QLatin1String("-");
    m_name = word;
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
        return true;
    }
    if (m_at + 1 >= m_args.size()) {
        error = m_name + QStringLiteral(" needs a value");
        return false;
    }
    value = m_args[++m_at];
    return true;
}
