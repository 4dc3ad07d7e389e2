#pragma once

// The SCPI command parser: one program message (a line without its "\n") split into its
// commands, and the matching of a typed header against a header's long and short forms.
//
// A line holds commands separated by ';'. A command is a header, then, after white space,
// its parameters separated by ','. A header is either a common command ("*IDN?") or
// mnemonics separated by ':' with an optional leading ':' (from the root) and a final '?'
// for a query. Mnemonics are letters, digits and '_', starting with a letter. Parameters
// are kept as typed (trimmed); a quoted string may hold ',' and ';'.
//
// Plain functions on bytes, no state: the fuzzer and the tests call them directly.

#include <QByteArray>
#include <QList>
#include <QString>

namespace Scpi
{

// The longest line an instrument takes; a longer one is refused as a whole.
constexpr int kMaxLineBytes = 4096;

// Standard error codes and their texts.
enum Error : int {
    NoError = 0,
    CommandError = -100,
    InvalidCharacter = -101,
    SyntaxError = -102,
    InvalidSeparator = -103,
    ParameterNotAllowed = -108,
    MissingParameter = -109,
    UndefinedHeader = -113,
    ParameterError = -220,
    SettingsConflict = -221,
    DataOutOfRange = -222,
    TooMuchData = -223,
    DataStale = -230,
    QueueOverflow = -350,
    InputBufferOverrun = -363,
    QueryInterrupted = -410,
};

// The standard text of `code` ("Undefined header"); "Unknown error" for others.
QString errorText(int code);

struct Command {
    bool common = false;         // "*IDN?"
    bool absolute = false;       // a leading ':'
    bool query = false;          // ends in '?'
    QList<QByteArray> mnemonics; // as typed, without ':' and '?'; one for a common command
    QList<QByteArray> parameters;
    // The error found while parsing this command (NoError when it parsed): the command is
    // not run, and the rest of the line neither.
    int error = NoError;
};

// Splits `line` into its commands. Characters outside printable ASCII (other than tab,
// and a '\r' at the end) make the first command with them an InvalidCharacter; an empty
// command between ';' is skipped; a malformed header is a SyntaxError.
QList<Command> parseLine(const QByteArray &line);

// Whether `typed` names the mnemonic whose long form is `longForm`, written with the short
// form in upper case ("MEASure"): the short or the long form, in any case, nothing between.
bool matches(const QByteArray &typed, const char *longForm);

} // namespace Scpi
