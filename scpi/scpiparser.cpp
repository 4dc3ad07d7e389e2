/*
 * Cuts a program message into commands at ';' and each command into a header and parameters, with
 * one shared splitter keeping quoted strings whole. parseLine checks each command's characters
 * before parseCommand sees it. It stops at the first command that fails, so the list ends with
 * that command and nothing after it runs. matches() compares a typed mnemonic with both the long
 * form and the short form built by dropping the long form's lower-case letters.
 */
#include "scpiparser.h"

namespace Scpi
{

namespace
{

bool isPrintable(char c)
{
    return c >= 0x20 && c < 0x7F;
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isMnemonicChar(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// Splits `text` at `separator` outside quoted strings; false for a string left open.
bool splitOutsideQuotes(const QByteArray &text, char separator, QList<QByteArray> *parts)
{
    // quote holds the open quote character, or 0 outside a string; a quote of the other kind
    // inside a string is plain text.
    char quote = 0;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // A doubled quote inside a string stands for the quote itself.
            if (c == quote) {
                // For "\"a\"\"b\",c" the doubled quote is skipped without closing the string, so
                // the parts are "\"a\"\"b\"" and "c".
                if (i + 1 < text.size() && text[i + 1] == quote)
                    ++i;
                else
                    quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts->append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    if (quote)
        return false;
    // The last part is appended even when empty: "A;" gives "A" and "", and "X 1," gives an empty
    // parameter that parseCommand refuses.
    parts->append(text.mid(start));
    return true;
}

// Parses one command; `text` is trimmed and not empty.
Command parseCommand(const QByteArray &text)
{
    Command command;
    int end = 0;
    // The header ends at the first space or tab: "MEAS:VOLT? 10,0.01" gives the header
    // "MEAS:VOLT?" and the rest "10,0.01".
    while (end < text.size() && !isSpace(text[end]))
        ++end;
    QByteArray header = text.left(end);
    const QByteArray rest = text.mid(end).trimmed();

    // The '?' comes off before the prefix, so "*IDN?" is both common and a query, with the single
    // mnemonic "IDN".
    if (header.endsWith('?')) {
        command.query = true;
        header.chop(1);
    }
    if (header.startsWith('*')) {
        command.common = true;
        header.remove(0, 1);
    } else if (header.startsWith(':')) {
        command.absolute = true;
        header.remove(0, 1);
    }
    // An empty header, "A::B" or a trailing ':' yields an empty mnemonic, which fails the
    // first-letter check as a SyntaxError; a common header that holds a ':' is refused too.
    const QList<QByteArray> mnemonics = header.split(':');
    for (const QByteArray &mnemonic : mnemonics) {
        bool valid = !mnemonic.isEmpty() && isLetter(mnemonic[0]);
        for (int i = 1; valid && i < mnemonic.size(); ++i)
            valid = isMnemonicChar(mnemonic[i]);
        if (!valid || (command.common && mnemonics.size() > 1)) {
            command.error = SyntaxError;
            return command;
        }
        command.mnemonics.append(mnemonic);
    }

    if (!rest.isEmpty()) {
        QList<QByteArray> parameters;
        if (!splitOutsideQuotes(rest, ',', &parameters)) {
            command.error = SyntaxError;
            return command;
        }
        for (const QByteArray &parameter : qAsConst(parameters)) {
            const QByteArray trimmed = parameter.trimmed();
            // An empty parameter, as in "X 1,,2", is a SyntaxError.
            if (trimmed.isEmpty()) {
                command.error = SyntaxError;
                return command;
            }
            command.parameters.append(trimmed);
        }
    }
    return command;
}

} // namespace

QString errorText(int code)
{
    switch (code) {
    case NoError:
        return QStringLiteral("No error");
    case CommandError:
        return QStringLiteral("Command error");
    case InvalidCharacter:
        return QStringLiteral("Invalid character");
    case SyntaxError:
        return QStringLiteral("Syntax error");
    case InvalidSeparator:
        return QStringLiteral("Invalid separator");
    case ParameterNotAllowed:
        return QStringLiteral("Parameter not allowed");
    case MissingParameter:
        return QStringLiteral("Missing parameter");
    case UndefinedHeader:
        return QStringLiteral("Undefined header");
    case ParameterError:
        return QStringLiteral("Parameter error");
    case SettingsConflict:
        return QStringLiteral("Settings conflict");
    case DataOutOfRange:
        return QStringLiteral("Data out of range");
    case TooMuchData:
        return QStringLiteral("Too much data");
    case DataStale:
        return QStringLiteral("Data corrupt or stale");
    case QueueOverflow:
        return QStringLiteral("Queue overflow");
    case InputBufferOverrun:
        return QStringLiteral("Input buffer overrun");
    case QueryInterrupted:
        return QStringLiteral("Query INTERRUPTED");
    default:
        return QStringLiteral("Unknown error");
    }
}

QList<Command> parseLine(const QByteArray &line)
{
    QByteArray text = line;
    // Only a '\r' at the very end is dropped; one anywhere else fails the character check below.
    if (text.endsWith('\r'))
        text.chop(1);

    QList<Command> commands;
    QList<QByteArray> parts;
    // The split at ';' runs before any character check, so a ';' inside quotes stays within its
    // command.
    if (!splitOutsideQuotes(text, ';', &parts)) {
        // A string left open swallows the rest of the line: the command it starts in fails.
        Command command;
        command.error = SyntaxError;
        commands.append(command);
        return commands;
    }
    for (const QByteArray &part : qAsConst(parts)) {
        bool printable = true;
        // Tab passes because it separates the header from the parameters. Bytes from 0x80 up are
        // negative as char and fail isPrintable like control bytes.
        for (const char c : part)
            printable = printable && (isPrintable(c) || c == '\t');
        if (!printable) {
            Command command;
            command.error = InvalidCharacter;
            commands.append(command);
            return commands;
        }
        const QByteArray trimmed = part.trimmed();
        // Empty commands, as in ";;" or after a final ';', are skipped without an error.
        if (trimmed.isEmpty())
            continue;
        commands.append(parseCommand(trimmed));
        if (commands.last().error != NoError)
            return commands;
    }
    return commands;
}

bool matches(const QByteArray &typed, const char *longForm)
{
    const QByteArray full(longForm);
    QByteArray shortForm;
    // "MEASure" gives the short form "MEAS": "meas" and "Measure" match, while "MEASU" does not.
    for (const char c : full)
        if (!(c >= 'a' && c <= 'z'))
            shortForm += c;
    const QByteArray upper = typed.toUpper();
    return upper == shortForm || upper == full.toUpper();
}

} // namespace Scpi
