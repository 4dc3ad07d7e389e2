#pragma once

// What a long-running command (record, serve) changes about its process while it runs, undone
// when the guard goes out of scope.

#include <QtGlobal>

#include <csignal>

// Ignores SIGPIPE while it lives: a reader at the other end of a pipe that goes away is a
// write error, reported with the summary, not the end of the process.
class BrokenPipeIgnored
{
public:
    BrokenPipeIgnored();
    ~BrokenPipeIgnored();
    BrokenPipeIgnored(const BrokenPipeIgnored &) = delete;
    BrokenPipeIgnored &operator=(const BrokenPipeIgnored &) = delete;

private:
    struct sigaction m_previous = {};
};

// Keeps Qt's debug lines off standard error while it lives: the decoder writes one for every
// checksum error, which the summary counts instead; warnings still pass.
class DebugLinesQuiet
{
public:
    DebugLinesQuiet();
    ~DebugLinesQuiet();
    DebugLinesQuiet(const DebugLinesQuiet &) = delete;
    DebugLinesQuiet &operator=(const DebugLinesQuiet &) = delete;

private:
    QtMessageHandler m_previous = nullptr;
};
