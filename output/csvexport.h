#pragma once

// Exports the recorded readings as a recording CSV file.

#include "marker.h"

#include <QList>
#include <QString>
#include <QVector>

class DMMModel;
class MeterJoin;

// Writes a header row and every row of models, in order, in the recording file format
// (`index` counting the table's rows from 0), into fileName. The file appears whole or not
// at all: it is written beside its final name and moved there only when every byte went
// out; on failure nothing is left behind and an existing file keeps its contents. False,
// with the reason in `error` when given, on failure.
//
// With markers on the table's rows (their indexes count the rows of models, in order), a
// last column `note` carries each marked row's note (Marker::rowNote()), empty on the other
// rows; without, the file has no such column.
bool exportCsv(const QList<DMMModel *> &models, const QString &fileName, QString *error = nullptr,
               const QVector<Marker> &markers = QVector<Marker>());

// The wide table of several meters' readings joined by time (MeterJoin), as `kv4410-cli join`
// writes it, into fileName, whole or not at all as exportCsv() writes. `toleranceMs` below 0:
// the join's default.
bool exportWideCsv(const MeterJoin &join, const QString &fileName, QString *error = nullptr,
                   qint64 toleranceMs = -1);
