/*
 * Runs the join command. It parses options, opens the recordings with RecordingJoin, refuses an
 * output that is one of the inputs and compiles the --calc definitions into CalcColumns. It then
 * streams the joined rows as CSV: each row is appended to Output's block, which is written
 * whenever it reaches 64 KiB. For a named file Output writes through AtomicFile and commits it in
 * finish(); for standard output it writes with fwrite. The row callback hands the write result
 * back to join(), and Output keeps only the first error message for the report.
 */
#include "joincommand.h"

#include "atomicfile.h"
#include "calccolumns.h"
#include "commandarguments.h"
#include "recordingjoin.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace
{

const char kUsage[] = "kv4410-cli: usage: kv4410-cli join [--tolerance MS] [--calc DEFINITION]... "
                      "[-o FILE] FILE...\n";

// 24 hours in milliseconds, 86 400 000: the largest --tolerance accepted.
constexpr qint64 kLongestToleranceMs = 24LL * 3600 * 1000;
constexpr int kBlock = 1 << 16;

struct JoinOptions {
    qint64 toleranceMs = -1; // -1: the default of the files
    QString output;          // empty: standard output
    QStringList files;
    QStringList calcs; // "P [W] = KVA * KVB"
};

bool parseArguments(const QStringList &args, JoinOptions &options, QString &error)
{
    // -o and --output are separate names to the reader, so only the check on options.output
    // catches giving both, and --calc may be given any number of times.
    CommandArguments words(args);
    // -o given twice is said as ever: one output.
    words.setRepeatable(
        {QStringLiteral("-o"), QStringLiteral("--output"), QStringLiteral("--calc")});
    QString value;
    while (words.next()) {
        const QString name = words.name();
        if (!words.isOption()) {
            // An empty word, such as an empty quoted argument, is refused rather than taken as a
            // file name.
            if (name.isEmpty()) {
                error = QStringLiteral("an empty file name");
                return false;
            }
            options.files << name;
        } else if (name == QLatin1String("--tolerance")) {
            if (!words.takeValue(value, error))
                return false;
            bool ok = false;
            // toLongLong accepts only whole numbers, so "1.5" is refused; 0 is allowed and means
            // an exact match.
            options.toleranceMs = value.toLongLong(&ok);
            if (!ok || options.toleranceMs < 0 || options.toleranceMs > kLongestToleranceMs) {
                error = QStringLiteral("--tolerance wants milliseconds from 0 to %1")
                            .arg(kLongestToleranceMs);
                return false;
            }
        } else if (name == QLatin1String("--calc")) {
            if (!words.takeValue(value, error))
                return false;
            options.calcs << value;
        } else if (name == QLatin1String("-o") || name == QLatin1String("--output")) {
            if (!words.takeValue(value, error))
                return false;
            // Refuses an empty name and any second -o or --output, even with the same value.
            if (value.isEmpty() || !options.output.isEmpty()) {
                error = QStringLiteral("-o wants one file name");
                return false;
            }
            options.output = value;
        } else {
            // words.word() gives the word as typed, so "--tolerence=5" is reported whole, not just
            // its name.
            error = QStringLiteral("unknown option ") + words.word();
            return false;
        }
    }
    if (options.files.isEmpty()) {
        error = QStringLiteral("no file to join");
        return false;
    }
    return true;
}

// Where the table goes: standard output as it is made, or a file that appears whole.
class Output
{
public:
    // An empty file name selects standard output and leaves m_file null.
    Output(std::FILE *out, const QString &fileName) : m_out(out)
    {
        if (!fileName.isEmpty())
            m_file = std::make_unique<AtomicFile>(fileName);
        // Reserved above kBlock because a whole row is appended before write() checks the size, so
        // the block can pass 64 KiB by up to one row.
        m_block.reserve(kBlock + 4096);
    }

    bool open()
    {
        if (m_file && !m_file->open())
            return fail(m_file->errorString());
        return true;
    }

    QByteArray &block() { return m_block; }

    // Writes the block once it is full (or always, with `all`).
    bool write(bool all = false)
    {
        // Below 64 KiB nothing is written unless all is set, so most rows only append.
        if (m_block.size() < kBlock && !all)
            return true;
        if (m_file) {
            if (m_file->device()->write(m_block) != m_block.size())
                return fail(m_file->device()->errorString());
        } else {
            errno = 0;
            // errno is cleared first; if fwrite leaves it at 0, EIO is used for the message.
            if (std::fwrite(m_block.constData(), 1, size_t(m_block.size()), m_out) !=
                size_t(m_block.size()))
                return fail(std::strerror(errno ? errno : EIO));
        }
        // The block is cleared only after a successful write; on failure it keeps its bytes and
        // fail() records why.
        m_block.resize(0);
        return true;
    }

    bool finish()
    {
        if (!write(true))
            return false;
        // For a file, commit() completes the table, and a failed commit becomes the error.
        if (m_file)
            return m_file->commit() || fail(m_file->errorString());
        errno = 0;
        if (std::fflush(m_out) != 0 || std::ferror(m_out))
            return fail(std::strerror(errno ? errno : EIO));
        return true;
    }

    QString error() const { return m_error; }

private:
    bool fail(const QString &why)
    {
        // Only the first error is kept, so a later failure in finish() cannot hide the one that
        // stopped the join.
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }

    std::FILE *m_out;
    std::unique_ptr<AtomicFile> m_file;
    QByteArray m_block;
    QString m_error;
};

} // namespace

int runJoin(const QStringList &args, std::FILE *out, std::FILE *err)
{
    JoinOptions options;
    QString usageError;
    if (!parseArguments(args, options, usageError)) {
        std::fprintf(err, "kv4410-cli: join: %s\n%s", usageError.toUtf8().constData(), kUsage);
        return 2;
    }

    RecordingJoin join;
    if (!join.open(options.files)) {
        std::fprintf(err, "kv4410-cli: join: %s\n", join.error().toUtf8().constData());
        return 2;
    }
    // The table never replaces a file it is made of, whatever name or link leads to it.
    if (!options.output.isEmpty()) {
        // Checked before Output is opened, so a refused name is never opened for writing.
        const QString input = join.inputNamed(options.output);
        if (!input.isEmpty()) {
            std::fprintf(err,
                         "kv4410-cli: join: -o %s is the input %s: the table would overwrite "
                         "it; write it to another file\n",
                         options.output.toUtf8().constData(), input.toUtf8().constData());
            return 2;
        }
    }
    // -1 from parsing means --tolerance was not given, so the recordings' default applies; 0 is a
    // real tolerance.
    const qint64 tolerance =
        options.toleranceMs >= 0 ? options.toleranceMs : join.defaultToleranceMs();
    const int columns = int(join.columns().size());

    QStringList meterNames;
    for (const RecordingJoin::Meter &meter : join.meters())
        meterNames << meter.name;
    QVector<int> columnMeters;
    for (const RecordingJoin::Column &column : join.columns())
        columnMeters << column.meter;
    // CalcColumns receives the meter names and each joined column's meter; a definition it refuses
    // ends the command before any output is opened.
    CalcColumns calcs(meterNames, columnMeters);
    for (const QString &definition : options.calcs) {
        QString why;
        if (!calcs.add(definition, &why)) {
            std::fprintf(err, "kv4410-cli: join: %s\n", why.toUtf8().constData());
            return 2;
        }
    }

    Output output(out, options.output);
    if (!output.open()) {
        std::fprintf(err, "kv4410-cli: join: cannot write %s: %s\n",
                     options.output.toUtf8().constData(), output.error().toUtf8().constData());
        return 2;
    }
    // The header goes into the block first and is written with the first full block, or in
    // finish().
    output.block() = ReadingJoin::csvHeader(join.columnNames() + calcs.columnNames());
    qint64 rows = 0;
    const bool joined = join.join(tolerance, [&](const ReadingJoin::Row &joinedRow) {
        ++rows;
        // Without calcs the row is written as it is; otherwise it is copied so the calculated
        // cells can be appended, making the row columns + calcs.count() wide.
        if (calcs.count() == 0) {
            ReadingJoin::appendCsvRow(output.block(), joinedRow, columns);
            return output.write();
        }
        ReadingJoin::Row row = joinedRow;
        calcs.appendCells(row, columns);
        ReadingJoin::appendCsvRow(output.block(), row, columns + calcs.count());
        return output.write();
    });
    // A failed join with no output error is a fault in the recordings, reported with join.error();
    // an output error is reported below as a write failure.
    if (!joined && output.error().isEmpty()) {
        std::fprintf(err, "kv4410-cli: join: %s\n", join.error().toUtf8().constData());
        return 2;
    }
    // finish() is skipped when the join failed, so a file output is never committed in that case.
    if (!joined || !output.finish()) {
        const QString name =
            options.output.isEmpty() ? QStringLiteral("the output") : options.output;
        std::fprintf(err, "kv4410-cli: join: cannot write %s: %s\n", name.toUtf8().constData(),
                     output.error().toUtf8().constData());
        return 2;
    }

    // The readings total sums each meter's count as RecordingJoin reports it, independently of the
    // rows written.
    qint64 readings = 0;
    for (const RecordingJoin::Meter &meter : join.meters())
        readings += meter.readings;
    std::fprintf(err, "%s, %s, %s in %s (tolerance %lld ms)\n",
                 qPrintable(countText(qint64(join.meters().size()), "meter", "meters")),
                 qPrintable(countText(columns, "column", "columns")),
                 qPrintable(countText(readings, "reading", "readings")),
                 qPrintable(countText(rows, "row", "rows")), static_cast<long long>(tolerance));
    return 0;
}
