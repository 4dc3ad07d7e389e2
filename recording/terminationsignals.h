#pragma once

// The signals that ask a program to end (SIGINT, SIGTERM, SIGHUP: Ctrl+C, `kill`,
// `systemctl stop`, a desktop logging out) as a Qt signal in the event loop, so that the
// program ends the way its own "Exit" or limit does: recordings ended and files written.
//
// The handler does only what a handler may: it writes the signal's number into a pipe. A
// socket notifier on the other end emits received() in the thread that made the object.

#include <QObject>

#include <csignal>
#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Catches `signalNumbers` from now on. The handlers of before come back when the object
    // goes; while a second object lives, that one receives the signals. Objects go in the
    // reverse order of their making.
    explicit TerminationSignals(std::initializer_list<int> signalNumbers = {SIGINT, SIGTERM,
                                                                            SIGHUP},
                                QObject *parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // False when the pipe could not be made: the signals then do what they did before.
    bool isActive() const { return m_pipe[0] >= 0; }
    // The last signal received() told of; 0 before any.
    int lastSignal() const { return m_lastSignal; }

signals:
    // One of the signals came; emitted once for each time it came.
    void received(int signalNumber);

private:
    void readPipe();

    int m_pipe[2] = {-1, -1};
    int m_previousWriteEnd = -1;
    std::vector<std::pair<int, struct sigaction>> m_previous;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_lastSignal = 0;
};
