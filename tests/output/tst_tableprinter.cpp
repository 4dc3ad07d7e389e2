// The table printout: page layout arithmetic, and the pages it paints into a PDF.

#include "printcolumn.h"
#include "printlayout.h"
#include "readingfixture.h"
#include "tableprinter.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace
{

// One word as pdftotext places it, so tests can ask which page a text landed on and where it sits.
// Words are split at blanks, so a title like "Test Data" arrives as two entries.
struct Word {
    int page;   // from 1
    QRectF box; // in points, from the paper's top-left corner
    QString text;
};

// Starts the tool and waits up to 60 seconds for it. On a timeout, a failed start or a non-zero
// exit code it returns an empty string, so a missing poppler tool shows up downstream as no words,
// page count -1 or zero pictures rather than as an exception.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every word of a PDF with its page and box, as pdftotext sees them.
QVector<Word> pdfWords(const QString &pdf)
{
    // With -bbox and "-" as the output file, pdftotext writes an HTML listing to standard output,
    // with one element per page and one per word carrying its corners.
    const QString html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Each match is either a page opening or a whole word element. The text is captured raw
    // between the tags, with no entity unescaped, so a word holding "&" or "<" would not match as
    // written.
    static const QRegularExpression re(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QVector<Word> words;
    // The counter starts at 0 and each page opening raises it before that page's words, so words
    // on the first page get page 1.
    int page = 0;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        // xMin/yMin is the top-left corner and xMax/yMax the bottom-right, both in PDF points.
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.append({page, QRectF(topLeft, bottomRight), m.captured(5)});
    }
    return words;
}

int pdfPageCount(const QString &pdf)
{
    // pdfinfo prints a "Pages:" line. The function returns -1 when that line is absent, including
    // when the tool could not run.
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Pictures per page (index 0 is page 1), as pdfimages lists them.
QVector<int> pdfImagesPerPage(const QString &pdf, int pages)
{
    // Zero-filled, one counter per page, so a page without pictures reads 0.
    QVector<int> perPage(pages);
    const QString list = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // Skips the first two lines, the listing's column titles and rule. The first field of each row
    // is the page and the third the entry's type.
    for (const QString &line : list.split(QLatin1Char('\n')).mid(2)) {
        // A line that holds no number, such as the empty one after the final newline, gives 0 and
        // is then dropped by the page range check.
        const int page = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toInt();
        // A picture with transparency also lists its mask, which is no picture of its own.
        const QString type = line.section(QLatin1Char(' '), 2, 2, QString::SectionSkipEmpty);
        // The range check also keeps a stray page number from indexing past perPage.
        if (page >= 1 && page <= pages && type == QLatin1String("image"))
            ++perPage[page - 1];
    }
    return perPage;
}

// Filters by page, keeping pdftotext's reading order.
QVector<Word> wordsOnPage(const QVector<Word> &words, int page)
{
    QVector<Word> result;
    for (const Word &w : words)
        if (w.page == page)
            result.append(w);
    return result;
}

// Returns the first exact match on that page, or nullptr. The pointer points into words, so it
// stays valid only while that vector lives unchanged.
const Word *findWord(const QVector<Word> &words, int page, const QString &text)
{
    for (const Word &w : words)
        if (w.page == page && w.text == text)
            return &w;
    return nullptr;
}

// The six columns the window prints, kept alive for the printer.
struct Columns {
    // The numbers given here are the same list, 1, 2, 3, 2, 2, 2, that layoutFor hands to
    // PrintLayout, so the layout a test expects and the one it prints agree.
    PrintColumn no{QStringLiteral("No."), 1};
    PrintColumn time{QStringLiteral("Time"), 2};
    PrintColumn function{QStringLiteral("Function"), 3};
    PrintColumn range{QStringLiteral("Range"), 2};
    PrintColumn value{QStringLiteral("Value"), 2};
    PrintColumn unit{QStringLiteral("Unit"), 2};
    // Returns addresses of this struct's members. A TablePrinter given them must not outlive the
    // Columns instance, and a copied Columns would still hand out the original's members.
    QList<PrintColumn *> list() { return {&no, &time, &function, &range, &value, &unit}; }
};

// A screen-resolution PDF printer writing to path.
void setUpPdfPrinter(QPrinter &printer, const QString &path)
{
    // Tests build the printer with QPrinter::ScreenResolution themselves; only PDF output and the
    // file name are set here.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
}

// The layout the printer will use for the given number of rows.
PrintLayout layoutFor(QPrinter &printer, int rows)
{
    // Measured with the printer as paint device, so the height is in printer pixels, the same unit
    // as the paint rectangle.
    QFont font;
    font.setPointSize(12);
    // The paint rectangle is the paper minus the printer's margins, in pixels at the printer's
    // resolution. Its width and height are what the layout divides.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    return PrintLayout(page.width(), page.height(), QFontMetrics(font, &printer).height(), rows,
                       {1, 2, 3, 2, 2, 2});
}

QString timeOfRow(int row)
{
    // Row r is expected to read 14:05:09 plus r seconds. For example, row 5 gives "14:05:14".
    return QTime(14, 5, 9).addSecs(row).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

class TstTablePrinter : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void cellText_data();
    void cellText();
    void pagesRowsAndFooter_data();
    void pagesRowsAndFooter();
    void rowsCarryAcrossModels();
    void deletedModelsAreLeftOut_data();
    void deletedModelsAreLeftOut();
    void hfePicture_data();
    void hfePicture();
    void nothingToPrint_data();
    void nothingToPrint();
    void previewIsMaximisedWithMinMaxButtons();
    void markedRowsAndNotes();
};

void TstTablePrinter::layout_data()
{
    // Each row describes a paper size, font height and row count, followed by the layout figures
    // expected for them.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<int>("totalRows");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("rowsPerPage");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QVector<int>>("widths");
    QTest::addColumn<int>("lastPageRows");
    QTest::addColumn<int>("footerTop");

    // Horizontally, margin = width / 20 on each side, and each weight unit gets (width − 2·margin)
    // / 12, where 12 is the sum of the weights. For width 720 that is a margin of 36, (720 − 72) /
    // 12 = 54, and so widths 54, 108, 162, …
    const QVector<int> even{54, 108, 162, 108, 108, 108};
    // 850 / 30 leaves 28 rows; (720 - 72) / 12 = 54 per weight.
    QTest::newRow("exactly one page")
        << 720 << 1000 << 20 << 28 << 36 << 30 << 28 << 1 << even << 28 << 29 * 30 + 90;
    // 29 rows with 28 per page put a single row on page 2. Across all rows, footerTop equals
    // (rowsPerPage + 4) · lineHeight, here 32 · 30 = 960.
    QTest::newRow("one row more") << 720 << 1000 << 20 << 29 << 36 << 30 << 28 << 2 << even << 1
                                  << 29 * 30 + 90;
    // With no rows there are no pages, and rowsOnPage(−1) is expected to be 0.
    QTest::newRow("no rows") << 720 << 1000 << 20 << 0 << 36 << 30 << 28 << 0 << even << 0
                             << 29 * 30 + 90;
    // (700 - 70) / 12 = 52.5: widths truncate after scaling.
    QTest::newRow("widths truncate")
        << 700 << 1000 << 20 << 5 << 35 << 30 << 28 << 1
        << QVector<int>{52, 105, 157, 105, 105, 105} << 5 << 29 * 30 + 90;
    // 15 + 7 = 22; (500 - 110) / 22 = 17.7.
    QTest::newRow("odd text height") << 400 << 500 << 15 << 40 << 20 << 22 << 17 << 3
                                     << QVector<int>{30, 60, 90, 60, 60, 60} << 6 << 18 * 22 + 66;
    // 180 − 5·30 = 30 leaves exactly one row, so each of the 3 rows gets a page of its own.
    QTest::newRow("room for one row") << 400 << 180 << 20 << 3 << 20 << 30 << 1 << 3
                                      << QVector<int>{30, 60, 90, 60, 60, 60} << 1 << 2 * 30 + 90;
    // 179 − 150 = 29 is one pixel short of a row, so nothing fits and no page is laid out at all.
    QTest::newRow("page just short of one row")
        << 400 << 179 << 20 << 3 << 20 << 30 << 0 << 0 << QVector<int>{30, 60, 90, 60, 60, 60} << 0
        << 30 + 90;
    // A negative remaining height must still give 0 rows per page rather than a negative count.
    QTest::newRow("page shorter than the header")
        << 400 << 60 << 20 << 3 << 20 << 30 << 0 << 0 << QVector<int>{30, 60, 90, 60, 60, 60} << 0
        << 30 + 90;
}

void TstTablePrinter::layout()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, fontHeight);
    QFETCH(int, totalRows);
    QFETCH(QVector<int>, widths);
    // These are the same weights that Columns and layoutFor use.
    const PrintLayout l(width, height, fontHeight, totalRows, {1, 2, 3, 2, 2, 2});
    QTEST(l.margin, "margin");
    QTEST(l.lineHeight, "lineHeight");
    QTEST(l.rowsPerPage, "rowsPerPage");
    QTEST(l.pages, "pages");
    QCOMPARE(l.columnWidths, widths);
    // When pages is 0 this asks for page −1, which the data expects to yield 0 rows.
    QTEST(l.rowsOnPage(l.pages - 1), "lastPageRows");
    QTEST(l.footerTop(), "footerTop");
    int rows = 0;
    for (int p = 0; p < l.pages; ++p)
        rows += l.rowsOnPage(p);
    // Every row is placed exactly once when pages exist. When not even one row fits, pages is 0
    // and no row is placed, so the expected sum drops to 0 instead of totalRows.
    QCOMPARE(rows, totalRows * (l.pages > 0));
    // The short last page's rules reach down to its last row only.
    QCOMPARE(l.rulesBottom(l.rowsOnPage(l.pages - 1)),
             l.rowTop(0) + l.rowsOnPage(l.pages - 1) * l.lineHeight);
}

void TstTablePrinter::cellText_data()
{
    // Each row pairs a cell's QVariant with the text the printout shows for it.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("int") << QVariant(10001) << "10001";
    QTest::newRow("negative int") << QVariant(-3) << "-3";
    QTest::newRow("unsigned") << QVariant(7u) << "7";
    QTest::newRow("64-bit") << QVariant(qlonglong(42)) << "42";
    // 3.75 becomes "4" because it is rounded, not truncated.
    QTest::newRow("double converts like toInt()") << QVariant(3.75) << "4";
    // Text passes through untrimmed, leading blank included.
    QTest::newRow("string unchanged") << QVariant(QStringLiteral(" .1234")) << " .1234";
    QTest::newRow("time text stays short") << QVariant(QStringLiteral("14:05:09")) << "14:05:09";
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 3, 1), QTime(4, 5, 6)))
                               << "2026-03-01 04:05:06";
    // An invalid QVariant prints as empty text.
    QTest::newRow("nothing") << QVariant() << "";
}

void TstTablePrinter::cellText()
{
    QFETCH(QVariant, value);
    QTEST(TablePrinter::cellText(value), "text");
}

void TstTablePrinter::pagesRowsAndFooter_data()
{
    QTest::addColumn<int>("extraRows");
    QTest::addColumn<int>("pages");
    // extraRows is added to one full page of rows: 0 fills page 1 exactly, and 1 spills a single
    // row onto page 2.
    QTest::newRow("a full page") << 0 << 1;
    QTest::newRow("one row more") << 1 << 2;
}

void TstTablePrinter::pagesRowsAndFooter()
{
    QFETCH(int, extraRows);
    QFETCH(int, pages);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("table.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdfPrinter(printer, pdf);
    // Only per-page figures are read from this layout (rowsPerPage, margin, headingTop, rowTop),
    // and the layout data shows these do not vary with the row count, so 0 rows is enough.
    const PrintLayout expected = layoutFor(printer, 0);
    // Guards the assumption that the default paper holds several rows at this resolution.
    QVERIFY(expected.rowsPerPage > 1);
    const int rowCount = expected.rowsPerPage + extraRows;

    auto model = makeModel(rowCount);
    Columns columns;
    TablePrinter tablePrinter({model.get()});
    tablePrinter.setTitle(QStringLiteral("Test Data"));
    tablePrinter.setColumns(columns.list());
    tablePrinter.slotPaintRequested(&printer);

    QCOMPARE(pdfPageCount(pdf), pages);
    const QVector<Word> words = pdfWords(pdf);
    // PDF points are 1/72 inch and the layout works in printer pixels. At 96 dpi, for example, one
    // pixel is 0.75 points.
    const double toPoints = 72.0 / printer.resolution();
    // Layout coordinates are relative to the paint rectangle, so its offset on the paper is added
    // before converting to points.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The table's right edge on the paper, where the page number is expected to end.
    const double rightMargin = (page.x() + expected.width - expected.margin) * toPoints;
    // Anything above this height belongs to the title band, not the table.
    const double tableTop = (page.y() + expected.headingTop()) * toPoints;
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"));

    int row = 0;
    double footerBottom = -1;
    for (int p = 1; p <= pages; ++p) {
        const QVector<Word> onPage = wordsOnPage(words, p);
        QVERIFY(findWord(words, p, QStringLiteral("Test")));
        QVERIFY(findWord(words, p, QStringLiteral("Data")));
        for (const char *heading : {"No.", "Time", "Function", "Range", "Value", "Unit"})
            QVERIFY2(findWord(words, p, QString::fromLatin1(heading)), heading);
        bool hasDate = false;
        for (const Word &w : onPage) {
            if (date.match(w.text).hasMatch()) {
                hasDate = true;
                // The printed date must sit in the title band, above the table.
                QVERIFY(w.box.bottom() < tableTop);
            }
        }
        QVERIFY(hasDate);

        // The rows of this page, in order, and nothing else in the time column.
        const int rowsHere = std::min(expected.rowsPerPage, rowCount - row);
        QStringList times;
        for (const Word &w : onPage)
            if (w.box.top() > tableTop && w.text.count(QLatin1Char(':')) == 2)
                times.append(w.text);
        QStringList expectedTimes;
        for (int r = row; r < row + rowsHere; ++r)
            expectedTimes.append(timeOfRow(r));
        QCOMPARE(times, expectedTimes);
        // The 1-based number of this page's first row must appear, showing the numbering carries
        // on from the previous page.
        QVERIFY(findWord(words, p, QString::number(row + 1)));
        row += rowsHere;

        // The footer reads "page/pages", for example "2/2".
        const Word *number = findWord(words, p, QStringLiteral("%1/%2").arg(p).arg(pages));
        QVERIFY(number);
        // Right-aligned to the table's right edge, within two points.
        QVERIFY(qAbs(number->box.right() - rightMargin) < 2);
        // The footer must start below where a row after a full page's last row would begin,
        // allowing one point of slack.
        QVERIFY(number->box.top() >
                (page.y() + expected.rowTop(expected.rowsPerPage)) * toPoints - 1);
        // The first page's footer sets the reference height. Every later page, including a short
        // last one, must keep it to within half a point.
        if (footerBottom < 0)
            footerBottom = number->box.bottom();
        QVERIFY2(qAbs(number->box.bottom() - footerBottom) < 0.5, "footer moved on a short page");
    }
    QCOMPARE(row, rowCount);
}

void TstTablePrinter::rowsCarryAcrossModels()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("table.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdfPrinter(printer, pdf);
    // A zero-row layout gives the per-page capacity used to size the tables.
    const int rowsPerPage = layoutFor(printer, 0).rowsPerPage;

    // An empty table between two full ones prints no gap.
    std::vector<std::unique_ptr<DMMModel>> models;
    // Judging by the numbers checked below, the second argument of makeModel picks the numbering:
    // table k counts from k·10000 + 1. This table leaves one free row on page 1.
    models.push_back(makeModel(rowsPerPage - 1, 0));
    models.push_back(makeModel(0, 1));
    // Row 20001 takes page 1's last free row, and 20002 and 20003 go on page 2.
    models.push_back(makeModel(3, 2));
    Columns columns;
    TablePrinter tablePrinter(modelList(models));
    tablePrinter.setColumns(columns.list());
    tablePrinter.slotPaintRequested(&printer);

    QCOMPARE(pdfPageCount(pdf), 2);
    const QVector<Word> words = pdfWords(pdf);
    QVERIFY(findWord(words, 1, QString::number(rowsPerPage - 1)));
    // The third table starts on page 1 right after the first, so the empty second table took no
    // row.
    QVERIFY(findWord(words, 1, QStringLiteral("20001")));
    QVERIFY(findWord(words, 2, QStringLiteral("20002")));
    QVERIFY(findWord(words, 2, QStringLiteral("20003")));
    // 10001 would be the empty table's first row number, so its absence on both pages shows it
    // printed nothing.
    QVERIFY(!findWord(words, 1, QStringLiteral("10001")));
    QVERIFY(!findWord(words, 2, QStringLiteral("10001")));
    QVERIFY(findWord(words, 2, QStringLiteral("2/2")));
}

void TstTablePrinter::deletedModelsAreLeftOut_data()
{
    // Which of two tables, of 3 and 4 rows numbered from 1 and from 10001, are deleted.
    QTest::addColumn<QVector<int>>("deleted");
    // printed lists texts that must appear on the single page, and notPrinted lists texts that
    // must not.
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("notPrinted");
    QTest::newRow("first table deleted")
        << QVector<int>{0} << QStringList{"10001", "10004", "1/1"} << QStringList{"3"};
    QTest::newRow("last table deleted")
        << QVector<int>{1} << QStringList{"1", "3", "1/1"} << QStringList{"10001", "10004"};
    // With every table gone, not even the headings or the page number are printed.
    QTest::newRow("both deleted") << QVector<int>{0, 1} << QStringList()
                                  << QStringList{"No.", "3", "10004", "1/1"};
}

// The window empties its table, deleting the models, when the meter changes function while
// the preview is open; the preview repaints later from the models it was given.
void TstTablePrinter::deletedModelsAreLeftOut()
{
    QFETCH(QVector<int>, deleted);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, notPrinted);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("table.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdfPrinter(printer, pdf);

    std::vector<std::unique_ptr<DMMModel>> models;
    models.push_back(makeModel(3, 0));
    models.push_back(makeModel(4, 1));
    Columns columns;
    TablePrinter tablePrinter(modelList(models));
    tablePrinter.setTitle(QStringLiteral("Test Data"));
    tablePrinter.setColumns(columns.list());
    // The models are destroyed after the TablePrinter received their pointers and before it
    // paints.
    for (int m : deleted)
        models.at(m).reset();
    tablePrinter.slotPaintRequested(&printer);

    QCOMPARE(pdfPageCount(pdf), 1);
    const QVector<Word> words = pdfWords(pdf);
    for (const QString &text : printed)
        QVERIFY2(findWord(words, 1, text), qPrintable(text));
    for (const QString &text : notPrinted)
        QVERIFY2(!findWord(words, 1, text), qPrintable(text));
}

void TstTablePrinter::hfePicture_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("images");
    // The function name is matched regardless of case, so "HFE" gets the picture too.
    QTest::newRow("hFE") << QStringLiteral("hFE") << 1;
    QTest::newRow("hFE in other case") << QStringLiteral("HFE") << 1;
    QTest::newRow("other function") << QStringLiteral("DC") << 0;
}

void TstTablePrinter::hfePicture()
{
    QFETCH(QString, function);
    QFETCH(int, images);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("hfe.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdfPrinter(printer, pdf);
    DMMModel model(0, 10000);
    // A single reading of the given function, with value text "123" and a Greek letter as its
    // unit.
    model.addReading(makeReading({function, 0, QStringLiteral("123"), QStringLiteral("\u03B2")},
                                 QDateTime::currentDateTime()));
    Columns columns;
    TablePrinter tablePrinter({&model});
    tablePrinter.setColumns(columns.list());
    tablePrinter.slotPaintRequested(&printer);

    QCOMPARE(pdfPageCount(pdf), 1);
    // Only "image" entries count, so a picture with transparency is not counted twice because of
    // its mask.
    QCOMPARE(pdfImagesPerPage(pdf, 1).at(0), images);
    // The unit text is printed beside the picture.
    QVERIFY(findWord(pdfWords(pdf), 1, QStringLiteral("\u03B2")));
}

void TstTablePrinter::nothingToPrint_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QSizeF>("paperMillimetres");
    QTest::newRow("empty table") << 0 << QSizeF(210, 297);
    QTest::newRow("page too small for one row") << 5 << QSizeF(40, 20);
}

void TstTablePrinter::nothingToPrint()
{
    QFETCH(int, rows);
    QFETCH(QSizeF, paperMillimetres);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("none.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdfPrinter(printer, pdf);
    // 40 × 20 mm paper with 2 mm margins leaves too little height for the header band plus one
    // row.
    printer.setPageSize(QPageSize(paperMillimetres, QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);
    // Confirms the precondition that the layout places nothing, for both an empty table and the
    // tiny paper.
    QCOMPARE(layoutFor(printer, rows).pages, 0);

    auto model = makeModel(rows);
    Columns columns;
    TablePrinter tablePrinter({model.get()});
    tablePrinter.setTitle(QStringLiteral("Test Data"));
    tablePrinter.setColumns(columns.list());
    tablePrinter.slotPaintRequested(&printer);

    // The PDF still has one page, but that page carries no text at all, not even the title.
    QCOMPARE(pdfPageCount(pdf), 1);
    QCOMPARE(pdfWords(pdf).size(), 0);
}

void TstTablePrinter::previewIsMaximisedWithMinMaxButtons()
{
    auto model = makeModel(3);
    Columns columns;
    TablePrinter tablePrinter({model.get()});
    tablePrinter.setColumns(columns.list());

    bool seen = false;
    Qt::WindowFlags flags;
    Qt::WindowStates state;
    // A zero-delay timer fires inside the preview's modal event loop. It records the dialog's
    // flags and state, then rejects it so preview() returns. If no modal print preview is active,
    // seen stays false and the test fails.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        flags = dialog->windowFlags();
        state = dialog->windowState();
        dialog->reject();
    });
    // Blocks until the dialog is closed.
    tablePrinter.preview();
    QVERIFY(seen);
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(state.testFlag(Qt::WindowMaximized));
}

void TstTablePrinter::markedRowsAndNotes()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("table.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdfPrinter(printer, pdf);
    const PrintLayout expected = layoutFor(printer, 0);
    // Two rows short of a page: the notes begin on the first page and go on to the second.
    const int rowCount = expected.rowsPerPage - 2;
    auto model = makeModel(rowCount);
    QStringList longWords;
    // Forty words make the note long enough to need several lines and to run onto page 2.
    for (int i = 0; i < 40; ++i)
        longWords << QStringLiteral("word%1").arg(i);
    const int last = rowCount - 1;
    Columns columns;
    TablePrinter tablePrinter({model.get()});
    tablePrinter.setTitle(QStringLiteral("Test Data"));
    tablePrinter.setColumns(columns.list());
    // The markers are listed out of row order. The link-lost one carries no note text, and the
    // last one points one past the final row, so it belongs to no row.
    tablePrinter.setMarkers({makeMarker(3, last, longWords.join(QLatin1Char(' '))),
                             makeMarker(1, 5, QString(), Marker::Kind::LinkLost),
                             makeMarker(2, 0, QStringLiteral("probe moved")),
                             makeMarker(4, rowCount, QStringLiteral("on no row"))});
    tablePrinter.slotPaintRequested(&printer);

    QCOMPARE(pdfPageCount(pdf), 2);
    const QVector<Word> words = pdfWords(pdf);
    const double toPoints = 72.0 / printer.resolution();
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double tableLeft = (page.x() + expected.margin) * toPoints;
    const double tableTop = (page.y() + expected.headingTop()) * toPoints;

    // A mark in the margin before each marked row, level with it.
    QVector<int> markedRows;
    for (const Word &mark : words) {
        // Skips every word except the margin mark character.
        if (mark.text != QString(QChar(0x25B8)))
            continue;
        // The mark lies wholly left of the table's left edge.
        QVERIFY(mark.box.right() < tableLeft);
        // A word sharing the mark's baseline within two points that holds a time identifies the
        // marked row. For example, 14:05:14 gives secsTo = −5, negated to row 5.
        for (const Word &w : words)
            if (w.page == mark.page && qAbs(w.box.bottom() - mark.box.bottom()) < 2 &&
                w.text.count(QLatin1Char(':')) == 2)
                markedRows.append(QTime::fromString(w.text, "hh:mm:ss").secsTo(QTime(14, 5, 9)) *
                                  -1);
    }
    // Words come in page order, so the rows read 0, 5, last. The marker past the table draws no
    // mark.
    QCOMPARE(markedRows, (QVector<int>{0, 5, last}));

    // The notes follow the table in the order of their rows: a heading, then No., Time and
    // the note; the long one over several lines, every word kept, its rest on page 2.
    const Word *heading = nullptr;
    // The loop does not stop at the first match, so the last "Note" word wins.
    for (const Word &w : words)
        if (w.text == QLatin1String("Note"))
            heading = &w;
    QVERIFY(heading);
    QCOMPARE(heading->page, 1);
    QStringList afterTable;
    QVector<double> lineTops;
    for (const Word &w : words) {
        // Takes words below the notes heading on page 1, and every word on page 2. Words level
        // with the heading (No., Time, Note) are left out.
        if ((w.page == 1 && w.box.top() > heading->box.top()) || w.page == 2) {
            if (w.box.top() < tableTop || w.text.contains(QLatin1Char('/')))
                continue; // the title band and the page number
            afterTable << w.text;
            if (w.text.startsWith(QLatin1String("word")) &&
                (lineTops.isEmpty() || qAbs(lineTops.last() - w.box.top()) > 1))
                lineTops << w.box.top() + w.page * 10000;
        }
    }
    // The notes appear in row order, not in the order the markers were given. Each gives its
    // 1-based row number, the time, then the note. An empty link-lost note prints as "link lost",
    // and the note on no row does not appear.
    const QStringList expectedNotes = QStringList{"1",
                                                  timeOfRow(0),
                                                  "probe",
                                                  "moved",
                                                  "6",
                                                  timeOfRow(5),
                                                  "link",
                                                  "lost",
                                                  QString::number(last + 1),
                                                  timeOfRow(last)} +
                                      longWords;
    QCOMPARE(afterTable, expectedNotes);
    QVERIFY2(lineTops.size() >= 2, "the long note is wrapped");
    // The long note's last word reaches page 2.
    QVERIFY(findWord(words, 2, QStringLiteral("word39")));
    // Page 2 holds only notes, with no repeated table headings.
    QVERIFY(!findWord(words, 2, QStringLiteral("Function"))); // no table on a page of notes
    // The note of the marker past the table is not printed.
    QVERIFY(!findWord(words, 1, QStringLiteral("row")));
    QVERIFY(findWord(words, 2, QStringLiteral("2/2")));
}

QTEST_MAIN(TstTablePrinter)
#include "tst_tableprinter.moc"
