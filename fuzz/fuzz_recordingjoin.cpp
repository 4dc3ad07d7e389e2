// libFuzzer target: recordings joined by time. The input's first byte picks the tolerance
// (0 to 2550 ms); the rest is split into up to three files at each line "--". The join must
// refuse files with a reason, or join them so that every reading is in exactly one row, rows
// come in time order, each row has at least one cell and each column at most once, and a
// second join of the same files gives the same table.

#include "readingjoin.h"
#include "recordingjoin.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

QByteArray joinedTable(RecordingJoin &join, qint64 tolerance)
{
    const int columns = int(join.columns().size());
    qint64 readings = 0;
    for (const RecordingJoin::Meter &meter : join.meters())
        readings += meter.readings;
    QByteArray table = ReadingJoin::csvHeader(join.columnNames());
    qint64 cells = 0;
    qint64 last = std::numeric_limits<qint64>::min();
    const bool ok = join.join(tolerance, [&](const ReadingJoin::Row &row) {
        if (row.cells.empty() || row.msecs < last)
            std::abort();
        last = row.msecs;
        int column = -1;
        for (const ReadingJoin::Cell &cell : row.cells) {
            if (cell.column <= column || cell.column >= columns || cell.text.isEmpty())
                std::abort();
            column = cell.column;
        }
        cells += qint64(row.cells.size());
        ReadingJoin::appendCsvRow(table, row, columns);
        return true;
    });
    if (!ok || cells != readings)
        std::abort();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qint64 tolerance = qint64(data[0]) * 10;
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    QByteArrayList files;
    int from = 0;
    while (files.size() < 2) {
        const int at = input.indexOf("\n--\n", from);
        if (at < 0)
            break;
        files << input.mid(from, at + 1 - from);
        from = at + 4;
    }
    files << input.mid(from);

    std::vector<int> fds;
    QStringList paths;
    for (const QByteArray &file : qAsConst(files)) {
        const int fd = memfd_create("recording", MFD_CLOEXEC);
        if (fd < 0 || ::write(fd, file.constData(), size_t(file.size())) != file.size())
            std::abort();
        fds.push_back(fd);
        paths << QStringLiteral("/proc/self/fd/%1").arg(fd);
    }
    {
        RecordingJoin join;
        if (join.open(paths)) {
            if (joinedTable(join, tolerance) != joinedTable(join, tolerance))
                std::abort();
        } else if (join.error().isEmpty()) {
            std::abort();
        }
    }
    for (const int fd : fds)
        ::close(fd);
    return 0;
}
