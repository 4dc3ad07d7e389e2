// kv4410-cli: command-line companion of the KV4410 meter program.

#include "capturecommand.h"
#include "decodecommand.h"
#include "listcommand.h"
#include "recordingscommand.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

const char kUsage[] =
    "Usage: kv4410-cli COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  decode [FILE]   Decode a raw meter capture (standard input when FILE is\n"
    "                  absent or \"-\") and write its readings as CSV to standard\n"
    "                  output: index,code,function,range,value_text,value,unit,\n"
    "                  status,aux. Checksum errors and a summary go to standard\n"
    "                  error.\n"
    "  list            List the meter bridges found, one line each: index, serial\n"
    "                  and path, separated by tabs. No bridge, no line.\n"
    "  capture [--seconds N] FILE\n"
    "                  Write the raw bytes of the first bridge to FILE, for N\n"
    "                  seconds or until interrupted or the bridge goes away. The\n"
    "                  file replays with KV4410_SIM=\"replay:FILE\".\n"
    "  recordings [FOLDER]\n"
    "                  List the program's recordings (or those in FOLDER), oldest\n"
    "                  first, one line each: file, function, start, end, readings,\n"
    "                  ended cleanly (yes, no, or recording), separated by tabs.\n"
    "\n"
    "Options:\n"
    "  -h, --help      Show this help.\n"
    "\n"
    "Exit codes: 0 success, 2 bad usage, a file that cannot be read or written, no\n"
    "bridge to capture from, or a bridge that went away during a capture.\n";

} // namespace

int main(int argc, char *argv[])
{
    // The bridge commands drive the same link classes as the program, which
    // need a widget application; they show no window.
    const bool needsWidgets =
        argc > 1 && (std::strcmp(argv[1], "list") == 0 || std::strcmp(argv[1], "capture") == 0);
    if (needsWidgets && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(needsWidgets ? new QApplication(argc, argv)
                                                       : new QCoreApplication(argc, argv));
    QStringList args = app->arguments().mid(1);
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
    if (command == QLatin1String("list"))
        return runList(args, stdout, stderr);
    if (command == QLatin1String("capture"))
        return runCapture(args, stderr);
    if (command == QLatin1String("recordings"))
        return runRecordings(args, stdout, stderr);

    std::fprintf(stderr, "kv4410-cli: unknown command or option '%s' (see --help)\n",
                 qPrintable(command));
    return 2;
}
