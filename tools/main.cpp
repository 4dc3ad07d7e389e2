// kv4410-cli: command-line companion of the KV4410 meter program.

#include "capturecommand.h"
#include "decodecommand.h"
#include "listcommand.h"
#include "recordcommand.h"
#include "recordingfolder.h"
#include "recordingscommand.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    "                  seconds or until interrupted or the bridge goes away or\n"
    "                  fails. FILE is written only once bytes arrive. The\n"
    "                  file replays with KV4410_SIM=\"replay:FILE\".\n"
    "  record [OPTIONS] [FILE|-]\n"
    "                  Record the readings of a meter into FILE (standard output\n"
    "                  when absent or \"-\"), one row each, written at once, until\n"
    "                  a limit, Ctrl-C, SIGTERM or SIGHUP; then a summary on standard\n"
    "                  error.\n"
    "                  --interval MS   at most one reading per MS ms (0: every\n"
    "                                  reading; default 500)\n"
    "                  --points N      stop after N readings\n"
    "                  --seconds S     stop after S seconds\n"
    "                  --skip-repeat   leave out a reading equal to the last one\n"
    "                  --bridge INDEX|SERIAL  the bridge (default: the first)\n"
    "                  --reconnect     wait for a bridge that went away to return\n"
    "                  --format csv|jsonl|influx  rows as CSV (default), JSON lines\n"
    "                                  or InfluxDB line protocol\n"
    "  recordings [FOLDER]\n"
    "                  List the program's recordings (or those in FOLDER), oldest\n"
    "                  first, one line each: file, function, start, end, readings,\n"
    "                  ended cleanly (yes, no, or recording), separated by tabs.\n"
    "\n"
    "Options:\n"
    "  -h, --help      Show this help.\n"
    "\n"
    "Exit codes: 0 success, 2 bad usage, a file that cannot be read or written, no\n"
    "bridge, a bridge that does not open, or a bridge that went away or failed during\n"
    "a capture or a recording (without --reconnect).\n";

} // namespace

int main(int argc, char *argv[])
{
    // No command needs a display: the link classes use Qt Core only.
    QCoreApplication app(argc, argv);
    RecordingFolder::useProgramNames(); // the window's data folder, for "recordings"
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        std::fputs(kUsage, stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "kv4410-cli: cannot write the help: %s\n", std::strerror(errno));
            return 2;
        }
        return 0;
    }
    if (command == QLatin1String("decode"))
        return runDecode(args, stdout, stderr);
    if (command == QLatin1String("list"))
        return runList(args, stdout, stderr);
    if (command == QLatin1String("capture"))
        return runCapture(args, stderr);
    if (command == QLatin1String("record"))
        return runRecord(args, stdout, stderr);
    if (command == QLatin1String("recordings"))
        return runRecordings(args, stdout, stderr);

    std::fprintf(stderr, "kv4410-cli: unknown command or option '%s' (see --help)\n",
                 qPrintable(command));
    return 2;
}
