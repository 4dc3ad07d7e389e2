#pragma once

// What the live reading panel shows for one reading: the large function icon, the small
// symbol, and whether the large value follows the reading or stays frozen under HOLD.

#include <QString>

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

} // namespace LivePanel
