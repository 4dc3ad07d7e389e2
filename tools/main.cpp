// kv4410-cli: command-line companion of the KV4410 meter program.

#include "decodecommand.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: kv4410-cli COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  decode [FILE]   Decode a raw meter capture (standard input when FILE is\n"
    "                  absent or \"-\") and write its readings as CSV to standard\n"
    "                  output: index,code,function,range,value_text,value,unit,\n"
    "                  status,aux. Checksum errors and a summary go to standard\n"
    "                  error.\n"
    "\n"
    "Options:\n"
    "  -h, --help      Show this help.\n"
    "\n"
    "Exit codes: 0 success, 2 bad usage or a file that cannot be read.\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QLatin1String("decode"))
        return runDecode(args, stdout, stderr);

    std::fprintf(stderr, "kv4410-cli: unknown command or option '%s' (see --help)\n",
                 qPrintable(command));
    return 2;
}
