#pragma once

// Exports the recorded readings as a recording CSV file.

#include <QList>
#include <QString>

class DMMModel;

// Writes a header row and every row of models, in order, in the recording file format
// (`index` counting the table's rows from 0), into fileName. The file appears whole or not
// at all: it is written beside its final name and moved there only when every byte went
// out; on failure nothing is left behind and an existing file keeps its contents. False,
// with the reason in `error` when given, on failure.
bool exportCsv(const QList<DMMModel *> &models, const QString &fileName, QString *error = nullptr);
