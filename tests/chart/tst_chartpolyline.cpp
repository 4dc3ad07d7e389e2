// The per-column reduction of the polyline against drawing every vertex, and
// the min/max pyramid it queries.

#include "chartpolyline.h"
#include "chartscale.h"
#include "minmaxpyramid.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

enum class Shape { Walk, Steps, Spikes, Negative, Constant, Noise };

// Builds n values of the given shape from a generator seeded with seed, so the same row gives the
// same series on every run. v carries over between iterations, which only Walk and Steps rely on:
// Walk adds a step in [-0.5, 0.5) to the previous value, and Steps keeps the previous value until
// a new level is drawn.
MinMaxPyramid makeSeries(Shape shape, int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    MinMaxPyramid values;
    // Starting at zero means a Steps series stays at 0.0 until its first jump, and a Walk begins
    // near the zero line.
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
        switch (shape) {
        case Shape::Walk:
            v += rng.generateDouble() - 0.5;
            break;
        case Shape::Steps:
            // About one value in 200 starts a new level: bounded(2000) gives 0 .. 1999, dividing
            // by 100 gives 0 .. 19.99, and subtracting 5 gives a level from -5.0 to 14.99 in steps
            // of 0.01.
            if (rng.bounded(200) == 0)
                v = rng.bounded(2000) / 100.0 - 5.0;
            break;
        case Shape::Spikes:
            // On average one value in 100 is a spike of 50 or -30; all other values are uniform in
            // [0, 1). The inner bounded(2) is drawn only for a spike, because the conditional
            // operator evaluates one branch.
            v = rng.bounded(100) == 0 ? (rng.bounded(2) ? 50.0 : -30.0) : rng.generateDouble();
            break;
        case Shape::Negative:
            // generateDouble is in [0, 1), so every value lies in (-5, -1]. The whole series is
            // below zero, and the zero that geometryFor adds to the range sits above all of it.
            v = -1.0 - 4.0 * rng.generateDouble();
            break;
        case Shape::Constant:
            v = 2.5;
            break;
        case Shape::Noise:
            // Uniform in [-1.2, 1.2), so the series crosses the zero line often.
            v = rng.generateDouble() * 2.4 - 1.2;
            break;
        }
        values.append(v);
    }
    return values;
}

// The geometry the chart uses for the view first .. first + count - 1 on a
// plot area of the given size at (60, 40).
PolylineGeometry geometryFor(const MinMaxPyramid &values, int first, int count, int width,
                             int height)
{
    // The view's last index is first + count - 1. For example, first 142 and count 334 query the
    // range 142 .. 475.
    const MinMaxPyramid::Range r = values.range(first, first + count - 1);
    // The range passed to the scale always includes zero. A Negative view spanning -4.9 .. -1.1 is
    // passed as -4.9 .. 0, and an all-positive view as 0 .. its max.
    const ChartScale::Range range =
        ChartScale::valueRange(std::min(r.min, 0.0), std::max(r.max, 0.0));
    // The plot sits 60 pixels from the left and 40 from the top. render's image adds 80 to the
    // width and 60 to the height, which leaves 20-pixel margins on the right and at the bottom.
    const QRect plot(60, 40, width, height);
    PolylineGeometry g;
    g.left = plot.left();
    g.xStep = ChartScale::xStepFor(width, count);
    g.yScale = ChartScale::yScaleFor(height, range);
    g.baseY = ChartScale::zeroLineY(plot, range, g.yScale);
    return g;
}

// Strokes the polyline as a 1-pixel solid red line on a white RGB32 image of the plot plus its
// margins. Both polylines in a comparison are drawn the same way on same-sized images, so any
// difference comes only from their vertices.
QImage render(const QPolygon &polyline, int width, int height)
{
    QImage image(width + 80, height + 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::red, 1, Qt::SolidLine));
    p.drawPolyline(polyline);
    return image;
}

// Compares the reduced polyline of the view first .. first + count - 1 with
// drawing every vertex; empty when they draw the same pixels, else what
// differs.
QString reductionDiffers(const MinMaxPyramid &values, int first, int count, int width, int height)
{
    // The same geometry is used for both polylines, so the same slot maps to the same pixel in
    // each.
    const PolylineGeometry g = geometryFor(values, first, count, width, height);
    QPolygon all;
    appendAllVertices(all, values, first, count, g);
    QPolygon reduced;
    appendColumnVertices(reduced, values, first, count, g);
    // Drawing every vertex must give exactly one vertex per slot. Otherwise the reference picture
    // itself is not the full line, and a pixel match would prove nothing.
    if (all.size() != count)
        return QStringLiteral("%1 vertices for %2 slots").arg(all.size()).arg(count);
    // The reduction may drop vertices but must never add any.
    if (reduced.size() > all.size())
        return QStringLiteral("%1 reduced vertices for %2 slots").arg(reduced.size()).arg(count);

    const QImage expected = render(all, width, height);
    const QImage actual = render(reduced, width, height);
    // QImage equality compares the pixel data. It returns early when the two pictures agree,
    // before any per-pixel scan.
    if (expected == actual)
        return QString();
    // Counts every differing pixel. Because the post-increment compares the old count, firstDiff
    // is set only by the first difference found, which with this row-major scan is the topmost
    // one, then the leftmost.
    int differing = 0;
    QPoint firstDiff;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.pixel(x, y) != actual.pixel(x, y) && differing++ == 0)
                firstDiff = QPoint(x, y);
    return QStringLiteral("%1 pixels differ, the first at (%2, %3)")
        .arg(differing)
        .arg(firstDiff.x())
        .arg(firstDiff.y());
}

// Used to build gaps (NaN) and a view with a zero scale (infinity).
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A series written as runs: each pair is a value and how often it repeats.
QVector<double> runs(std::initializer_list<QPair<double, int>> parts)
{
    // For example, runs({{1.0, 2}, {0.5, 3}}) gives 1.0, 1.0, 0.5, 0.5, 0.5.
    QVector<double> v;
    for (const auto &part : parts)
        v.insert(v.size(), part.second, part.first);
    return v;
}

// Appends the values in order, so index i of the vector is index i of the pyramid.
MinMaxPyramid pyramidOf(const QVector<double> &v)
{
    MinMaxPyramid values;
    for (double x : v)
        values.append(x);
    return values;
}

} // namespace

// Each slot with a _data twin is a data-driven test: QtTest runs it once per row that the _data
// slot adds.
class TstChartPolyline : public QObject
{
    Q_OBJECT

private slots:
    void pyramidRangeMatchesScan_data();
    void pyramidRangeMatchesScan();
    void pyramidAfterClear();
    void pyramidSearchesMatchScan_data();
    void pyramidSearchesMatchScan();
    void reducedDrawsSamePixels_data();
    void reducedDrawsSamePixels();
    void reducedDrawsSamePixelsOnPlateausAndGaps_data();
    void reducedDrawsSamePixelsOnPlateausAndGaps();
    void reducedDrawsSamePixelsOnRandomRuns_data();
    void reducedDrawsSamePixelsOnRandomRuns();
    void reductionIsBoundByWidth();
    void dropInvisibleVerticesKeepsPixels_data();
    void dropInvisibleVerticesKeepsPixels();
    void quickDrawingEqualsDrawPolyline_data();
    void quickDrawingEqualsDrawPolyline();
    void paintedCopyEqualsPaintingACopy_data();
    void paintedCopyEqualsPaintingACopy();
    void paintedCopyOfNullPicture();
};

// The row names describe where first and last fall relative to the pyramid's blocks: inside one,
// exactly on one, across a boundary, and in a tail or an incomplete top level.
void TstChartPolyline::pyramidRangeMatchesScan_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    QTest::newRow("single value") << 1 << 0 << 0;
    QTest::newRow("inside one block") << 31 << 3 << 29;
    QTest::newRow("exactly one block") << 32 << 0 << 31;
    QTest::newRow("across one block boundary") << 100 << 30 << 33;
    QTest::newRow("whole blocks only") << 2048 << 64 << 1023;
    QTest::newRow("loose ends on two levels") << 40000 << 17 << 39990;
    QTest::newRow("last value of a full top block") << 32768 << 0 << 32767;
    QTest::newRow("incomplete top level") << 70001 << 1 << 70000;
    QTest::newRow("tail after the last block") << 1100 << 1090 << 1099;
}

void TstChartPolyline::pyramidRangeMatchesScan()
{
    QFETCH(int, size);
    QFETCH(int, first);
    QFETCH(int, last);

    // The size doubles as the seed, so each row gets its own reproducible series.
    const MinMaxPyramid values = makeSeries(Shape::Noise, size, quint32(size));
    QCOMPARE(values.size(), std::size_t(size));
    // The reference min and max come from a plain scan that starts from the first value rather
    // than from an infinity.
    double lo = values.value(first);
    double hi = lo;
    for (int i = first; i <= last; ++i) {
        lo = std::min(lo, values.value(i));
        hi = std::max(hi, values.value(i));
    }
    const MinMaxPyramid::Range r = values.range(first, last);
    QCOMPARE(r.min, lo);
    QCOMPARE(r.max, hi);

    // Every sub-range ending at the edges of the tested one agrees as well.
    QRandomGenerator rng(7);
    // Compares 200 random sub-ranges a .. b of the tested range against their own scans.
    for (int trial = 0; trial < 200; ++trial) {
        // bounded(k) gives 0 .. k - 1, so a lies in first .. last and b in a .. last, which keeps
        // a <= b. With first 30 and last 33, bounded(4) gives an a from 30 to 33.
        const int a = first + int(rng.bounded(quint32(last - first + 1)));
        const int b = a + int(rng.bounded(quint32(last - a + 1)));
        const MinMaxPyramid::Range q = values.range(a, b);
        double mn = values.value(a);
        double mx = mn;
        for (int i = a; i <= b; ++i) {
            mn = std::min(mn, values.value(i));
            mx = std::max(mx, values.value(i));
        }
        QCOMPARE(q.min, mn);
        QCOMPARE(q.max, mx);
    }
}

void TstChartPolyline::pyramidAfterClear()
{
    // The series before the clear has spikes of 50 and -30. If any of them survived the clear, the
    // refilled range would report 50 or -30 instead of 1 and -7.
    MinMaxPyramid values = makeSeries(Shape::Spikes, 5000, 3);
    values.clear();
    QCOMPARE(values.size(), std::size_t(0));
    for (int i = 0; i < 100; ++i)
        values.append(i == 40 ? -7.0 : 1.0);
    const MinMaxPyramid::Range r = values.range(0, 99);
    QCOMPARE(r.min, -7.0);
    QCOMPARE(r.max, 1.0);
}

void TstChartPolyline::pyramidSearchesMatchScan_data()
{
    QTest::addColumn<QVector<double>>("series");

    QRandomGenerator rng(21);
    // Makes n runs of 1 .. 3000 copies each, with values 0 .. 3, or NaN for about one run in five
    // when withNaN is set. The && skips bounded(5) when withNaN is false, so the two rows draw
    // different sequences from the generator.
    auto levels = [&rng](int n, bool withNaN) {
        QVector<double> v;
        for (int i = 0; i < n; ++i) {
            // Long runs of few values, so that both searches cross whole blocks.
            const double x = withNaN && rng.bounded(5) == 0 ? notANumber : double(rng.bounded(4));
            v.insert(v.size(), 1 + int(rng.bounded(3000u)), x);
        }
        return v;
    };
    QTest::newRow("one value") << QVector<double>{2.0};
    // 40000 equal values, so every block the search meets has min equal to max.
    QTest::newRow("one level over three pyramid levels") << QVector<double>(40000, 1.0);
    QTest::newRow("long runs of few values") << levels(60, false);
    QTest::newRow("long runs with NaN runs") << levels(60, true);
    QTest::newRow("short noise") << runs({{0.5, 3}, {notANumber, 1}, {0.25, 2}, {-1.0, 40}});
}

void TstChartPolyline::pyramidSearchesMatchScan()
{
    QFETCH(QVector<double>, series);
    const MinMaxPyramid values = pyramidOf(series);
    // Every row has at least one value, so bounded(n) below is never asked for a range of zero.
    const std::size_t n = values.size();

    // The band "lo .. hi, NaN allowed or not": a range passes exactly when
    // every value in it does.
    QRandomGenerator rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        // lo is -0.5, 0.5, 1.5 or 2.5 and hi is 0, 1 or 2 above it, so the band holds one to three
        // of the integer levels 0 .. 3. For example, lo 0.5 and hi 2.5 let 1 and 2 pass.
        const double lo = double(rng.bounded(4)) - 0.5;
        const double hi = lo + double(rng.bounded(3));
        const bool nanPasses = rng.bounded(2) == 0;
        // v != v is true only for NaN. NaN passes when nanPasses is set, and every other value
        // passes when it lies in the band.
        auto passes = [&](double v) { return v != v ? nanPasses : lo <= v && v <= hi; };
        // The per-block test the searches use. A block holding a NaN (nanIndex set) fails when NaN
        // is not allowed. When the block's min is itself NaN, the block passes. Otherwise it
        // passes when min and max both lie in the band.
        auto fits = [&](const MinMaxPyramid::Range &r) {
            if (r.nanIndex != MinMaxPyramid::npos && !nanPasses)
                return false;
            return !(r.min == r.min) || (lo <= r.min && r.max <= hi);
        };
        // a is in 0 .. n - 1 and b in a .. n - 1.
        const std::size_t a = rng.bounded(quint32(n));
        const std::size_t b = a + rng.bounded(quint32(n - a));
        // npos stands for "none found"; the scan leaves it there when no value in a .. b fails or
        // is NaN.
        std::size_t firstFailing = MinMaxPyramid::npos;
        std::size_t lastFailing = MinMaxPyramid::npos;
        std::size_t firstNaN = MinMaxPyramid::npos;
        for (std::size_t i = a; i <= b; ++i) {
            if (!passes(values.value(i))) {
                if (firstFailing == MinMaxPyramid::npos)
                    firstFailing = i;
                lastFailing = i;
            }
            // Records the first NaN independently of the band, as the expected nanIndex of
            // range(a, b).
            if (values.value(i) != values.value(i) && firstNaN == MinMaxPyramid::npos)
                firstNaN = i;
        }
        // Both searches must return the same index as the scan, including npos when every value
        // passes.
        QCOMPARE(values.findFirstFailing(a, b, fits), firstFailing);
        QCOMPARE(values.findLastFailing(a, b, fits), lastFailing);
        // A test that also fails blocks holding no failing value (any block of
        // unequal values) only makes the search look inside them.
        auto wary = [&](const MinMaxPyramid::Range &r) {
            // A block passes only if it fits and holds a single value (min equal to max) or has a
            // NaN min.
            return fits(r) && (r.min == r.max || !(r.min == r.min));
        };
        QCOMPARE(values.findFirstFailing(a, b, wary), firstFailing);
        QCOMPARE(values.findLastFailing(a, b, wary), lastFailing);
        // nanIndex of a range must be the first NaN in it, or npos when it has none.
        QCOMPARE(values.range(a, b).nanIndex, firstNaN);
    }
}

void TstChartPolyline::reducedDrawsSamePixels_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");

    // Pairs each shape with the name used in its row titles.
    const struct {
        const char *name;
        Shape shape;
    } shapes[] = {{"walk", Shape::Walk},         {"steps", Shape::Steps},
                  {"spikes", Shape::Spikes},     {"negative", Shape::Negative},
                  {"constant", Shape::Constant}, {"noise", Shape::Noise}};
    // On 600 pixels, 5000 and 10000 give columns of 8 or 9 and of 16 or 17 slots.
    const int sizes[] = {2, 7, 100, 599, 601, 1000, 4321, 5000, 10000, 30000, 100000};
    const int widths[] = {50, 133, 600, 1000};
    for (const auto &s : shapes) {
        for (int n : sizes) {
            for (int w : widths) {
                // A view of the whole series, from slot 0 through slot n - 1.
                QTest::addRow("%s n=%d w=%d", s.name, n, w) << int(s.shape) << n << 0 << n << w;
                if (n >= 100) {
                    // A zoomed view somewhere inside the series.
                    const int first = n / 7;
                    const int count = n / 3 + 1;
                    QTest::addRow("%s n=%d w=%d zoomed", s.name, n, w)
                        << int(s.shape) << n << first << count << w;
                }
            }
        }
    }
}

void TstChartPolyline::reducedDrawsSamePixels()
{
    QFETCH(int, shape);
    QFETCH(int, total);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, width);

    // The seed mixes total and width, so rows with the same shape and size still draw different
    // series.
    const MinMaxPyramid values = makeSeries(Shape(shape), total, quint32(total * 31 + width));
    const QString differs = reductionDiffers(values, first, count, width, 400);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

void TstChartPolyline::reducedDrawsSamePixelsOnPlateausAndGaps_data()
{
    QTest::addColumn<QVector<double>>("series");
    QTest::addColumn<int>("width");

    // Hundreds of slots per pixel column: a plateau of equal samples, longer
    // than any walk along it should take, and a return to its row later in the
    // same column.
    const QVector<double> topPlateau =
        runs({{1.0, 100}, {0.2, 20}, {1.0, 5}, {0.5, 75}, {0.7, 200}, {0.1, 200}});
    // The series has 100 + 20 + 5 + 75 + 200 + 200 = 600 values, drawn on two pixel columns.
    QTest::newRow("plateau at the top, back to it later") << topPlateau << 2;
    // The same in a middle column, entered from a row above or below it.
    const QVector<double> top = runs({{1.0, 100}, {0.2, 20}, {1.0, 5}, {0.5, 175}});
    const QVector<double> bottom = runs({{0.2, 100}, {1.0, 20}, {0.2, 5}, {0.5, 175}});
    // 2.0 lies above the plateau's 1.0 and -1.0 below its 0.2, so the middle column is entered
    // from a row above or below.
    const QVector<double> above(300, 2.0);
    const QVector<double> below(300, -1.0);
    const QVector<double> after(300, 0.5);
    QTest::newRow("top plateau entered from above") << above + top + after << 3;
    QTest::newRow("top plateau entered from below") << below + top + after << 3;
    QTest::newRow("bottom plateau entered from above") << above + bottom + after << 3;
    QTest::newRow("bottom plateau entered from below") << below + bottom + after << 3;

    QTest::newRow("plateau at the top, one column") << topPlateau << 1;
    QTest::newRow("plateau at the bottom, back to it later")
        << runs({{-1.0, 150}, {0.3, 10}, {-1.0, 3}, {0.1, 37}, {0.4, 200}}) << 2;
    QTest::newRow("plateau in the middle, left both ways and revisited")
        << runs({{0.5, 300}, {1.0, 2}, {0.5, 90}, {-0.5, 1}, {0.5, 100}, {0.2, 7}}) << 1;
    QTest::newRow("plateau ending the column")
        << runs({{0.3, 10}, {0.9, 5}, {0.3, 3}, {0.6, 500}, {0.1, 2}, {0.6, 480}}) << 2;
    // 50 + 700 + 1 + 300 + 949 = 2000 values on four columns, so the 2.0 plateau crosses a column
    // edge.
    QTest::newRow("plateau across column edges")
        << runs({{0.0, 50}, {2.0, 700}, {1.0, 1}, {2.0, 300}, {0.0, 949}}) << 4;
    // Plateaus longer than 64 samples between the returns: the returns to the
    // bottom row draw its pixel, ending on it does not.
    const QVector<double> alternating =
        runs({{1.0, 100}, {0.0, 260}, {1.0, 160}, {0.0, 220}, {1.0, 280}, {0.0, 370}});
    QTest::newRow("long plateaus alternating, one column") << alternating << 1;
    QTest::newRow("long plateaus alternating, two columns") << alternating + alternating << 2;
    // Levels 0.003 apart fall on the same row or on neighbouring rows, depending on the height.
    QTest::newRow("plateaus on neighbouring rows")
        << runs({{1.0, 100}, {1.003, 100}, {1.0, 100}, {0.997, 100}, {1.0, 100}}) << 1;

    // The bottom row visited in the middle of the column by a larger value than
    // the one the column ends on: the visit, not the end, draws its pixel.
    QTest::newRow("extreme row visited before its extreme value, 42 high") << runs({{0.4, 3},
                                                                                    {0.7, 5},
                                                                                    {0.2, 2},
                                                                                    {0.7, 1},
                                                                                    {0.6, 1},
                                                                                    {0.8, 3},
                                                                                    {0.1, 1},
                                                                                    {0.7, 3},
                                                                                    {0.1, 2},
                                                                                    {0.3, 1},
                                                                                    {0.0189516, 1},
                                                                                    {0.7, 1},
                                                                                    {0.025477, 2},
                                                                                    {0.6, 3},
                                                                                    {0.017147, 2}})
                                                                           << 1;
    QTest::newRow("extreme row visited before its extreme value, 117 high")
        << runs({{0.8, 2},
                 {0.4, 1},
                 {0.9, 1},
                 {0.7, 3},
                 {0.8, 3},
                 {0.0213014, 3},
                 {0.8, 3},
                 {0.2, 3},
                 {0.8, 1},
                 {0.1, 3},
                 {0.6, 2},
                 {0.0276608, 2},
                 {0.1, 1},
                 {0.0202309, 3}})
        << 1;
    // NaN takes a row of its own, above every value.
    QTest::newRow("NaN run inside a column")
        << runs({{1.0, 10}, {notANumber, 100}, {0.5, 40}, {notANumber, 3}, {0.7, 100}, {0.2, 147}})
        << 1;
    QTest::newRow("NaN run starting a column, revisited")
        << runs({{notANumber, 80}, {0.5, 20}, {notANumber, 1}, {0.4, 99}, {0.1, 200}}) << 2;
    QTest::newRow("NaN away from every extreme")
        << runs({{0.5, 40}, {0.2, 5}, {notANumber, 3}, {0.3, 40}, {0.6, 1}, {0.1, 5}, {0.5, 40}})
        << 1;
    QTest::newRow("single NaN away from every extreme")
        << runs({{0.5, 40}, {0.2, 5}, {notANumber, 1}, {0.3, 40}, {0.6, 1}, {0.1, 5}, {0.5, 40}})
        << 1;
    QTest::newRow("NaN ending the view") << runs({{0.5, 100}, {0.9, 1}, {notANumber, 99}}) << 1;
    QTest::newRow("NaN only") << runs({{notANumber, 500}}) << 3;
    QTest::newRow("NaN runs across columns")
        << runs({{0.2, 90}, {notANumber, 300}, {-0.3, 50}, {notANumber, 260}, {0.8, 100}}) << 5;
    // A zero scale (an infinite value in view) puts all finite values on one row.
    QTest::newRow("infinite values")
        << runs({{1.0, 100}, {infinity, 50}, {2.0, 60}, {-infinity, 90}}) << 2;

    // One pixel column for the whole view, and the smallest views.
    QVector<double> noise;
    // 2000 values uniform in [0, 1), about one in 300 of them NaN.
    QRandomGenerator rng(9);
    for (int i = 0; i < 2000; ++i)
        noise << (rng.bounded(300) == 0 ? notANumber : rng.generateDouble());
    QTest::newRow("noise in a single column") << noise << 1;
    // A widget narrower than the margins: the slots run leftwards.
    QTest::newRow("plot narrower than its margins") << noise << -30;
    // The smallest views: one slot, two slots, and 31 slots with a single dip in the middle.
    QTest::newRow("one slot") << QVector<double>{0.4} << 1;
    QTest::newRow("two slots in one column") << QVector<double>{0.4, -0.2} << 1;
    QTest::newRow("thirty-one slots in one column") << runs({{0.4, 15}, {-0.2, 1}, {0.4, 15}}) << 1;
}

void TstChartPolyline::reducedDrawsSamePixelsOnPlateausAndGaps()
{
    QFETCH(QVector<double>, series);
    QFETCH(int, width);
    const MinMaxPyramid values = pyramidOf(series);
    // Rounding values to rows depends on the height, so each series is checked at four heights.
    for (int height : {42, 117, 120, 400}) {
        // The view is the whole series, from slot 0.
        const QString differs = reductionDiffers(values, 0, series.size(), width, height);
        QVERIFY2(differs.isEmpty(),
                 qPrintable(QStringLiteral("height %1: ").arg(height) + differs));
    }
}

void TstChartPolyline::reducedDrawsSamePixelsOnRandomRuns_data()
{
    // levelCount sets how many distinct values appear, longestRun the longest repeat, and nanEvery
    // makes about one run in that many a NaN gap (0 for none).
    QTest::addColumn<int>("levelCount");
    QTest::addColumn<int>("longestRun");
    QTest::addColumn<int>("nanEvery");

    // Few levels make many returns to a row; long runs make plateaus.
    QTest::newRow("two levels, long runs") << 2 << 300 << 0;
    QTest::newRow("five levels, long runs") << 5 << 200 << 0;
    QTest::newRow("many levels, short and long runs") << 40 << 120 << 0;
    QTest::newRow("five levels with NaN runs") << 5 << 150 << 4;
    QTest::newRow("noise with NaN runs") << 1000 << 3 << 6;
}

void TstChartPolyline::reducedDrawsSamePixelsOnRandomRuns()
{
    QFETCH(int, levelCount);
    QFETCH(int, longestRun);
    QFETCH(int, nanEvery);

    // 150 seeds per row, each building a fresh series, size and view.
    for (quint32 seed = 1; seed <= 150; ++seed) {
        QRandomGenerator rng(seed);
        QVector<double> series;
        // The target size is 200 .. 3199. The last run is inserted whole, so the series may end up
        // a little longer.
        const int total = 200 + int(rng.bounded(3000u));
        while (series.size() < total) {
            // When nanEvery is 0 the && stops before bounded, which is never asked for a range of
            // zero.
            const bool gap = nanEvery > 0 && rng.bounded(quint32(nanEvery)) == 0;
            const double v =
                gap ? notANumber : double(rng.bounded(quint32(levelCount))) - levelCount / 3;
            series.insert(series.size(), 1 + int(rng.bounded(quint32(longestRun))), v);
        }
        const MinMaxPyramid values = pyramidOf(series);
        // Widths of 1 .. 24 pixels put many slots in each column; heights of 20 .. 219 vary the
        // rows.
        const int width = 1 + int(rng.bounded(24u));
        const int height = 20 + int(rng.bounded(200u));
        // The whole series, or a zoomed view inside it.
        int first = 0;
        int count = series.size();
        if (rng.bounded(2) == 0) {
            // first lies in the first half of the series, and count is 1 .. size - first, so the
            // view always ends inside the series.
            first = int(rng.bounded(quint32(series.size() / 2)));
            count = 1 + int(rng.bounded(quint32(series.size() - first)));
        }
        const QString differs = reductionDiffers(values, first, count, width, height);
        QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("seed %1, view %2 + %3, %4 x %5: ")
                                                   .arg(seed)
                                                   .arg(first)
                                                   .arg(count)
                                                   .arg(width)
                                                   .arg(height) +
                                               differs));
    }
}

// Checks that the number of reduced vertices is bounded by the plot width, not by the series
// length, and that the reduced line starts and ends on exactly the first and last samples at their
// mapped positions.
void TstChartPolyline::reductionIsBoundByWidth()
{
    // However many points, at most thirty vertices per pixel column.
    const MinMaxPyramid values = makeSeries(Shape::Noise, 200000, 11);
    // 200000 values: 200000 slots for one pixel and about 333 slots per pixel for 600.
    for (int width : {1, 50, 600}) {
        const PolylineGeometry g = geometryFor(values, 0, 200000, width, 400);
        QPolygon reduced;
        appendColumnVertices(reduced, values, 0, 200000, g);
        QVERIFY2(reduced.size() <= 30 * width, qPrintable(QString::number(reduced.size())));
        QCOMPARE(reduced.first(), QPoint(g.x(0), g.y(values.value(0))));
        QCOMPARE(reduced.last(), QPoint(g.x(199999), g.y(values.value(199999))));
    }
}

namespace
{
// Random polylines over a few pixel columns: many vertices per column, with
// repeats and runs of equal vertices, also at either end.
QVector<QPolygon> columnPolylines(quint32 seed, int columns, int perColumn, int spread,
                                  int repeatEvery)
{
    // Makes 400 polylines. Column c lies at x = 60 + c and holds 1 .. perColumn vertices. y takes
    // random steps of -spread .. spread, and about one vertex in repeatEvery reuses the previous y
    // instead of stepping.
    QRandomGenerator rng(seed);
    QVector<QPolygon> result;
    for (int t = 0; t < 400; ++t) {
        QPolygon polyline;
        int y = 100;
        for (int c = 0; c < columns; ++c) {
            const int n = 1 + int(rng.bounded(quint32(perColumn)));
            for (int i = 0; i < n; ++i) {
                // The first vertex is never a repeat, since the polyline is still empty and the
                // check short-circuits.
                if (!polyline.isEmpty() && rng.bounded(quint32(repeatEvery)) == 0) {
                    polyline << QPoint(60 + c, y); // the same vertex again
                    continue;
                }
                // Keeps y within 40 .. 439, the plot rows of a 400-high plot at y 40. For example,
                // y 42 with a step of -5 gives 37, which is raised to 40.
                y = qBound(40, y + int(rng.bounded(quint32(2 * spread + 1))) - spread, 439);
                polyline << QPoint(60 + c, y);
            }
        }
        result << polyline;
    }
    return result;
}
} // namespace

void TstChartPolyline::dropInvisibleVerticesKeepsPixels_data()
{
    QTest::addColumn<QVector<QPolygon>>("polylines");
    QTest::addColumn<bool>("someDropped");

    QTest::newRow("dense columns, small steps") << columnPolylines(1, 8, 12, 3, 6) << true;
    QTest::newRow("dense columns, large steps") << columnPolylines(2, 8, 12, 40, 8) << true;
    QTest::newRow("mostly repeats") << columnPolylines(3, 6, 10, 5, 2) << true;
    QTest::newRow("a single column") << columnPolylines(6, 1, 30, 8, 4) << true;
    // No two vertices share a column: every one of them shapes the line.
    QTest::newRow("one vertex per column") << columnPolylines(4, 40, 1, 20, 5) << false;
}

void TstChartPolyline::dropInvisibleVerticesKeepsPixels()
{
    QFETCH(QVector<QPolygon>, polylines);
    QFETCH(bool, someDropped);
    int dropped = 0;
    for (const QPolygon &polyline : qAsConst(polylines)) {
        // Thins a copy, so polyline stays the reference to draw against.
        QPolygon thinned = polyline;
        dropInvisibleVertices(thinned);
        QVERIFY(thinned.size() <= polyline.size());
        // Sums the dropped vertices over all 400 polylines of the row.
        dropped += polyline.size() - thinned.size();
        // On the first polyline whose thinned version draws different pixels, the test fails with
        // the vertices of the full polyline.
        if (render(thinned, 600, 400) != render(polyline, 600, 400)) {
            QString text;
            for (const QPoint &p : polyline)
                text += QStringLiteral(" (%1,%2)").arg(p.x()).arg(p.y());
            QFAIL(qPrintable(QStringLiteral("pixels differ for") + text));
        }
    }
    // Rows that allow dropping must drop at least one vertex somewhere, and the row with one
    // vertex per column must drop none.
    QCOMPARE(dropped > 0, someDropped);
}

void TstChartPolyline::quickDrawingEqualsDrawPolyline_data()
{
    QTest::addColumn<QVector<QPolygon>>("polylines");
    QTest::addColumn<int>("format");
    QTest::addColumn<QRect>("clip"); // none when null
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("cuts"); // some polylines have runs long enough to fill

    // Columns that run up and down over most of the plot, with repeated vertices.
    const QVector<QPolygon> tall = columnPolylines(11, 30, 8, 200, 5);
    // The chart's own polylines: the reduction of long series on 600 pixels, as tall as a
    // wave that spans every column, and with the small steps of a random walk.
    QVector<QPolygon> reduced;
    // Four shapes at two sizes give eight reduced polylines on 600 pixels. The seed adds the
    // shape's enum value to n.
    for (Shape shape : {Shape::Walk, Shape::Steps, Shape::Spikes, Shape::Noise}) {
        for (int n : {3000, 100000}) {
            const MinMaxPyramid values = makeSeries(shape, n, quint32(n + int(shape)));
            QPolygon polyline;
            appendColumnVertices(polyline, values, 0, n, geometryFor(values, 0, n, 600, 400));
            reduced << polyline;
        }
    }
    MinMaxPyramid wave;
    // The factor 1 + i % 7 changes with every sample while the sine changes slowly, so each column
    // of about 333 samples jumps between amplitudes and spans a tall range.
    for (int i = 0; i < 200000; ++i)
        wave.append(std::sin(i / 150.0) * (1 + i % 7));
    QPolygon wavy;
    appendColumnVertices(wavy, wave, 0, 200000, geometryFor(wave, 0, 200000, 600, 400));
    reduced << wavy;
    // Steps of at most 3 pixels, with the row expecting that no polyline takes the fill path.
    const QVector<QPolygon> shortSteps = columnPolylines(12, 40, 6, 3, 4);

    const int rgb = QImage::Format_RGB32;
    const int premultiplied = QImage::Format_ARGB32_Premultiplied;
    const int argb = QImage::Format_ARGB32; // no direct writes: filled through the painter
    const QRect none;
    // Rows 140 .. 339 of the plot columns, so strokes that run taller than the band are cut at its
    // top and bottom.
    const QRect band(60, 140, 600, 200); // cuts the tall runs
    QTest::newRow("tall columns") << tall << rgb << none << QPoint() << true;
    QTest::newRow("tall columns, premultiplied, shifted")
        << tall << premultiplied << none << QPoint(7, -3) << true;
    QTest::newRow("tall columns, ARGB32") << tall << argb << none << QPoint() << true;
    QTest::newRow("tall columns, clipped") << tall << rgb << band << QPoint() << true;
    QTest::newRow("tall columns, clipped and shifted")
        << tall << premultiplied << band << QPoint(-5, 11) << true;
    QTest::newRow("the chart's polylines") << reduced << rgb << none << QPoint() << true;
    QTest::newRow("the chart's polylines, clipped") << reduced << rgb << band << QPoint() << true;
    QTest::newRow("the chart's polylines, past the edges")
        << reduced << premultiplied << none << QPoint(-62, 30) << true;
    QTest::newRow("short steps only") << shortSteps << rgb << none << QPoint() << false;
}

// The long vertical runs filled instead of stroked, and the same pixels as drawPolyline.
void TstChartPolyline::quickDrawingEqualsDrawPolyline()
{
    QFETCH(QVector<QPolygon>, polylines);
    QFETCH(int, format);
    QFETCH(QRect, clip);
    QFETCH(QPoint, offset);
    int filled = 0;
    for (int i = 0; i < polylines.size(); ++i) {
        const QPolygon &polyline = polylines.at(i);
        // The same 680 x 460 size as render's picture of a 600 x 400 plot.
        QImage expected(680, 460, QImage::Format(format));
        expected.fill(Qt::white);
        // actual starts as an exact copy of expected, so only the drawing call can make them
        // differ.
        QImage actual = expected.copy();
        // Both pictures get the same translation, clip and pen. Only the call differs, and filled
        // counts the polylines for which drawPolylineQuickly returned a positive number.
        auto paint = [&](QImage &image, bool quick) {
            QPainter p(&image);
            p.translate(offset);
            if (!clip.isNull())
                p.setClipRect(clip);
            p.setPen(QPen(Qt::red, 1, Qt::SolidLine));
            if (quick)
                filled += drawPolylineQuickly(p, polyline) > 0;
            else
                p.drawPolyline(polyline);
        };
        paint(expected, false);
        paint(actual, true);
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("polyline %1").arg(i)));
    }
    QFETCH(bool, cuts);
    // Rows marked cuts must take the fill path at least once, and the short-steps row never.
    QCOMPARE(filled > 0, cuts);
}

void TstChartPolyline::paintedCopyEqualsPaintingACopy_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QVector<QPolygon>>("polylines");

    // 30 columns of up to 8 vertices each, with steps of up to 25 pixels.
    const QVector<QPolygon> dense = columnPolylines(7, 30, 8, 25, 5);
    // Long diagonal and horizontal strokes, partly outside the picture.
    QVector<QPolygon> wide;
    QRandomGenerator rng(8);
    // 200 polylines of six points with x in -60 .. 739 and y in -50 .. 509, so many segments leave
    // the 680 x 460 picture.
    for (int t = 0; t < 200; ++t) {
        QPolygon polyline;
        for (int i = 0; i < 6; ++i)
            polyline << QPoint(int(rng.bounded(800u)) - 60, int(rng.bounded(560u)) - 50);
        wide << polyline;
    }
    QTest::newRow("RGB32, dense columns") << int(QImage::Format_RGB32) << dense;
    QTest::newRow("RGB32, wide strokes past the edges") << int(QImage::Format_RGB32) << wide;
    QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << wide;
    // A 16-bit format as well as the 32-bit ones.
    QTest::newRow("RGB16") << int(QImage::Format_RGB16) << dense;
}

void TstChartPolyline::paintedCopyEqualsPaintingACopy()
{
    QFETCH(int, format);
    QFETCH(QVector<QPolygon>, polylines);

    // A background with grey text and a dotted grid, as the chart's.
    QImage base(680, 460, QImage::Format(format));
    base.fill(Qt::white);
    {
        QPainter p(&base);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        for (int y = 40; y < 440; y += 32)
            p.drawLine(60, y, 660, y);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(0, 440, 200, 20), Qt::AlignCenter, QStringLiteral("10:00:00"));
    }
    // Kept to check at the end that base itself was never painted on.
    const QImage original = base.copy();

    for (const QPolygon &polyline : qAsConst(polylines)) {
        // The same painting function draws expected directly and actual through paintedCopy.
        auto paint = [&polyline](QPainter &p) {
            p.setPen(QPen(Qt::red, 1, Qt::SolidLine));
            p.drawPolyline(polyline);
        };
        QImage expected = base.copy();
        {
            QPainter p(&expected);
            paint(p);
        }
        // The copy must keep the base's format and match painting a copy by hand.
        const QImage actual = paintedCopy(base, paint);
        QCOMPARE(actual.format(), base.format());
        QVERIFY(actual == expected);
        // Every polyline in these rows is required to change at least one pixel, so a result equal
        // to the unpainted base would fail here.
        QVERIFY(actual != base);
    }
    // The picture painted on was a copy every time.
    QCOMPARE(base, original);
}

// A null picture must come back null, without the painting function being called.
void TstChartPolyline::paintedCopyOfNullPicture()
{
    // A widget of no size has a null picture: returned as it is, unpainted.
    bool painted = false;
    // The lambda records whether it was called at all.
    QVERIFY(paintedCopy(QImage(), [&painted](QPainter &) { painted = true; }).isNull());
    QVERIFY(!painted);
}

// Generates main, which runs every private slot of the class as a test.
QTEST_MAIN(TstChartPolyline)
#include "tst_chartpolyline.moc"
