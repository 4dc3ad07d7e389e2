#include "chartpolyline.h"

#include "chartscale.h"
#include "minmaxpyramid.h"

#include <QPainter>

#include <algorithm>

void appendAllVertices(QPolygon &out, const MinMaxPyramid &values, int first, int count,
                       const PolylineGeometry &g)
{
    out.reserve(out.size() + count);
    for (int k = 0; k < count; ++k)
        out.append(QPoint(g.x(k), g.y(values.value(first + k))));
}

namespace
{
// First slot after k whose column lies right of column x (count if none);
// x(k) must be x. Starts from the estimate the step gives and corrects it
// with the very expression the vertices use, so rounding never moves a slot
// into a neighbouring column.
int nextColumnStart(int k, int x, int count, const PolylineGeometry &g)
{
    int next = k + 1;
    if (g.xStep > 0.0 && g.xStep < 1.0) {
        const double estimate = (x + 1 - g.left) / g.xStep;
        if (estimate > next && estimate < count)
            next = int(estimate);
        while (next > k + 1 && g.x(next - 1) > x)
            --next;
    }
    while (next < count && g.x(next) <= x)
        ++next;
    return next;
}

// How far the search for a neighbour with another pixel row may go.
constexpr int runLimit = 64;
// Columns of at most this many slots are drawn vertex by vertex.
constexpr int smallColumn = 30;
} // namespace

void appendColumnVertices(QPolygon &out, const MinMaxPyramid &values, int first, int count,
                          const PolylineGeometry &g)
{
    int k = 0;
    int kept[smallColumn];
    while (k < count) {
        const int x = g.x(k);
        const int end = nextColumnStart(k, x, count, g); // slots k .. end - 1
        auto row = [&](int slot) { return g.y(values.value(std::size_t(first + slot))); };
        int n = 0;
        if (end - k <= smallColumn) {
            for (int s = k; s < end; ++s)
                kept[n++] = s;
        } else {
            // What the aliased stroker draws at a vertex depends on the last
            // segment of non-zero length before it and the first after it.
            // So each anchor (the column's first and last slot, its lowest
            // and highest value, and those again after the first slot's run
            // of equal rows, where a revisit may draw what the first visit
            // did not) keeps the nearest slots on either side that lie on
            // another row, and the slots next to those.
            int candidates[5 * 6];
            int c = 0;
            auto keep = [&](int a) {
                const int y = row(a);
                int back = a - 1;
                while (back > k && a - back < runLimit && row(back) == y)
                    --back;
                int fwd = a + 1;
                while (fwd < end - 1 && fwd - a < runLimit && row(fwd) == y)
                    ++fwd;
                for (int slot : {back, back + 1, a, fwd - 1, fwd})
                    if (slot >= k && slot < end)
                        candidates[c++] = slot;
                return fwd;
            };
            keep(end - 1);
            const int afterFirst = keep(k);
            MinMaxPyramid::Range r =
                values.range(std::size_t(first + k + 1), std::size_t(first + end - 2));
            keep(int(r.minIndex) - first);
            keep(int(r.maxIndex) - first);
            // Where both extremes lie after the run, the narrower range has
            // the same ones (a NaN extreme means the range holds only NaN).
            const std::size_t runEnd = std::size_t(first + afterFirst + 1);
            const bool sameExtremes =
                r.min == r.min && r.max == r.max && r.minIndex >= runEnd && r.maxIndex >= runEnd;
            if (afterFirst + 1 <= end - 2 && !sameExtremes) {
                r = values.range(runEnd, std::size_t(first + end - 2));
                keep(int(r.minIndex) - first);
                keep(int(r.maxIndex) - first);
            }
            std::sort(candidates, candidates + c);
            for (int i = 0; i < c; ++i)
                if (n == 0 || kept[n - 1] != candidates[i])
                    kept[n++] = candidates[i];
        }
        for (int i = 0; i < n; ++i)
            out.append(QPoint(x, row(kept[i])));
        k = end;
    }
    dropInvisibleVertices(out);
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

QImage paintedCopy(const QImage &picture, const std::function<void(QPainter &)> &paint)
{
    if (picture.isNull())
        return picture; // nothing to paint on
    QImage copy = picture;
    // Format_RGB32 keeps 0xff in every alpha byte, so its bits are an opaque
    // Format_ARGB32 image; what a solid opaque pen leaves there is opaque too.
    // Reinterpreting a shared image detaches it first.
    const bool viaArgb = copy.format() == QImage::Format_RGB32;
    if (viaArgb)
        copy.reinterpretAsFormat(QImage::Format_ARGB32);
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
