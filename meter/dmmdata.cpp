#include "dmmdata.h"

DMMData::DMMData(QObject *parent) : QObject(parent) {}

DMMData::~DMMData() = default;

void DMMData::setStatus(quint16 status)
{
    if (status == m_status)
        return;
    m_status = status;
    m_isMin = status & 0x001;
    m_isMax = status & 0x002;
    m_isRel = status & 0x008;
    m_isHold = status & 0x010;
    m_isHV = status & 0x020;
    m_isOL = status & 0x040;
    m_isNegative = status & 0x080;
    m_isErr = status & 0x100;
}

void DMMData::setValueText(const QString &text)
{
    if (text == m_valueText)
        return;
    m_valueText = text;
    if (m_valueText.startsWith(QLatin1Char('+')))
        m_valueText.remove(0, 1);

    if (!m_isOL) {
        QString digits = m_valueText;
        digits.remove(QLatin1Char(' '));
        bool ok = false;
        const double v = digits.toDouble(&ok);
        m_value = ok ? v : 0.0;
    } else {
        m_value = m_isNegative ? -double(m_range) : double(m_range);
    }
}
