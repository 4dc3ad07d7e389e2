#pragma once

// A recording that was not ended cleanly (its journal still named ".open.csv"), taken by this
// process before anything is done with it: its file is locked as the journal of a running
// recording is, so no other program offers it, lists it as ended or writes it while this one
// asks about it and goes on with it. Two programs never write one journal.
//
// What follows the last readable row is never thrown away unseen: a row cut off while it was
// written is dropped, anything else (a line that is not a row, a block of NUL bytes, the rows
// after such a line) is kept in a file of its own beside the journal before the journal is cut.

#include "recordingfolder.h"

#include <QString>
#include <QStringList>

#include <memory>

class UnfinishedRecording
{
public:
    // Lets the file go (unlocks it) unless it was handed on.
    ~UnfinishedRecording();
    UnfinishedRecording(const UnfinishedRecording &) = delete;
    UnfinishedRecording &operator=(const UnfinishedRecording &) = delete;

    // Takes the recording at `path`: nullptr, with the reason in `error`, when it is not a
    // regular file, cannot be opened for writing, is not a recording (its header) or another
    // program holds it.
    static std::unique_ptr<UnfinishedRecording> take(const QString &path, QString *error = nullptr);
    // Takes the newest recording of `folder` that was not ended cleanly, holds at least one
    // reading and no other program holds, passing over the paths in `passed`. nullptr when
    // there is none.
    static std::unique_ptr<UnfinishedRecording> takeNewest(const QString &folder,
                                                           const QStringList &passed = {});

    // What the file holds, read while it was held.
    const RecordingFolder::Info &info() const { return m_info; }
    // The open, locked file; -1 once ended or handed on.
    int descriptor() const { return m_fd; }

    // Lines after the readings could not be read: settle() keeps them in restPath().
    bool hasUnreadableRest() const;
    // Beside the journal: "2026-12-13_14-03-07.125_DC.from-line-89.unreadable".
    QString restPath() const;

    // Makes the file hold its readings alone, ready to be written on: the unreadable rest
    // goes to restPath() first (a cut-off row is dropped), then the file is cut after the
    // readings and synced. Returns why it could not; empty when done (or done before).
    QString settle();
    // Ends the recording as it is, as a clean end does: settled, renamed to its name without
    // ".open" and let go. It stays a recording that can be listed and opened; it is not
    // offered again. Returns why it could not; empty when done.
    QString end();
    // Hands the open, locked file over (to the journal that goes on writing it).
    int release();

private:
    UnfinishedRecording(int fd, const RecordingFolder::Info &info);

    int m_fd = -1;
    RecordingFolder::Info m_info;
    bool m_settled = false;
};
