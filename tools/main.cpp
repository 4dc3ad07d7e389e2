// kv4410-cli: command-line companion of the KV4410 meter program.

#include "capturecommand.h"
#include "decodecommand.h"
#include "joincommand.h"
#include "listcommand.h"
#include "recordcommand.h"
#include "recordingfolder.h"
#include "recordingscommand.h"
#include "servecommand.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// The help texts keep to the form help2man reads: "Usage:" lines, paragraphs, and sections
// headed by a line that ends in a colon.
const char kUsage[] =
    "Usage: kv4410-cli COMMAND [ARGS]\n"
    "  or:  kv4410-cli COMMAND --help\n"
    "  or:  kv4410-cli --help | --version\n"
    "\n"
    "Lists the bridges of KV4410 bench multimeters, captures and decodes their raw\n"
    "stream, records their readings without a window and joins recordings by time.\n"
    "\n"
    "Commands:\n"
    "  decode      decode a raw meter capture (a file or standard input) into CSV\n"
    "              rows on standard output\n"
    "  list        list the meter bridges found: index, serial and path\n"
    "  capture     write the raw bytes of the first bridge to a file\n"
    "  record      record the readings of a meter as CSV, JSON lines or InfluxDB\n"
    "              line protocol; --interval MS takes one reading per interval:\n"
    "              the first that arrives after each tick\n"
    "  recordings  list the program's recordings\n"
    "  join        join recordings of several meters by time into one wide CSV\n"
    "              table\n"
    "\n"
    "\"kv4410-cli COMMAND --help\" or \"kv4410-cli help COMMAND\" shows the arguments,\n"
    "the options and the output of COMMAND.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help; after a command, the help of that command\n"
    "  --version       show the version\n"
    "\n"
    "Exit status:\n"
    "  0 success; 2 bad usage, a file that cannot be read or written, no bridge, a\n"
    "  bridge that does not open, or a bridge that went away or failed during a\n"
    "  capture or a recording (without --reconnect); 3 a recording written whole\n"
    "  while a destination it publishes to refused readings or gave some up.\n"
    "\n"
    "No bridge found? Is the meter plugged in? A bridge that is listed but does not\n"
    "open lacks the permission that the udev rule 60-kv4410.rules gives: see \"Using\n"
    "a real meter\" in the README, installed as share/doc/kv4410/README.md below the\n"
    "prefix (/usr for the Debian package).\n";

// Shown on standard output by show() for "kv4410-cli decode --help", "decode -h" anywhere among
// its arguments, or "kv4410-cli help decode"; none of these runs runDecode, and the exit code is 0
// unless writing the text fails. The same holds for each help text below with its own command.
const char kDecodeHelp[] =
    "Usage: kv4410-cli decode [FILE]\n"
    "\n"
    "Decodes the raw bytes of a meter stream, from FILE or from standard input when\n"
    "FILE is absent or \"-\", and writes one CSV row per reading to standard output:\n"
    "  index,code,function,range,value_text,value,unit,status,aux\n"
    "code, range, status (bit 0 MIN, 1 MAX, 3 REL, 4 HOLD, 5 HV, 6 OL, 7 minus,\n"
    "8 Err) and aux are decimal; value_text is the display text, quoted; value is\n"
    "its number.\n"
    "\n"
    "Each frame with a bad checksum is reported on standard error with the byte where\n"
    "it starts and the checksum expected and found, then a line with the counts of\n"
    "bytes, readings and checksum errors. Input without a single meter frame is\n"
    "reported too (\"no meter frames: is this a raw capture?\").\n"
    "\n"
    "Exit status:\n"
    "  0 success; 2 a file or stream that cannot be read, output that cannot be\n"
    "  written, or a wrong command line.\n";

// The text's promises match runList as shown: any argument at all gives a usage line and exit 2,
// no bridge still exits 0 with one hint line on standard error, and a failed flush of the list
// exits 2.
const char kListHelp[] =
    "Usage: kv4410-cli list\n"
    "\n"
    "Lists the meter bridges found, one line each: index, serial and path, separated\n"
    "by tabs; real bridges come before simulated ones (KV4410_SIM). A control\n"
    "character in a serial or a path is written as \\t, \\n, \\r or \\xHH (its code in\n"
    "two hex digits) and a backslash as \\\\. A bridge without a serial number has an\n"
    "empty serial field.\n"
    "\n"
    "No bridge, no line: standard error then says what to check.\n"
    "\n"
    "Exit status:\n"
    "  0 success, with or without bridges; 2 a wrong command line or output that\n"
    "  cannot be written.\n";

// The capture wrapper below passes no output stream to runCapture, so everything this command says
// goes to standard error and its bytes go only to FILE.
const char kCaptureHelp[] =
    "Usage: kv4410-cli capture [--seconds N] FILE\n"
    "\n"
    "Opens the first bridge as the program does and writes the raw bytes it receives\n"
    "to FILE, for N seconds, or until Ctrl-C, SIGTERM or SIGHUP, or the bridge goes\n"
    "away or keeps failing its reads. FILE is created only when the first bytes\n"
    "arrive, and every chunk is written through at once. It replays with\n"
    "KV4410_SIM=\"replay:FILE\" and decodes with \"kv4410-cli decode FILE\".\n"
    "\n"
    "Options:\n"
    "  --seconds N     stop after N seconds\n"
    "\n"
    "Exit status:\n"
    "  0 success; 2 no bridge, a bridge that does not open, a file that cannot be\n"
    "  written, or a bridge that went away or failed (the bytes captured until then\n"
    "  stay in FILE).\n";

// Exit 3 appears only here and in the top-level usage text; every other command documents just 0
// and 2, and main passes whatever runRecord returns straight through as the process's exit status.
const char kRecordHelp[] =
    "Usage: kv4410-cli record [OPTIONS] [FILE|-]\n"
    "\n"
    "Opens a bridge as the program does and writes every recorded reading to FILE\n"
    "(standard output when FILE is absent or \"-\") as it arrives, one row each,\n"
    "written through at once. FILE is locked while it is written: a second recording\n"
    "into it is refused (exit 2) and leaves it as it is. An option is given once\n"
    "(--bridge may be repeated). A reading with HOLD on is not recorded. Ctrl-C,\n"
    "SIGTERM or SIGHUP ends the recording cleanly; a summary then goes to standard\n"
    "error: per function and unit the count, minimum, maximum, mean and standard\n"
    "deviation.\n"
    "\n"
    "Options:\n"
    "  --interval MS   one reading per interval: the first that arrives after each\n"
    "                  tick, so two recorded readings can be closer than MS (0: every\n"
    "                  reading; default 500)\n"
    "  --points N      stop after N readings\n"
    "  --seconds S     stop after S seconds\n"
    "  --skip-repeat   leave out a reading whose value text and function equal the\n"
    "                  last one recorded\n"
    "  --bridge INDEX|SERIAL\n"
    "                  the bridge of that index or serial, as \"kv4410-cli list\"\n"
    "                  shows it (default: the first); given more than once, each\n"
    "                  of those meters (see Several meters)\n"
    "  --all           every bridge listed at the start that has a serial (with\n"
    "                  --reconnect, and those plugged in later)\n"
    "  --split         with several meters, a file per meter beside FILE instead\n"
    "                  of one: NAME-SERIAL.csv for NAME.csv (not to standard output;\n"
    "                  needs --bridge or --all); a meter whose serial gives a name\n"
    "                  already taken gets NAME-SERIAL-2.csv, and it is said\n"
    "  --reconnect     when the bridge goes away, wait for a bridge with the same\n"
    "                  serial and go on into the same file; when there is none at\n"
    "                  the start, or it does not open, say so once and wait for it;\n"
    "                  the first reading after the bridge came back carries the note\n"
    "                  \"link back\" (a last CSV column note, a JSON field \"note\", an\n"
    "                  InfluxDB string field note); standard error gets a line\n"
    "                  \"link lost TIME\" and \"link back TIME\" for each outage\n"
    "  --format csv|jsonl|influx\n"
    "                  the recording CSV format with a first column time (default),\n"
    "                  one JSON object per line, or InfluxDB line protocol (tagged\n"
    "                  with the meter's serial, as --influx publishes it)\n"
    "  --mqtt mqtt[s]://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX[?version=3.1.1|5]\n"
    "                  publish every recorded reading to an MQTT broker as well:\n"
    "                  PREFIX/SERIAL/reading one JSON object each (QoS 1), and\n"
    "                  PREFIX/SERIAL/status online or offline (retained, also the\n"
    "                  last will); the password may come from KV4410_MQTT_PASSWORD\n"
    "  --mqtt-ca FILE  mqtts: trust the CA certificates of FILE (default: the\n"
    "                  system's)\n"
    "  --mqtt-value    publish PREFIX/SERIAL/value too: the last value as a plain\n"
    "                  number, retained\n"
    "  --mqtt-discovery\n"
    "                  announce each meter to Home Assistant (MQTT discovery): a\n"
    "                  device per meter with a sensor per quantity (DC and AC\n"
    "                  voltage and current, resistance, capacitance, frequency,\n"
    "                  duty cycle), retained configs on\n"
    "                  DISCOVERY/sensor/kv4410_SERIAL/QUANTITY/config, available\n"
    "                  while PREFIX/SERIAL/status is online, sent again when Home\n"
    "                  Assistant says online on DISCOVERY/status\n"
    "  --mqtt-discovery-prefix DISCOVERY\n"
    "                  Home Assistant's discovery prefix (default homeassistant)\n"
    "  --influx URL    publish every recorded reading to InfluxDB as well; URL is the\n"
    "                  write endpoint, http://HOST:8086/write?db=DB (1.x) or\n"
    "                  http://HOST:8086/api/v2/write?org=ORG&bucket=B (2.x); a token\n"
    "                  may come from KV4410_INFLUX_TOKEN\n"
    "  --calc 'NAME [UNIT] = EXPRESSION'\n"
    "                  a value computed from the meters' readings, each meter named\n"
    "                  by its serial (repeatable; a value may use those before it):\n"
    "                  'P [W] = KVA * KVB'; as in \"kv4410-cli join --calc\". It is\n"
    "                  evaluated at each reading of any of its meters with the\n"
    "                  others' latest readings while they are recent (twice the\n"
    "                  meter's usual interval), and written as a row of its own:\n"
    "                  serial NAME, function Calc, unit UNIT, value and value_text,\n"
    "                  its own index (a CSV column serial, a JSON field \"serial\",\n"
    "                  an InfluxDB tag serial=NAME). A reading without a value (an\n"
    "                  overload, a meter too old, a division by zero) writes none.\n"
    "                  A definition that does not compile, longer than 1,000\n"
    "                  characters, or named like a meter or a value before it is\n"
    "                  refused with its position (exit 2) before recording\n"
    "\n"
    "Publishing never holds the recording up: a destination that is down is tried\n"
    "again (after 1 s, growing to 30 s) while up to 100,000 readings wait for it;\n"
    "beyond that the oldest are dropped. At the end what waits is sent for up to\n"
    "5 s, and the summary says per destination how many readings were published,\n"
    "are still queued (lost) and were dropped. A destination that refuses the\n"
    "readings (a refused login, an unknown host, a missing database) is said at once\n"
    "and in the summary (\"Refused: ...\"); the recording goes on into FILE.\n"
    "\n"
    "Several meters (--bridge more than once, --all or --split) record in one\n"
    "process on one clock, each with the options above (its own interval, points,\n"
    "limits and trigger), into one output with a last CSV column serial (before\n"
    "note), a JSON field \"serial\", an InfluxDB tag serial. Each meter's index\n"
    "counts its own readings (0, 1, 2, ...), in the file as in what is published.\n"
    "Meters are told apart by their serials: a bridge without one is left out. A\n"
    "meter that goes away, or whose own file (--split) cannot be written, leaves\n"
    "the others recording (with --reconnect a meter gone is waited for; a SERIAL\n"
    "not listed at the start is waited for too). The summary gives each meter's\n"
    "figures under its serial, and when a meter went away or its file failed.\n"
    "\n"
    "Limits and trigger (a level V is a number in the unit the meter shows, with an\n"
    "optional unit: 4.5, 4.5V, 200mV; without one, the first reading's unit):\n"
    "  --alarm-above V, --alarm-below V\n"
    "                  an alarm while the value is above (below) V or overloaded: one\n"
    "                  line on standard error when it starts and ends, a note on its\n"
    "                  reading in FILE, counted in the summary\n"
    "  --hysteresis V  an alarm ends only once the value is back inside by V\n"
    "  --start-above V, --start-below V\n"
    "                  record from the reading that rises above (falls below) V\n"
    "  --pre-trigger S keep the S seconds of readings before the start\n"
    "  --stop-above V, --stop-below V\n"
    "                  stop after the reading that is above (below) V\n"
    "  --stop-after-readings N, --stop-after-seconds S\n"
    "                  stop after N readings, or S seconds (0.001 at least), from\n"
    "                  the start\n"
    "\n"
    "Exit status:\n"
    "  0 a normal end (a limit, an alarm, a stop or a signal) with nothing refused\n"
    "  or given up by a destination; 2 a wrong command line (a level that is no\n"
    "  number, a lower limit above the upper, an option given twice, a malformed\n"
    "  URL, a --calc that does not compile, ...), a FILE another recording writes,\n"
    "  no bridge or a bridge that does not open (without --reconnect), a file that\n"
    "  cannot be written, or a bridge that went away without --reconnect; 3 all\n"
    "  was recorded, but a destination refused readings or gave some up.\n";

// Used by "recordings --help" and "help recordings". Without FOLDER the command looks in the
// folder set up by RecordingFolder::useProgramNames() in main, which runs before any command is
// dispatched.
const char kRecordingsHelp[] =
    "Usage: kv4410-cli recordings [FOLDER]\n"
    "\n"
    "Lists the recordings the program journaled (or those in FOLDER), oldest first,\n"
    "one line each, separated by tabs: file, function, start, end, readings,\n"
    "whether it was ended cleanly (yes, no, or recording while a program writes it),\n"
    "and the markers left on its readings (notes in its .markers file beside it).\n"
    "Every file whose header is a recording's is listed, whatever its name (record's\n"
    "files too; one of them ended cleanly unless its last row is cut off). Each\n"
    "other entry is named on standard error with why it was skipped.\n"
    "\n"
    "Exit status:\n"
    "  0 success; 2 a wrong command line or a FOLDER that is not a folder.\n";

// Its exit codes agree with the contract declared for runJoin in joincommand.h: 0, or 2 for a
// wrong command line, a refused file or output that cannot be written.
const char kJoinHelp[] =
    "Usage: kv4410-cli join [--tolerance MS] [--calc DEFINITION]... [-o FILE] FILE...\n"
    "\n"
    "Joins recordings by time into one wide CSV table on standard output (or FILE).\n"
    "A recording is a file of the recording CSV format (a UTF-8 byte order mark\n"
    "before its header is passed over), of one meter or of several with a serial\n"
    "column. A meter is named by its serial, or by its file (the name\n"
    "without .csv) when the file has no serial column; the same serial in several\n"
    "files is one meter, whose files follow one another in time.\n"
    "\n"
    "The table has a column time, then one column per meter, function and unit,\n"
    "named like \"KVSIM0001 DC V\", and one row per time step. The earliest reading\n"
    "not yet in a row starts a row and gives it its time; every other meter adds\n"
    "its next reading when that lies at most MS later (unless the next reading of\n"
    "the meter that started the row lies nearer to it). So every reading is in\n"
    "exactly one row, a meter gives a row at most one reading, and a cell without\n"
    "a reading stays empty: nothing is repeated or made up. A cell holds the value,\n"
    "or the display text of an overload or an error display (OL, E.rr).\n"
    "\n"
    "Options:\n"
    "  --tolerance MS  how much later than a row's time a reading may come and\n"
    "                  still join the row (default: half the longest interval of\n"
    "                  the meters, a meter's interval being the median spacing\n"
    "                  of its readings)\n"
    "  --calc 'NAME [UNIT] = EXPRESSION'\n"
    "                  a column computed from the meters' readings, e.g.\n"
    "                  'P [W] = KVA * KVB' or 'E [Wh] = integral(P) / 3600'; a meter\n"
    "                  is named by its name in the table, a value by its NAME (one\n"
    "                  defined before); repeatable (see the README)\n"
    "  -o FILE         write the table to FILE, which appears whole or not at all;\n"
    "                  never one of the files joined (by any name or link)\n"
    "\n"
    "A line on standard error then counts the meters, columns, readings and rows,\n"
    "and gives the tolerance.\n"
    "\n"
    "Exit status:\n"
    "  0 success; 2 a wrong command line, a file that cannot be read, is not a\n"
    "  recording or is given twice, a meter whose time goes back or whose files\n"
    "  overlap in time, an output that is one of the files, or output that cannot\n"
    "  be written.\n";

const char kServeHelp[] =
    "Usage: kv4410-cli serve [--listen ADDR:PORT] [--bridge INDEX|SERIAL]... [OPTIONS]\n"
    "\n"
    "Serves each meter as an SCPI instrument on a raw TCP socket, as bench instruments\n"
    "do on port 5025: PyVISA opens it as TCPIP::127.0.0.1::5025::SOCKET. One command\n"
    "line per \"\\n\", several commands on a line separated by \";\", headers in long or\n"
    "short form in any case. The meters are read live, every reading as it arrives;\n"
    "each meter is on a port of its own: the first on PORT, the next on PORT+1, ...\n"
    "Standard output gets a line per meter once it is served: its serial, ADDR:PORT\n"
    "and the VISA resource, separated by tabs. Serving ends on Ctrl-C, SIGTERM or\n"
    "SIGHUP; a bridge that goes away is waited for, its instrument stays up.\n"
    "\n"
    "SCPI commands:\n"
    "  *IDN?           kv4410,KV4410,SERIAL,VERSION\n"
    "  *RST, *CLS, *OPC?, *ESR?, *ESE, *STB?, *WAI, *TST?\n"
    "  READ?           the next reading (waits for it, see --read-timeout)\n"
    "  FETCh?          the latest reading\n"
    "  FETCh:ARRay? N  the last N readings kept (up to 10000), oldest first\n"
    "  DATA:POINts?    how many readings are kept\n"
    "  MEASure:F?      the next reading when the meter shows the function F;\n"
    "                  otherwise no answer and -221 \"Settings conflict\" (the meter is\n"
    "                  set by hand). F: VOLTage[:DC], VOLTage:AC, CURRent[:DC],\n"
    "                  CURRent:AC, RESistance, CONTinuity, DIODe, CAPacitance,\n"
    "                  FREQuency, DCYCle, HFE, SCR\n"
    "  CONFigure?      the function, range and resolution shown: \"VOLT:DC +2...\"\n"
    "  SYSTem:ERRor?   the oldest error of the connection's queue: -113,\"Undefined\n"
    "                  header\"; 0,\"No error\" when empty\n"
    "Numbers are in SI units (V, A, ohm, F, Hz; duty cycle in %): +1.23400000E-02 for\n"
    "12.34 mV; an overload is +9.90000000E+37, an error display +9.91000000E+37.\n"
    "Errors and status belong to the connection. A line over 4096 bytes is refused\n"
    "(-363), and more than 64 clients of one meter are disconnected.\n"
    "\n"
    "Options:\n"
    "  --listen ADDR:PORT\n"
    "                  the address and first port (default 127.0.0.1:5025; PORT\n"
    "                  alone listens on 127.0.0.1; port 0 takes free ports). Only\n"
    "                  this machine reaches the default: another address lets\n"
    "                  whoever reaches it read the meters\n"
    "  --bridge INDEX|SERIAL\n"
    "                  the bridge of that index or serial, as \"kv4410-cli list\"\n"
    "                  shows it (default: the first); given more than once, each of\n"
    "                  those meters on a port of its own, in the order given\n"
    "  --read-timeout MS\n"
    "                  how long READ? and MEASure:...? wait for the next reading\n"
    "                  before they give -230 and no answer (default 3000)\n"
    "  --seconds S     stop after S seconds\n"
    "\n"
    "Exit status:\n"
    "  0 after a signal or --seconds; 2 a wrong command line, no bridge, a bridge that\n"
    "  does not open or a port that cannot be listened on (in use).\n";

// What --version says after the program's name and version (help2man makes it the manual
// page's copyright section).
#define KV4410_NOTICE                                                                              \
    "Copyright (C) 2026 kv4410 developers\n"                                                       \
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"            \
    "This is free software: you are free to change and redistribute it.\n"                         \
    "There is NO WARRANTY, to the extent permitted by law.\n"

using Run = int (*)(const QStringList &args, std::FILE *out, std::FILE *err);

// Each wrapper gives one run function the common Run signature, so all seven fit in kCommands and
// main can call any of them the same way; a wrapper adds no logic of its own.
int decode(const QStringList &args, std::FILE *out, std::FILE *err)
{
    return runDecode(args, out, err);
}
// No library path is passed, so runList gets its default empty QString and falls back to
// CP2110::defaultLibraryPath(); no command line can choose another library.
int list(const QStringList &args, std::FILE *out, std::FILE *err)
{
    return runList(args, out, err);
}
// The standard output stream is dropped here: runCapture takes only the error stream, since the
// captured bytes go to the FILE named in its arguments.
int capture(const QStringList &args, std::FILE *, std::FILE *err)
{
    return runCapture(args, err);
}
int record(const QStringList &args, std::FILE *out, std::FILE *err)
{
    return runRecord(args, out, err);
}
int recordings(const QStringList &args, std::FILE *out, std::FILE *err)
{
    return runRecordings(args, out, err);
}
// args holds only what follows "join", e.g. "--tolerance 200 -o t.csv a.csv b.csv"; runJoin parses
// the options and the file names itself.
int join(const QStringList &args, std::FILE *out, std::FILE *err)
{
    return runJoin(args, out, err);
}

// Like the other wrappers, the int that runServe returns becomes the exit status through main
// without any change.
int serve(const QStringList &args, std::FILE *out, std::FILE *err)
{
    return runServe(args, out, err);
}

// One row of the dispatch table: the word matched against the first argument, the text that help
// prints, and the function that runs the command.
struct Command {
    // Compared case-sensitively and in full, so "List" or "lis" are reported as unknown commands.
    const char *name;
    // A complete text ending in a newline, written as it stands by show(); it is never formatted,
    // so a '%' in it would be printed literally.
    const char *help;
    // Called with the arguments after the command word, standard output and standard error; its
    // return value is the process's exit code.
    Run run;
};

// Lookup walks this array in order, so each name must appear only once; a duplicate would never be
// reached. Adding a command takes a help text, a wrapper and a row here.
const Command kCommands[] = {
    {"decode", kDecodeHelp, decode},
    {"list", kListHelp, list},
    {"capture", kCaptureHelp, capture},
    {"record", kRecordHelp, record},
    {"recordings", kRecordingsHelp, recordings},
    {"join", kJoinHelp, join},
    {"serve", kServeHelp, serve},
};

// The pointer returned refers to a static array entry, so it stays valid for the whole run;
// nullptr means the word names no command, and each caller tests for that before using it.
const Command *findCommand(const QString &name)
{
    // A linear search is enough for seven entries. QLatin1String compares the command's ASCII name
    // with the QString without converting either one.
    for (const Command &command : kCommands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// Only the two exact spellings count: "-help", "--HELP" or "-h=1" are passed on to the command as
// ordinary arguments.
bool isHelp(const QString &word)
{
    return word == QLatin1String("-h") || word == QLatin1String("--help");
}

// Writes `text` to standard output, which may fail (a full disk, a closed pipe).
int show(const char *text)
{
    // The return value of fputs is not tested on its own; a failed write is caught by the flush
    // and the stream's error flag just below.
    std::fputs(text, stdout);
    // Flushing here makes a write error show up while the exit code can still report it; without
    // the flush the buffer would only be written at exit, after main had already returned 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // errno holds what the failing write set; the message goes to stderr, which is unbuffered
        // and so needs no flush of its own.
        std::fprintf(stderr, "kv4410-cli: cannot write the help: %s\n", std::strerror(errno));
        return 2;
    }
    // Every successful help or version display therefore exits 0, the same as a command that
    // succeeded.
    return 0;
}

} // namespace

// Exit codes used directly here are 0 and 2; any other value, such as record's 3, comes only from
// a command's run function.
int main(int argc, char *argv[])
{
    // No command needs a display: the link classes use Qt Core only.
    QCoreApplication app(argc, argv);
    // KV4410_VERSION must expand to a string literal: it is used here through QStringLiteral and
    // again below by adjacent-literal concatenation in the --version text.
    QCoreApplication::setApplicationVersion(QStringLiteral(KV4410_VERSION));
    // This is called once, before the arguments are even looked at, so it is in effect for
    // whichever command runs.
    RecordingFolder::useProgramNames(); // the window's data folder, for "recordings"
    // mid(1) drops the program's own path, so the first remaining word is the command or a
    // top-level option.
    QStringList args = app.arguments().mid(1);
    // No words at all is a usage error: the text goes to standard error with exit 2, unlike an
    // explicit --help, which writes it to standard output and exits 0.
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Taking the word out leaves args with only the command's own arguments; the run functions
    // never see their name.
    const QString word = args.takeFirst();
    // Top-level options are recognised only in first place: in "kv4410-cli list --version" the
    // --version reaches the list command as an argument.
    if (isHelp(word))
        return show(kUsage);
    // The version line and the notice are joined at compile time into one literal, so a single
    // show() call writes them both.
    if (word == QLatin1String("--version"))
        return show("kv4410-cli " KV4410_VERSION "\n" KV4410_NOTICE);
    // "help" is a word, not an option; it is tested before the command lookup, so no command can
    // be named help.
    if (word == QLatin1String("help")) {
        // A bare "kv4410-cli help" behaves like --help: the usage text on standard output with
        // exit 0.
        if (args.isEmpty())
            return show(kUsage);
        // Exactly one known name is needed. For example, "help join" prints kJoinHelp, while "help
        // join extra" or "help nope" fall through to the error below; the initializer keeps
        // command scoped to this test.
        if (const Command *command = findCommand(args.first()); command && args.size() == 1)
            return show(command->help);
        // All the remaining words are joined with spaces, so the message repeats what was asked,
        // e.g. "no help on 'join extra'".
        std::fprintf(stderr, "kv4410-cli: no help on '%s' (see --help)\n",
                     qPrintable(args.join(QLatin1Char(' '))));
        // Asking for help on something unknown counts as a wrong command line, just as an unknown
        // command does.
        return 2;
    }
    // A known command word is handled next; -h, --help, --version and help have already returned,
    // so only command names get this far.
    if (const Command *command = findCommand(word)) {
        // "--help" after the command shows its help, wherever it stands.
        for (const QString &arg : qAsConst(args))
            if (isHelp(arg))
                return show(command->help);
        // The process's real stdout and stderr are passed as out and err, so a command could just
        // as well be handed other streams; its return value is used as the exit code.
        return command->run(args, stdout, stderr);
    }

    // Reached for any other first word, including an option other than -h, --help or --version,
    // e.g. "kv4410-cli -v"; nothing is written to standard output.
    std::fprintf(stderr, "kv4410-cli: unknown command or option '%s' (see --help)\n",
                 qPrintable(word));
    return 2;
}
