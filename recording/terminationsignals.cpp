/*
 * Routes the termination signals into the event loop through a pipe. The constructor makes a
 * non-blocking, close-on-exec pipe, publishes its write end in a global that the handler reads,
 * and installs the handler for each number. The handler writes one byte per delivery. A socket
 * notifier on the read end drains the pipe and emits received() for each byte. The destructor
 * restores the handlers in reverse order and puts back the earlier write end, so nested objects
 * hand the signals back in turn.
 */
#include "terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// The write end of the pipe of the object that receives the signals now; -1 for none.
std::atomic<int> gWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free load");

void onSignal(int signalNumber)
{
    // errno is saved and restored because write() may change it under whatever code the signal
    // interrupted.
    const int saved = errno;
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        // One byte per delivery, so received() is emitted as many times as the signal came.
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe holds enough signals already: a lost byte changes nothing.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so a full pipe makes the handler's write fail instead of hang. On failure both
    // ends stay -1, isActive() is false and no handler is installed.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    // Published before any handler is installed, so a signal that comes right after sigaction()
    // already finds this pipe.
    m_previousWriteEnd = gWriteEnd.exchange(m_pipe[1]);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls that the signal interrupts are resumed instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : signalNumbers) {
        struct sigaction previous = {};
        if (sigaction(number, &action, &previous) == 0)
            m_previous.emplace_back(number, previous);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!isActive())
        return;
    for (auto it = m_previous.rbegin(); it != m_previous.rend(); ++it)
        sigaction(it->first, &it->second, nullptr);
    gWriteEnd.store(m_previousWriteEnd);
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void TerminationSignals::readPipe()
{
    unsigned char bytes[64];
    for (;;) {
        // Reads until the pipe is empty. The non-blocking read then fails with EAGAIN, which ends
        // the loop just as end of file does.
        const ssize_t n = ::read(m_pipe[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            m_lastSignal = bytes[i];
            emit received(bytes[i]);
        }
    }
}
