/*
 * The constructor derives every measure of the printout once from the page size, text height and
 * column weights: margins, line height, rows per page, page count and column widths.
 */
#include "printlayout.h"

#include <algorithm>

PrintLayout::PrintLayout(int pageWidth, int pageHeight, int fontHeight, int totalRows,
                         const QVector<int> &weights)
    : width(pageWidth), height(pageHeight), margin(pageWidth / 20),
      lineHeight(fontHeight + fontHeight / 2), totalRows(std::max(totalRows, 0))
{
    if (lineHeight > 0)
        rowsPerPage = std::max((height - 5 * lineHeight) / lineHeight, 0);
    if (rowsPerPage > 0)
        pages = this->totalRows / rowsPerPage + (this->totalRows % rowsPerPage != 0 ? 1 : 0);

    double sum = 0;
    for (int w : weights)
        sum += w;
    const double scale = sum > 0 ? (width - 2 * margin) / sum : 0.0;
    columnWidths.reserve(weights.size());
    for (int w : weights)
        columnWidths.append(int(w * scale));
}

int PrintLayout::rowsOnPage(int page) const
{
    if (page < 0 || page >= pages)
        return 0;
    return std::min(rowsPerPage, totalRows - page * rowsPerPage);
}
