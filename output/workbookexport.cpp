#include "workbookexport.h"

#include "automationobject.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "meterjoin.h"
#include "typedcell.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <functional>

namespace
{

// A reading's time: its date and time of day, to the millisecond.
const QString kTimeFormat = QStringLiteral("yyyy-mm-dd hh:mm:ss.000");
// Wide enough for such a time.
constexpr int kTimeWidth = 23;

// The columns of the table's rows on the first sheet.
enum TableColumn { ColNo, ColTime, ColFunction, ColRange, ColValue, ColUnit };

bool setCell(AutomationObject &sheet, int row, int column, const QVariant &value)
{
    const auto cell = sheet.querySubObject("Cells(int,int)", row, column);
    if (!cell)
        return false;
    cell->dynamicCall("Value", value);
    return cell->lastError().isEmpty();
}

// Column `column` of the sheet holds times.
bool setTimeColumn(AutomationObject &sheet, int column)
{
    const auto cells = sheet.querySubObject("Columns(int)", column);
    return cells && cells->setProperty("NumberFormat", kTimeFormat) &&
           cells->setProperty("ColumnWidth", kTimeWidth);
}

// A time as the sheet holds it: a date-time, or the text shown when there is none.
QVariant timeValue(const QDateTime &time, const QString &shown)
{
    return time.isValid() ? QVariant(time) : QVariant(shown);
}

// A reading's value as the sheet holds it: a number in the general format (whatever decimals
// the meter showed, the column has one format), or the display's text (an overload, an error)
// when it shows no number.
QVariant valueOf(const QString &text)
{
    const TypedCell typed = TypedCell::fromText(text);
    if (typed.kind == TypedCell::Kind::Number)
        return typed.value;
    return QVariant(QLatin1Char('\'') + text); // typed after an apostrophe: text as it is
}

// The cell of a table's row on the sheet: the time and the value typed, the rest as shown.
QVariant tableCell(const DMMModel &model, int row, int column)
{
    const QString shown = model.index(row, column, QModelIndex()).data(Qt::DisplayRole).toString();
    if (column == ColTime)
        return timeValue(model.reading(row)->time(), shown);
    if (column == ColValue)
        return valueOf(shown);
    return shown;
}

// The workbook's first sheet; null when it cannot be had.
std::unique_ptr<AutomationObject> firstSheet(AutomationObject &workbook)
{
    const auto sheets = workbook.querySubObject("Sheets");
    return sheets ? sheets->querySubObject("Item(int)", 1) : nullptr;
}

bool writeSheet(AutomationObject &workbook, const QList<DMMModel *> &models)
{
    const auto sheet = firstSheet(workbook);
    if (!sheet)
        return false;

    static const char *const headers[] = {"No.", "Time", "Function", "Range", "Value", "Unit"};
    for (int c = 0; c < 6; ++c) {
        if (!setCell(*sheet, 1, c + 1, QString::fromLatin1(headers[c])))
            return false;
    }
    if (!setTimeColumn(*sheet, ColTime + 1))
        return false;

    // Rows and columns are asked again after every row and cell. The rows of a later table
    // follow those of the earlier ones instead of overwriting them.
    int firstRow = 2;
    for (const DMMModel *model : models) {
        int r = 0;
        for (; r < model->rowCount(QModelIndex()); ++r) {
            for (int c = 0; c < model->columnCount(QModelIndex()); ++c) {
                if (!setCell(*sheet, firstRow + r, c + 1, tableCell(*model, r, c)))
                    return false;
            }
        }
        firstRow += r;
    }
    return true;
}

// The model and its row that hold row `index` of the table; false past the last row.
bool findRow(const QList<DMMModel *> &models, qint64 index, const DMMModel *&model, int &row)
{
    for (const DMMModel *m : models) {
        const int rows = m->rowCount(QModelIndex());
        if (index < rows) {
            model = m;
            row = int(index);
            return true;
        }
        index -= rows;
    }
    return false;
}

bool writeMarkers(AutomationObject &workbook, const QList<DMMModel *> &models,
                  const QVector<Marker> &markers)
{
    const auto sheets = workbook.querySubObject("Sheets");
    if (!sheets)
        return false;
    const auto sheet = sheets->querySubObject("Add");
    if (!sheet || !sheet->setProperty("Name", QStringLiteral("Markers")))
        return false;
    static const char *const headers[] = {"No.", "Time", "Value", "Note"};
    for (int c = 0; c < 4; ++c) {
        if (!setCell(*sheet, 1, c + 1, QString::fromLatin1(headers[c])))
            return false;
    }
    if (!setTimeColumn(*sheet, 2))
        return false;
    // The reading's cells as the first sheet has them: No., Time and Value.
    static const int columns[] = {ColNo, ColTime, ColValue};
    QVector<Marker> ordered = markers;
    std::sort(ordered.begin(), ordered.end());
    int r = 2;
    for (const Marker &marker : qAsConst(ordered)) {
        const DMMModel *model = nullptr;
        int row = 0;
        if (marker.index < 0 || !findRow(models, marker.index, model, row))
            continue;
        for (int c = 0; c < 3; ++c) {
            if (!setCell(*sheet, r, c + 1, tableCell(*model, row, columns[c])))
                return false;
        }
        // Typed after an apostrophe, a note stays text: "12:30" is no time, "=1+1" no formula.
        const QString note = marker.label();
        if (!note.isEmpty() && !setCell(*sheet, r, 4, QLatin1Char('\'') + note))
            return false;
        ++r;
    }
    return true;
}

// Adds a workbook, writes it with `write` and saves it as fileName.
bool writeAndSave(AutomationObject &application, const QString &fileName,
                  const std::function<bool(AutomationObject &workbook)> &write)
{
    const auto workbooks = application.querySubObject("Workbooks");
    if (!workbooks)
        return false;
    workbooks->dynamicCall("Add");
    if (!workbooks->lastError().isEmpty())
        return false;
    const auto workbook = application.querySubObject("ActiveWorkBook");
    if (!workbook)
        return false;

    bool saved = write(*workbook);
    if (saved) {
        workbook->dynamicCall("SaveAs(const QString &)", QDir::toNativeSeparators(fileName));
        saved = workbook->lastError().isEmpty();
    }
    workbook->dynamicCall("Close(Boolean)", false);
    return saved;
}

WorkbookExportResult exportWith(AutomationObject &application, const QString &fileName,
                                const std::function<bool(AutomationObject &workbook)> &write)
{
    if (!application.setControl(QStringLiteral("Excel.Application")))
        return WorkbookExportResult::NoApplication;
    application.dynamicCall("SetVisible(bool)", false);
    application.setProperty("DisplayAlerts", false);

    const bool saved = writeAndSave(application, fileName, write);
    application.dynamicCall("Quit(void)");
    return saved ? WorkbookExportResult::Saved : WorkbookExportResult::Failed;
}

bool writeWideSheet(AutomationObject &workbook, const MeterJoin &join, qint64 toleranceMs)
{
    const auto sheet = firstSheet(workbook);
    if (!sheet)
        return false;
    const QStringList names = join.columnNames();
    // Typed after an apostrophe, a meter's name stays text whatever it holds.
    if (!setCell(*sheet, 1, 1, QStringLiteral("time")))
        return false;
    for (int c = 0; c < names.size(); ++c) {
        if (!setCell(*sheet, 1, c + 2, QLatin1Char('\'') + names.at(c)))
            return false;
    }
    if (!setTimeColumn(*sheet, 1))
        return false;
    int r = 2;
    return join.join(toleranceMs, [&](const ReadingJoin::Row &row) {
        const QDateTime time = row.time();
        if (!setCell(*sheet, r, 1, timeValue(time, time.toString(Qt::ISODateWithMs))))
            return false;
        for (const ReadingJoin::Cell &cell : row.cells) {
            if (!setCell(*sheet, r, cell.column + 2, valueOf(QString::fromUtf8(cell.text))))
                return false;
        }
        ++r;
        return true;
    });
}

} // namespace

WorkbookExportResult exportWorkbook(AutomationObject &application, const QList<DMMModel *> &models,
                                    const QString &fileName, const QVector<Marker> &markers)
{
    return exportWith(application, fileName, [&](AutomationObject &workbook) {
        return writeSheet(workbook, models) &&
               (markers.isEmpty() || writeMarkers(workbook, models, markers));
    });
}

WorkbookExportResult exportWideWorkbook(AutomationObject &application, const MeterJoin &join,
                                        const QString &fileName, qint64 toleranceMs)
{
    return exportWith(application, fileName, [&](AutomationObject &workbook) {
        return writeWideSheet(workbook, join,
                              toleranceMs >= 0 ? toleranceMs : join.defaultToleranceMs());
    });
}
