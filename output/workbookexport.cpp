#include "workbookexport.h"

#include "automationobject.h"
#include "dmmmodel.h"

#include <QDir>

namespace
{

bool setCell(AutomationObject &sheet, int row, int column, const QString &text)
{
    const auto cell = sheet.querySubObject("Cells(int,int)", row, column);
    if (!cell)
        return false;
    cell->dynamicCall("Value", text);
    return cell->lastError().isEmpty();
}

bool writeSheet(AutomationObject &workbook, const QList<DMMModel *> &models)
{
    const auto sheets = workbook.querySubObject("Sheets");
    if (!sheets)
        return false;
    const auto sheet = sheets->querySubObject("Item(int)", 1);
    if (!sheet)
        return false;

    static const char *const headers[] = {"No.", "Time", "Function", "Range", "Value", "Unit"};
    for (int c = 0; c < 6; ++c) {
        if (!setCell(*sheet, 1, c + 1, QString::fromLatin1(headers[c])))
            return false;
    }

    // Rows and columns are asked again after every row and cell. The rows of a later table
    // follow those of the earlier ones instead of overwriting them.
    int firstRow = 2;
    for (const DMMModel *model : models) {
        int r = 0;
        for (; r < model->rowCount(QModelIndex()); ++r) {
            for (int c = 0; c < model->columnCount(QModelIndex()); ++c) {
                const QModelIndex index = model->index(r, c, QModelIndex());
                if (!setCell(*sheet, firstRow + r, c + 1, index.data(Qt::DisplayRole).toString()))
                    return false;
            }
        }
        firstRow += r;
    }
    return true;
}

bool writeAndSave(AutomationObject &application, const QList<DMMModel *> &models,
                  const QString &fileName)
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

    bool saved = writeSheet(*workbook, models);
    if (saved) {
        workbook->dynamicCall("SaveAs(const QString &)", QDir::toNativeSeparators(fileName));
        saved = workbook->lastError().isEmpty();
    }
    workbook->dynamicCall("Close(Boolean)", false);
    return saved;
}

} // namespace

WorkbookExportResult exportWorkbook(AutomationObject &application, const QList<DMMModel *> &models,
                                    const QString &fileName)
{
    if (!application.setControl(QStringLiteral("Excel.Application")))
        return WorkbookExportResult::NoApplication;
    application.dynamicCall("SetVisible(bool)", false);
    application.setProperty("DisplayAlerts", false);

    const bool saved = writeAndSave(application, models, fileName);
    application.dynamicCall("Quit(void)");
    return saved ? WorkbookExportResult::Saved : WorkbookExportResult::Failed;
}
