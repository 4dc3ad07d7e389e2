#pragma once

// An output that hands every block of bytes to the system at once, so that what was written
// is kept whatever ends the program: capture's raw bytes, record's rows. A block goes out in
// as many writes as it takes (a full disk gives a short write first and its error only on
// the next try); after a failure nothing more is written.

#include <QByteArray>
#include <QString>

class WriteThrough
{
public:
    WriteThrough() = default;
    // Closes a file it opened.
    ~WriteThrough();
    WriteThrough(const WriteThrough &) = delete;
    WriteThrough &operator=(const WriteThrough &) = delete;

    // Creates or empties the file at `path` and locks it while it is open; false, with error()
    // set, when it cannot, or when another open file holds its lock (isLocked()): another
    // recording writes it, and it is left as it is.
    bool openFile(const QString &path);
    // Writes to `fd`, which stays open (standard output).
    void useDescriptor(int fd);
    bool isOpen() const { return m_fd >= 0; }

    // Writes all of `bytes`; false when this write or one before failed. With `whole`, a
    // block that did not go out whole is taken back out of a file again, so that the file
    // ends with the last whole block (a row).
    bool write(const QByteArray &bytes, bool whole = false);
    // Closes a file it opened; false, with error() set, when that fails (a full disk can
    // say so only then). Nothing happens to a descriptor given by useDescriptor().
    bool close();

    // Bytes of the blocks written whole, and of the part of a failed block that was kept.
    qint64 written() const { return m_written; }
    bool failed() const { return m_error != 0; }
    // The system's text for the failure ("No space left on device").
    QString error() const;
    // Whether openFile() failed because another recording holds the file.
    bool isLocked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_ownsFd = false;
    int m_error = 0;
    bool m_locked = false;
    qint64 m_written = 0;
};
