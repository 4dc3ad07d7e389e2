/*
 * Changes process-wide behaviour for each guard's lifetime: SIGPIPE is ignored, and Qt debug
 * messages are dropped while other messages pass to the handler that was installed before.
 */
#include "processguards.h"

#include <QString>

namespace
{

// A plain handler function cannot capture state, so the replaced handler is kept here for
// quietDebug to forward to.
QtMessageHandler gPrevious = nullptr;

void quietDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && gPrevious)
        gPrevious(type, context, message);
}

} // namespace

BrokenPipeIgnored::BrokenPipeIgnored()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The previous action is saved so the destructor can restore it.
    sigaction(SIGPIPE, &ignore, &m_previous);
}

BrokenPipeIgnored::~BrokenPipeIgnored()
{
    sigaction(SIGPIPE, &m_previous, nullptr);
}

DebugLinesQuiet::DebugLinesQuiet() : m_previous(qInstallMessageHandler(quietDebug))
{
    gPrevious = m_previous;
}

DebugLinesQuiet::~DebugLinesQuiet()
{
    qInstallMessageHandler(m_previous);
    gPrevious = nullptr;
}
