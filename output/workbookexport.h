#pragma once

// Exports the recorded readings into a new workbook through a spreadsheet automation object.

#include <QList>
#include <QString>

class AutomationObject;
class DMMModel;

enum class WorkbookExportResult {
    Saved,         // the workbook was written to the file
    NoApplication, // the spreadsheet program could not be started
    Failed,        // an object could not be had or the file could not be written
};

// Binds application to "Excel.Application" and writes a header row ("No.", "Time", ...) and
// every row of models, as the table shows it, into the first sheet of a new workbook, one
// cell per call; saves it as fileName, closes it and quits the application. A failure ends
// the export early (still closing and quitting) and writes nothing. Every object the export
// asks for is released before it returns; application itself stays the caller's.
WorkbookExportResult exportWorkbook(AutomationObject &application, const QList<DMMModel *> &models,
                                    const QString &fileName);
