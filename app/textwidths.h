#pragma once

// Widths taken from the font's metrics, so that the window shows its texts
// whole in whatever font the desktop gives: the reading table's columns and
// the meter panel's labels.

#include <QStringList>
#include <QVector>

class QFontMetrics;
class QTableView;

namespace TextWidths
{

// The widest of texts, in pixels.
int widest(const QFontMetrics &fm, const QStringList &texts);

// The function names and the units of the meter's function table.
QStringList functionNames();
QStringList unitNames();
// The widest texts a reading's value can have: a sign, five digits and a
// point, or the overload and error texts.
QStringList valueTexts();

// Per column of the reading table, the widest texts its cells can show.
QVector<QStringList> tableCellTexts();

// Gives every column of view the width that shows its header and the widest
// text of its cells whole, never less than least[column].
void sizeColumns(QTableView *view, const QVector<QStringList> &cellTexts,
                 const QVector<int> &least);

// The width view needs to show all its columns with a vertical scroll bar
// beside them, frame included.
int tableWidth(const QTableView *view);

} // namespace TextWidths
