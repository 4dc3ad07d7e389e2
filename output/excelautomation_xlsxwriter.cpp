// The spreadsheet automation object of this platform: a workbook kept in memory and written
// as an Office Open XML workbook through libxlsxwriter on "SaveAs". A cell's value given as a
// text is taken as a spreadsheet program takes a typed text: numbers and times of day become
// numeric cells shown as typed, the rest text; a number stays a number and a date-time becomes
// a date-time cell (the date and time of day it shows, to the millisecond). A cell's
// "NumberFormat" and a column's ("Columns(int)", which also has a "ColumnWidth") set how the
// number shows, the cell's before the column's.

#include "excelautomation.h"

#include "atomicfile.h"
#include "typedcell.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QVector>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The largest row and column numbers SheetObject accepts for "Cells" and "Columns"; indices
// outside 1 to these are refused before any object is made.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;

// One cell as kept in memory; the type of value decides which branch saveWorkbook takes to write
// it.
struct CellData {
    QVariant value;       // a text, a number or a date-time; invalid: empty
    QString numberFormat; // empty: the column's, or as typed
};

// An entry with both fields at their defaults is written by saveWorkbook as the default width in
// general format.
struct ColumnData {
    QString numberFormat; // empty: general
    double width = -1;    // in characters; below 0: the default
};

// rows grows only as far as the highest cell set, and each row only as far as its highest cell;
// the cells between hold invalid values, which saveWorkbook skips, so they stay blank.
struct SheetData {
    QString name;
    QVector<QVector<CellData>> rows; // rows[r][c] is the cell (r + 1, c + 1)
    QHash<int, ColumnData> columns;  // by column, from 1
};

// Shared by the session's list and by every object reached from it; open turns false on "Close" or
// "Quit", so objects still holding the book refuse further calls even after the session has
// dropped it.
struct WorkbookData {
    QVector<SheetData> sheets;
    bool open = true;
};

// The state all objects of one application share through one shared_ptr: bound comes from
// setControl, quit from "Quit", and workbooks lists the open books in the order of "Add", whose
// last is the active one; visible and displayAlerts are only stored and read back.
struct Session {
    AutomationTrace *trace = nullptr;
    bool bound = false;
    bool quit = false;
    bool visible = true;
    bool displayAlerts = true;
    QList<std::shared_ptr<WorkbookData>> workbooks;
};

// True when name is member alone or member followed by its parameter list.
bool memberIs(const char *name, const char *member)
{
    // For example "Value" matches "Value" and "Value(QVariant)" but not "Values", whose next
    // character after the five compared is 's'.
    const size_t n = std::strlen(member);
    return std::strncmp(name, member, n) == 0 && (name[n] == '\0' || name[n] == '(');
}

// Date-times become ISO text with milliseconds, so trace lines and the text fallback in
// saveWorkbook keep them exactly; anything else is QVariant::toString.
QString argText(const QVariant &v)
{
    if (v.type() == QVariant::DateTime)
        return v.toDateTime().toString(Qt::ISODateWithMs);
    return v.toString();
}

// Only the integer and double variant types count; a number given as text is not one here and
// reaches TypedCell in saveWorkbook instead.
bool isNumber(const QVariant &v)
{
    switch (v.type()) {
    case QVariant::Double:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        return true;
    default:
        return false;
    }
}

// A date-time as a spreadsheet keeps it: the date and the time of day it shows, to the
// millisecond; false for one it cannot hold (before 1900 or after 9999).
bool spreadsheetTime(const QDateTime &time, lxw_datetime &out)
{
    if (!time.isValid())
        return false;
    const QDate date = time.date();
    const QTime clock = time.time();
    if (date.year() < 1900 || date.year() > 9999)
        return false;
    out.year = date.year();
    out.month = date.month();
    out.day = date.day();
    out.hour = clock.hour();
    out.min = clock.minute();
    // The milliseconds go into the fraction of the seconds: 12:34:56.789 gives hour 12, min 34 and
    // sec 56.789.
    out.sec = clock.second() + clock.msec() / 1000.0;
    return true;
}

// A number format as a spreadsheet keeps it: "General" is none.
QString numberFormat(const QVariant &value)
{
    // The comparison ignores case, so "general" is cleared as well; empty is how CellData and
    // ColumnData mean general, and the getters turn it back into "General".
    const QString format = value.toString();
    return format.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ? QString() : format;
}

// Writes the workbook to a temporary file beside fileName and moves it into place only when
// it was written completely, so a failed save leaves no partial file and the file it was to
// replace as it was.
bool saveWorkbook(const WorkbookData &book, const QString &fileName, QString *error)
{
    // error is written without a null check, so every caller must pass one.
    QString target = QDir::fromNativeSeparators(fileName);
    if (target.isEmpty()) {
        *error = QStringLiteral("No file name given.");
        return false;
    }
    if (QFileInfo(target).isDir()) {
        *error = QStringLiteral("%1 is a folder.").arg(target);
        return false;
    }
    // A name without suffix gets the one of the format written. The file of that name was
    // not the one asked for, so it is never replaced.
    AtomicFile::Mode mode = AtomicFile::Mode::Replace;
    if (QFileInfo(target).suffix().isEmpty()) {
        target += QLatin1String(".xlsx");
        mode = AtomicFile::Mode::KeepExisting;
    }
    // libxlsxwriter is given only the temporary's name, encoded for the local file system, and
    // writes that file itself; the target name is touched only by commit.
    AtomicFile file(target, mode);
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    const QByteArray tmpName = QFile::encodeName(file.temporaryFileName());

    lxw_workbook *wb = workbook_new(tmpName.constData());
    if (!wb) {
        *error = QStringLiteral("Cannot create the workbook.");
        return false;
    }
    lxw_error result = LXW_NO_ERROR;
    // One format per number format that occurs; the workbook owns them.
    QHash<QString, lxw_format *> formats;
    // Caches one lxw_format per distinct format string, so cells sharing a format share one
    // workbook format; an empty string gives null, which libxlsxwriter takes as its default
    // format.
    const auto formatFor = [&](const QString &numberFormat) -> lxw_format * {
        if (numberFormat.isEmpty())
            return nullptr; // general
        lxw_format *&format = formats[numberFormat];
        if (!format) {
            format = workbook_add_format(wb);
            if (format)
                format_set_num_format(format, numberFormat.toLatin1().constData());
        }
        return format;
    };
    // A date-time shows its date and time, to the second, when nothing else is asked.
    const QString defaultTimeFormat = QStringLiteral("yyyy-mm-dd hh:mm:ss");
    // Sheets are written in the book's order; a null worksheet is reported with the memory-failure
    // code, whatever made libxlsxwriter refuse it.
    for (const SheetData &sheet : book.sheets) {
        lxw_worksheet *ws = workbook_add_worksheet(wb, sheet.name.toUtf8().constData());
        if (!ws) {
            result = LXW_ERROR_MEMORY_MALLOC_FAILED;
            break;
        }
        // Column keys count from 1 and libxlsxwriter counts from 0, hence key - 1 for both ends of
        // the one-column range; a width below 0 is written as LXW_DEF_COL_WIDTH.
        for (auto column = sheet.columns.begin();
             column != sheet.columns.end() && result == LXW_NO_ERROR; ++column) {
            const ColumnData &data = column.value();
            result = worksheet_set_column(
                ws, lxw_col_t(column.key() - 1), lxw_col_t(column.key() - 1),
                data.width >= 0 ? data.width : LXW_DEF_COL_WIDTH, formatFor(data.numberFormat));
        }
        // The first error stops everything: the inner break leaves the cells, this loop's
        // condition leaves the rows and the break further down leaves the sheets.
        for (int r = 0; r < sheet.rows.size() && result == LXW_NO_ERROR; ++r) {
            const QVector<CellData> &row = sheet.rows.at(r);
            for (int c = 0; c < row.size(); ++c) {
                const CellData &cell = row.at(c);
                // The cell's own number format, else the column's.
                QString format = cell.numberFormat;
                if (format.isEmpty())
                    format = sheet.columns.value(c + 1).numberFormat;
                const lxw_row_t at = lxw_row_t(r);
                const lxw_col_t col = lxw_col_t(c);
                lxw_datetime time{};
                if (!cell.value.isValid()) {
                    continue;
                } else if (cell.value.type() == QVariant::DateTime &&
                           spreadsheetTime(cell.value.toDateTime(), time)) {
                    result = worksheet_write_datetime(
                        ws, at, col, &time,
                        formatFor(format.isEmpty() ? defaultTimeFormat : format));
                } else if (isNumber(cell.value) && std::isfinite(cell.value.toDouble())) {
                    result = worksheet_write_number(ws, at, col, cell.value.toDouble(),
                                                    formatFor(format));
                } else {
                    // A text as typed; a date-time the sheet cannot hold as its text.
                    const QString text = argText(cell.value);
                    // TypedCell decides: a text whose shown form is empty leaves the cell blank,
                    // Kind::Text writes the shown text, and any other kind writes typed.value as a
                    // number in the cell's or column's format, else in the format TypedCell found
                    // in how it was typed.
                    if (TypedCell::shownText(text).isEmpty())
                        continue;
                    const TypedCell typed = TypedCell::fromText(text);
                    if (typed.kind == TypedCell::Kind::Text)
                        result = worksheet_write_string(
                            ws, at, col, TypedCell::shownText(text).toUtf8().constData(),
                            formatFor(cell.numberFormat));
                    else
                        result = worksheet_write_number(
                            ws, at, col, typed.value,
                            formatFor(format.isEmpty() ? typed.format : format));
                }
                if (result != LXW_NO_ERROR)
                    break;
            }
        }
        if (result != LXW_NO_ERROR)
            break;
    }
    // Always closed: it also frees the workbook.
    const lxw_error closed = workbook_close(wb);
    if (result == LXW_NO_ERROR)
        result = closed;
    if (result != LXW_NO_ERROR) {
        *error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }

    // Reached only when every cell and the close succeeded, so only a completely written workbook
    // is committed.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Base of every object: each public call first appends its line to the trace, even when it will be
// refused, then clears error, checks usable() and dispatches to the virtual subObject, call or
// property, whose overrides fall back to these defaults and their "has no" errors; liveObjects
// counts constructions minus destructions.
class XlsxObject : public AutomationObject
{
public:
    XlsxObject(std::shared_ptr<Session> session, QString role)
        : session(std::move(session)), role(std::move(role))
    {
        if (this->session->trace)
            ++this->session->trace->liveObjects;
    }
    ~XlsxObject() override
    {
        if (session->trace)
            --session->trace->liveObjects;
    }

    bool setControl(const QString &control) override
    {
        // Only ApplicationObject overrides this; every other object refuses to be bound.
        record("setControl", control.toUtf8().constData());
        return fail(QStringLiteral("Only the application object can be bound."));
    }
    std::unique_ptr<AutomationObject> querySubObject(const char *name, const QVariant &var1,
                                                     const QVariant &var2) override
    {
        record("querySubObject", name, var1, var2);
        // Cleared before each call, so lastError describes the latest call only.
        error.clear();
        if (!usable())
            return nullptr;
        auto sub = subObject(name, var1, var2);
        // An override returns null either after its own fail or silently for a name it does not
        // know; only the silent case gets this generic text.
        if (!sub && error.isEmpty())
            fail(QStringLiteral("%1 has no object %2.").arg(roleName(), QLatin1String(name)));
        return sub;
    }
    QVariant dynamicCall(const char *function, const QVariant &var1) override
    {
        record("dynamicCall", function, var1);
        error.clear();
        if (!usable())
            return QVariant();
        return call(function, var1);
    }
    bool setProperty(const char *name, const QVariant &value) override
    {
        record("setProperty", name, value);
        error.clear();
        if (!usable())
            return false;
        return property(name, value);
    }
    QString lastError() const override { return error; }

protected:
    // No sub-objects unless a subclass names them.
    virtual std::unique_ptr<AutomationObject> subObject(const char *, const QVariant &,
                                                        const QVariant &)
    {
        return nullptr;
    }
    virtual QVariant call(const char *function, const QVariant &)
    {
        fail(QStringLiteral("%1 has no method %2.").arg(roleName(), QLatin1String(function)));
        return QVariant();
    }
    virtual bool property(const char *name, const QVariant &)
    {
        return fail(QStringLiteral("%1 has no property %2.").arg(roleName(), QLatin1String(name)));
    }
    // The name the trace and the error texts use for this object.
    virtual QString roleName() const { return role; }
    // The session-wide check; every object tied to a workbook adds a check that the book is still
    // open.
    virtual bool usable()
    {
        if (!session->bound || session->quit)
            return fail(QStringLiteral("The application is not running."));
        return true;
    }

    // Returns false so callers can write "return fail(...)" or "ok || fail(...)".
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
    // For example, setting Value 5 on cell (2,3) records "cell(2,3) setProperty Value 5";
    // arguments that are invalid are left out of the line.
    void record(const char *kind, const char *member, const QVariant &var1 = QVariant(),
                const QVariant &var2 = QVariant())
    {
        AutomationTrace *trace = session->trace;
        if (!trace || !trace->recordCalls)
            return;
        QString line = roleName() + QLatin1Char(' ') + QLatin1String(kind) + QLatin1Char(' ') +
                       QString::fromUtf8(member);
        for (const QVariant *v : {&var1, &var2}) {
            if (v->isValid())
                line += QLatin1Char(' ') + argText(*v);
        }
        trace->calls.append(line);
    }

    std::shared_ptr<Session> session;
    QString role;
    QString error;
};

// Keeps indices, not a pointer into the rows, and looks the cell up on each call, so it stays
// usable while the rows grow; row and column count from 1 and were checked by SheetObject.
class CellObject : public XlsxObject
{
public:
    CellObject(std::shared_ptr<Session> s, std::shared_ptr<WorkbookData> book, int sheet, int row,
               int column)
        : XlsxObject(std::move(s), QString()), book(std::move(book)), sheet(sheet), row(row),
          column(column)
    {
    }

protected:
    QString roleName() const override { return QStringLiteral("cell(%1,%2)").arg(row).arg(column); }
    bool usable() override
    {
        return XlsxObject::usable() &&
               (book->open || fail(QStringLiteral("The workbook is closed.")));
    }
    // Without an argument "Value" and "NumberFormat" read; with one they set through property and
    // return an invalid value, and the result of the set shows only in lastError.
    QVariant call(const char *function, const QVariant &value) override
    {
        const bool isValue = memberIs(function, "Value");
        if (!isValue && !memberIs(function, "NumberFormat"))
            return XlsxObject::call(function, value);
        if (!value.isValid()) {
            // Reading goes through data(), so reading a cell never set returns an invalid value or
            // "General" without growing the grid.
            const CellData *cell = data();
            if (isValue)
                return cell ? cell->value : QVariant();
            return cell && !cell->numberFormat.isEmpty() ? cell->numberFormat
                                                         : QStringLiteral("General");
        }
        property(function, value);
        return QVariant();
    }
    bool property(const char *name, const QVariant &value) override
    {
        const bool isValue = memberIs(name, "Value");
        if (!isValue && !memberIs(name, "NumberFormat"))
            return XlsxObject::property(name, value);
        // Grows the grid just enough to hold the cell: setting (3,2) on an empty sheet gives three
        // rows, of which only row 3 gets two cells, while rows 1 and 2 stay empty.
        auto &rows = book->sheets[sheet].rows;
        if (rows.size() < row)
            rows.resize(row);
        auto &cells = rows[row - 1];
        if (cells.size() < column)
            cells.resize(column);
        CellData &cell = cells[column - 1];
        // Numbers and date-times are kept as given, anything else as its text, so an invalid value
        // is stored as a valid empty text.
        if (isValue)
            cell.value = value.type() == QVariant::DateTime || isNumber(value)
                             ? value
                             : QVariant(value.toString());
        else
            cell.numberFormat = numberFormat(value);
        return true;
    }

private:
    const CellData *data() const
    {
        const auto &rows = book->sheets.at(sheet).rows;
        // A cell beyond the grown grid yields null instead of growing it.
        if (row > rows.size() || column > rows.at(row - 1).size())
            return nullptr;
        return &rows.at(row - 1).at(column - 1);
    }

    std::shared_ptr<WorkbookData> book;
    int sheet;
    int row;
    int column;
};

class ColumnObject : public XlsxObject
{
public:
    ColumnObject(std::shared_ptr<Session> s, std::shared_ptr<WorkbookData> book, int sheet,
                 int column)
        : XlsxObject(std::move(s), QString()), book(std::move(book)), sheet(sheet), column(column)
    {
    }

protected:
    QString roleName() const override { return QStringLiteral("column(%1)").arg(column); }
    bool usable() override
    {
        return XlsxObject::usable() &&
               (book->open || fail(QStringLiteral("The workbook is closed.")));
    }
    // Any function given an argument is a set, left to property to accept or refuse; reading uses
    // columns.value, which adds no entry, and reports an unset width as LXW_DEF_COL_WIDTH.
    QVariant call(const char *function, const QVariant &value) override
    {
        if (value.isValid()) {
            property(function, value);
            return QVariant();
        }
        const ColumnData data = book->sheets.at(sheet).columns.value(column);
        if (memberIs(function, "NumberFormat"))
            return data.numberFormat.isEmpty() ? QStringLiteral("General") : data.numberFormat;
        if (memberIs(function, "ColumnWidth"))
            return data.width >= 0 ? data.width : double(LXW_DEF_COL_WIDTH);
        return XlsxObject::call(function, value);
    }
    bool property(const char *name, const QVariant &value) override
    {
        // The entry is created here, before the name or the width is checked.
        ColumnData &data = book->sheets[sheet].columns[column];
        if (memberIs(name, "NumberFormat")) {
            data.numberFormat = numberFormat(value);
            return true;
        }
        if (memberIs(name, "ColumnWidth")) {
            bool ok = false;
            const double width = value.toDouble(&ok);
            // What a spreadsheet takes: 0 to 255 characters.
            if (!ok || !(width >= 0 && width <= 255))
                return fail(QStringLiteral("%1 is no column width.").arg(value.toString()));
            data.width = width;
            return true;
        }
        return XlsxObject::property(name, value);
    }

private:
    std::shared_ptr<WorkbookData> book;
    int sheet;
    int column;
};

class SheetObject : public XlsxObject
{
public:
    SheetObject(std::shared_ptr<Session> s, std::shared_ptr<WorkbookData> book, int sheet)
        : XlsxObject(std::move(s), QStringLiteral("sheet")), book(std::move(book)), sheet(sheet)
    {
    }

protected:
    bool usable() override
    {
        return XlsxObject::usable() &&
               (book->open || fail(QStringLiteral("The workbook is closed.")));
    }
    std::unique_ptr<AutomationObject> subObject(const char *name, const QVariant &var1,
                                                const QVariant &var2) override
    {
        // "Columns" takes one index in var1 and "Cells" the row in var1 and the column in var2,
        // all counting from 1; toInt also accepts a text such as "3".
        if (memberIs(name, "Columns")) {
            bool ok = false;
            const int column = var1.toInt(&ok);
            if (!ok || column < 1 || column > MaxColumns) {
                fail(QStringLiteral("No column %1.").arg(var1.toString()));
                return nullptr;
            }
            return std::make_unique<ColumnObject>(session, book, sheet, column);
        }
        // An unknown name returns null without an error, leaving the generic text to
        // querySubObject.
        if (!memberIs(name, "Cells"))
            return nullptr;
        bool rowOk = false;
        bool columnOk = false;
        const int row = var1.toInt(&rowOk);
        const int column = var2.toInt(&columnOk);
        if (!rowOk || !columnOk || row < 1 || row > MaxRows || column < 1 || column > MaxColumns) {
            fail(QStringLiteral("No cell (%1, %2).").arg(var1.toString(), var2.toString()));
            return nullptr;
        }
        return std::make_unique<CellObject>(session, book, sheet, row, column);
    }
    QVariant call(const char *function, const QVariant &arg) override
    {
        // "Name" reads without an argument and sets with one.
        if (memberIs(function, "Name") && !arg.isValid())
            return book->sheets.at(sheet).name;
        if (memberIs(function, "Name")) {
            property(function, arg);
            return QVariant();
        }
        return XlsxObject::call(function, arg);
    }
    bool property(const char *name, const QVariant &value) override
    {
        if (!memberIs(name, "Name"))
            return XlsxObject::property(name, value);
        // What a spreadsheet takes for a sheet's name: 1 to 31 characters, none of []:*?/\,
        // no other sheet's name.
        const QString text = value.toString();
        static const QString forbidden = QStringLiteral("[]:*?/\\");
        bool valid =
            !text.isEmpty() && text.size() <= 31 &&
            std::none_of(text.begin(), text.end(), [](QChar c) { return forbidden.contains(c); });
        // The comparison ignores case: with sheet 1 named "Sheet1", naming sheet 2 "sheet1" fails,
        // while a sheet may take its own name in another case because its own index is skipped.
        for (int i = 0; valid && i < book->sheets.size(); ++i)
            valid = i == sheet || book->sheets.at(i).name.compare(text, Qt::CaseInsensitive) != 0;
        if (!valid)
            return fail(QStringLiteral("\"%1\" is no name for a sheet.").arg(text));
        book->sheets[sheet].name = text;
        return true;
    }

private:
    std::shared_ptr<WorkbookData> book;
    int sheet;
};

class SheetsObject : public XlsxObject
{
public:
    SheetsObject(std::shared_ptr<Session> s, std::shared_ptr<WorkbookData> book)
        : XlsxObject(std::move(s), QStringLiteral("sheets")), book(std::move(book))
    {
    }

protected:
    bool usable() override
    {
        return XlsxObject::usable() &&
               (book->open || fail(QStringLiteral("The workbook is closed.")));
    }
    std::unique_ptr<AutomationObject> subObject(const char *name, const QVariant &var1,
                                                const QVariant &) override
    {
        if (memberIs(name, "Add")) {
            // A new sheet after the last one (a spreadsheet program's "Add" with After: the
            // last sheet), named as it would name it.
            QString sheetName;
            // The search starts at the count plus one and goes up until no sheet has the name:
            // with "Sheet1" and "Sheet3" it tries "Sheet3", which is taken, then settles on
            // "Sheet4".
            for (int n = book->sheets.size() + 1; sheetName.isEmpty(); ++n) {
                sheetName = QStringLiteral("Sheet%1").arg(n);
                for (const SheetData &sheet : qAsConst(book->sheets))
                    if (sheet.name.compare(sheetName, Qt::CaseInsensitive) == 0)
                        sheetName.clear();
            }
            book->sheets.append(SheetData{sheetName, {}, {}});
            // Unlike "Workbooks.Add", this returns the new sheet's object.
            return std::make_unique<SheetObject>(session, book, book->sheets.size() - 1);
        }
        if (!memberIs(name, "Item"))
            return nullptr;
        bool ok = false;
        const int index = var1.toInt(&ok);
        // Item counts from 1: Item(1) is the first sheet.
        if (!ok || index < 1 || index > book->sheets.size()) {
            fail(QStringLiteral("No sheet %1.").arg(var1.toString()));
            return nullptr;
        }
        return std::make_unique<SheetObject>(session, book, index - 1);
    }
    QVariant call(const char *function, const QVariant &arg) override
    {
        if (memberIs(function, "Count"))
            return book->sheets.size();
        return XlsxObject::call(function, arg);
    }

private:
    std::shared_ptr<WorkbookData> book;
};

class WorkbookObject : public XlsxObject
{
public:
    WorkbookObject(std::shared_ptr<Session> s, std::shared_ptr<WorkbookData> book)
        : XlsxObject(std::move(s), QStringLiteral("workbook")), book(std::move(book))
    {
    }

protected:
    bool usable() override
    {
        return XlsxObject::usable() &&
               (book->open || fail(QStringLiteral("The workbook is closed.")));
    }
    std::unique_ptr<AutomationObject> subObject(const char *name, const QVariant &,
                                                const QVariant &) override
    {
        if (memberIs(name, "Sheets") || memberIs(name, "Worksheets"))
            return std::make_unique<SheetsObject>(session, book);
        return nullptr;
    }
    QVariant call(const char *function, const QVariant &arg) override
    {
        // The argument is the file name; a failed save shows only in lastError, and the book stays
        // open either way.
        if (memberIs(function, "SaveAs")) {
            QString why;
            if (!saveWorkbook(*book, arg.toString(), &why))
                fail(why);
            return QVariant();
        }
        if (memberIs(function, "Close")) {
            // The argument asks whether to save first; this object never saves on close,
            // which is what the export asks for.
            book->open = false;
            session->workbooks.removeAll(book);
            return QVariant();
        }
        return XlsxObject::call(function, arg);
    }

private:
    std::shared_ptr<WorkbookData> book;
};

// Only the session check applies; a book made by "Add" is reached through the application's
// "ActiveWorkbook", which is the last one added.
class WorkbooksObject : public XlsxObject
{
public:
    explicit WorkbooksObject(std::shared_ptr<Session> s)
        : XlsxObject(std::move(s), QStringLiteral("workbooks"))
    {
    }

protected:
    QVariant call(const char *function, const QVariant &arg) override
    {
        if (memberIs(function, "Add")) {
            auto book = std::make_shared<WorkbookData>();
            // A new book starts with one sheet named "Sheet1".
            book->sheets.append(SheetData{QStringLiteral("Sheet1"), {}, {}});
            session->workbooks.append(book);
            return QVariant();
        }
        if (memberIs(function, "Count"))
            return session->workbooks.size();
        return XlsxObject::call(function, arg);
    }
};

class ApplicationObject : public XlsxObject
{
public:
    explicit ApplicationObject(std::shared_ptr<Session> s)
        : XlsxObject(std::move(s), QStringLiteral("application"))
    {
    }
    ~ApplicationObject() override
    {
        // Released without "Quit": the open workbooks go unsaved, as after a quit.
        session->workbooks.clear();
    }

    bool setControl(const QString &control) override
    {
        record("setControl", control.toUtf8().constData());
        error.clear();
        // Only "Excel.Application" is accepted, in any case; a refused name leaves bound as it
        // was, and a successful bind after "Quit" runs again with no workbooks.
        if (control.compare(QLatin1String("Excel.Application"), Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("No automation server %1.").arg(control));
        session->bound = true;
        session->quit = false;
        return true;
    }

protected:
    std::unique_ptr<AutomationObject> subObject(const char *name, const QVariant &,
                                                const QVariant &) override
    {
        if (memberIs(name, "Workbooks"))
            return std::make_unique<WorkbooksObject>(session);
        // Both spellings of the name are accepted.
        if (memberIs(name, "ActiveWorkBook") || memberIs(name, "ActiveWorkbook")) {
            if (session->workbooks.isEmpty()) {
                fail(QStringLiteral("No workbook is open."));
                return nullptr;
            }
            return std::make_unique<WorkbookObject>(session, session->workbooks.last());
        }
        return nullptr;
    }
    QVariant call(const char *function, const QVariant &arg) override
    {
        if (memberIs(function, "SetVisible")) {
            session->visible = arg.toBool();
            return QVariant();
        }
        // "Visible" and "DisplayAlerts" are read here only without an argument; with one they
        // reach the base and fail, so setting them takes setProperty or "SetVisible".
        if (memberIs(function, "Visible") && !arg.isValid())
            return session->visible;
        if (memberIs(function, "DisplayAlerts") && !arg.isValid())
            return session->displayAlerts;
        // Each book is marked closed so objects still holding one refuse, and quit makes every
        // object of the session refuse until setControl binds again.
        if (memberIs(function, "Quit")) {
            for (const auto &book : qAsConst(session->workbooks))
                book->open = false;
            session->workbooks.clear();
            session->quit = true;
            return QVariant();
        }
        return XlsxObject::call(function, arg);
    }
    bool property(const char *name, const QVariant &value) override
    {
        if (memberIs(name, "Visible")) {
            session->visible = value.toBool();
            return true;
        }
        if (memberIs(name, "DisplayAlerts")) {
            session->displayAlerts = value.toBool();
            return true;
        }
        return XlsxObject::property(name, value);
    }
};

} // namespace

// The application starts unbound; every object reached from it shares this one session and its
// trace.
std::unique_ptr<AutomationObject> createExcelAutomation(AutomationTrace *trace)
{
    auto session = std::make_shared<Session>();
    session->trace = trace;
    return std::make_unique<ApplicationObject>(session);
}
