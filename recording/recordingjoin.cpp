/*
 * Joins several recording files into one wide table in two passes over the same open descriptors.
 * open() streams each file once, splitting its rows into Parts (one per serial per file), checking
 * that each meter's times go forward and counting its columns. It then groups the Parts into
 * Meters by name, orders each meter's Parts by their first time, refuses overlaps and assigns the
 * table's columns. join() builds one Reader per meter that reads its Parts' files again in that
 * order and hands them as sources to ReadingJoin, checking that each file still reads as open()
 * saw it.
 */
#include "recordingjoin.h"

#include "recordingcsv.h"
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A file's name for a meter: without folder and without ".csv".
QString withoutSuffix(const QString &name)
{
    // The suffix is matched in any case: "day1.CSV" gives "day1", while "day1.txt" stays whole.
    return name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

// Shows a time in the UTC offset its row was written with, so an error message quotes the time as
// the file shows it.
QString timeText(qint64 msecs, int offset)
{
    return QString::fromLatin1(RecordingCsvWriter::timeText(
        QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offset)));
}

} // namespace

// Owns the descriptor: files stay open as long as m_files holds them, so both passes read the same
// file even if its name is changed or removed in between.
struct RecordingJoin::File {
    QString path; // as given
    int fd = -1;
    // join() reads only these bytes, so rows appended after open() are neither checked nor joined.
    qint64 length = 0; // the bytes read by open(): what is joined
    dev_t device = 0;
    // Device and inode identify the file whatever name or link it was given by; used both to
    // refuse duplicates and by inputNamed().
    ino_t inode = 0;

    ~File()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The rows of one meter in one file.
struct RecordingJoin::Part {
    // Not owned: points into m_files.
    File *file = nullptr;
    bool filtered = false; // the file has a serial column: only the rows of `serial`
    QString serial;        // empty: the meter named by the file
    // Index into m_meters, set only after every file has been read.
    int meter = -1;
    qint64 count = 0;
    qint64 first = 0, last = 0; // times, milliseconds since the epoch
    int lastOffset = 0;
    int firstOffset = 0;
    // The line of the meter's previous reading, quoted when a time goes back.
    int lastLine = 0;
    SpacingMedian spacing;
    // Function and unit of each of its columns, in the order they first appear, and the
    // table's column of each.
    std::vector<std::pair<QString, QString>> kinds;
    // Parallel to `kinds`: the table column of each kind, -1 until the meter's columns are
    // assigned.
    std::vector<int> columns;

    // The place in `kinds` of a row's function and unit, -1 if new.
    int kindOf(const QString &function, const QString &unit) const
    {
        // A linear search, bounded because a part holds at most kMostColumns kinds.
        for (size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i].first == function && kinds[i].second == unit)
                return int(i);
        return -1;
    }
};

RecordingJoin::RecordingJoin() = default;
RecordingJoin::~RecordingJoin() = default;

bool RecordingJoin::open(const QStringList &paths)
{
    // Every refusal sets m_error and returns false in one step.
    const auto fail = [this](const QString &why) {
        m_error = why;
        return false;
    };
    if (paths.isEmpty())
        return fail(QStringLiteral("no file to join"));

    for (const QString &path : paths) {
        QString why;
        auto file = std::make_unique<File>();
        file->path = path;
        file->fd = RegularFile::open(path, O_RDONLY, &why);
        if (file->fd < 0)
            return fail(QStringLiteral("%1: %2").arg(path, why));
        struct stat info {
        };
        if (::fstat(file->fd, &info) != 0)
            return fail(QStringLiteral("%1: %2").arg(path, RegularFile::systemError(errno)));
        file->length = qint64(info.st_size);
        file->device = info.st_dev;
        file->inode = info.st_ino;
        // Comparing device and inode catches the same file given again under another spelling or
        // through a link.
        for (const auto &earlier : m_files)
            if (earlier->device == file->device && earlier->inode == file->inode)
                return fail(
                    QStringLiteral("%1 is given twice (as %2 before)").arg(path, earlier->path));

        // Its meters, their times, spacings and columns, every row checked.
        RecordingCsvStream stream(file->fd, file->length);
        // A file of several meters may interleave their rows, so each serial keeps one Part per
        // file; `part` caches the last one to skip the hash lookup while consecutive rows are of
        // the same meter.
        QHash<QString, Part *> bySerial;
        Part *part = nullptr;
        int partsOfFile = 0;
        while (stream.next()) {
            const QString &serial = stream.serial();
            if (!part || part->serial != serial) {
                part = bySerial.value(serial);
                if (!part) {
                    // Each new serial in a file is one more meter, so their count is bounded like
                    // the columns.
                    if (++partsOfFile > kMostColumns)
                        return fail(
                            QStringLiteral("%1: more than %2 meters").arg(path).arg(kMostColumns));
                    m_parts.push_back(std::make_unique<Part>());
                    part = m_parts.back().get();
                    part->file = file.get();
                    // With a serial column, join() has to skip the rows of the file's other meters
                    // when it reads this part.
                    part->filtered = stream.columns().serial;
                    part->serial = serial;
                    part->first = stream.msecsSinceEpoch();
                    part->firstOffset = stream.utcOffset();
                    bySerial.insert(serial, part);
                }
            }
            const qint64 msecs = stream.msecsSinceEpoch();
            // Equal times are accepted; the spacing gets one difference per pair of consecutive
            // readings, none for a part's first.
            if (part->count > 0) {
                if (msecs < part->last)
                    return fail(QStringLiteral("%1: line %2: the time %3 is before the time of "
                                               "the meter's reading before it (line %4)")
                                    .arg(path)
                                    .arg(stream.line())
                                    .arg(timeText(msecs, stream.utcOffset()))
                                    .arg(part->lastLine));
                part->spacing.add(msecs - part->last);
            }
            part->last = msecs;
            part->lastOffset = stream.utcOffset();
            part->lastLine = stream.line();
            ++part->count;
            const QString &function = stream.function();
            const QString &unit = stream.unit();
            const auto &kinds = part->kinds;
            // Comparing with the last kind added first saves the search for the common case of a
            // file that keeps one function and unit.
            if (kinds.empty() || kinds.back().first != function || kinds.back().second != unit) {
                if (part->kindOf(function, unit) < 0) {
                    if (int(kinds.size()) == kMostColumns)
                        return fail(
                            QStringLiteral("%1: more than %2 columns").arg(path).arg(kMostColumns));
                    part->kinds.emplace_back(function, unit);
                }
            }
        }
        // The stream stops at the first line it cannot read; its error names that line.
        if (!stream.ok())
            return fail(QStringLiteral("%1: %2").arg(path, stream.error()));
        // Only a file read through without error joins m_files.
        m_files.push_back(std::move(file));
    }

    // Names of the meters named by their files: the file's name, or its path where two
    // files have the same name.
    QHash<QString, int> fileNames;
    // Counts each name across all files: "a/x.csv" and "b/x.csv" both give "x" twice, so their
    // meters are named "a/x" and "b/x".
    for (const auto &file : m_files)
        ++fileNames[withoutSuffix(QFileInfo(file->path).fileName())];
    const auto nameOf = [&fileNames](const Part &part) {
        // A serial names the meter across files, so the same serial in two files becomes one
        // meter.
        if (!part.serial.isEmpty())
            return part.serial;
        const QString name = withoutSuffix(QFileInfo(part.file->path).fileName());
        return fileNames.value(name) > 1 ? withoutSuffix(part.file->path) : name;
    };

    // The meters, in the order they first appear, each with its parts in time order.
    QHash<QString, int> meterOf;
    // Parts are in file order and, within a file, in order of each serial's first row, so meters
    // get their indexes in that order.
    for (const auto &part : m_parts) {
        const QString name = nameOf(*part);
        auto found = meterOf.constFind(name);
        if (found == meterOf.constEnd()) {
            found = meterOf.insert(name, int(m_meters.size()));
            Meter meter;
            meter.name = name;
            m_meters.push_back(meter);
            m_partsOfMeter.emplace_back();
        }
        part->meter = *found;
        m_partsOfMeter[size_t(part->meter)].push_back(part.get());
    }
    for (size_t m = 0; m < m_meters.size(); ++m) {
        auto &parts = m_partsOfMeter[m];
        // Stable, so parts starting at the same time keep the order of their files.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const Part *a, const Part *b) { return a->first < b->first; });
        Meter &meter = m_meters[m];
        SpacingMedian spacing;
        std::vector<std::pair<QString, QString>> kinds; // of the meter, in the order they appear
        for (size_t i = 0; i < parts.size(); ++i) {
            const Part &part = *parts[i];
            // A part may start at the very time the previous one ended (both 10:00:00.000 passes),
            // but not before.
            if (i > 0 && part.first < parts[i - 1]->last)
                return fail(QStringLiteral("%1: the readings of %2 (%3 to %4) and of %5 (%6 to "
                                           "%7) overlap in time")
                                .arg(meter.name, parts[i - 1]->file->path,
                                     timeText(parts[i - 1]->first, parts[i - 1]->firstOffset),
                                     timeText(parts[i - 1]->last, parts[i - 1]->lastOffset),
                                     part.file->path, timeText(part.first, part.firstOffset),
                                     timeText(part.last, part.lastOffset)));
            meter.readings += part.count;
            // Merges the parts' spacings; the gap between the end of one file and the start of the
            // next is not counted as a spacing.
            spacing.add(part.spacing);
            for (const auto &kind : part.kinds)
                if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
                    kinds.push_back(kind);
        }
        meter.intervalMs = spacing.median();
        // m_columns is shared by all meters, so the limit counts the columns of every meter
        // together.
        for (const auto &kind : kinds) {
            if (int(m_columns.size()) == kMostColumns)
                return fail(QStringLiteral("more than %1 columns (meters, functions and units)")
                                .arg(kMostColumns));
            Column column;
            column.meter = int(m);
            column.function = kind.first;
            column.unit = kind.second;
            column.name = ReadingJoin::columnName(meter.name, kind.first, kind.second);
            // Each part maps its own kind index to this table column; a part without the kind
            // leaves its entries unchanged.
            for (Part *part : parts) {
                part->columns.resize(part->kinds.size(), -1);
                const int at = part->kindOf(kind.first, kind.second);
                if (at >= 0)
                    part->columns[size_t(at)] = int(m_columns.size());
            }
            m_columns.push_back(column);
        }
    }
    return true;
}

// stat() follows symbolic links, so a link to an input is found through the file it points to.
QString RecordingJoin::inputNamed(const QString &path) const
{
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString(); // nothing there yet: no input
    for (const auto &file : m_files)
        if (file->device == info.st_dev && file->inode == info.st_ino)
            return file->path;
    return QString();
}

QStringList RecordingJoin::columnNames() const
{
    QStringList names;
    for (const Column &column : m_columns)
        names << column.name;
    return names;
}

// Meters spaced 1000 ms and 250 ms give 500; a meter with -1 never raises the result above 0.
qint64 RecordingJoin::defaultToleranceMs() const
{
    qint64 longest = 0;
    for (const Meter &meter : m_meters)
        longest = std::max(longest, meter.intervalMs);
    return longest / 2;
}

bool RecordingJoin::join(qint64 toleranceMs,
                         const std::function<bool(const ReadingJoin::Row &)> &onRow)
{
    m_error.clear();
    // Each meter's readings, read again from its files in time order.
    struct Reader {
        std::vector<Part *> parts;
        size_t next = 0; // the part read after the current one
        Part *part = nullptr;
        std::unique_ptr<RecordingCsvStream> stream;
        qint64 rows = 0; // of the current part
        qint64 last = 0;
    };
    // Readers are owned here and outlive `joined`, so the pointer each source captures stays valid
    // throughout the join.
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<ReadingJoin::Source> sources;
    for (const auto &parts : m_partsOfMeter) {
        readers.push_back(std::make_unique<Reader>());
        Reader *reader = readers.back().get();
        reader->parts = parts;
        // Gives the meter's next reading; false when its last part is read through, or when a file
        // changed, with m_error set.
        sources.push_back([this, reader](ReadingJoin::Reading &reading) {
            const auto changed = [this, reader](const QString &why) {
                m_error = QStringLiteral("%1 changed while it was joined: %2")
                              .arg(reader->part->file->path, why);
                return false;
            };
            for (;;) {
                // Starts the next part with a new stream over the descriptor and length that
                // open() used, so it reads exactly the bytes that were checked.
                if (!reader->stream) {
                    if (reader->next == reader->parts.size())
                        return false;
                    reader->part = reader->parts[reader->next++];
                    const File &file = *reader->part->file;
                    reader->stream = std::make_unique<RecordingCsvStream>(file.fd, file.length);
                    reader->rows = 0;
                }
                RecordingCsvStream &stream = *reader->stream;
                const Part &part = *reader->part;
                while (stream.next()) {
                    // In a file of several meters, rows of other serials belong to other readers.
                    if (part.filtered && stream.serial() != part.serial)
                        continue;
                    const qint64 msecs = stream.msecsSinceEpoch();
                    const int kind = part.kindOf(stream.function(), stream.unit());
                    // A kind open() did not see, or a time going back, means the bytes differ from
                    // what was checked.
                    if (kind < 0 || (reader->rows > 0 && msecs < reader->last))
                        return changed(QStringLiteral("line %1").arg(stream.line()));
                    ++reader->rows;
                    reader->last = msecs;
                    reading.msecs = msecs;
                    reading.utcOffset = stream.utcOffset();
                    reading.column = part.columns[size_t(kind)];
                    const quint16 status = stream.status();
                    const bool number = stream.hasValue();
                    // A number is passed as a value; a row without one keeps its text.
                    reading.cell = ReadingJoin::cellText(status, number ? stream.value() : 0.0,
                                                         number ? QString() : stream.valueText());
                    return true;
                }
                if (!stream.ok())
                    return changed(stream.error());
                // The row count catches changes that keep every row readable, such as rows removed
                // or moved to another serial.
                if (reader->rows != part.count)
                    return changed(QStringLiteral("it holds %1 readings of %2 instead of %3")
                                       .arg(reader->rows)
                                       .arg(m_meters[size_t(part.meter)].name)
                                       .arg(part.count));
                // Dropping the stream makes the next pass of the loop open the meter's next part.
                reader->stream.reset();
            }
        });
    }

    ReadingJoin joined(std::move(sources), toleranceMs);
    ReadingJoin::Row row;
    // A source that found a change has set m_error; the loop stops there and the result reports
    // it.
    while (joined.next(row) && m_error.isEmpty()) {
        if (!onRow(row)) {
            m_error = QStringLiteral("the join was stopped");
            return false;
        }
    }
    return m_error.isEmpty();
}
