#pragma once

// Texts about the meter's bridges that the window and kv4410-cli both show: strings of a
// bridge made safe to print, and what to do when no bridge is found or one does not open.

#include <QString>

namespace BridgeTexts
{

// `text` with each control character written as an escape: "\t", "\n", "\r", "\\" for a
// backslash and "\xHH" (its code, two hex digits) for the others, so that a serial or a path
// keeps to its field and its line.
QString escaped(const QString &text);

// What a meter goes by: its bridge's serial, or for a bridge without one its path, escaped.
QString meterName(const QString &serial, const QString &path);

// The README installed with the program (<prefix>/share/doc/kv4410/README.md, beside the
// program's <prefix>/lib/kv4410/), or "the README" where it is not installed.
QString readme();

// What to do about a bridge the user may not open: install the udev rule, where to read how.
QString permissionHint();

// One line saying that no bridge is found and what to check. `suggestList` points to
// `kv4410-cli list`, for the commands that open a bridge. Without a usable bridge library
// (a broken installation) it says that instead.
QString noBridgeFound(bool suggestList, bool libraryUsable = true);

} // namespace BridgeTexts
