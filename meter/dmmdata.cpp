#include "dmmdata.h"

// A recording keeps every reading it holds: its members stay packed into one 80-byte heap
// block (a QObject's own two pointers and 56 bytes of fields) on 64-bit systems.
static_assert(sizeof(void *) != 8 || sizeof(DMMData) <= 72,
              "DMMData grew past the heap block a reading takes");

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
    // Every leading '+' goes, so that a text stored again stays as it is.
    int plus = 0;
    while (plus < m_valueText.size() && m_valueText.at(plus) == QLatin1Char('+'))
        ++plus;
    m_valueText.remove(0, plus);
    m_value = valueOf(m_valueText, m_isOL, m_isNegative, m_range);
}

double DMMData::valueOf(const QString &text, bool overload, bool negative, int range)
{
    if (overload)
        return negative ? -double(range) : double(range);
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok ? v : 0.0;
}

void DMMData::copyFrom(const DMMData &other)
{
    m_code = other.m_code;
    m_function = other.m_function;
    m_value = other.m_value;
    m_valueText = other.m_valueText;
    m_time = other.m_time;
    m_unit = other.m_unit;
    m_status = other.m_status;
    m_range = other.m_range;
    m_isHold = other.m_isHold;
    m_isHV = other.m_isHV;
    m_isOL = other.m_isOL;
    m_isNegative = other.m_isNegative;
    m_isRel = other.m_isRel;
    m_isMax = other.m_isMax;
    m_isMin = other.m_isMin;
    m_isErr = other.m_isErr;
    m_auxState = other.m_auxState;
}
