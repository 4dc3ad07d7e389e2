#pragma once

// One decoded meter reading: what the display showed in one frame, and when.

#include <QDateTime>
#include <QObject>
#include <QString>

class DMMData : public QObject
{
    Q_OBJECT

public:
    explicit DMMData(QObject *parent = nullptr);
    ~DMMData() override;

    quint8 code() const { return m_code; }
    QString function() const { return m_function; }
    double value() const { return m_value; }
    QString valueText() const { return m_valueText; }
    QDateTime time() const { return m_time; }
    QString unit() const { return m_unit; }
    quint16 status() const { return m_status; }
    int range() const { return m_range; }
    quint8 auxState() const { return m_auxState; }
    bool isHold() const { return m_isHold; }
    bool isHV() const { return m_isHV; }
    bool isOL() const { return m_isOL; }
    bool isNegative() const { return m_isNegative; }
    bool isRel() const { return m_isRel; }
    bool isMax() const { return m_isMax; }
    bool isMin() const { return m_isMin; }
    bool isErr() const { return m_isErr; }

    // Stores the 9-bit status word and splits it into the flags; an unchanged
    // word is ignored.
    void setStatus(quint16 status);
    void setAuxState(quint8 auxState) { m_auxState = auxState; }
    void setCode(quint8 code) { m_code = code; }
    void setFunction(const QString &function) { m_function = function; }
    void setUnit(const QString &unit) { m_unit = unit; }
    void setRange(int range) { m_range = range; }
    // Stores the display text, without leading '+' signs, and derives value() from it;
    // reads isOL(), isNegative() and range(), so it comes after setStatus() and setRange().
    // An unchanged text is ignored and value() kept.
    void setValueText(const QString &text);
    void setTime(const QDateTime &time) { m_time = time; }
    // Takes every field of `other`, the time included.
    void copyFrom(const DMMData &other);

    // The value setValueText() derives from a display text, once leading '+' are gone: the
    // range, negative with the minus flag, for an overload; otherwise the number the text
    // shows with its blanks left out, or 0 when it shows none.
    static double valueOf(const QString &text, bool overload, bool negative, int range);

private:
    Q_DISABLE_COPY(DMMData)

    // Ordered by size, so that a reading takes one heap block of 80 bytes rather than 96:
    // a recording keeps every reading it holds.
    QString m_function;
    QString m_valueText;
    QString m_unit;
    QDateTime m_time;
    double m_value = 0.0;
    int m_range = 0;
    quint16 m_status = 0;
    quint8 m_code = 0;
    quint8 m_auxState = 0;
    bool m_isHold = false;
    bool m_isHV = false;
    bool m_isOL = false;
    bool m_isNegative = false;
    bool m_isRel = false;
    bool m_isMax = false;
    bool m_isMin = false;
    bool m_isErr = false;
};
