#pragma once

// A file that is replaced as a whole or not at all.
//
// The new content goes to a temporary file in the target's folder; commit() flushes it to the
// disk and renames it over the target only when every byte was written. Until then, and after
// any failure, the old file stays as it was and no temporary file is left behind. The new file
// keeps the permissions (and, where allowed, the owner) of the file it replaces; a new file gets
// the permissions a plain create would give it. A symbolic link is followed: its target is
// replaced and the link stays a link.

#include <QIODevice>
#include <QString>

#include <memory>

class AtomicFile
{
public:
    enum class Mode {
        Replace,      // an existing target is replaced
        KeepExisting, // an existing target is an error and stays untouched
    };

    explicit AtomicFile(const QString &fileName, Mode mode = Mode::Replace);
    ~AtomicFile(); // discards what was not committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary file. False (see errorString()) when the target cannot be
    // written: a folder, not a regular file, a folder that is missing or read-only, or, with
    // KeepExisting, a file that already exists.
    bool open();

    // Where to write the content once open() succeeded. Writers that need a path instead may
    // write to temporaryFileName() and leave device() alone.
    // Writes are not buffered; a write that fails reports its cause in the device's
    // errorString() and fails the commit.
    QIODevice *device() { return output.get(); }
    QString temporaryFileName() const { return tempName; }

    // The file that commit() replaces: the given name with symbolic links followed.
    QString targetFileName() const { return target; }

    // Flushes and syncs the content and moves it into place. False (see errorString()) when
    // a write failed at any point, nothing then changed at the target.
    bool commit();

    // Drops the temporary file; the target stays as it was.
    void discard();

    QString errorString() const { return error; }

private:
    bool fail(const QString &why);

    QString fileName;
    QString target;
    QString tempName;
    Mode mode;
    int fd = -1;
    std::unique_ptr<QIODevice> output;
    QString error;
};

// Writes data to fileName through an AtomicFile. On failure sets *error (when given) to the
// cause and leaves an existing file as it was.
bool writeFileAtomically(const QString &fileName, const QByteArray &data, QString *error = nullptr);
