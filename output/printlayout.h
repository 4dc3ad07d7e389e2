#pragma once

// Where everything of the table printout goes on a page, in the printer's device units,
// computed with integer arithmetic from the page size and the text height alone.

#include <QVector>

class PrintLayout
{
public:
    // pageWidth and pageHeight: the printer's page rectangle; fontHeight: the height of the
    // 12-point font; weights: the weights of the printed columns, in order.
    PrintLayout(int pageWidth, int pageHeight, int fontHeight, int totalRows,
                const QVector<int> &weights);

    int width = 0;
    int height = 0;
    int margin = 0;     // left and right margin, a twentieth of the width
    int lineHeight = 0; // one and a half text lines
    int totalRows = 0;
    // Data rows that fit below the title band and the heading row with room for the footer;
    // never below 0. A page too small for one row has no pages at all.
    int rowsPerPage = 0;
    int pages = 0;
    QVector<int> columnWidths;

    // Data rows on page (0-based).
    int rowsOnPage(int page) const;
    // Height of the title band, which also holds the date on its bottom line.
    int titleBandHeight() const { return 3 * lineHeight; }
    // Top of the heading row, and the top of the vertical rules.
    int headingTop() const { return 3 * lineHeight; }
    // Top of the data row in slot k of a page.
    int rowTop(int slot) const { return 4 * lineHeight + slot * lineHeight; }
    // Bottom of the vertical rules on a page that holds rows data rows.
    int rulesBottom(int rows) const { return 3 * lineHeight + (rows + 1) * lineHeight; }
    // Top of the page-number line; the same on every page, below a full page of rows.
    int footerTop() const { return 3 * lineHeight + (rowsPerPage + 1) * lineHeight; }
};
