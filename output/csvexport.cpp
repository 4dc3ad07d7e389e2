#include "csvexport.h"

#include "dmmmodel.h"
#include "recordingcsv.h"

#include <QSaveFile>

namespace
{

constexpr int kBlock = 1 << 16;

} // namespace

bool exportCsv(const QList<DMMModel *> &models, const QString &fileName, QString *error)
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

    RecordingCsvWriter writer;
    QByteArray block = RecordingCsvWriter::header();
    block.reserve(kBlock + 256);
    qint64 index = 0;
    for (const DMMModel *model : models) {
        const int rows = model->rowCount();
        for (int row = 0; row < rows; ++row) {
            block.append(writer.row(index++, *model->reading(row)));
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
