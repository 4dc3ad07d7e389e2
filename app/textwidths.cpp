#include "textwidths.h"

#include "dmmfunction.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>

#include <algorithm>

namespace TextWidths
{

namespace
{
// pattern with every '8' replaced by one digit, for each digit: in a font
// whose digits differ in width one of them is the widest.
QStringList withEveryDigit(const QString &pattern)
{
    QStringList texts;
    for (char d = '0'; d <= '9'; ++d)
        texts << QString(pattern).replace(QLatin1Char('8'), QLatin1Char(d));
    return texts;
}

QStringList fromFunctionTable(QString DMMFunction::*field)
{
    const QList<DMMFunction *> table = createFunctionTable();
    QStringList texts;
    for (const DMMFunction *f : table)
        texts << f->*field;
    qDeleteAll(table);
    return texts;
}
} // namespace

int widest(const QFontMetrics &fm, const QStringList &texts)
{
    int w = 0;
    // A label sizes itself by the bounding box, which the bearings of the first
    // and last glyph may make wider than the advance.
    for (const QString &text : texts)
        w = std::max({w, fm.horizontalAdvance(text),
                      fm.boundingRect(QRect(), Qt::TextSingleLine, text).width()});
    return w;
}

QStringList functionNames()
{
    return fromFunctionTable(&DMMFunction::name);
}

QStringList unitNames()
{
    return fromFunctionTable(&DMMFunction::unit);
}

QStringList valueTexts()
{
    return withEveryDigit(QStringLiteral("-8.8888")) +
           QStringList{QStringLiteral("-  Err."), QStringLiteral("-  OL .")};
}

QVector<QStringList> tableCellTexts()
{
    return {withEveryDigit(QStringLiteral("8888888")),
            withEveryDigit(QStringLiteral("88:88:88")),
            functionNames(),
            withEveryDigit(QStringLiteral("8888")),
            valueTexts(),
            unitNames()};
}

void sizeColumns(QTableView *view, const QVector<QStringList> &cellTexts, const QVector<int> &least)
{
    // The size the view's delegate asks for a cell holding the text, as it
    // asks it for the cells it shows.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignCenter;
    const int grid = view->showGrid() ? 1 : 0;
    QHeaderView *header = view->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        int w = column < least.size() ? least.at(column) : 0;
        w = std::max(w, header->sectionSizeHint(column));
        if (column < cellTexts.size()) {
            for (const QString &text : cellTexts.at(column)) {
                option.text = text;
                const QSize size = view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option,
                                                                   QSize(), view);
                w = std::max(w, size.width() + grid);
            }
        }
        view->setColumnWidth(column, w);
    }
}

int tableWidth(const QTableView *view)
{
    int w = 2 * view->frameWidth() + view->horizontalHeader()->length();
    const QHeaderView *rows = view->verticalHeader();
    if (!rows->isHidden()) {
        // Without rows the row header has no width yet; it takes that of an empty
        // section once the first row comes.
        QStyleOptionHeader section;
        section.initFrom(rows);
        section.orientation = Qt::Vertical;
        const QSize empty =
            view->style()->sizeFromContents(QStyle::CT_HeaderSection, &section, QSize(), rows);
        w += std::max(rows->sizeHint().width(), empty.width());
    }
    w += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
    return w;
}

} // namespace TextWidths
