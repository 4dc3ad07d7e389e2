/*
 * Writes recorded readings, or several meters' readings joined by time, to CSV files that appear
 * complete or not at all. Both exports go through writeWhole, which runs a writer callback against
 * a QSaveFile and commits only if every block was written. Rows are built into a text block that
 * is flushed each time it reaches kBlock bytes, and once more at the end. exportCsv also attaches
 * marker notes to the rows they point at.
 */
#include "csvexport.h"

#include "dmmmodel.h"
#include "meterjoin.h"
#include "recordingcsv.h"

#include <QSaveFile>

#include <algorithm>
#include <functional>

namespace
{

// Flush threshold of 64 KiB; the block reserves a little more so the row that crosses it does not
// force a reallocation.
constexpr int kBlock = 1 << 16;

// Writes fileName whole or not at all: `write` fills blocks of text and hands each to `out`,
// which writes it beside the final name and returns false when it could not (then `write`
// returns false); the file takes its name only once every byte went out.
using BlockOut = std::function<bool(QByteArray &block)>;
bool writeWhole(const QString &fileName, QString *error,
                const std::function<bool(const BlockOut &out)> &write)
{
    QSaveFile file(fileName);
    const BlockOut out = [&file](QByteArray &block) {
        // A short write counts as failure; the block is emptied either way so the caller goes on
        // filling the same buffer.
        const bool written = file.write(block) == block.size();
        block.resize(0);
        return written;
    };
    // Short-circuit order matters: nothing is committed unless open and every write succeeded, and
    // any failure falls through to report and discard the temporary file.
    if (file.open(QIODevice::WriteOnly) && write(out) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    file.cancelWriting();
    return false;
}

} // namespace

bool exportCsv(const QList<DMMModel *> &models, const QString &fileName, QString *error,
               const QVector<Marker> &markers)
{
    qint64 rows = 0;
    for (const DMMModel *model : models)
        rows += model->rowCount();
    QVector<Marker> marks;
    // Markers pointing before the first or past the last row across all models are dropped.
    for (const Marker &m : markers) {
        if (m.index >= 0 && m.index < rows)
            marks.append(m);
    }
    // The walk below advances through marks in step with the running row index, so marks must be
    // grouped by index in ascending order.
    std::sort(marks.begin(), marks.end());
    RecordingColumns columns;
    columns.note = !marks.isEmpty();

    return writeWhole(fileName, error, [&](const BlockOut &out) {
        RecordingCsvWriter writer(columns);
        QByteArray block = RecordingCsvWriter::header(columns);
        block.reserve(kBlock + 256);
        qint64 index = 0;
        int nextMark = 0;
        for (const DMMModel *model : models) {
            const int modelRows = model->rowCount();
            for (int row = 0; row < modelRows; ++row, ++index) {
                QString note;
                // Two markers on row 4 are both collected into one note, and nextMark moves past
                // both.
                if (nextMark < marks.size() && marks.at(nextMark).index == index) {
                    int end = nextMark;
                    while (end < marks.size() && marks.at(end).index == index)
                        ++end;
                    note = Marker::rowNote(marks.mid(nextMark, end - nextMark));
                    nextMark = end;
                }
                block.append(writer.row(index, *model->reading(row), QString(), note));
                // Once the block reaches kBlock it is written out; a failed write ends the export.
                if (block.size() >= kBlock && !out(block))
                    return false;
            }
        }
        // The last, partly filled block; with no rows it holds only the header.
        return out(block);
    });
}

bool exportWideCsv(const MeterJoin &join, const QString &fileName, QString *error,
                   qint64 toleranceMs)
{
    return writeWhole(fileName, error, [&](const BlockOut &out) {
        const int columns = join.columnCount();
        QByteArray block = ReadingJoin::csvHeader(join.columnNames());
        block.reserve(kBlock + 256);
        // A negative tolerance selects the join's own default.
        return join.join(toleranceMs >= 0 ? toleranceMs : join.defaultToleranceMs(),
                         [&](const ReadingJoin::Row &row) {
                             ReadingJoin::appendCsvRow(block, row, columns);
                             // Returning false stops the join early when a block could not be
                             // written, and the join's false result then skips the final write.
                             return block.size() < kBlock || out(block);
                         }) &&
               out(block);
    });
}
