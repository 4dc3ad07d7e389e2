/*
 * Prints the rows of several models as one continuous table through a print preview, followed by
 * the notes of the markers that fall on printed rows. On each paint request the rows of the models
 * still alive are counted, the notes are wrapped to the width a first PrintLayout gives, and a
 * second PrintLayout pages the table rows, a blank slot and the note lines together. Each page
 * gets the title, the date, the page number, the heading row with its rules, its data rows and any
 * note lines that fall on it. The models are walked in order with a model index and a row within
 * it that carry over from page to page.
 */
#include "tableprinter.h"

#include "dmmmodel.h"
#include "printcolumn.h"
#include "printlayout.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QPixmap>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVector>

#include <algorithm>

namespace
{
// Column indices used in every model: rows whose FunctionColumn shows "hFE" get the picture drawn
// in their UnitColumn.
constexpr int FunctionColumn = 2;
constexpr int UnitColumn = 5;
// The columns a note's line takes the No. and the Time from.
constexpr int NumberColumn = 0;
constexpr int TimeColumn = 1;

// A line of the notes that follow the table: the heading, or a marker's No., Time and (a
// line of) its note; a long note goes on over more lines with only its text.
struct NoteLine {
    // heading is true only for the first line of the notes; number and time are set only on the
    // first line of each note.
    bool heading = false;
    QString number;
    QString time;
    QString text;
};

// `text` broken into lines no wider than `width` at blanks; a word wider than that is broken
// where it reaches it.
QStringList wrapped(const QString &text, const QFontMetrics &fm, int width)
{
    // For example, when "aaa bbb" fits and "aaa bbb ccc" does not, "aaa bbb ccc" gives "aaa bbb"
    // and "ccc"; an empty or all-blank text gives one empty line, so every note takes at least one
    // line.
    QStringList lines;
    QString line;
    const auto fits = [&](const QString &t) { return fm.horizontalAdvance(t) <= width; };
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fits(longer)) {
            line = longer;
            continue;
        }
        if (!line.isEmpty())
            lines.append(line);
        line = word;
        // An over-wide word is cut at the longest prefix that fits, but never shorter than one
        // character, so the loop ends even when a single character is too wide.
        while (!fits(line) && line.size() > 1) {
            int cut = line.size() - 1;
            while (cut > 1 && !fits(line.left(cut)))
                --cut;
            if (cut < line.size() && line.at(cut).isLowSurrogate())
                --cut; // never half a character
            lines.append(line.left(cut));
            line = line.mid(cut);
        }
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines.append(line);
    return lines;
}
} // namespace

TablePrinter::TablePrinter(const QList<DMMModel *> &models, QObject *parent) : QObject(parent)
{
    // The models are kept as guarded pointers, so one deleted later reads as null when the pages
    // are painted.
    for (DMMModel *model : models)
        this->models.append(model);
}

void TablePrinter::preview()
{
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintPreviewDialog dialog(&printer);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowMinMaxButtonsHint);
    dialog.setWindowState(Qt::WindowMaximized);
    connect(&dialog, SIGNAL(paintRequested(QPrinter *)), this, SLOT(slotPaintRequested(QPrinter *)),
            Qt::AutoConnection);
    // paintRequested may come more than once while the dialog is open, and each time all pages are
    // painted again from the models as they are then.
    dialog.exec();
}

QString TablePrinter::cellText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
        // All numeric types are printed through toInt, as whole numbers, so any fraction is lost.
        return QString::number(value.toInt());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    default:
        return value.toString();
    }
}

void TablePrinter::slotPaintRequested(QPrinter *printer)
{
    // The page's paintable rectangle in device pixels; only its width and height are used, with
    // the painter's origin as the top left.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    // The models that still exist; the window may have deleted some since the preview opened.
    QList<const DMMModel *> models;
    for (const QPointer<DMMModel> &model : qAsConst(this->models))
        if (model)
            models.append(model);
    int totalRows = 0;
    for (const DMMModel *model : qAsConst(models))
        totalRows += model->rowCount(QModelIndex());
    // The column count is the smaller of the first model's columns and the configured print
    // columns, and every model is printed with that count.
    const int columnCount = models.isEmpty() ? 0
                                             : std::min(models.first()->columnCount(QModelIndex()),
                                                        int(columns.size()));
    QVector<int> weights;
    for (int c = 0; c < columnCount; ++c)
        weights.append(columns.at(c)->weight);

    QPainter painter;
    if (!painter.begin(printer))
        return;
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    QFont smallFont = font;
    smallFont.setPointSize(10);
    const QFontMetrics metrics(font, printer);
    const QFontMetrics smallMetrics(smallFont, printer);

    // The notes of the markers on printed rows, laid out for the width beside the No. and
    // Time columns; they take the row slots after the table's rows and a blank one.
    QVector<NoteLine> notes;
    // Indexed by the row number across all models counted in order, which is also the slot of that
    // row.
    QVector<bool> marked(totalRows);
    // This first layout is used only for the margin and column widths that place the notes; its
    // page count is not used.
    const PrintLayout widths(page.width(), page.height(), metrics.height(), totalRows, weights);
    const int noteX =
        widths.margin +
        (columnCount > TimeColumn ? widths.columnWidths.at(0) + widths.columnWidths.at(1) : 0);
    // Notes run from the right of the No. and Time columns to the right margin, or across the
    // whole width between margins with fewer than two columns; qMax keeps the width above 0 for
    // wrapped.
    const int noteWidth = qMax(1, widths.width - widths.margin - noteX);
    QVector<Marker> ordered = markers;
    // Notes come in the order Marker's operator< gives; markers outside the rows are skipped.
    std::sort(ordered.begin(), ordered.end());
    for (const Marker &marker : qAsConst(ordered)) {
        if (marker.index < 0 || marker.index >= totalRows)
            continue;
        // Maps the row across all models to a model and a row within it: with models of 10 and 5
        // rows, index 12 is row 2 of the second model.
        qint64 row = marker.index;
        const DMMModel *model = nullptr;
        for (const DMMModel *m : qAsConst(models)) {
            if (row < m->rowCount(QModelIndex())) {
                model = m;
                break;
            }
            row -= m->rowCount(QModelIndex());
        }
        if (!model)
            continue;
        // The heading line goes in once, before the first note; columns.value gives null for a
        // missing column, whose title then stays empty.
        if (notes.isEmpty())
            notes.append({true,
                          columns.value(NumberColumn) ? columns.at(NumberColumn)->title : QString(),
                          columns.value(TimeColumn) ? columns.at(TimeColumn)->title : QString(),
                          tr("Note")});
        marked[int(marker.index)] = true;
        const QStringList lines = wrapped(marker.label(), metrics, noteWidth);
        for (int i = 0; i < lines.size(); ++i) {
            NoteLine line;
            if (i == 0) {
                line.number = cellText(model->index(int(row), NumberColumn).data(Qt::DisplayRole));
                line.time = cellText(model->index(int(row), TimeColumn).data(Qt::DisplayRole));
            }
            line.text = lines.at(i);
            notes.append(line);
        }
    }
    // The table rows, then one blank slot, then the note lines: 30 rows and 4 note lines give 35
    // slots, with slot 30 blank and the notes in slots 31 to 34.
    const int slotCount = totalRows + (notes.isEmpty() ? 0 : notes.size() + 1);

    // Same inputs as the first layout but for the slot count, so margin and column widths match
    // the ones the notes were wrapped for.
    const PrintLayout layout(page.width(), page.height(), metrics.height(), slotCount, weights);
    const int lineH = layout.lineHeight;
    const int W = layout.width;
    const int margin = layout.margin;
    // A picture that fails to load is null and is then not drawn.
    const QPixmap hfePicture(QStringLiteral(":/image/b.ico"));
    QFont boldFont = font;
    boldFont.setBold(true);

    int modelIndex = 0;
    int rowInModel = 0;
    // With no rows and no notes, or a page too small for one row, pages is 0 and nothing is
    // printed.
    for (int p = 0; p < layout.pages; ++p) {
        // The table's rows on this page, then the notes' lines.
        const int firstSlot = p * layout.rowsPerPage;
        const int slotsHere = layout.rowsOnPage(p);
        // Table rows on this page: with 28 slots a page and 30 rows, page 0 holds 28 and page 1
        // holds 2 before its blank slot and notes; a page of notes alone holds 0.
        const int rows = qBound(0, totalRows - firstSlot, slotsHere);

        painter.setFont(font);
        const int titleWidth = metrics.horizontalAdvance(title);
        painter.drawText(QRect((W - titleWidth) / 2, 0, titleWidth, layout.titleBandHeight()),
                         Qt::AlignCenter, title);

        painter.setFont(smallFont);
        const QString date =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const int dateWidth = smallMetrics.horizontalAdvance(date);
        painter.drawText(QRect(W - dateWidth - margin, 0, dateWidth, layout.titleBandHeight()),
                         Qt::AlignBottom, date);
        const QString pageNumber = QStringLiteral("%1/%2").arg(p + 1).arg(layout.pages);
        const int pageNumberWidth = smallMetrics.horizontalAdvance(pageNumber);
        painter.drawText(
            QRect(W - pageNumberWidth - margin, layout.footerTop(), pageNumberWidth, lineH),
            Qt::AlignRight | Qt::AlignBottom, pageNumber);

        painter.setFont(font);
        QVector<QLine> lines;
        int x = margin;
        // Heading and vertical rules are drawn only on pages that hold table rows, and the rules
        // end below the page's last row.
        if (rows > 0) {
            painter.drawLine(margin, layout.headingTop(), W - margin, layout.headingTop());
            painter.drawLine(margin, layout.rowTop(0), W - margin, layout.rowTop(0));
            for (int c = 0; c < columnCount; ++c) {
                const int cw = layout.columnWidths.at(c);
                lines.append(QLine(x, layout.headingTop(), x, layout.rulesBottom(rows)));
                painter.drawText(QRect(x, layout.headingTop(), cw, lineH), Qt::AlignCenter,
                                 columns.at(c)->title);
                x += cw;
            }
            lines.append(
                QLine(W - margin, layout.headingTop(), W - margin, layout.rulesBottom(rows)));
            painter.drawLines(lines);
            lines.clear();
        }

        for (int k = 0; k < rows; ++k) {
            // Models without rows hold nothing to print.
            while (modelIndex < models.size() &&
                   rowInModel >= models.at(modelIndex)->rowCount(QModelIndex())) {
                ++modelIndex;
                rowInModel = 0;
            }
            if (modelIndex >= models.size())
                break;
            const DMMModel *model = models.at(modelIndex);
            const int y = layout.rowTop(k);
            const bool hfe =
                columnCount > FunctionColumn &&
                cellText(model->index(rowInModel, FunctionColumn).data(Qt::DisplayRole))
                        .compare(QLatin1String("hFE"), Qt::CaseInsensitive) == 0;
            // Marked rows get a marker glyph in the left margin, right-aligned against the table.
            if (marked.value(firstSlot + k))
                painter.drawText(QRect(0, y, margin - lineH / 4, lineH),
                                 Qt::AlignRight | Qt::AlignBottom, QString(QChar(0x25B8)));
            x = margin;
            for (int c = 0; c < columnCount; ++c) {
                const int cw = layout.columnWidths.at(c);
                painter.drawText(QRect(x, y, cw, lineH), Qt::AlignHCenter | Qt::AlignBottom,
                                 cellText(model->index(rowInModel, c).data(Qt::DisplayRole)));
                if (c == UnitColumn && hfe && !hfePicture.isNull())
                    painter.drawPixmap(x + (cw - hfePicture.width()) / 2,
                                       y + lineH - hfePicture.height(), hfePicture);
                lines.append(QLine(x, y + lineH, W - margin, y + lineH));
                x += cw;
            }
            ++rowInModel;
        }
        painter.drawLines(lines);

        // The notes, below the table's last row and a blank line.
        for (int k = rows; k < slotsHere; ++k) {
            // The slot after the last table row maps to −1 and stays blank; the next one is note
            // 0.
            const int n = firstSlot + k - totalRows - 1;
            if (n < 0)
                continue;
            const NoteLine &note = notes.at(n);
            const int y = layout.rowTop(k);
            painter.setFont(note.heading ? boldFont : font);
            // No. and Time are drawn only when both columns exist, which is the same condition
            // that placed noteX.
            if (columnCount > TimeColumn) {
                painter.drawText(QRect(margin, y, layout.columnWidths.at(0), lineH),
                                 Qt::AlignHCenter | Qt::AlignBottom, note.number);
                painter.drawText(
                    QRect(margin + layout.columnWidths.at(0), y, layout.columnWidths.at(1), lineH),
                    Qt::AlignHCenter | Qt::AlignBottom, note.time);
            }
            painter.drawText(QRect(noteX, y, noteWidth, lineH), Qt::AlignLeft | Qt::AlignBottom,
                             note.text);
        }
        painter.setFont(font);

        // A new page only between pages, so no blank page follows the last.
        if (p + 1 < layout.pages)
            printer->newPage();
    }
    painter.end();
}
