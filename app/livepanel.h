#pragma once

// What the live reading panel shows for one reading: the large function icon, the small
// symbol, and whether the large value follows the reading or stays frozen under HOLD.

#include <QString>

class DMMData;

namespace LivePanel
{

// Resource path of the large function icon for a function code and auxiliary state,
// empty when the panel shows no icon.
QString largeIconPath(quint8 code, quint8 auxState);

// Resource path of the small symbol picture, empty when the symbol is a text.
QString symbolPath(quint8 code);

// The symbol's text when it has no picture: the function name for SCR, else two spaces.
QString symbolText(quint8 code, const QString &function);

// Decides whether the large value takes a reading's text: always without HOLD, and for
// the very first reading shown whatever HOLD says.
class ValueLatch
{
public:
    bool takesValue(bool hold);
    bool firstReadingShown() const { return m_firstReadingShown; }

private:
    bool m_firstReadingShown = false;
};

// Everything the panel shows. The window takes each reading into its state at once and
// puts the state on the labels once per screen frame, touching only what changed.
struct State {
    QString value = QStringLiteral("0000");
    QString function;
    QString unit;
    QString iconPath;
    QString symbolPath;
    QString symbolText;
    bool min = false;
    bool max = false;
    bool rel = false;
    bool hold = false;
    bool hv = false;

    // The panel after one more reading; the value only when the latch takes it.
    void take(const DMMData &reading, ValueLatch &latch);

    bool operator==(const State &other) const;
    bool operator!=(const State &other) const { return !(*this == other); }
};

} // namespace LivePanel
