#include "livepanel.h"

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
    if (!m_firstReadingShown) {
        m_firstReadingShown = true;
        return true;
    }
    return !hold;
}

} // namespace LivePanel
