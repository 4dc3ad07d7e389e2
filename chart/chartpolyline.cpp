#include "chartpolyline.h"

#include "chartoverloads.h"
#include "chartscale.h"
#include "directtarget.h"
#include "minmaxpyramid.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

void appendAllVertices(QPolygon &out, const MinMaxPyramid &values, int first, int count,
                       const PolylineGeometry &g)
{
    out.reserve(out.size() + count);
    for (int k = 0; k < count; ++k)
        out.append(QPoint(g.x(k), g.y(values.value(first + k))));
}

namespace
{
// First slot after k in another column than x (count if none); x(k) must be
// x. The columns follow each other rightwards, or leftwards where a plot
// narrower than its margins has a negative step. Starts from the estimate the
// step gives and corrects it with the very expression the vertices use, so
// rounding never moves a slot into a neighbouring column.
int nextColumnStart(int k, int x, int count, const PolylineGeometry &g)
{
    int next = k + 1;
    if (g.xStep > 0.0 && g.xStep < 1.0) {
        const double estimate = (x + 1 - g.left) / g.xStep - g.firstSlot;
        if (estimate > next && estimate < count)
            next = int(estimate);
        while (next > k + 1 && g.x(next - 1) > x)
            --next;
    }
    while (next < count && g.x(next) == x)
        ++next;
    return next;
}

// The pixel rows of view slots, and the searches over them that the
// reduction needs, answered from the pyramid instead of walking the slots.
// Sound while the row is a monotone function of the value for every value but
// NaN, whose row is one of its own: appendColumnVertices checks that.
class SlotRows
{
public:
    SlotRows(const MinMaxPyramid &values, int first, const PolylineGeometry &g)
        : values(values), first(std::size_t(first)), g(g),
          nanRow(g.y(std::numeric_limits<double>::quiet_NaN()))
    {
    }

private:
    // Whether every value a pyramid range summarises lies on row y: with a
    // monotone row, those between the extremes do when both extremes do.
    auto onRow(int y) const
    {
        return [this, y](const MinMaxPyramid::Range &r) {
            if (r.nanIndex != MinMaxPyramid::npos && nanRow != y)
                return false;
            if (!(r.min == r.min))
                return true; // NaN only
            return g.y(r.min) == y && (r.max == r.min || g.y(r.max) == y);
        };
    }

public:
    int at(int slot) const { return g.y(values.value(first + std::size_t(slot))); }

    // The first slot of from .. to whose row is not y; to + 1 if none.
    int firstOther(int from, int to, int y) const
    {
        // Mostly the row changes within a few slots: look at those first.
        for (const int near = std::min(to, from + nearSlots - 1); from <= near; ++from)
            if (at(from) != y)
                return from;
        if (from > to)
            return to + 1;
        const std::size_t i =
            values.findFirstFailing(first + std::size_t(from), first + std::size_t(to), onRow(y));
        return i == MinMaxPyramid::npos ? to + 1 : int(i - first);
    }

    // The last slot of from .. to whose row is not y; from - 1 if none.
    int lastOther(int from, int to, int y) const
    {
        for (const int near = std::max(from, to - nearSlots + 1); to >= near; --to)
            if (at(to) != y)
                return to;
        if (from > to)
            return from - 1;
        const std::size_t i =
            values.findLastFailing(first + std::size_t(from), first + std::size_t(to), onRow(y));
        return i == MinMaxPyramid::npos ? from - 1 : int(i - first);
    }

    // The first slot of from .. to on row y; -1 if none. Quick where no slot
    // of the range lies on a row beyond y.
    int firstOnRow(int from, int to, int y) const
    {
        if (from > to)
            return -1;
        const std::size_t i = values.findFirstFailing(
            first + std::size_t(from), first + std::size_t(to),
            [this, y](const MinMaxPyramid::Range &r) {
                if (r.nanIndex != MinMaxPyramid::npos && nanRow == y)
                    return false;
                if (!(r.min == r.min))
                    return true; // NaN only
                return g.y(r.min) != y && (r.max == r.min || g.y(r.max) != y);
            });
        return i == MinMaxPyramid::npos ? -1 : int(i - first);
    }

    struct Extremes {
        int top = 0;    // a slot on the smallest row
        int bottom = 0; // a slot on the largest row
    };

    // Slots on the smallest and on the largest row of from .. to (from <= to):
    // those of the smallest value, the largest value or the first NaN, the
    // earlier of two on the same row.
    Extremes extremes(int from, int to) const
    {
        const MinMaxPyramid::Range r =
            values.range(first + std::size_t(from), first + std::size_t(to));
        std::size_t top = MinMaxPyramid::npos;
        std::size_t bottom = MinMaxPyramid::npos;
        int topRow = 0;
        int bottomRow = 0;
        auto offer = [&](int row, std::size_t index) {
            if (top == MinMaxPyramid::npos || row < topRow || (row == topRow && index < top)) {
                top = index;
                topRow = row;
            }
            if (bottom == MinMaxPyramid::npos || row > bottomRow ||
                (row == bottomRow && index < bottom)) {
                bottom = index;
                bottomRow = row;
            }
        };
        if (r.min == r.min) { // not NaN only
            offer(g.y(r.min), r.minIndex);
            offer(g.y(r.max), r.maxIndex);
        }
        if (r.nanIndex != MinMaxPyramid::npos)
            offer(nanRow, r.nanIndex);
        return {int(top - first), int(bottom - first)};
    }

private:
    // Slots looked at one by one before a search asks the pyramid: most runs
    // of equal rows end within them.
    static constexpr int nearSlots = 32;

    const MinMaxPyramid &values;
    std::size_t first;
    const PolylineGeometry &g;
    int nanRow;
};

// The same answers as SlotRows for the slots of one column of at most
// maxShortColumn slots, from the rows and values of its slots read once: a
// plain scan over a few slots costs less than a search of the pyramid.
constexpr int maxShortColumn = 64;

class ColumnRows
{
public:
    ColumnRows(const MinMaxPyramid &values, int first, int k, int end, const PolylineGeometry &g)
        : k(k), nanRow(g.y(std::numeric_limits<double>::quiet_NaN()))
    {
        Q_ASSERT(end - k <= maxShortColumn);
        for (int s = k; s < end; ++s) {
            const double v = values.value(std::size_t(first) + std::size_t(s));
            value[s - k] = v;
            row[s - k] = g.y(v);
        }
    }

    int at(int slot) const { return row[slot - k]; }

    int firstOther(int from, int to, int y) const
    {
        for (; from <= to; ++from)
            if (at(from) != y)
                return from;
        return to + 1;
    }

    int lastOther(int from, int to, int y) const
    {
        for (; to >= from; --to)
            if (at(to) != y)
                return to;
        return from - 1;
    }

    int firstOnRow(int from, int to, int y) const
    {
        for (; from <= to; ++from)
            if (at(from) == y)
                return from;
        return -1;
    }

    // As SlotRows::extremes: the first slot of the smallest and of the largest
    // value (never NaN) and the first NaN, as the pyramid reports them.
    SlotRows::Extremes extremes(int from, int to) const
    {
        int minSlot = -1;
        int maxSlot = -1;
        int nanSlot = -1;
        double lo = 0.0;
        double hi = 0.0;
        for (int s = from; s <= to; ++s) {
            const double v = value[std::size_t(s - k)];
            if (!(v == v)) {
                if (nanSlot < 0)
                    nanSlot = s;
            } else if (minSlot < 0) {
                minSlot = maxSlot = s;
                lo = hi = v;
            } else if (v < lo) {
                minSlot = s;
                lo = v;
            } else if (v > hi) {
                maxSlot = s;
                hi = v;
            }
        }
        int top = -1;
        int bottom = -1;
        auto offer = [&](int r, int slot) {
            if (top < 0 || r < at(top) || (r == at(top) && slot < top))
                top = slot;
            if (bottom < 0 || r > at(bottom) || (r == at(bottom) && slot < bottom))
                bottom = slot;
        };
        if (minSlot >= 0) {
            offer(at(minSlot), minSlot);
            offer(at(maxSlot), maxSlot);
        }
        if (nanSlot >= 0)
            offer(nanRow, nanSlot);
        return {top, bottom};
    }

private:
    int k;
    int nanRow;
    std::array<double, maxShortColumn> value;
    std::array<int, maxShortColumn> row;
};

// Columns of at most this many slots are drawn vertex by vertex: with fewer
// slots than the anchors below keep, the search would find next to nothing
// to leave out.
constexpr int smallColumn = 10;
// A larger column keeps the slots around six anchors (its first and last slot,
// its highest and lowest row, and those again after the first slot's run),
// five slots for each.
constexpr int anchorsPerColumn = 6;
constexpr int slotsPerAnchor = 5;
constexpr int maxKeptPerColumn = anchorsPerColumn * slotsPerAnchor;
static_assert(smallColumn <= maxKeptPerColumn, "a small column must fit the kept slots");
static_assert(maxShortColumn <= 64, "the slots of a short column are one bit each of a quint64");

// The slots of column k .. end - 1 (more than smallColumn) whose vertices draw
// the column's pixels, in increasing order, written to kept; returns how many.
template <class Rows>
int keptSlots(const Rows &rows, int k, int end, std::array<int, maxKeptPerColumn> &kept)
{
    // What the aliased stroker draws at a vertex depends on the last
    // segment of non-zero length before it and the first after it.
    // So each anchor keeps the nearest slots on either side that lie
    // on another row, and the slots next to those. The anchors after
    // the first slot's run of equal rows are there because a revisit
    // of that row may draw what the first visit did not.
    // keep() runs at most anchorsPerColumn times below and adds at
    // most slotsPerAnchor slots each time.
    std::array<int, maxKeptPerColumn> candidates;
    int c = 0;
    int anchors = 0;
    struct Run {
        int back; // the nearest slot before on another row
        int fwd;  // the nearest slot after on another row
    };
    auto keep = [&](int a) {
        Q_ASSERT(anchors < anchorsPerColumn);
        ++anchors;
        const int y = rows.at(a);
        const int back = a == k ? a - 1 : rows.lastOther(k + 1, a - 1, y);
        const int fwd = a + 1 >= end ? a + 1 : rows.firstOther(a + 1, end - 2, y);
        for (int slot : {back, back + 1, a, fwd - 1, fwd})
            if (slot >= k && slot < end)
                candidates[std::size_t(c++)] = slot;
        return Run{back, fwd};
    };
    const int lastRunStart = keep(end - 1).back + 1;
    const int afterFirst = keep(k).fwd;
    // An extreme row's pixel may come from a visit inside the column
    // and not from ending on it: where the extreme found lies in the
    // last run, the first visit between the first and the last run is
    // taken instead, if there is one.
    auto visit = [&](int a) {
        if (a >= lastRunStart && afterFirst < lastRunStart) {
            const int v = rows.firstOnRow(afterFirst, lastRunStart - 1, rows.at(a));
            if (v >= 0)
                return v;
        }
        return a;
    };
    SlotRows::Extremes e = rows.extremes(k + 1, end - 2);
    keep(visit(e.top));
    keep(visit(e.bottom));
    // Where both extremes lie after the run, the narrower range gives
    // the same ones.
    if (afterFirst + 1 <= end - 2 && (e.top <= afterFirst || e.bottom <= afterFirst)) {
        e = rows.extremes(afterFirst + 1, end - 2);
        keep(visit(e.top));
        keep(visit(e.bottom));
    }
    int n = 0;
    if (end - k <= maxShortColumn) {
        // One bit per slot sorts and merges the candidates at once.
        quint64 bits = 0;
        for (int i = 0; i < c; ++i)
            bits |= quint64(1) << (candidates[std::size_t(i)] - k);
        for (; bits != 0; bits &= bits - 1)
            kept[std::size_t(n++)] = k + qCountTrailingZeroBits(bits);
        return n;
    }
    std::sort(candidates.begin(), candidates.begin() + c);
    for (int i = 0; i < c; ++i)
        if (n == 0 || kept[std::size_t(n - 1)] != candidates[std::size_t(i)])
            kept[std::size_t(n++)] = candidates[std::size_t(i)];
    return n;
}

// Whether the row of every value but NaN is a monotone function of the value.
// Only a zero scale breaks that, which puts every finite value on the zero
// line and an infinite one where NaN goes.
bool rowsAreMonotone(const MinMaxPyramid &values, int first, int count, const PolylineGeometry &g)
{
    if (g.yScale != 0.0 || count <= 0)
        return true;
    const MinMaxPyramid::Range r =
        values.range(std::size_t(first), std::size_t(first) + std::size_t(count) - 1);
    return !std::isinf(r.min) && !std::isinf(r.max);
}
} // namespace

void appendColumnVertices(QPolygon &out, const MinMaxPyramid &values, int first, int count,
                          const PolylineGeometry &g)
{
    if (!rowsAreMonotone(values, first, count, g)) {
        // A degenerate scale with infinite values: no search applies, so
        // every vertex goes in and only the invisible ones come out.
        appendAllVertices(out, values, first, count, g);
        dropInvisibleVertices(out);
        return;
    }
    if (count <= 0) {
        dropInvisibleVertices(out);
        return;
    }
    const SlotRows rows(values, first, g);
    // Room for the most any column keeps, written in place.
    const qint64 columns = std::abs(qint64(g.x(count - 1)) - g.x(0)) + 1;
    const int base = out.size();
    out.resize(base + int(std::min<qint64>(count, columns * maxKeptPerColumn)));
    QPoint *written = out.data() + base;
    int k = 0;
    while (k < count) {
        const int x = g.x(k);
        const int end = nextColumnStart(k, x, count, g); // slots k .. end - 1
        if (end - k <= smallColumn) {
            for (int s = k; s < end; ++s)
                *written++ = QPoint(x, rows.at(s));
        } else {
            std::array<int, maxKeptPerColumn> kept;
            const int n = end - k <= maxShortColumn
                              ? keptSlots(ColumnRows(values, first, k, end, g), k, end, kept)
                              : keptSlots(rows, k, end, kept);
            for (int i = 0; i < n; ++i)
                *written++ = QPoint(x, rows.at(kept[std::size_t(i)]));
        }
        k = end;
    }
    out.resize(int(written - out.data()));
    dropInvisibleVertices(out);
}

QVector<QPolygon> linePieces(const MinMaxPyramid &values, const ChartOverloads &overloads,
                             int first, int count, const PolylineGeometry &g, bool allVertices)
{
    QVector<QPolygon> pieces;
    if (count <= 0 || first < 0)
        return pieces;
    const auto add = [&](int from, int to) {
        QPolygon piece;
        PolylineGeometry at = g;
        at.firstSlot += from;
        if (allVertices)
            appendAllVertices(piece, values, first + from, to - from + 1, at);
        else
            appendColumnVertices(piece, values, first + from, to - from + 1, at);
        pieces.append(std::move(piece));
    };
    if (overloads.isEmpty()) {
        add(0, count - 1);
        return pieces;
    }
    // Slots, from the indexes the overloads answer with; count for "none in view".
    const std::size_t base = std::size_t(first);
    const auto otherFrom = [&](int k) {
        const std::size_t i = overloads.firstOtherAtOrAfter(base + std::size_t(k));
        return i - base >= std::size_t(count) ? count : int(i - base);
    };
    const auto otherUpTo = [&](int k) { // the last reading no overload at slot k or before
        const std::size_t i = overloads.lastOtherAtOrBefore(base + std::size_t(k));
        return i == ChartOverloads::npos || i < base ? -1 : int(i - base);
    };
    const auto nextOverload = [&](int k) {
        const std::size_t i = overloads.firstAtOrAfter(base + std::size_t(k));
        return i == ChartOverloads::npos || i - base >= std::size_t(count) ? count : int(i - base);
    };
    int k = otherFrom(0);
    while (k < count) {
        const int start = k; // no overload
        int end = count - 1; // the piece's last slot, no overload either
        for (;;) {
            const int o = nextOverload(k);
            if (o >= count)
                break;
            const int a = o - 1; // the last slot before the overloads; k at least
            const int b = otherFrom(o);
            if (b >= count || g.x(a) != g.x(b)) {
                end = a;
                k = b;
                break;
            }
            // Joined inside one column; so is the rest of it. Whether the piece goes on
            // depends only on what lies between the column's last reading and the next one.
            const int x = g.x(b);
            const int e = nextColumnStart(b, x, count, g) - 1;
            const int a2 = otherUpTo(e); // b at least
            const int b2 = otherFrom(e + 1);
            if (b2 >= count || b2 > a2 + 1) {
                end = a2;
                k = b2;
                break;
            }
            k = b2;
        }
        add(start, end);
        if (end == count - 1)
            break;
    }
    return pieces;
}

OverloadColumns overloadColumns(const ChartOverloads &overloads, int first, int count,
                                const PolylineGeometry &g)
{
    OverloadColumns columns;
    if (count <= 0 || first < 0 || overloads.isEmpty())
        return columns;
    const std::size_t base = std::size_t(first);
    int k = 0;
    while (k < count) {
        const std::size_t i = overloads.firstAtOrAfter(base + std::size_t(k));
        if (i == ChartOverloads::npos || i - base >= std::size_t(count))
            break;
        const int o = int(i - base);
        const int x = g.x(o);
        // No overload lies in the column before o: o is the first at k or later, and k
        // starts the column or lies before it.
        const int end = nextColumnStart(o, x, count, g);
        const std::size_t last = base + std::size_t(end - 1);
        if (overloads.anyAbove(i, last))
            columns.above.append(x);
        if (overloads.anyBelow(i, last))
            columns.below.append(x);
        k = end;
    }
    return columns;
}

namespace
{
// One side's marks: a run of columns closer than a mark's width is one mark, an arrowhead
// stretched over the run; tip is the edge row, inward the direction into the plot.
void drawMarksAt(QPainter &painter, const QVector<int> &xs, int tip, int inward)
{
    constexpr int s = overloadMarkSize;
    for (int i = 0; i < xs.size();) {
        const int x0 = xs.at(i);
        int x1 = x0;
        for (++i; i < xs.size() && xs.at(i) - x1 <= s; ++i)
            x1 = xs.at(i);
        const QPoint corners[4] = {
            {x0, tip}, {x1, tip}, {x1 + s, tip + inward * s}, {x0 - s, tip + inward * s}};
        painter.drawPolygon(corners, 4);
    }
}
} // namespace

void drawOverloadMarks(QPainter &painter, const OverloadColumns &columns, const QRect &plot,
                       const QColor &color)
{
    if (columns.isEmpty() || plot.isEmpty())
        return;
    painter.save();
    painter.setClipRect(plot, Qt::IntersectClip);
    painter.setPen(QPen(color, 1, Qt::SolidLine));
    painter.setBrush(color);
    drawMarksAt(painter, columns.above, plot.top(), 1);
    drawMarksAt(painter, columns.below, plot.top() + plot.height() - 1, -1);
    painter.restore();
}

void drawPieces(QPainter &painter, const QVector<QPolygon> &pieces, bool quickly, bool dotSingles)
{
    for (const QPolygon &piece : pieces) {
        if (piece.isEmpty())
            continue;
        if (dotSingles && std::all_of(piece.begin(), piece.end(),
                                      [&](const QPoint &p) { return p == piece.first(); })) {
            painter.drawPoint(piece.first());
            continue;
        }
        if (quickly)
            drawPolylineQuickly(painter, piece);
        else
            painter.drawPolyline(piece);
    }
}

void dropInvisibleVertices(QPolygon &polyline)
{
    const int n = polyline.size();
    if (n < 5)
        return;
    QPoint *p = polyline.data();
    // Inner vertices only: not in the leading or trailing run of equal
    // vertices, and not among the first two or last two.
    int from = 2;
    while (from < n && p[from] == p[0])
        ++from;
    int to = n - 3;
    while (to >= 0 && p[to] == p[n - 1])
        --to;
    if (from > to)
        return;
    int w = from; // p[0 .. w - 1] is the thinned polyline so far
    for (int i = from; i <= to; ++i) {
        const QPoint v = p[i];
        const QPoint prev = p[w - 1];
        const QPoint next = p[i + 1];
        if (v == prev && w - 1 >= from)
            continue;
        if (prev.x() == v.x() && next.x() == v.x() &&
            ((prev.y() < v.y() && v.y() < next.y()) || (prev.y() > v.y() && v.y() > next.y())))
            continue;
        p[w++] = v;
    }
    for (int i = to + 1; i < n; ++i)
        p[w++] = p[i];
    polyline.resize(w);
}

namespace
{
// Rows of a cut vertical segment left to the stroker at either end.
constexpr int keptRows = 2;
// Segments up to this many rows long are stroked: a piece of the path costs about as much as
// stroking that many pixels.
constexpr int shortestCut = 48;

// The inside of vertical segments in one pixel column, rows lo .. hi.
struct ColumnRun {
    int x;
    int lo;
    int hi;
};
} // namespace

int drawPolylineQuickly(QPainter &painter, const QPolygon &polyline)
{
    const QPen pen = painter.pen();
    const int n = polyline.size();
    if (n < 3 || pen.style() != Qt::SolidLine || pen.widthF() > 1.0 ||
        pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255 ||
        painter.testRenderHint(QPainter::Antialiasing)) {
        painter.drawPolyline(polyline);
        return 0;
    }
    const QPoint *p = polyline.constData();
    bool tall = false;
    for (int i = 1; i < n && !tall; ++i)
        tall = p[i].x() == p[i - 1].x() && std::abs(p[i].y() - p[i - 1].y()) >= shortestCut;
    if (!tall) {
        painter.drawPolyline(polyline);
        return 0;
    }
    QPainterPath path;
    // Pieces with a repeated vertex (only a polyline's leading and trailing runs have one)
    // are stroked on their own: a path leaves zero-length segments out, the stroker does not.
    QVector<QPolygon> withRepeats;
    QVector<ColumnRun> runs;
    QPolygon piece;
    piece.reserve(64);
    bool closes = false;
    auto endPiece = [&] {
        // A piece that ends where it began counts as closed, which the polyline is not.
        closes |= piece.size() > 2 && piece.first() == piece.last();
        bool repeats = false;
        for (int i = 1; i < piece.size() && !repeats; ++i)
            repeats = piece.at(i) == piece.at(i - 1);
        if (repeats) {
            withRepeats.append(piece);
        } else {
            path.moveTo(piece.first());
            for (int i = 1; i < piece.size(); ++i)
                path.lineTo(piece.at(i));
        }
        piece.resize(0);
    };
    piece.append(p[0]);
    for (int i = 1; i < n; ++i) {
        const QPoint a = p[i - 1];
        const QPoint b = p[i];
        const int lo = std::min(a.y(), b.y());
        const int hi = std::max(a.y(), b.y());
        if (a.x() != b.x() || hi - lo < shortestCut) {
            piece.append(b);
            continue;
        }
        const int step = b.y() > a.y() ? keptRows : -keptRows;
        // Around an extreme a piece would run out and back to where it began: one row more
        // keeps it from closing.
        QPoint cut(a.x(), a.y() + step);
        if (cut == piece.first())
            cut.ry() += step > 0 ? 1 : -1;
        piece.append(cut);
        endPiece();
        piece.append(QPoint(b.x(), b.y() - step));
        piece.append(b);
        // The segments of a column follow each other: their insides merge into one run.
        if (!runs.isEmpty() && runs.last().x == a.x() && lo + keptRows <= runs.last().hi + 1 &&
            hi - keptRows >= runs.last().lo - 1) {
            runs.last().lo = std::min(runs.last().lo, lo + keptRows);
            runs.last().hi = std::max(runs.last().hi, hi - keptRows);
        } else {
            runs.append({a.x(), lo + keptRows, hi - keptRows});
        }
    }
    endPiece();
    if (closes || runs.isEmpty()) {
        painter.drawPolyline(polyline);
        return 0;
    }
    painter.drawPath(path);
    for (const QPolygon &q : qAsConst(withRepeats))
        painter.drawPolyline(q);
    const QColor color = pen.color();
    // Straight into the pixels where the painter writes them unclipped and unscaled onto a
    // 32-bit image: an opaque colour is the same word in either of its formats.
    QPoint shift;
    const QImage *image = painter.hasClipping() ? nullptr : directTarget(painter, &shift);
    if (image) {
        const QRegion system = painter.paintEngine()->systemClip();
        QRect bounds;
        for (const ColumnRun &r : qAsConst(runs))
            bounds |= QRect(r.x, r.lo, 1, r.hi - r.lo + 1);
        if (!system.isEmpty() && !system.contains(bounds.translated(shift)))
            image = nullptr;
    }
    if (!image) {
        for (const ColumnRun &r : qAsConst(runs))
            painter.fillRect(QRect(r.x, r.lo, 1, r.hi - r.lo + 1), color);
        return runs.size();
    }
    const QRgb word = color.rgba();
    auto *bits = const_cast<uchar *>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    for (const ColumnRun &r : qAsConst(runs)) {
        const int x = r.x + shift.x();
        if (x < 0 || x >= image->width())
            continue;
        const int lo = std::max(0, r.lo + shift.y());
        const int hi = std::min(image->height() - 1, r.hi + shift.y());
        uchar *pixel = bits + qsizetype(lo) * stride + qsizetype(x) * 4;
        for (int y = lo; y <= hi; ++y, pixel += stride)
            *reinterpret_cast<QRgb *>(pixel) = word;
    }
    return runs.size();
}

QImage paintedCopy(const QImage &picture, const std::function<void(QPainter &)> &paint)
{
    if (picture.isNull())
        return picture; // nothing to paint on
    QImage copy = picture;
    // Format_RGB32 keeps 0xff in every alpha byte, so its bits are an opaque
    // premultiplied image; what a solid opaque pen leaves there is opaque too.
    // Reinterpreting a shared image detaches it first.
    const bool viaArgb = copy.format() == QImage::Format_RGB32;
    if (viaArgb)
        copy.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    else
        copy.detach();
    {
        QPainter painter(&copy);
        paint(painter);
    }
    if (viaArgb)
        copy.reinterpretAsFormat(QImage::Format_RGB32);
    return copy;
}
