#pragma once

// One client's conversation with a meter's SCPI instrument: it runs the commands of each
// line it is given and collects their answers, and holds the client's error queue and
// event status. A query that waits for the meter's next reading (READ?, MEASure:...?) holds
// the rest of its line until resume() finds that reading or timeOut() gives up.
//
// Errors and status belong to the connection: one client's mistakes never show in another
// client's error queue. The readings are the meter's, shared by all.

#include "scpiparser.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>

class ScpiMeter;

namespace Scpi
{
struct Reading;
}

class ScpiSession
{
public:
    // The entries the error queue holds; one more replaces the last with -350.
    static constexpr int kErrorQueueSize = 20;
    // The most bytes the answers of one line hold: a query whose answer would go beyond
    // gives -223 instead, so that a short line cannot ask for unbounded memory.
    static constexpr int kMaxAnswerBytes = 2 << 20;

    explicit ScpiSession(const ScpiMeter &meter);

    // Runs the commands of `line` (without its "\n") until the line is done or a command
    // waits for a reading. True when the line is done: its answer is ready.
    bool execute(const QByteArray &line);
    // Goes on with the waiting line if the meter's reading it waits for has come. True when
    // the line is done.
    bool resume();
    // The waiting command gets no reading: -230 in the error queue, no answer from it, and
    // the rest of the line runs. True when the line is done.
    bool timeOut();
    bool isWaiting() const { return m_waiting; }
    // The answer of the line done: its queries' answers separated by ';' and a final "\n";
    // empty when no query answered.
    QByteArray takeAnswer();

    // Adds an error to the queue (and its bit to the event status register); `info` follows
    // the standard text after ';'.
    void addError(int code, const QString &info = QString());
    int errorCount() const { return int(m_errors.size()); }

private:
    struct Entry {
        int code;
        QString text;
    };

    bool run();
    // Runs one command; false when it waits for a reading.
    bool runCommand(const Scpi::Command &command);
    bool runCommon(const Scpi::Command &command);
    // The header after the path, without the path: false when no command has it.
    bool runHeader(const Scpi::Command &command, const QList<QByteArray> &header);
    // READ? (`function` -1) or MEASure: of functions()[function]: the command waits for the
    // next reading.
    void waitForReading(int function);
    void answer(const QByteArray &text);
    QByteArray popError();
    quint8 statusByte() const;

    const ScpiMeter &m_meter;
    QList<Scpi::Command> m_commands; // of the line that runs
    int m_next = 0;
    QList<QByteArray> m_path; // the header path of the last command, for relative headers
    QList<QByteArray> m_answers;
    int m_answerBytes = 0;

    bool m_waiting = false;
    quint64 m_waitAfter = 0; // the number of the last reading before the wait
    int m_waitFunction = -1; // MEASure: the function index it wants; -1 READ?

    std::deque<Entry> m_errors;
    quint8 m_esr = 0; // standard event status register
    quint8 m_ese = 0; // its enable register
};
