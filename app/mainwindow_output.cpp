// The main window's output commands: save the chart as a picture, export the table to a
// workbook or a CSV file, print the table.

#include "mainwindow.h"

#include "addedmeter.h"
#include "calcvalue.h"
#include "csvexport.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "excelautomation.h"
#include "markerstore.h"
#include "meterjoin.h"
#include "printcolumn.h"
#include "recordingsession.h"
#include "sessionmarkers.h"
#include "tableprinter.h"
#include "workbookexport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>

#include <memory>
#include <vector>

namespace
{

// The suffix of a filter's first pattern: "png" of "PNG File(*.png)".
QString filterSuffix(const QString &filter)
{
    // The pattern takes what follows the first "*." up to a space, a semicolon or a closing
    // parenthesis, so "PNG File(*.png)" gives "png"; it is static, so it is built once for all
    // calls.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;)]+)"));
    return pattern.match(filter).captured(1);
}

// Asks for a file to save to, starting in `folder`. A name typed without a suffix gets the
// chosen filter's before the dialog asks whether to replace an existing file, so the
// question is about the file really written; a suffix the user typed is kept.
QString askSaveFileName(QWidget *parent, const QString &caption, const QString &folder,
                        const QStringList &filters, QString *selectedFilter = nullptr)
{
    QFileDialog dialog(parent, caption, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // The first filter's suffix is set here because filterSelected is only emitted when the user
    // picks a filter, not for the one shown at the start.
    dialog.setDefaultSuffix(filterSuffix(filters.value(0)));
    // Each filter the user picks replaces the default suffix, so a bare name typed under "CSV file
    // (*.csv)" becomes name.csv; the connection and the lambda's captured dialog both end with
    // this function.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog](const QString &filter) { dialog.setDefaultSuffix(filterSuffix(filter)); });
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // The filter is reported only to callers that pass a place for it.
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    // An accepted dialog yields the first selected path; value(0) gives an empty string rather
    // than failing if the list is empty.
    return dialog.selectedFiles().value(0);
}

} // namespace

// The folder is the last one saved to if it still exists, else the user's Documents folder if it
// exists, else the home folder.
QString MainWindow::saveFolder() const
{
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void MainWindow::slotSaveToPicture()
{
    const QString fileName = askSaveFileName(this, tr("Save to picture."), saveFolder(),
                                             {QStringLiteral("PNG File(*.png)")});
    if (fileName.isEmpty())
        return;
    // The next save dialog opens in this folder.
    lastFolder = QFileInfo(fileName).absolutePath();
    // The picture holds every reading recorded until now: the chart is painted with the
    // readings that were waiting for the next frame, since it saves what it shows.
    showPending();
    // repaint() paints at once rather than scheduling a paint, so the pending readings are on the
    // chart before savePicture() runs.
    chart->repaint();
    const QString shown = QDir::toNativeSeparators(fileName);
    if (chart->savePicture(fileName)) {
        mainStatusBar->showMessage(tr("The chart was saved to %1.").arg(shown));
        QMessageBox::information(this, QString(), tr("File saved successfully."), QMessageBox::Ok,
                                 QMessageBox::NoButton);
    } else {
        mainStatusBar->showMessage(tr("The chart was not saved to %1.").arg(shown));
        QMessageBox::warning(this, QString(), tr("The picture could not be saved."),
                             QMessageBox::Ok, QMessageBox::NoButton);
    }
}

void MainWindow::slotSaveToXls()
{
    const QString csvFilter = QStringLiteral("CSV file (*.csv)");
    QString selectedFilter;
    const QString fileName =
        askSaveFileName(this, tr("Save excel"), saveFolder(),
                        {QStringLiteral("Excel File(*.xlsx)"), csvFilter}, &selectedFilter);
    if (fileName.isEmpty())
        return;
    lastFolder = QFileInfo(fileName).absolutePath();
    showPending(); // the file holds every reading recorded until now

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Either the CSV filter or a typed ".csv" ends the CSV path, so "data.CSV" saved under the
    // Excel filter is still written as CSV.
    const bool csv = selectedFilter == csvFilter ||
                     fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    WorkbookExportResult result;
    // With added meters or calculated values, the wide export that sets each source side by side
    // is used; otherwise only the table's models are written.
    if (!meters.isEmpty() || !calcs.isEmpty()) {
        result = exportMeters(fileName, csv);
    } else if (csv) {
        result = exportCsv(tableModels, fileName, nullptr, markerStore()->markers())
                     ? WorkbookExportResult::Saved
                     : WorkbookExportResult::Failed;
    } else {
        const auto excel = createExcelAutomation();
        result = exportWorkbook(*excel, tableModels, fileName, markerStore()->markers());
    }
    // The wait cursor is restored before any message box, or the box would show it too.
    QApplication::restoreOverrideCursor();

    const QString shown = QDir::toNativeSeparators(fileName);
    mainStatusBar->showMessage(result == WorkbookExportResult::Saved
                                   ? tr("The table was exported to %1.").arg(shown)
                                   : tr("The table was not exported to %1.").arg(shown));
    // Only the workbook paths can report NoApplication; the plain CSV export gives only Saved or
    // Failed.
    QString text;
    switch (result) {
    case WorkbookExportResult::Saved:
        text = tr("File saved successfully.");
        break;
    case WorkbookExportResult::NoApplication:
        text = tr("Export failed, your computer may not have installed excel.");
        break;
    case WorkbookExportResult::Failed:
        text = tr("Export failed, the file could not be saved.");
        break;
    }
    QMessageBox::information(this, QString(), text, QMessageBox::Ok, QMessageBox::NoButton);
}

WorkbookExportResult MainWindow::exportMeters(const QString &fileName, bool csv)
{
    // The first meter's readings are the table's; each added meter's are its own.
    std::vector<const DMMData *> first;
    // The table's readings are collected in row order across all its models into one flat list, so
    // the join can index them from 0 to first.size() - 1.
    first.reserve(size_t(recordedCount()));
    for (const DMMModel *model : qAsConst(tableModels))
        for (int row = 0; row < model->rowCount(); ++row)
            first.push_back(model->reading(row));
    // The first column's name is the session's serial, else the base name of the opened file
    // ("run.csv" gives "run"), else a fixed name.
    QString firstName = session->serial();
    if (firstName.isEmpty() && !openedFile.isEmpty())
        firstName = QFileInfo(openedFile).completeBaseName();
    if (firstName.isEmpty())
        firstName = QStringLiteral("KV4410");
    std::vector<MeterJoin::Meter> joined;
    // Each accessor captures its list by reference, so it is valid only while this function runs;
    // the join built from them is used and destroyed before returning.
    joined.push_back({firstName, qint64(first.size()),
                      [&first](qint64 i) -> const DMMData & { return *first[size_t(i)]; }});
    for (const AddedMeter *meter : qAsConst(meters)) {
        const QList<DMMData *> &readings = meter->readings();
        joined.push_back({meter->serial(), qint64(readings.size()),
                          [&readings](qint64 i) -> const DMMData & { return *readings[int(i)]; }});
    }
    for (const CalcValue *calc : qAsConst(calcs)) {
        const QList<DMMData *> &readings = calc->readings();
        joined.push_back({calc->name(), qint64(readings.size()),
                          [&readings](qint64 i) -> const DMMData & { return *readings[int(i)]; }});
    }
    // The join takes ownership of the accessor list; the order pushed (table, added meters,
    // calculated values) is the order passed on to the export.
    const MeterJoin join(std::move(joined));
    if (csv)
        return exportWideCsv(join, fileName) ? WorkbookExportResult::Saved
                                             : WorkbookExportResult::Failed;
    const auto excel = createExcelAutomation();
    return exportWideWorkbook(*excel, join, fileName);
}

void MainWindow::slotPrint()
{
    showPending(); // what is printed is everything recorded
    // An added meter chosen: its readings, as its table would hold them, with its markers.
    AddedMeter *meter = chosen > 0 && chosen <= meters.size() ? meters.at(chosen - 1) : nullptr;
    // meterPages owns the models made for an added meter, and pages only points at them; both last
    // until preview() has returned.
    std::vector<std::unique_ptr<DMMModel>> meterPages;
    QList<DMMModel *> pages = tableModels;
    if (meter) {
        pages.clear();
        const QList<DMMData *> &kept = meter->readings();
        // The meter's readings are cut into models of 10000 each: 25000 readings give three
        // models, holding 10000, 10000 and 5000.
        constexpr int kPageSize = 10000;
        for (int at = 0; at < kept.size(); at += kPageSize) {
            meterPages.push_back(
                std::make_unique<DMMModel>(int(meterPages.size()), kPageSize, nullptr));
            QList<DMMData *> copies;
            for (int i = at; i < qMin(int(kept.size()), at + kPageSize); ++i) {
                // Each reading is copied into the new model rather than shared with the meter's
                // own list.
                auto *copy = new DMMData;
                copy->copyFrom(*kept.at(i));
                copies << copy;
            }
            meterPages.back()->addReadings(copies);
            pages << meterPages.back().get();
        }
    }
    // For an added meter, having no pages means it has no readings; for the first meter, the
    // recorded count decides.
    if (meter ? pages.isEmpty() : recordedCount() == 0) {
        QMessageBox::warning(this, QString(), tr("The data is empty."), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    TablePrinter printer(pages, nullptr);
    printer.setTitle(QStringLiteral("Test Data"));
    PrintColumn columns[] = {
        {QStringLiteral("No."), 1},   {QStringLiteral("Time"), 2},  {QStringLiteral("Function"), 3},
        {QStringLiteral("Range"), 2}, {QStringLiteral("Value"), 2}, {QStringLiteral("Unit"), 2},
    };
    // The printer gets pointers into the local columns array, which stays alive until this
    // function ends after the preview.
    QList<PrintColumn *> list;
    for (PrintColumn &column : columns)
        list.append(&column);
    printer.setColumns(list);
    // An added meter's markers come from its own store; the first meter's come from the window's
    // store.
    printer.setMarkers(meter ? meter->markers()->store().markers() : markerStore()->markers());
    printer.preview();
}
