#include "chartmarkers.h"

#include <QChar>

namespace ChartMarkers
{

QColor colorOf(Marker::Kind kind)
{
    switch (kind) {
    case Marker::Kind::User:
        return QColor(0, 128, 64);
    case Marker::Kind::LinkLost:
    case Marker::Kind::LinkBack:
        return QColor(204, 102, 0);
    case Marker::Kind::FunctionChanged:
    case Marker::Kind::Restored:
        return QColor(96, 96, 96);
    case Marker::Kind::AlarmEntered:
    case Marker::Kind::AlarmLeft:
        return QColor(140, 0, 170);
    }
    return QColor(96, 96, 96);
}

int rowsFor(int plotHeight, int lineHeight)
{
    if (lineHeight <= 0)
        return 0;
    return qBound(0, (plotHeight / 2 - lineHeight) / lineHeight, 3);
}

QVector<Label> layout(const QVector<Column> &columns, const QRect &plot, const QFontMetrics &fm,
                      int rows)
{
    QVector<Label> labels;
    if (rows <= 0 || plot.isEmpty())
        return labels;
    const int h = fm.height();
    const int right = plot.left() + plot.width(); // one past the last column inside
    // Cut shorter than an ellipsis after one character, a label says nothing; a short text
    // needs only its own width.
    const int narrowest = fm.horizontalAdvance(QStringLiteral("W") + QChar(0x2026)) + 2 * padding;
    const auto widthOf = [&](const QString &text) {
        return qMin(fm.horizontalAdvance(text) + 2 * padding, widestLabel);
    };

    struct Placed {
        int column;
        int row;
        int left;
        int right;  // one past
        int needed; // the narrowest box that still says something
    };
    QVector<Placed> placed;
    QVector<int> lastInRow(rows, -1);

    for (int c = 0; c < columns.size(); ++c) {
        const Column &column = columns.at(c);
        if (column.text.isEmpty())
            continue;
        const int want = widthOf(column.text);
        const int needed = qMin(want, narrowest);
        // Right of the line, or left of it where the plot ends too soon.
        int left = column.x + 3;
        int end = qMin(left + want, right);
        if (end - left < want) {
            const int flipped = column.x - 3 - want;
            if (flipped >= plot.left()) {
                left = flipped;
                end = column.x - 3;
            }
        }
        if (end - left < needed)
            continue;
        // The first row whose last label ends in time; otherwise the row whose last label
        // started earliest gives up its end.
        int row = -1;
        for (int r = 0; r < rows && row < 0; ++r) {
            if (lastInRow[r] < 0 || placed[lastInRow[r]].right + gap <= left)
                row = r;
        }
        if (row < 0) {
            row = 0;
            for (int r = 1; r < rows; ++r) {
                if (placed[lastInRow[r]].left < placed[lastInRow[row]].left)
                    row = r;
            }
            // Unless that would leave it too short to read: then this label yields.
            Placed &before = placed[lastInRow[row]];
            if (before.left + before.needed + gap > left)
                continue;
            before.right = left - gap;
        }
        lastInRow[row] = placed.size();
        placed.append({c, row, left, end, needed});
    }

    for (const Placed &p : qAsConst(placed)) {
        const int width = p.right - p.left;
        if (width < p.needed)
            continue;
        const QString &text = columns.at(p.column).text;
        const QString shown = width < fm.horizontalAdvance(text) + 2 * padding
                                  ? fm.elidedText(text, Qt::ElideRight, width - 2 * padding)
                                  : text;
        if (shown.isEmpty() || shown == QString(QChar(0x2026)))
            continue;
        const int textWidth = fm.horizontalAdvance(shown) + 2 * padding;
        const QRect rect(p.left, plot.top() + h * (p.row + 1) + 2, qMin(width, textWidth), h);
        labels.append({p.column, rect, shown});
    }
    return labels;
}

} // namespace ChartMarkers
