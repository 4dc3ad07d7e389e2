// Replacing a file as a whole: what the new file keeps of the old one, and that a failure at
// any step leaves the old file and no stray file behind.

#include "../filesizelimit.h"
#include "atomicfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Hidden and system entries are included and sorted by name, so a leftover temporary file of any
// name shows in the comparisons.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// The marker text on failure means a missing or unreadable file never compares equal to empty
// content.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// True only when the file opened and every byte was written. WriteOnly truncates an existing file.
bool put(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// lstat gives a link's own type rather than its target's. The result is 0 when the path does not
// exist.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Returns the stored link text unresolved. It is empty when the path is no link or cannot be read,
// and text longer than 4096 bytes is cut.
QString linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

} // namespace

// Each test works in a fresh QTemporaryDir and checks the folder listing afterwards, so a
// temporary file left beside the target fails it.
class TstAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void keepsPermissionsOfReplacedFile_data();
    void keepsPermissionsOfReplacedFile();
    void newFileFollowsUmask();
    void writesThroughSymbolicLinks_data();
    void writesThroughSymbolicLinks();
    void longestFileName_data();
    void longestFileName();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void uncommittedWriteLeavesNothing();
    void keepExistingNeverReplaces();
    void writerUsingThePath();
    void writerThatSeeks();
};

void TstAtomicFile::keepsPermissionsOfReplacedFile_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("private") << 0600;
    QTest::newRow("group readable") << 0640;
    QTest::newRow("executable") << 0755;
    // Even a file its owner may not write is replaced and keeps that mode.
    QTest::newRow("read-only file") << 0444;
}

void TstAtomicFile::keepsPermissionsOfReplacedFile()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    // The old content is longer than the new. A write in place without truncation would leave its
    // tail, and the comparison to "new" would fail.
    QVERIFY(put(path, "old content, longer than the new one"));
    // The mode is set after put(), so put() can still write the file in the 0444 row.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);

    QString error;
    QVERIFY2(writeFileAtomically(path, "new", &error), qPrintable(error));
    QCOMPARE(contentOf(path), QByteArray("new"));
    // Masking with 07777 drops the file type and keeps permission, setuid, setgid and sticky bits.
    QCOMPARE(int(modeOf(path) & 07777), mode);
    // Only the target remains, so the temporary file is gone after the replace.
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("data.bin")});
}

void TstAtomicFile::newFileFollowsUmask()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fresh.bin"));
    // 0666 masked by 027 gives the expected 0640. The umask is restored before any check that
    // could return early.
    const mode_t previous = ::umask(027);
    const bool written = writeFileAtomically(path, "data");
    ::umask(previous);
    QVERIFY(written);
    QCOMPARE(int(modeOf(path) & 07777), 0640);
}

void TstAtomicFile::writesThroughSymbolicLinks_data()
{
    QTest::addColumn<QString>("linkContent"); // what the link "current" holds
    QTest::addColumn<QString>("realFile");    // relative to the folder
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("relative link")
        << QStringLiteral("real.bin") << QStringLiteral("real.bin") << true;
    QTest::newRow("link into a subfolder")
        << QStringLiteral("sub/real.bin") << QStringLiteral("sub/real.bin") << true;
    // <abs> becomes the temporary folder's path in the test itself, since that path is not known
    // here.
    QTest::newRow("absolute link")
        << QStringLiteral("<abs>/sub/real.bin") << QStringLiteral("sub/real.bin") << true;
    // "second" is created as a link to real.bin, so "current" resolves through two links.
    QTest::newRow("link to a link")
        << QStringLiteral("second") << QStringLiteral("real.bin") << true;
    // The target does not exist, so the write must create sub/new.bin instead of turning "current"
    // into a file.
    QTest::newRow("dangling link creates its target")
        << QStringLiteral("sub/new.bin") << QStringLiteral("sub/new.bin") << false;
}

void TstAtomicFile::writesThroughSymbolicLinks()
{
    QFETCH(QString, linkContent);
    QFETCH(QString, realFile);
    QFETCH(bool, targetExists);
    QTemporaryDir dir;
    // sub exists in every row, so it is always part of the expected listing.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString real = dir.filePath(realFile);
    if (targetExists) {
        QVERIFY(put(real, "old"));
        // A known mode for the existing target, checked again after the commit.
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    }
    linkContent.replace(QLatin1String("<abs>"), dir.path());
    if (linkContent == QLatin1String("second"))
        QVERIFY(QFile::link(QStringLiteral("real.bin"), dir.filePath(QStringLiteral("second"))));
    const QString link = dir.filePath(QStringLiteral("current"));
    // symlink stores the text as given, so relative rows resolve against the folder holding
    // "current".
    QCOMPARE(
        ::symlink(QFile::encodeName(linkContent).constData(), QFile::encodeName(link).constData()),
        0);

    AtomicFile file(link);
    QVERIFY2(file.open(), qPrintable(file.errorString()));
    // canonicalFilePath() is empty for a path that does not exist, so this checks targetFileName()
    // against targetExists.
    QCOMPARE(QFileInfo(file.targetFileName()).canonicalFilePath().isEmpty(), !targetExists);
    QVERIFY(file.device()->write("new") == 3);
    QVERIFY2(file.commit(), qPrintable(file.errorString()));

    // The link is still the same link.
    QVERIFY(S_ISLNK(modeOf(link)));
    // The link text is unchanged, so the commit replaced the file behind the link and not the link
    // itself.
    QCOMPARE(linkText(link), linkContent);
    QCOMPARE(contentOf(real), QByteArray("new"));
    QVERIFY(S_ISREG(modeOf(real)));
    if (targetExists)
        QCOMPARE(int(modeOf(real) & 07777), 0640);
    // Nothing but the link, the file and the folders.
    QStringList expected{QStringLiteral("current"), QStringLiteral("sub")};
    if (linkContent == QLatin1String("second"))
        expected << QStringLiteral("second");
    // A real file in the folder itself is listed here. One in sub/ is counted by the check below.
    if (!realFile.contains(QLatin1Char('/')))
        expected << realFile;
    expected.sort();
    QCOMPARE(folderEntries(dir.path()), expected);
    // sub holds just the real file when it lives there, and otherwise nothing, so no temporary
    // file is left in it.
    QCOMPARE(folderEntries(dir.filePath(QStringLiteral("sub"))).size(),
             realFile.startsWith(QLatin1String("sub/")) ? 1 : 0);
}

void TstAtomicFile::longestFileName_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("new file") << false;
    QTest::newRow("replaced file") << true;
}

void TstAtomicFile::longestFileName()
{
    QFETCH(bool, exists);
    QTemporaryDir dir;
    // 251 letters plus ".png" is 255 bytes. The test passes only if the temporary file beside it
    // gets a name within the same length.
    const QString name = QString(251, QLatin1Char('n')) + QLatin1String(".png");
    QCOMPARE(QFile::encodeName(name).size(), 255);
    const QString path = dir.filePath(name);
    if (exists)
        QVERIFY(put(path, "old"));
    QString error;
    QVERIFY2(writeFileAtomically(path, "new", &error), qPrintable(error));
    QCOMPARE(contentOf(path), QByteArray("new"));
    QCOMPARE(folderEntries(dir.path()), QStringList{name});
}

void TstAtomicFile::failureKeepsOldFile_data()
{
    QTest::addColumn<QString>("target"); // relative to a folder holding "old.bin" and "sub/"
    QTest::addColumn<int>("sizeLimit");  // bytes a file may grow to; 0: no limit
    QTest::addColumn<QString>("mentions");
    // 4096 bytes let part of the 50000 new bytes through before writes fail with EFBIG.
    QTest::newRow("disk full") << QStringLiteral("old.bin") << 4096 << QStringLiteral("old.bin");
    // At most one byte fits, so the failure comes with the first write.
    QTest::newRow("disk full at the first byte")
        << QStringLiteral("old.bin") << 1 << QStringLiteral("old.bin");
    QTest::newRow("folder") << QStringLiteral("sub") << 0 << QStringLiteral("folder");
    QTest::newRow("missing folder")
        << QStringLiteral("missing/new.bin") << 0 << QStringLiteral("missing");
    QTest::newRow("fifo") << QStringLiteral("fifo") << 0 << QStringLiteral("not a regular file");
    // 256 bytes is one more than the 255 that longestFileName shows to work.
    QTest::newRow("name too long")
        << QString(256, QLatin1Char('x')) << 0 << QStringLiteral("Cannot replace");
    // An empty target is passed as a null QString, not as the folder's path.
    QTest::newRow("no name") << QString() << 0 << QStringLiteral("No file name");
    // "loop" is made a link to itself, so resolving it fails with ELOOP, and the message is
    // matched as the C library words it.
    QTest::newRow("symbolic link loop")
        << QStringLiteral("loop") << 0 << QString::fromLocal8Bit(std::strerror(ELOOP));
}

void TstAtomicFile::failureKeepsOldFile()
{
    QFETCH(QString, target);
    QFETCH(int, sizeLimit);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    const QByteArray old(20000, 'o');
    QVERIFY(put(dir.filePath(QStringLiteral("old.bin")), old));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600),
             0);
    QVERIFY(QFile::link(QStringLiteral("loop"), dir.filePath(QStringLiteral("loop"))));
    // The listing before the attempt. Any stray file left behind makes the listing after it
    // differ.
    const QStringList before = folderEntries(dir.path());

    QString error;
    bool written;
    {
        // The scope restores the limit and the SIGXFSZ handler before the checks. RLIM_INFINITY
        // applies in the rows that fail for other reasons.
        const FileSizeLimit limit(sizeLimit > 0 ? rlim_t(sizeLimit) : RLIM_INFINITY);
        // Without the limit in effect, the disk-full rows could not fail as intended.
        QVERIFY(limit.active);
        // The 50000 new bytes exceed both limits and the 20000 old bytes.
        written = writeFileAtomically(target.isEmpty() ? QString() : dir.filePath(target),
                                      QByteArray(50000, 'n'), &error);
    }
    QVERIFY(!written);
    QVERIFY2(error.contains(mentions), qPrintable(error));
    QCOMPARE(folderEntries(dir.path()), before);
    // sub stays empty even in the row that targets it.
    QCOMPARE(folderEntries(dir.filePath(QStringLiteral("sub"))), QStringList());
    // The old file is unchanged byte for byte: neither truncated nor partly overwritten.
    QCOMPARE(contentOf(dir.filePath(QStringLiteral("old.bin"))), old);
}

void TstAtomicFile::uncommittedWriteLeavesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.bin"));
    QVERIFY(put(path, "old"));
    {
        AtomicFile file(path);
        QVERIFY(file.open());
        QCOMPARE(file.device()->write("half of the new"), 15);
        // While open, the new file is written beside the target, not into it.
        QCOMPARE(folderEntries(dir.path()).size(), 2); // the old file and the new one beside it
        // discard() removes the temporary file at once, not only when the object is destroyed.
        file.discard();
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("old.bin")});
        // The same object can be opened again after discard().
        QVERIFY(file.open());
        file.device()->write("again");
    } // dropped without commit
    // Destruction without commit also removes the second temporary file, and the old content
    // stays.
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("old.bin")});
    QCOMPARE(contentOf(path), QByteArray("old"));
}

void TstAtomicFile::keepExistingNeverReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xlsx"));

    // Refused at open when the file is there already.
    QVERIFY(put(path, "old"));
    AtomicFile early(path, AtomicFile::Mode::KeepExisting);
    // KeepExisting refuses at open when the name is taken, before anything is written.
    QVERIFY(!early.open());
    QVERIFY2(early.errorString().contains(QLatin1String("already exists")),
             qPrintable(early.errorString()));

    // Refused at commit when the file appeared while the new one was written.
    QVERIFY(QFile::remove(path));
    AtomicFile late(path, AtomicFile::Mode::KeepExisting);
    QVERIFY(late.open());
    late.device()->write("new");
    // Another writer creates the file between open and commit.
    QVERIFY(put(path, "appeared"));
    // The commit checks again and fails instead of overwriting the file that appeared.
    QVERIFY(!late.commit());
    QVERIFY2(late.errorString().contains(QLatin1String("already exists")),
             qPrintable(late.errorString()));
    // The file that appeared is kept, and the refused temporary file is gone.
    QCOMPARE(contentOf(path), QByteArray("appeared"));
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("data.xlsx")});

    // Written when the name is free.
    QVERIFY(QFile::remove(path));
    AtomicFile free(path, AtomicFile::Mode::KeepExisting);
    QVERIFY(free.open());
    free.device()->write("new");
    QVERIFY2(free.commit(), qPrintable(free.errorString()));
    QCOMPARE(contentOf(path), QByteArray("new"));
}

// A writer that opens the file by its name (as a library writing a whole document does)
// replaces the content of the temporary file; its permissions and the commit still hold.
void TstAtomicFile::writerUsingThePath()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QVERIFY(put(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    AtomicFile file(path);
    QVERIFY(file.open());
    // The temporary file lies in the target's folder and can be opened by its name.
    QVERIFY(file.temporaryFileName().startsWith(dir.path() + QLatin1Char('/')));
    // put() reopens the temporary file by name and truncates it, as an outside writer would.
    QVERIFY(put(file.temporaryFileName(), "written by name"));
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QCOMPARE(contentOf(path), QByteArray("written by name"));
    // The replaced file's 0600 still holds, though the content came through another handle.
    QCOMPARE(int(modeOf(path) & 07777), 0600);
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("book.xlsx")});
}

// Some formats write a placeholder and go back to fill it in once the length is known.
void TstAtomicFile::writerThatSeeks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.bin"));
    AtomicFile file(path);
    QVERIFY(file.open());
    QIODevice *out = file.device();
    // The device allows random access, so the seeks below work.
    QVERIFY(!out->isSequential());
    QCOMPARE(out->write("????body"), 8);
    QVERIFY(out->seek(0));
    QCOMPARE(out->write("HEAD"), 4);
    QCOMPARE(out->pos(), 4);
    // Overwriting the placeholder moves the position to 4 but leaves the size at 8.
    QCOMPARE(out->size(), 8);
    // Seeking to the end lets the next write append.
    QVERIFY(out->seek(8));
    QCOMPARE(out->write("tail"), 4);
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QCOMPARE(contentOf(path), QByteArray("HEADbodytail"));
}

// A core application without GUI runs these tests.
QTEST_GUILESS_MAIN(TstAtomicFile)
#include "tst_atomicfile.moc"
