#pragma once

// Exports the recorded readings into a new workbook through a spreadsheet automation object.

#include "marker.h"

#include <QList>
#include <QString>
#include <QVector>

class AutomationObject;
class DMMModel;
class MeterJoin;

enum class WorkbookExportResult {
    Saved,         // the workbook was written to the file
    NoApplication, // the spreadsheet program could not be started
    Failed,        // an object could not be had or the file could not be written
};

// Binds application to "Excel.Application" and writes a header row ("No.", "Time", ...) and
// every row of models into the first sheet of a new workbook, one cell per call: the texts
// the table shows, but the time as a date-time cell (the reading's date and time to the
// millisecond, number format "yyyy-mm-dd hh:mm:ss.000", set on its column) and the value as a
// number of the general format (the display's text for an overload or an error); saves it as
// fileName, closes it and quits the application. A failure ends
// the export early (still closing and quitting) and writes nothing. Every object the export
// asks for is released before it returns; application itself stays the caller's.
//
// With markers (their indexes count the rows of models, in order), a second sheet "Markers"
// follows the first, which stays as it is: a header row ("No.", "Time", "Value", "Note") and
// a row per marker in the order of their readings, with the No., Time and Value its reading
// has on the first sheet and its note (or what happened) as text, whatever it holds. A marker
// on no row of the table is left out.
WorkbookExportResult exportWorkbook(AutomationObject &application, const QList<DMMModel *> &models,
                                    const QString &fileName,
                                    const QVector<Marker> &markers = QVector<Marker>());

// The wide table of several meters' readings joined by time (MeterJoin: the table of
// `kv4410-cli join`), on the first sheet of a new workbook: a header row ("time" and a column
// per meter, function and unit) and a row per time step, its time a date-time cell as on the
// first sheet of exportWorkbook() (the date and time of day at the UTC offset the recording
// files write), each reading's cell a number of the general format (or the display of an
// overload or error), gaps empty.
// `toleranceMs` below 0: the join's default. Started, saved and quit as exportWorkbook().
WorkbookExportResult exportWideWorkbook(AutomationObject &application, const MeterJoin &join,
                                        const QString &fileName, qint64 toleranceMs = -1);
