/*
 * Turns a reading into what the live panel shows. Function codes and auxiliary states map to
 * resource paths for the large icon and the small symbol. State::take() fills every field from a
 * reading, letting ValueLatch decide whether the value text follows. Equality lets the window
 * repaint only when something shown differs.
 */
#include "livepanel.h"

#include "dmmdata.h"

namespace LivePanel
{

namespace
{
constexpr quint8 kDiode = 0x23;
constexpr quint8 kShortCircuit = 0x24;
constexpr quint8 kHfe = 0x25;
constexpr quint8 kScr = 0x2A;
} // namespace

QString largeIconPath(quint8 code, quint8 auxState)
{
    // Only the codes named kDiode and kScr have large icons; kScr reuses two diode pictures for
    // states 1 and 3.
    if (code == kDiode) {
        switch (auxState) {
        case 0:
            return QStringLiteral(":image/dio3.ico");
        case 1:
            return QStringLiteral(":image/dio1.ico");
        case 2:
            return QStringLiteral(":image/dio2.ico");
        default:
            return QString();
        }
    }
    if (code == kScr) {
        if (auxState == 1)
            return QStringLiteral(":image/dio2.ico");
        if (auxState == 3)
            return QStringLiteral(":image/dio1.ico");
    }
    return QString();
}

QString symbolPath(quint8 code)
{
    switch (code) {
    case kHfe:
        return QStringLiteral(":image/b.ico");
    case kDiode:
        return QStringLiteral(":image/dio.png");
    case kShortCircuit:
        return QStringLiteral(":image/sct2.png");
    default:
        return QString();
    }
}

QString symbolText(quint8 code, const QString &function)
{
    return code == kScr ? function : QStringLiteral("  ");
}

bool ValueLatch::takesValue(bool hold)
{
    // The first call returns true whatever hold says and records that a reading was shown; after
    // it, hold alone decides.
    if (!m_firstReadingShown) {
        m_firstReadingShown = true;
        return true;
    }
    return !hold;
}

void State::take(const DMMData &reading, ValueLatch &latch)
{
    function = reading.function();
    unit = reading.unit();
    min = reading.isMin();
    max = reading.isMax();
    rel = reading.isRel();
    hold = reading.isHold();
    hv = reading.isHV();
    iconPath = largeIconPath(reading.code(), reading.auxState());
    symbolPath = LivePanel::symbolPath(reading.code());
    // A text symbol is set only when there is no picture, so the two never show together.
    symbolText = symbolPath.isEmpty() ? LivePanel::symbolText(reading.code(), function) : QString();
    // Under HOLD the previous value text stays while the indicators and icons still update.
    if (latch.takesValue(hold))
        value = reading.valueText();
}

bool State::operator==(const State &other) const
{
    // Every shown field is compared, so any change at all schedules a frame.
    return value == other.value && function == other.function && unit == other.unit &&
           iconPath == other.iconPath && symbolPath == other.symbolPath &&
           symbolText == other.symbolText && min == other.min && max == other.max &&
           rel == other.rel && hold == other.hold && hv == other.hv;
}

} // namespace LivePanel
