// The window's output commands, driven like a user: picture, workbook, print.

#include "../filesizelimit.h"
#include "dmmchart.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "modaldriver.h"
#include "readingfixture.h"
#include "recordingcsv.h"
#include "sheetreader.h"
#include "testframes.h"

#include <QDir>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Lists every entry, hidden ones included, but not "." and "..", so an empty list shows that a
// failed save left nothing behind in the folder, not even a hidden part-written file.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Records count readings into the window's table and chart, as the reading dispatch does.
void record(MainWindow &window, int count)
{
    // The readings come from makeModel with the same count the export tests later rebuild for
    // their expected rows; each row's fields are copied into a new reading, so the window gets its
    // own object rather than the model's.
    const auto model = makeModel(count);
    for (int r = 0; r < count; ++r) {
        const DMMData *shown = model->reading(r);
        auto *reading = makeReading(
            {shown->function(), shown->range(), shown->valueText(), shown->unit()}, shown->time());
        // The chart is fed before the table, in the same order for every reading.
        window.slotToChart(reading);
        window.slotToTable(reading);
    }
}

void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    // Only press and release name the left button; a move names none. `buttons` is what is held
    // after the event, so a release passes Qt::NoButton while a drag's move passes Qt::LeftButton.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The global position is mapped from the widget position so that both coordinates of the event
    // agree.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    // sendEvent delivers the event at once, so the chart's state can be checked on the next line.
    QApplication::sendEvent(widget, &event);
}

// Lets the chart repaint, so that its final layer shows the latest state.
void repaint(DMMChart *chart)
{
    // repaint() paints at once; processEvents() then runs anything the paint queued, so picture()
    // reflects the latest readings and overlays.
    chart->repaint();
    QApplication::processEvents();
}

} // namespace

class TstMainWindowOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pictureIsTheChartsFinalLayer_data();
    void pictureIsTheChartsFinalLayer();
    void pictureNotWritten_data();
    void pictureNotWritten();
    void pictureHoldsReadingsNotYetShown();
    void exportWritesTheTable_data();
    void exportWritesTheTable();
    void exportNotWritten_data();
    void exportNotWritten();
    void csvExportWritesTheTable_data();
    void csvExportWritesTheTable();
    void dialogAsksAboutTheFileWritten_data();
    void dialogAsksAboutTheFileWritten();
    void saveDialogsStartInTheUsersFolders();
    void printEmptyTable();
    void printOpensMaximisedPreview();
    void previewRepaintsAfterTheTableWasEmptied();
};

void TstMainWindowOutput::initTestCase()
{
    // A platform's own file dialog is out of the test's reach; Qt's is a widget it can answer.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// The read-out and zoom rows change what the chart shows. They check that the saved file holds the
// layer with the overlay, not a plain redraw of the readings.
void TstMainWindowOutput::pictureIsTheChartsFinalLayer_data()
{
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("readOut");
    QTest::addColumn<bool>("zoom");
    QTest::newRow("empty chart") << 0 << false << false;
    QTest::newRow("with readings") << 40 << false << false;
    QTest::newRow("read-out shown") << 40 << true << false;
    QTest::newRow("zoomed") << 40 << false << true;
}

void TstMainWindowOutput::pictureIsTheChartsFinalLayer()
{
    QFETCH(int, readings);
    QFETCH(bool, readOut);
    QFETCH(bool, zoom);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *chart = window.findChild<DMMChart *>();
    QVERIFY(chart);
    record(window, readings);
    repaint(chart);
    // Taken before any mouse input, so that the overlay rows can prove their input changed the
    // picture.
    const QImage plain = chart->picture().toImage();

    const QRect plot = chart->plotArea();
    if (readOut) {
        // A move over the plot's centre, with no button held, is what brings up the read-out
        // indicator.
        sendMouse(chart, QEvent::MouseMove, plot.center(), Qt::NoButton);
        QVERIFY(chart->isIndicatorVisible());
    }
    if (zoom) {
        // The drag spans the middle half of the plot's width and nearly its full height. For
        // example, with the plot at left 0 and 400 wide it runs from x 100 to x 300, keeping 5
        // pixels inside the top and bottom edges.
        const QPoint from(plot.left() + plot.width() / 4, plot.top() + 5);
        const QPoint to(plot.left() + plot.width() * 3 / 4, plot.bottom() - 5);
        sendMouse(chart, QEvent::MouseButtonPress, from, Qt::LeftButton);
        sendMouse(chart, QEvent::MouseMove, to, Qt::LeftButton);
        sendMouse(chart, QEvent::MouseButtonRelease, to, Qt::NoButton);
        QVERIFY(chart->isZoomed());
    }
    repaint(chart);
    // Only the overlay rows are checked here; without this the test could pass while the picture
    // ignored the read-out or zoom.
    if (readOut || zoom)
        QVERIFY(chart->picture().toImage() != plain);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    // The driver must exist before the slot runs, since the slot opens the modal file dialog
    // itself. It answers that dialog with `path` and records the caption, filters, start folder
    // and every message box.
    ModalDriver driver(path);
    window.slotSaveToPicture();

    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.fileDialogCaption, QStringLiteral("Save to picture."));
    QCOMPARE(driver.fileDialogFilters, QStringList{QStringLiteral("PNG File(*.png)")});
    // Not in the program's folder: the folders saved to before are gone, so in the user's
    // documents folder, or the home folder without one.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(driver.fileDialogFolder, QFileInfo(documents).isDir() ? documents : QDir::homePath());
    QCOMPARE(driver.boxes, QStringList{QStringLiteral("information: File saved successfully.")});
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("The chart was saved to %1.").arg(QDir::toNativeSeparators(path)));
    QImage saved;
    QVERIFY(saved.load(path, "PNG"));
    // The file is saved at the chart widget's own size.
    QCOMPARE(saved.size(), chart->size());
    // Both sides are converted to RGB32 so that a difference in pixel format alone, such as an
    // alpha channel from the PNG loader, does not fail the pixel comparison.
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32),
             chart->picture().toImage().convertToFormat(QImage::Format_RGB32));
}

void TstMainWindowOutput::pictureNotWritten_data()
{
    // The four rows cover cancelling, a folder that does not exist, a suffix no image writer
    // knows, and a file that cannot grow past 2048 bytes, which stands for a full disk.
    QTest::addColumn<QString>("name");  // relative to a fresh folder; empty cancels
    QTest::addColumn<int>("sizeLimit"); // bytes a file may grow to; 0: no limit
    QTest::addColumn<QStringList>("boxes");
    const QStringList failed{QStringLiteral("warning: The picture could not be saved.")};
    QTest::newRow("cancelled") << QString() << 0 << QStringList();
    QTest::newRow("missing folder") << QStringLiteral("missing/chart.png") << 0 << failed;
    QTest::newRow("no image suffix") << QStringLiteral("chart.nosuchformat") << 0 << failed;
    QTest::newRow("disk full") << QStringLiteral("chart.png") << 2048 << failed;
}

void TstMainWindowOutput::pictureNotWritten()
{
    QFETCH(QString, name);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    record(window, 10);
    repaint(window.findChild<DMMChart *>());

    QTemporaryDir dir;
    // An empty path makes the driver cancel the dialog, so no save is tried.
    ModalDriver driver(name.isEmpty() ? QString() : dir.filePath(name));
    {
        QFETCH(int, sizeLimit);
        // The limit lasts only for this block, so the checks below and the folder's cleanup run
        // without it. RLIM_INFINITY leaves writes unbounded for the other rows.
        const FileSizeLimit limit(sizeLimit > 0 ? rlim_t(sizeLimit) : RLIM_INFINITY);
        // If the limit could not be set, the disk-full row would not test what it claims, so the
        // test stops here.
        QVERIFY(limit.active);
        window.slotSaveToPicture();
    }
    QCOMPARE(driver.fileDialogs, 1);
    QTEST(driver.boxes, "boxes");
    // Holds for the disk-full row too, where writing had already begun, so any part-written file
    // must be removed.
    QCOMPARE(folderEntries(dir.path()), QStringList());
    // Cancelling leaves the status bar empty; every failure names the file in native separators.
    QCOMPARE(window.statusBar()->currentMessage(),
             name.isEmpty() ? QString()
                            : QStringLiteral("The chart was not saved to %1.")
                                  .arg(QDir::toNativeSeparators(dir.filePath(name))));
}

// Readings recorded but still waiting for the next screen frame are in the saved picture.
void TstMainWindowOutput::pictureHoldsReadingsNotYetShown()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *chart = window.findChild<DMMChart *>();
    MainWindowProbe p(window);
    // With 1000 sample points and repeats not skipped, each of the 20 frames stays in the chart as
    // its own point.
    p.samplePoints() = 1000;
    p.skipRepeat() = false;
    for (int i = 0; i < 20; ++i) {
        p.tick();
        // The value text is "0" followed by a four-digit number. For example, i 3 gives 3100, so
        // "03100", and i 10 wraps back to "00100".
        p.read(TestFrames::frame(
            0x03, QStringLiteral("0%1").arg(i % 10 * 1000 + 100, 4, 10, QLatin1Char('0')), 4));
    }
    // Paints the 20 shown readings, so `before` below holds them and nothing else.
    repaint(chart);
    for (int i = 0; i < 3; ++i) {
        p.tick();
        // Unlike read(), readOnly() leaves each reading pending for the next frame, as
        // pendingCount() confirms. Their values 9500, 8500 and 7500 differ from those already
        // drawn.
        p.readOnly(TestFrames::frame(
            0x03, QStringLiteral("0%1").arg((9 - i) * 1000 + 500, 4, 10, QLatin1Char('0')), 4));
    }
    QCOMPARE(p.pendingCount(), 3);
    const QImage before = chart->picture().toImage();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    ModalDriver driver(path);
    window.slotSaveToPicture();
    QCOMPARE(driver.boxes, QStringList{QStringLiteral("information: File saved successfully.")});
    // Saving the picture first brings the pending readings into the chart, so none are left
    // waiting.
    QCOMPARE(p.pendingCount(), 0);
    QImage saved;
    QVERIFY(saved.load(path, "PNG"));
    repaint(chart);
    const QImage all = chart->picture().toImage().convertToFormat(QImage::Format_RGB32);
    // The three pending readings changed the chart, and the saved picture matches the repainted
    // chart that includes them.
    QVERIFY(all != before.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), all);
}

void TstMainWindowOutput::exportWritesTheTable_data()
{
    // The empty row checks that the header row is still written when there are no readings.
    QTest::addColumn<int>("readings");
    QTest::newRow("empty table") << 0;
    QTest::newRow("some readings") << 7;
}

void TstMainWindowOutput::exportWritesTheTable()
{
    QFETCH(int, readings);
    MainWindow window;
    record(window, readings);
    // Confirms the table holds the readings before exporting it.
    QCOMPARE(window.recordedCount(), readings);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.xls"));
    ModalDriver driver(path);
    window.slotSaveToXls();

    QCOMPARE(driver.fileDialogs, 1);
    QCOMPARE(driver.fileDialogCaption, QStringLiteral("Save excel"));
    QCOMPARE(driver.fileDialogFilters, (QStringList{QStringLiteral("Excel File(*.xlsx)"),
                                                    QStringLiteral("CSV file (*.csv)")}));
    QCOMPARE(driver.boxes, QStringList{QStringLiteral("information: File saved successfully.")});
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("The table was exported to %1.").arg(QDir::toNativeSeparators(path)));
    const SheetContents sheet = readWorkbook(path);
    QVERIFY(sheet.ok);
    // One header row plus one row per reading.
    QCOMPARE(sheet.rows.size(), readings + 1);
    QCOMPARE(sheet.rows.at(0), (QStringList{"No.", "Time", "Function", "Range", "Value", "Unit"}));
    // Rebuilt from makeModel with the same count that record() used, so each row gives the cells
    // the table was filled with.
    const auto expected = makeModel(readings);
    for (int r = 0; r < readings; ++r) {
        QStringList cells;
        for (int c = 0; c < expected->columnCount(); ++c)
            cells.append(expected->index(r, c).data().toString());
        // The time a date-time to the millisecond, the value a number of the general format.
        cells[1] = expected->reading(r)->time().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        // Reformats the value as a plain double with 15 significant digits, for example "1.50"
        // becomes "1.5", which is how the sheet reader reports a number cell.
        cells[4] = QString::number(cells.at(4).toDouble(), 'g', 15);
        QCOMPARE(sheet.rows.at(r + 1), cells);
    }
}

void TstMainWindowOutput::exportNotWritten_data()
{
    QTest::addColumn<QString>("name"); // relative to a fresh folder; empty cancels
    QTest::addColumn<QStringList>("boxes");
    // A failed export shows an information box, not a warning as the picture's failure does.
    QTest::newRow("cancelled") << QString() << QStringList();
    QTest::newRow("missing folder")
        << QStringLiteral("missing/readings.xls")
        << QStringList{QStringLiteral("information: Export failed, the file could not be saved.")};
}

void TstMainWindowOutput::exportNotWritten()
{
    QFETCH(QString, name);
    MainWindow window;
    record(window, 5);
    QTemporaryDir dir;
    ModalDriver driver(name.isEmpty() ? QString() : dir.filePath(name));
    window.slotSaveToXls();
    QCOMPARE(driver.fileDialogs, 1);
    QTEST(driver.boxes, "boxes");
    QCOMPARE(folderEntries(dir.path()), QStringList());
    // No override cursor may be left set after a failed export.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window.statusBar()->currentMessage(),
             name.isEmpty() ? QString()
                            : QStringLiteral("The table was not exported to %1.")
                                  .arg(QDir::toNativeSeparators(dir.filePath(name))));
}

void TstMainWindowOutput::csvExportWritesTheTable_data()
{
    QTest::addColumn<QString>("name");
    // One row picks CSV through the filter while typing a .txt name. The other keeps the workbook
    // filter and relies on the upper-case .CSV suffix alone.
    QTest::addColumn<QString>("filter"); // picked in the dialog; empty keeps the workbook one
    QTest::newRow("CSV file type picked") << "readings.txt"
                                          << "CSV file (*.csv)";
    QTest::newRow("name ends in .csv") << "readings.CSV" << QString();
}

void TstMainWindowOutput::csvExportWritesTheTable()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    MainWindow window;
    record(window, 7);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
        ModalDriver driver(path);
        driver.nameFilter = filter;
        window.slotSaveToXls();
        QCOMPARE(driver.fileDialogs, 1);
        QCOMPARE(driver.boxes,
                 QStringList{QStringLiteral("information: File saved successfully.")});
        QCOMPARE(
            window.statusBar()->currentMessage(),
            QStringLiteral("The table was exported to %1.").arg(QDir::toNativeSeparators(path)));
    }
    // Reading the file back with RecordingCsvReader checks that the CSV keeps each reading's time,
    // value text, function and unit in the table's order.
    const RecordingCsvReader::Result back = RecordingCsvReader::readFile(path);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(int(back.readings.size()), 7);
    const auto expected = makeModel(7);
    for (int r = 0; r < 7; ++r) {
        QCOMPARE(back.readings[size_t(r)]->time(), expected->reading(r)->time());
        QCOMPARE(back.readings[size_t(r)]->valueText(), expected->reading(r)->valueText());
        QCOMPARE(back.readings[size_t(r)]->function(), expected->reading(r)->function());
        QCOMPARE(back.readings[size_t(r)]->unit(), expected->reading(r)->unit());
    }

    // A CSV file that cannot be written: the failure box, and nothing left behind.
    ModalDriver failing(dir.filePath(QStringLiteral("missing/") + name));
    failing.nameFilter = filter;
    window.slotSaveToXls();
    QCOMPARE(failing.boxes, QStringList{QStringLiteral(
                                "information: Export failed, the file could not be saved.")});
    // Only the first export remains, so the failed one created neither the missing folder nor a
    // file.
    QCOMPARE(folderEntries(dir.path()), QStringList{name});
    QVERIFY(!QApplication::overrideCursor());
}

void TstMainWindowOutput::dialogAsksAboutTheFileWritten_data()
{
    QTest::addColumn<bool>("workbook"); // the export, else the picture
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("existing"); // files there before, each holding "old"
    QTest::addColumn<bool>("replace");         // the answer to the question, if asked
    QTest::addColumn<QString>("asked");        // the file the question names; empty: none
    QTest::addColumn<QString>("written");      // the file the output went to; empty: none

    const QStringList none;
    // A name without a suffix gets .png for the picture and .xlsx for the workbook. Only a file
    // with that completed name can trigger the replace question.
    QTest::newRow("picture: suffix added") << false << "chart" << none << true << ""
                                           << "chart.png";
    QTest::newRow("picture: asks about the file with suffix")
        << false << "chart" << QStringList{"chart.png"} << true << "chart.png"
        << "chart.png";
    QTest::newRow("picture: declined")
        << false << "chart" << QStringList{"chart.png"} << false << "chart.png"
        << "";
    // A typed suffix is kept as it is, so an existing chart.png is neither asked about nor
    // touched.
    QTest::newRow("picture: typed suffix kept")
        << false << "chart.jpg" << QStringList{"chart.png"} << true << ""
        << "chart.jpg";
    QTest::newRow("workbook: suffix added") << true << "data" << none << true << ""
                                            << "data.xlsx";
    QTest::newRow("workbook: asks about the file with suffix")
        << true << "data" << QStringList{"data.xlsx"} << true << "data.xlsx"
        << "data.xlsx";
    QTest::newRow("workbook: declined")
        << true << "data" << QStringList{"data.xlsx"} << false << "data.xlsx"
        << "";
    QTest::newRow("workbook: typed suffix kept")
        << true << "data.xls" << QStringList{"data.xlsx"} << true << ""
        << "data.xls";
    // An existing file named exactly as typed, without a suffix, is not asked about, because the
    // output goes to data.xlsx.
    QTest::newRow("workbook: file without suffix stays")
        << true << "data" << QStringList{"data"} << true << ""
        << "data.xlsx";
}

void TstMainWindowOutput::dialogAsksAboutTheFileWritten()
{
    QFETCH(bool, workbook);
    QFETCH(QString, typed);
    QFETCH(QStringList, existing);
    QFETCH(bool, replace);
    QFETCH(QString, asked);
    QFETCH(QString, written);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    record(window, 4);
    repaint(window.findChild<DMMChart *>());
    QTemporaryDir dir;
    // Each file already there holds "old", so it can be told apart later from one the output
    // overwrote.
    for (const QString &name : existing) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }

    ModalDriver driver(dir.filePath(typed));
    // The answer the driver gives if the replace question is asked; it has no effect when no
    // question comes.
    driver.replaceExisting = replace;
    if (workbook)
        window.slotSaveToXls();
    else
        window.slotSaveToPicture();

    // The expected boxes, in order: the question if one is asked, then the success box if a file
    // was written.
    QStringList boxes;
    if (!asked.isEmpty())
        boxes << QStringLiteral("question: %1 already exists.\nDo you want to replace it?")
                     .arg(asked);
    if (!written.isEmpty())
        boxes << QStringLiteral("information: File saved successfully.");
    QCOMPARE(driver.boxes, boxes);
    // The folder should hold the existing files plus the one written. The list is sorted by name
    // to match entryList's default order.
    QStringList files = existing;
    if (!written.isEmpty() && !files.contains(written))
        files << written;
    files.sort();
    QCOMPARE(folderEntries(dir.path()), files);
    // Every file other than the written one must still read "old"; the written one must open as a
    // workbook or load as an image.
    for (const QString &name : files) {
        const QString path = dir.filePath(name);
        if (name != written) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("old"));
        } else if (workbook) {
            QVERIFY(readWorkbook(path).ok);
        } else {
            QVERIFY(!QImage(path).isNull());
        }
    }
}

// The save dialogs open in the user's documents folder (the home folder without one), then
// in the folder last saved to, also after a restart, while it is there; never in the
// program's folder.
void TstMainWindowOutput::saveDialogsStartInTheUsersFolders()
{
    QTemporaryDir home;
    QTemporaryDir out;
    QVERIFY(home.isValid() && out.isValid());
    // Put back whatever way the test ends.
    struct Restore {
        // Saved at construction, before the test changes either variable, so the destructor can
        // put both back even if a check fails early.
        QByteArray home = qgetenv("HOME");
        QByteArray config = qgetenv("XDG_CONFIG_HOME");
        ~Restore()
        {
            // Removed while the test's config folder is still in effect, so the remembered folder
            // does not outlive the test.
            QFile::remove(settingsFilePath());
            qputenv("HOME", home);
            qputenv("XDG_CONFIG_HOME", config);
        }
    } restore;
    // Pointing HOME and the config folder into the temporary home makes both the documents folder
    // and the settings file fall under it.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    // Clears any remembered folder, so the first dialog starts from the defaults.
    QFile::remove(settingsFilePath());
    const QString documents = home.filePath("Documents");
    // The folder the first dialog of a window opens in; `save` is the name typed, if any.
    const auto firstFolder = [](bool picture, const QString &save = QString()) {
        MainWindow window;
        record(window, 4);
        ModalDriver driver(save);
        if (picture)
            window.slotSaveToPicture();
        else
            window.slotSaveToXls();
        return driver.fileDialogFolder;
    };

    // Documents does not exist yet, so the dialog falls back to the home folder.
    QCOMPARE(firstFolder(true), home.path()); // no documents folder yet
    QVERIFY(QDir().mkpath(documents));
    QCOMPARE(firstFolder(false), documents);
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        record(window, 4);
        {
            // Typing "chart" in `out` writes out/chart.png, which makes `out` the folder last
            // saved to.
            ModalDriver driver(out.filePath("chart"));
            window.slotSaveToPicture();
            QCOMPARE(driver.fileDialogFolder, documents);
        }
        QVERIFY(QFile::exists(out.filePath("chart.png")));
        ModalDriver driver;
        // The export dialog opens in the folder the picture was just saved to, so the two dialogs
        // share one remembered folder.
        window.slotSaveToXls(); // the other dialog follows
        QCOMPARE(driver.fileDialogFolder, out.path());
    }
    // A new window still opens in `out`, so the folder is kept in the settings across a restart.
    QCOMPARE(firstFolder(false), out.path()); // remembered
    QVERIFY(out.remove());
    // Once `out` is gone, the dialog falls back to the documents folder.
    QCOMPARE(firstFolder(true), documents); // gone
}

void TstMainWindowOutput::printEmptyTable()
{
    MainWindow window;
    ModalDriver driver;
    window.slotPrint();
    // With no readings a warning is shown and no preview opens.
    QCOMPARE(driver.boxes, QStringList{QStringLiteral("warning: The data is empty.")});
    QCOMPARE(driver.previews, 0);
}

void TstMainWindowOutput::printOpensMaximisedPreview()
{
    MainWindow window;
    record(window, 3);
    ModalDriver driver;
    window.slotPrint();
    QCOMPARE(driver.boxes, QStringList());
    // One preview opens with no boxes. It has minimise and maximise buttons and starts maximised.
    QCOMPARE(driver.previews, 1);
    QVERIFY(driver.previewFlags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(driver.previewFlags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(driver.previewState.testFlag(Qt::WindowMaximized));
}

// The meter changing function while the preview is open empties the table: the models the
// preview was opened over are deleted, and the preview must still repaint.
void TstMainWindowOutput::previewRepaintsAfterTheTableWasEmptied()
{
    MainWindow window;
    record(window, 3);
    int pagesBefore = -1;
    int pagesAfter = -1;
    // slotPrint blocks while its preview runs, so this timer, checking every 10 ms, is what acts
    // inside the dialog.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped at the first tick that finds the dialog, so the body runs once.
        poll.stop();
        auto *preview = dialog->findChild<QPrintPreviewWidget *>();
        if (preview) {
            preview->updatePreview();
            pagesBefore = preview->pageCount();
            // Clearing and recording two readings while the preview is open replaces the models it
            // was opened over; updatePreview() must still paint from the new ones.
            window.slotClear();
            record(window, 2);
            preview->updatePreview();
            pagesAfter = preview->pageCount();
        }
        // Rejecting the dialog lets slotPrint return, so the checks below run.
        dialog->reject();
    });
    poll.start();
    window.slotPrint();
    // Three readings and then two readings each fill one page.
    QCOMPARE(pagesBefore, 1);
    QCOMPARE(pagesAfter, 1);
    // The table holds only the two readings recorded after the clear.
    QCOMPARE(window.recordedCount(), 2);
}

QTEST_MAIN(TstMainWindowOutput)
#include "tst_mainwindow_output.moc"
