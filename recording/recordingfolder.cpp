/*
 * Names, finds, inspects and prunes the recording files of one folder. A recording's name is built
 * from its first reading's time, its function and an optional serial, and ends in .open.csv; the
 * journal's rename at a clean end makes it .csv. recordings() lists the names of that form in time
 * order, and list() inspects every regular file through RecordingCsvReader::scanDescriptor and
 * pairs each with its markers file. A file is live while a shared non-blocking flock on it fails
 * with EWOULDBLOCK; unfinishedRecordings() keeps the open-named files that are not live, and
 * unfinishedRuns() groups them. applyRetention() deletes the oldest recordings past a byte limit,
 * then any markers left without one.
 */
#include "recordingfolder.h"

#include "markerfile.h"
#include "recordingcsv.h"
#include "regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// ".open.csv" also ends in ".csv", so namePattern matches a file both while it is written and
// after its rename.
const QString kOpenSuffix = QStringLiteral(".open.csv");
const QString kClosedSuffix = QStringLiteral(".csv");
// The time prefix that name.left(kTimeLength) cuts off, for sorting and for QDateTime::fromString.
constexpr int kTimeLength = 23; // 2026-12-13_14-03-07.125

// 2026-12-13_14-03-07.125[-N]_FUNCTION[.open].csv
const QRegularExpression &namePattern()
{
    // Group 1 captures the optional counter: "…07.125-2_DCV.csv" gives "2"; without it the capture
    // is empty and toInt() gives 0. Everything from '_' to ".csv" (function, serial) may be any
    // text without a slash.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.\\d{3}(?:-(\\d+))?_[^/]*\\.csv$"));
    return pattern;
}

// Turns each character that is not an ASCII letter or digit into '-': "V~" gives "V-", "Ω" gives
// "-". An empty text gives "none", so the part after '_' is never empty.
QString safeFunction(const QString &function)
{
    QString safe;
    for (const QChar c : function)
        safe.append(c.isLetterOrNumber() && c.unicode() < 0x80 ? c : QLatin1Char('-'));
    return safe.isEmpty() ? QStringLiteral("none") : safe;
}

} // namespace

namespace RecordingFolder
{

// QStandardPaths::AppDataLocation is built from these names, so this must run before defaultPath()
// to find the same folder.
void useProgramNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(
        QStringLiteral("%1 %2").arg(QStringLiteral("KV4410"), QStringLiteral("1.00")));
}

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/recordings");
}

// Example: start 2026-12-13 14:03:07.125, function "DCV", serial "A1" gives
// "2026-12-13_14-03-07.125_DCV_A1.open.csv". The serial passes through safeFunction too, and no
// counter is added here.
QString openFileName(const QDateTime &start, const QString &function, const QString &serial)
{
    QString name = start.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss.zzz")) + QLatin1Char('_') +
                   safeFunction(function);
    if (!serial.isEmpty())
        name += QLatin1Char('_') + safeFunction(serial);
    return name + kOpenSuffix;
}

// "X.open.csv" gives "X.csv"; any other name comes back unchanged.
QString closedFileName(const QString &openName)
{
    if (!openName.endsWith(kOpenSuffix))
        return openName;
    return openName.left(openName.size() - kOpenSuffix.size()) + kClosedSuffix;
}

bool isOpenName(const QString &fileName)
{
    return fileName.endsWith(kOpenSuffix);
}

// Returns full paths of names matching namePattern, oldest first. Matching entries that stat
// cannot read or that are not regular files go to `skipped` (when given) as paths.
QStringList recordings(const QString &folder, QStringList *skipped)
{
    const QDir dir(folder);
    // Every kind of entry, so that what is not a file can be told.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    struct Entry {
        QString start; // 2026-12-13_14-03-07.125
        int made;      // 0 for the first recording of its millisecond, then 1, 2, ...
        QString name;
        QString path;
    };
    std::vector<Entry> entries;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = namePattern().match(name);
        if (!match.hasMatch())
            continue;
        const QString path = dir.filePath(name);
        struct stat info {
        };
        // stat follows symbolic links, so a link to a regular file is listed.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
            if (skipped)
                skipped->append(path);
            continue;
        }
        entries.push_back({name.left(kTimeLength), match.captured(1).toInt(), name, path});
    }
    // The time in the name is the first reading's, written with leading zeros: its text
    // sorts as the time does. Nothing is opened to sort: the journal sorts the folder at
    // the start of every recording.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // Within one millisecond the counter decides ("-1" after none), then the whole name.
        if (a.start != b.start)
            return a.start < b.start;
        if (a.made != b.made)
            return a.made < b.made;
        return a.name < b.name;
    });
    QStringList paths;
    for (const Entry &entry : entries)
        paths.append(entry.path);
    return paths;
}

// Unlike recordings(), every regular file is inspected, whatever its name. Files inspect() refuses
// go to `skipped` with their reason, and so do markers files that belong to no listed recording.
Listing list(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    struct Entry {
        bool timed;
        qint64 msecs; // the journal name's time, or the first reading's
        int made;
        Info info;
        QString name;
    };
    std::vector<Entry> entries;
    QStringList markers;
    Listing listing;
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        struct stat status {
        };
        // Not opened unless it is a file: a FIFO would block, a device never end.
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            listing.skipped.append(name + QStringLiteral(": not a regular file, skipped"));
            continue;
        }
        if (MarkerFile::isMarkersName(name)) {
            markers.append(name);
            continue;
        }
        Info info = inspect(path);
        if (!info.error.isEmpty()) {
            listing.skipped.append(name + QStringLiteral(": ") + info.error +
                                   QStringLiteral("; not a recording, skipped"));
            continue;
        }
        // The first reading's time orders the file unless its name carries a time that parses;
        // then the name's time wins.
        Entry entry{info.start.isValid(), info.start.toMSecsSinceEpoch(), 0, info, name};
        const QRegularExpressionMatch match = namePattern().match(name);
        if (match.hasMatch()) {
            const QDateTime named = QDateTime::fromString(
                name.left(kTimeLength), QStringLiteral("yyyy-MM-dd_hh-mm-ss.zzz"));
            if (named.isValid()) {
                entry.timed = true;
                entry.msecs = named.toMSecsSinceEpoch();
            }
            entry.made = match.captured(1).toInt();
        } else {
            // A file of another name (`kv4410-cli record`'s) ends cleanly with a whole row.
            entry.info.endedCleanly = !info.droppedTail;
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // Files with no time at all sort after every timed one, among themselves by counter and
        // then name.
        if (a.timed != b.timed)
            return a.timed;
        if (a.timed && a.msecs != b.msecs)
            return a.msecs < b.msecs;
        if (a.made != b.made)
            return a.made < b.made;
        return a.name < b.name;
    });
    // Recordings refused above are not in `entries`, so their markers files are also reported as
    // belonging to no recording.
    QSet<QString> markersOfRecordings;
    for (Entry &entry : entries) {
        markersOfRecordings.insert(QFileInfo(MarkerFile::pathFor(entry.info.path)).fileName());
        listing.recordings.append(std::move(entry.info));
    }
    for (const QString &name : qAsConst(markers))
        if (!markersOfRecordings.contains(name))
            listing.skipped.append(name +
                                   QStringLiteral(": markers of no recording here, skipped"));
    return listing;
}

// Only a lock that blocks this one makes the file live; an open failure or any other flock error
// counts as not live. If the lock is granted, close() drops it again.
bool isLive(const QString &path)
{
    const int fd = RegularFile::open(path, O_RDONLY);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

Info inspectDescriptor(const QString &path, int fd)
{
    Info info;
    info.path = path;
    info.endedCleanly = !isOpenName(path);
    const RecordingCsvReader::Summary summary = RecordingCsvReader::scanDescriptor(fd);
    info.size = summary.size;
    info.count = summary.count;
    info.validLength = summary.validLength;
    info.function = summary.function;
    info.serial = summary.serial;
    info.serialColumn = summary.columns.serial;
    info.start = summary.start;
    info.end = summary.end;
    info.droppedTail = summary.droppedTail;
    if (summary.readFailed || summary.badLine == 1) {
        info.error = summary.error;
        info.count = 0;
    } else if (summary.badLine > 0) {
        info.badLine = summary.badLine;
        info.unreadable = summary.error;
    }
    return info;
}

Info inspect(const QString &path)
{
    Info info;
    info.path = path;
    // On failure only path and endedCleanly are set here, besides what open writes into `error`.
    const int fd = RegularFile::open(path, O_RDONLY, &info.error);
    if (fd < 0) {
        info.endedCleanly = !isOpenName(path);
        return info;
    }
    // The whole Info is replaced, so the path and the name's endedCleanly are set again by
    // inspectDescriptor.
    info = inspectDescriptor(path, fd);
    info.live = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (info.error.isEmpty())
        info.markers = MarkerFile::readFile(MarkerFile::pathFor(path), info.count).markers.size();
    return info;
}

// Walks recordings() from its end, so the list is newest first. It keeps only open-named files
// that no other lock holds, that read without error and that hold at least one reading.
QList<Info> unfinishedRecordings(const QString &folder)
{
    QList<Info> list;
    const QStringList paths = recordings(folder);
    for (auto path = paths.crbegin(); path != paths.crend(); ++path) {
        if (!isOpenName(*path))
            continue;
        Info info = inspect(*path);
        if (!info.live && info.error.isEmpty() && info.count > 0)
            list.append(info);
    }
    return list;
}

Info unfinished(const QString &folder)
{
    // QList::value gives a default Info when the list is empty.
    return unfinishedRecordings(folder).value(0);
}

QList<QList<Info>> unfinishedRuns(const QList<Info> &unfinished)
{
    // Newest start first: each recording joins the first group it overlaps in which its meter
    // has no recording yet.
    QList<Info> byStart = unfinished;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const Info &a, const Info &b) { return a.start > b.start; });
    // Files without a serial column all share one key, so two of them never join one run. The "s:"
    // prefix keeps a serial reading "first" apart from that key.
    const auto meterOf = [](const Info &info) {
        return info.serialColumn ? QStringLiteral("s:") + info.serial : QStringLiteral("first");
    };
    struct Run {
        QList<Info> recordings;
        QDateTime start;
        QDateTime end;
    };
    QList<Run> runs;
    for (const Info &info : byStart) {
        // A file without a last time spans only its start, and the overlap test includes equal
        // ends. Example: C (X, 10:25–10:50), B (Y, 10:20–10:40), A (X, 10:00–10:30), in that
        // order. C opens a run and B joins it, which widens the run to 10:20–10:50. A overlaps,
        // but meter X is taken, so A opens a second run.
        const QDateTime end = info.end.isValid() ? info.end : info.start;
        Run *joined = nullptr;
        for (Run &run : runs) {
            const bool overlaps = info.start <= run.end && end >= run.start;
            const bool taken =
                std::any_of(run.recordings.cbegin(), run.recordings.cend(),
                            [&](const Info &other) { return meterOf(other) == meterOf(info); });
            if (overlaps && !taken) {
                joined = &run;
                break;
            }
        }
        if (!joined) {
            runs.append({{}, info.start, end});
            joined = &runs.last();
        }
        joined->recordings.append(info);
        joined->start = qMin(joined->start, info.start);
        joined->end = qMax(joined->end, end);
    }
    // Runs come newest end first. Within a run, files without a serial column go first, then the
    // rest by start.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run &a, const Run &b) { return a.end > b.end; });
    QList<QList<Info>> groups;
    for (Run &run : runs) {
        std::stable_sort(run.recordings.begin(), run.recordings.end(),
                         [](const Info &a, const Info &b) {
                             if (a.serialColumn != b.serialColumn)
                                 return !a.serialColumn;
                             return a.start < b.start;
                         });
        groups.append(run.recordings);
    }
    return groups;
}

// Each size includes the recording's markers file; QFileInfo gives 0 for one that does not exist.
// Oldest files go first while the total exceeds `limit`: sizes 60, 50, 40 with limit 100 remove
// only the first. `keep` (matched by absolute path) and live files are passed over, and a failed
// removal leaves the total unchanged.
QStringList applyRetention(const QString &folder, qint64 limit, const QString &keep)
{
    const QStringList paths = recordings(folder);
    qint64 total = 0;
    QList<qint64> sizes;
    for (const QString &path : paths) {
        sizes.append(QFileInfo(path).size() + QFileInfo(MarkerFile::pathFor(path)).size());
        total += sizes.last();
    }
    QStringList removed;
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    for (int i = 0; i < paths.size() && total > limit; ++i) {
        if (QFileInfo(paths[i]).absoluteFilePath() == kept || isLive(paths[i]))
            continue;
        if (QFile::remove(paths[i])) {
            QFile::remove(MarkerFile::pathFor(paths[i]));
            total -= sizes[i];
            removed.append(paths[i]);
        }
    }
    removeOrphanMarkers(folder);
    return removed;
}

void removeOrphanMarkers(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("*.markers")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        // The stem drops ".markers"; the file is removed only when neither stem.open.csv nor
        // stem.csv exists.
        const QString stem = dir.filePath(name.left(name.size() - int(qstrlen(".markers"))));
        // The journal's rename at a clean end is atomic: one of the names is always there.
        if (!QFileInfo::exists(stem + kOpenSuffix) && !QFileInfo::exists(stem + kClosedSuffix))
            QFile::remove(dir.filePath(name));
    }
}

} // namespace RecordingFolder
