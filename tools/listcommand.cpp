#include "listcommand.h"

#include "bridgetexts.h"
#include "cp2110.h"

#include <cerrno>
#include <cstring>

int runList(const QStringList &args, std::FILE *out, std::FILE *err, const QString &libraryPath)
{
    if (!args.isEmpty()) {
        std::fprintf(err, "kv4410-cli: usage: kv4410-cli list\n");
        return 2;
    }
    const QString path = libraryPath.isEmpty() ? CP2110::defaultLibraryPath() : libraryPath;
    CP2110 link(path);
    if (!link.isLibraryUsable())
        std::fprintf(err, "kv4410-cli: the bridge library %s cannot be used\n", qPrintable(path));
    // Control characters are escaped: a serial with a tab or a line break keeps to its field.
    for (const UsbDevice *device : link.deviceList())
        std::fprintf(out, "%u\t%s\t%s\n", device->index,
                     BridgeTexts::escaped(device->serial).toLocal8Bit().constData(),
                     BridgeTexts::escaped(device->path).toLocal8Bit().constData());
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "kv4410-cli: cannot write the list: %s\n", std::strerror(errno));
        return 2;
    }
    // What to check goes to standard error: the list itself stays empty.
    if (link.isLibraryUsable() && link.deviceList().isEmpty())
        std::fprintf(err, "kv4410-cli: %s\n", qPrintable(BridgeTexts::noBridgeFound(false)));
    return 0;
}
