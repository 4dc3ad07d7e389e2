#include "csvexport.h"

#include "dmmmodel.h"
#include "meterjoin.h"
#include "recordingcsv.h"

#include <QSaveFile>

#include <algorithm>

namespace
{

constexpr int kBlock = 1 << 16;

} // namespace

bool exportCsv(const QList<DMMModel *> &models, const QString &fileName, QString *error,
               const QVector<Marker> &markers)
{
    qint64 rows = 0;
    for (const DMMModel *model : models)
        rows += model->rowCount();
    QVector<Marker> marks;
    for (const Marker &m : markers) {
        if (m.index >= 0 && m.index < rows)
            marks.append(m);
    }
    std::sort(marks.begin(), marks.end());
    RecordingColumns columns;
    columns.note = !marks.isEmpty();

    QSaveFile file(fileName);
    const auto fail = [&] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();

    RecordingCsvWriter writer(columns);
    QByteArray block = RecordingCsvWriter::header(columns);
    block.reserve(kBlock + 256);
    qint64 index = 0;
    int nextMark = 0;
    for (const DMMModel *model : models) {
        const int modelRows = model->rowCount();
        for (int row = 0; row < modelRows; ++row, ++index) {
            QString note;
            if (nextMark < marks.size() && marks.at(nextMark).index == index) {
                int end = nextMark;
                while (end < marks.size() && marks.at(end).index == index)
                    ++end;
                note = Marker::rowNote(marks.mid(nextMark, end - nextMark));
                nextMark = end;
            }
            block.append(writer.row(index, *model->reading(row), QString(), note));
            if (block.size() >= kBlock) {
                if (file.write(block) != block.size())
                    return fail();
                block.resize(0);
            }
        }
    }
    if (file.write(block) != block.size())
        return fail();
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool exportWideCsv(const MeterJoin &join, const QString &fileName, QString *error,
                   qint64 toleranceMs)
{
    QSaveFile file(fileName);
    const auto fail = [&] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    const int columns = join.columnCount();
    QByteArray block = ReadingJoin::csvHeader(join.columnNames());
    block.reserve(kBlock + 256);
    const bool joined = join.join(toleranceMs >= 0 ? toleranceMs : join.defaultToleranceMs(),
                                  [&](const ReadingJoin::Row &row) {
                                      ReadingJoin::appendCsvRow(block, row, columns);
                                      if (block.size() < kBlock)
                                          return true;
                                      const bool written = file.write(block) == block.size();
                                      block.resize(0);
                                      return written;
                                  });
    if (!joined || file.write(block) != block.size())
        return fail();
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
