#include "chartpolyline.h"

#include "chartscale.h"
#include "minmaxpyramid.h"

int PolylineGeometry::x(int k) const
{
    return ChartScale::truncate(k * xStep + left);
}

int PolylineGeometry::y(double value) const
{
    return ChartScale::truncate(baseY - yScale * value);
}

void appendAllVertices(QPolygon &out, const MinMaxPyramid &values, int first, int count,
                       const PolylineGeometry &g)
{
    out.reserve(out.size() + count);
    for (int k = 0; k < count; ++k)
        out.append(QPoint(g.x(k), g.y(values.value(first + k))));
}

namespace
{
inline void appendUnlessRepeat(QPolygon &out, const QPoint &p)
{
    if (out.isEmpty() || out.constLast() != p)
        out.append(p);
}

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
} // namespace

void appendColumnVertices(QPolygon &out, const MinMaxPyramid &values, int first, int count,
                          const PolylineGeometry &g)
{
    int k = 0;
    while (k < count) {
        const int x = g.x(k);
        const int end = nextColumnStart(k, x, count, g); // slots k .. end - 1
        const double firstValue = values.value(first + k);
        appendUnlessRepeat(out, QPoint(x, g.y(firstValue)));
        if (end - k > 1) {
            const double lastValue = values.value(first + end - 1);
            if (end - k > 2) {
                const MinMaxPyramid::Range r = values.range(first + k + 1, first + end - 2);
                // Rows only: in one column the order of the extremes does not
                // change which pixels the vertical strokes cover.
                appendUnlessRepeat(out, QPoint(x, g.y(r.max)));
                appendUnlessRepeat(out, QPoint(x, g.y(r.min)));
            }
            appendUnlessRepeat(out, QPoint(x, g.y(lastValue)));
        }
        k = end;
    }
}
