/*
 * Runs one client's SCPI lines against a meter. execute() parses a line into commands, and run()
 * steps through them with m_next: '*' commands go to runCommon(), and other commands go to
 * runHeader(), which is tried first after the path left by the previous command and then from the
 * root. A READ? or MEASure query sets m_waiting through waitForReading() and stops run(). resume()
 * or timeOut() then settles that command, moves m_next past it and runs the rest of the line.
 * Answers collect in m_answers until takeAnswer() joins them. Errors go to a bounded queue that
 * also sets event status bits, which *ESR?, *STB? and SYSTem:ERRor? read.
 */
#include "scpisession.h"

#include "scpimeter.h"
#include "scpireading.h"

using namespace Scpi;

namespace
{

// Event status register bits.
constexpr quint8 kOperationComplete = 0x01;
constexpr quint8 kQueryError = 0x04;
constexpr quint8 kDeviceError = 0x08;
constexpr quint8 kExecutionError = 0x10;
constexpr quint8 kCommandError = 0x20;
// Status byte bits.
constexpr quint8 kErrorAvailable = 0x04;
// Set by statusByte() when any event status bit is also enabled in m_ese.
constexpr quint8 kEventSummary = 0x20;

// Whether `typed` from `from` on is the header `pattern` from `p` on: mnemonics in long form
// with the short form in upper case, an optional node in brackets ("SYSTem:ERRor:[NEXT]").
bool matchesHeader(const QList<QByteArray> &typed, int from, const QList<QByteArray> &pattern,
                   int p)
{
    // When the pattern is used up, the header matches only if every typed mnemonic was used too,
    // so extra typed nodes fail.
    if (p == pattern.size())
        return from == typed.size();
    const QByteArray &node = pattern[p];
    const bool optional = node.startsWith('[');
    // "[NEXT]" becomes "NEXT": mid(1, size - 2) drops both brackets.
    const QByteArray name = optional ? node.mid(1, node.size() - 2) : node;
    // This first tries to consume the node and then, if it is optional, to skip it. For example,
    // SYST:ERR against SYSTem:ERRor:[NEXT] fails the consume branch at [NEXT], because typed is
    // used up, and succeeds by skipping it.
    if (from < typed.size() && matches(typed[from], name.constData()) &&
        matchesHeader(typed, from + 1, pattern, p + 1))
        return true;
    return optional && matchesHeader(typed, from, pattern, p + 1);
}

bool matchesHeader(const QList<QByteArray> &typed, int from, const char *pattern)
{
    // The pattern text is split on ':' on every call.
    return matchesHeader(typed, from, QByteArray(pattern).split(':'), 0);
}

// The index in functions() of the function `typed` names from `from` on; -1 for none.
int functionIndex(const QList<QByteArray> &typed, int from)
{
    // The first function whose header matches wins, so the order of functions() decides between
    // overlapping headers.
    const QList<Function> &all = functions();
    for (int i = 0; i < all.size(); ++i)
        if (matchesHeader(typed, from, all[i].header))
            return i;
    return -1;
}

// The parameters of MEASure: and CONFigure: (range, resolution): the meter is set by hand,
// so they are only checked.
int checkRangeParameters(const QList<QByteArray> &parameters)
{
    // At most two parameters are allowed. Each must parse as a number or be one of the four
    // keywords, and the values are compared against nothing else.
    if (parameters.size() > 2)
        return ParameterNotAllowed;
    for (const QByteArray &parameter : parameters) {
        bool number = false;
        parameter.toDouble(&number);
        if (!number && !matches(parameter, "DEFault") && !matches(parameter, "MINimum") &&
            !matches(parameter, "MAXimum") && !matches(parameter, "AUTO"))
            return ParameterError;
    }
    return NoError;
}

// A text field of *IDN?: no separators of the answer, nothing unprintable.
QByteArray idnField(const QString &text)
{
    // toLatin1() turns characters outside Latin-1 into '?'. Bytes above 0x7E are caught whether
    // char is signed (negative, below 0x21) or unsigned.
    QByteArray field = text.toLatin1();
    for (char &c : field)
        if (c < 0x21 || c > 0x7E || c == ',' || c == ';' || c == '"')
            c = '_';
    // A field is never empty; an empty version gives "0" in its place.
    return field.isEmpty() ? QByteArray("0") : field;
}

} // namespace

ScpiSession::ScpiSession(const ScpiMeter &meter) : m_meter(meter) {}

bool ScpiSession::execute(const QByteArray &line)
{
    // Starting a line discards anything left of a previous one, including a pending wait.
    m_commands = parseLine(line);
    m_next = 0;
    m_answers.clear();
    m_answerBytes = 0;
    m_waiting = false;
    // Every line starts at the root of the header tree.
    m_path.clear();
    return run();
}

bool ScpiSession::resume()
{
    // With nothing pending, the line is already done.
    if (!m_waiting)
        return true;
    Reading reading;
    // There is no newer reading yet, so the session stays waiting with its state unchanged.
    if (!m_meter.next(m_waitAfter, &reading))
        return false;
    m_waiting = false;
    // READ? (-1) takes any function. MEASure needs the reading's function header to equal the one
    // it asked for, and otherwise queues SettingsConflict instead of answering.
    if (m_waitFunction < 0 ||
        qstrcmp(reading.function.header, functions()[m_waitFunction].header) == 0)
        answer(formatNumber(reading.value));
    else
        addError(SettingsConflict,
                 QStringLiteral("the meter shows ") + QLatin1String(reading.function.isValid()
                                                                        ? reading.function.shortName
                                                                        : "another function"));
    // This moves past the command that waited so that run() continues with the next one.
    ++m_next;
    return run();
}

bool ScpiSession::timeOut()
{
    if (!m_waiting)
        return true;
    m_waiting = false;
    // The waiting command gives no answer, only -230, and the rest of the line still runs.
    addError(DataStale, QStringLiteral("no reading from the meter"));
    ++m_next;
    return run();
}

QByteArray ScpiSession::takeAnswer()
{
    if (m_answers.isEmpty())
        return QByteArray();
    // For example, the answers "1" and "0" give "1;0\n".
    QByteArray text = m_answers.join(';');
    text += '\n';
    m_answers.clear();
    m_answerBytes = 0;
    return text;
}

void ScpiSession::addError(int code, const QString &info)
{
    // The hundreds of the code choose the event status bit. For example, -230 falls in -200 to
    // -299 and sets the execution error bit 0x10. Codes outside -100 to -499 set no bit.
    if (code <= -100 && code > -200)
        m_esr |= kCommandError;
    else if (code <= -200 && code > -300)
        m_esr |= kExecutionError;
    else if (code <= -300 && code > -400)
        m_esr |= kDeviceError;
    else if (code <= -400 && code > -500)
        m_esr |= kQueryError;
    QString text = errorText(code);
    if (!info.isEmpty())
        text += QLatin1Char(';') + info;
    // A full queue keeps 20 entries: the newest one is overwritten with QueueOverflow and this
    // error's text is dropped, though its status bit above is still set.
    if (int(m_errors.size()) >= kErrorQueueSize) {
        m_errors.back() = Entry{QueueOverflow, errorText(QueueOverflow)};
        return;
    }
    m_errors.push_back(Entry{code, text});
}

bool ScpiSession::run()
{
    // m_next persists across calls, so resume() and timeOut() continue from the command that
    // waited.
    while (m_next < m_commands.size()) {
        const Command &command = m_commands[m_next];
        if (command.error != NoError) {
            // A command that does not parse ends the line.
            addError(command.error);
            // Setting m_next to the end skips the rest of the line, and run() reports the line
            // done.
            m_next = m_commands.size();
            break;
        }
        // m_next stays on the waiting command; resume() or timeOut() advances it.
        if (!runCommand(command)) {
            m_waiting = true;
            return false;
        }
        ++m_next;
    }
    return true;
}

bool ScpiSession::runCommand(const Command &command)
{
    // Common commands neither use nor change m_path.
    if (command.common)
        return runCommon(command);
    // A header without a leading ':' continues the path of the command before it on the
    // line, or stands at the root when it names nothing there.
    if (!command.absolute && !m_path.isEmpty()) {
        // After "SYST:ERR?" the path is SYST, so a following "VERS?" is tried as SYST:VERS.
        const QList<QByteArray> relative = m_path + command.mnemonics;
        if (runHeader(command, relative)) {
            // The new path is the matched header without its last mnemonic.
            m_path = relative.mid(0, relative.size() - 1);
            return !m_waiting;
        }
        if (m_waiting)
            return false;
    }
    if (runHeader(command, command.mnemonics)) {
        m_path = command.mnemonics.mid(0, command.mnemonics.size() - 1);
        return !m_waiting;
    }
    if (m_waiting)
        return false;
    // The error names the typed header. The line goes on, because true means this command did not
    // wait.
    addError(UndefinedHeader, QString::fromLatin1(command.mnemonics.join(':')));
    return true;
}

bool ScpiSession::runCommon(const Command &command)
{
    const QByteArray &name = command.mnemonics.first();
    // Common names are compared upper-cased and whole: there are no short forms, but *idn?
    // matches.
    const auto is = [&](const char *which, bool query) {
        return command.query == query && name.toUpper() == which;
    };
    // Only *ESE takes a parameter. A known command given parameters is refused, and an unknown one
    // reaches the UndefinedHeader branch below.
    const bool takesParameter = is("ESE", false);
    if (!takesParameter && !command.parameters.isEmpty()) {
        if (is("IDN", true) || is("RST", false) || is("CLS", false) || is("OPC", true) ||
            is("OPC", false) || is("ESR", true) || is("ESE", true) || is("STB", true) ||
            is("WAI", false) || is("TST", true)) {
            addError(ParameterNotAllowed);
            return true;
        }
    }
    if (is("IDN", true)) {
        // The answer has four comma-separated fields; the serial and version are cleaned by
        // idnField().
        answer("kv4410,KV4410," + idnField(m_meter.serial()) + ',' + idnField(m_meter.version()));
    } else if (is("RST", false) || is("WAI", false)) {
        // The meter is set by hand: there is nothing to reset, nothing pending.
    } else if (is("CLS", false)) {
        m_errors.clear();
        m_esr = 0;
    } else if (is("OPC", true)) {
        answer("1");
    } else if (is("OPC", false)) {
        m_esr |= kOperationComplete;
    } else if (is("ESR", true)) {
        // Reading the event status register clears it.
        answer(QByteArray::number(m_esr));
        m_esr = 0;
    } else if (is("ESE", true)) {
        answer(QByteArray::number(m_ese));
    } else if (is("ESE", false)) {
        bool ok = false;
        const int value = command.parameters.value(0).toInt(&ok);
        if (command.parameters.size() != 1)
            addError(command.parameters.isEmpty() ? MissingParameter : ParameterNotAllowed);
        else if (!ok || value < 0 || value > 255)
            addError(DataOutOfRange);
        else
            m_ese = quint8(value);
    } else if (is("STB", true)) {
        answer(QByteArray::number(statusByte()));
    } else if (is("TST", true)) {
        answer("0");
    } else {
        addError(UndefinedHeader, QLatin1Char('*') + QString::fromLatin1(name));
    }
    return true;
}

bool ScpiSession::runHeader(const Command &command, const QList<QByteArray> &header)
{
    // The header is the full typed path, so each pattern is matched from index 0 and must cover it
    // completely.
    const QList<QByteArray> &parameters = command.parameters;
    const auto noParameters = [&] {
        if (parameters.isEmpty())
            return true;
        addError(ParameterNotAllowed);
        return false;
    };
    Reading reading;
    if (command.query) {
        if (matchesHeader(header, 0, "READ")) {
            if (noParameters())
                waitForReading(-1);
            return true;
        }
        if (matchesHeader(header, 0, "FETCh")) {
            if (!noParameters())
                return true;
            if (m_meter.latest(&reading))
                answer(formatNumber(reading.value));
            else
                addError(DataStale, QStringLiteral("no reading yet"));
            return true;
        }
        if (matchesHeader(header, 0, "FETCh:ARRay")) {
            bool ok = false;
            const qint64 count = parameters.value(0).toLongLong(&ok);
            if (parameters.isEmpty())
                addError(MissingParameter);
            else if (parameters.size() > 1)
                addError(ParameterNotAllowed);
            else if (!ok || count < 1 || count > m_meter.capacity())
                addError(DataOutOfRange,
                         QStringLiteral("1 to %1 readings").arg(m_meter.capacity()));
            else if (m_meter.points() == 0)
                addError(DataStale, QStringLiteral("no reading yet"));
            else {
                QByteArray text;
                // The values are joined by ',', for example "1.5,1.6".
                for (const Reading &r : m_meter.last(int(count))) {
                    if (!text.isEmpty())
                        text += ',';
                    text += formatNumber(r.value);
                }
                answer(text);
            }
            return true;
        }
        if (matchesHeader(header, 0, "DATA:POINts")) {
            if (noParameters())
                answer(QByteArray::number(m_meter.points()));
            return true;
        }
        // With [NEXT] optional, SYST:ERR? and SYST:ERR:NEXT? both pop the oldest error.
        if (matchesHeader(header, 0, "SYSTem:ERRor:[NEXT]")) {
            if (noParameters())
                answer(popError());
            return true;
        }
        if (matchesHeader(header, 0, "SYSTem:VERSion")) {
            if (noParameters())
                answer("1999.0");
            return true;
        }
        if (matchesHeader(header, 0, "CONFigure") ||
            matchesHeader(header, 0, "[SENSe]:FUNCtion:[ON]")) {
            if (!noParameters())
                return true;
            if (!m_meter.latest(&reading)) {
                addError(DataStale, QStringLiteral("no reading yet"));
            } else if (!reading.function.isValid()) {
                addError(SettingsConflict, QStringLiteral("the meter shows no SCPI function"));
            } else if (!matchesHeader(header, 0, "CONFigure")) {
                answer('"' + QByteArray(reading.function.shortName) + '"');
            } else {
                QByteArray text = '"' + QByteArray(reading.function.shortName);
                // CONF? adds the range only when it is positive, and the resolution only after a
                // range. For a range of 10 and a resolution of 0.001 it gives the short name, "
                // 10,0.001" as formatNumber writes the numbers, all in quotes.
                if (reading.range > 0) {
                    text += ' ' + formatNumber(reading.range);
                    if (reading.resolution > 0)
                        text += ',' + formatNumber(reading.resolution);
                }
                answer(text + '"');
            }
            return true;
        }
        if (header.size() >= 2 &&
            (matches(header[0], "MEASure") || matches(header[0], "CONFigure"))) {
            // MEASure:[SCALar]:<function>?; CONFigure:<function>? does not exist.
            const int from = header.size() >= 3 && matches(header[1], "SCALar") ? 2 : 1;
            const int function = functionIndex(header, from);
            // Returning false lets runCommand() try the root or report an undefined header.
            if (function < 0 || !matches(header[0], "MEASure"))
                return false;
            // The range and resolution are checked but not applied; a valid MEASure then waits
            // like READ?.
            if (const int error = checkRangeParameters(parameters); error != NoError)
                addError(error);
            else
                waitForReading(function);
            return true;
        }
        return false;
    }

    if (header.size() >= 2 && matches(header[0], "CONFigure")) {
        const int from = header.size() >= 3 && matches(header[1], "SCALar") ? 2 : 1;
        const int function = functionIndex(header, from);
        if (function < 0)
            return false;
        // The meter is set by hand: a configuration it already has is taken, another one
        // conflicts with it.
        if (const int error = checkRangeParameters(parameters); error != NoError)
            addError(error);
        else if (!m_meter.latest(&reading))
            addError(DataStale, QStringLiteral("no reading yet"));
        else if (qstrcmp(reading.function.header, functions()[function].header) != 0)
            addError(SettingsConflict, QStringLiteral("the meter is set by hand"));
        return true;
    }
    return false;
}

void ScpiSession::waitForReading(int function)
{
    // Only a reading numbered after this one can satisfy the wait.
    m_waitAfter = m_meter.lastNumber();
    m_waitFunction = function;
    m_waiting = true;
}

void ScpiSession::answer(const QByteArray &text)
{
    // The +1 counts the ';' or final '\n' each answer adds; the limit 2 << 20 is 2097152 bytes.
    if (m_answerBytes + text.size() + 1 > kMaxAnswerBytes) {
        addError(TooMuchData);
        return;
    }
    m_answerBytes += text.size() + 1;
    m_answers.append(text);
}

QByteArray ScpiSession::popError()
{
    if (m_errors.empty())
        return "0,\"No error\"";
    const Entry entry = m_errors.front();
    m_errors.pop_front();
    QString text = entry.text;
    // Quotes in the text are doubled so the answer stays one SCPI string, as in -230,"…".
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QByteArray::number(entry.code) + ",\"" + text.toLatin1() + '"';
}

quint8 ScpiSession::statusByte() const
{
    // Bit 0x04 reports a non-empty error queue, and bit 0x20 any enabled event.
    quint8 status = 0;
    if (!m_errors.empty())
        status |= kErrorAvailable;
    if (m_esr & m_ese)
        status |= kEventSummary;
    return status;
}
