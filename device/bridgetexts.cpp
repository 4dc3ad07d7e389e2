/*
 * Builds the texts shown about bridges: escaped serials and paths, the name a meter goes by, and
 * hints that point to the README, which readme() looks for relative to the running program.
 */
#include "bridgetexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace BridgeTexts
{

QString meterName(const QString &serial, const QString &path)
{
    return escaped(serial.isEmpty() ? path : serial);
}

QString escaped(const QString &text)
{
    // Reserving the input's size covers text without escapes in one allocation; each escape only
    // lengthens the output.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            // Control characters other than the four above become \xHH, the code as two lower-case
            // hex digits padded with a zero, e.g. U+0007 gives \x07 and U+001B gives \x1b.
            if (c.category() == QChar::Other_Control)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString readme()
{
    // cleanPath folds the "../..", so a program in <prefix>/lib/kv4410 yields
    // <prefix>/share/doc/kv4410/README.md; only an existing regular file there counts.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/../../share/doc/kv4410/README.md"));
    if (QFileInfo(installed).isFile())
        return installed;
    return QStringLiteral("the README");
}

QString permissionHint()
{
    return QStringLiteral("Install the udev rule (see \"Using a real meter\" in %1).")
        .arg(readme());
}

QString noBridgeFound(bool suggestList, bool libraryUsable)
{
    // Checked first: with an unusable library, advice about plugging in or the udev rule would not
    // help.
    if (!libraryUsable)
        return QStringLiteral("no bridge found (the bridge library cannot be used)");
    if (suggestList)
        return QStringLiteral("no bridge found: is the meter plugged in? `kv4410-cli list` shows "
                              "the bridges found; one that is listed but does not open needs "
                              "the udev rule (see \"Using a real meter\" in %1).")
            .arg(readme());
    return QStringLiteral("no bridge found: is the meter plugged in? A bridge is listed as soon "
                          "as it is plugged in; to open it, the user needs the permission the "
                          "udev rule gives (see \"Using a real meter\" in %1).")
        .arg(readme());
}

} // namespace BridgeTexts
