#include "listcommand.h"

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
    for (const UsbDevice *device : link.deviceList())
        std::fprintf(out, "%u\t%s\t%s\n", device->index, device->serial.toLocal8Bit().constData(),
                     device->path.toLocal8Bit().constData());
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "kv4410-cli: cannot write the list: %s\n", std::strerror(errno));
        return 2;
    }
    return 0;
}
