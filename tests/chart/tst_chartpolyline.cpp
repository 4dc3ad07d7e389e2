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

namespace
{

enum class Shape { Walk, Steps, Spikes, Negative, Constant, Noise };

MinMaxPyramid makeSeries(Shape shape, int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    MinMaxPyramid values;
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
        switch (shape) {
        case Shape::Walk:
            v += rng.generateDouble() - 0.5;
            break;
        case Shape::Steps:
            if (rng.bounded(200) == 0)
                v = rng.bounded(2000) / 100.0 - 5.0;
            break;
        case Shape::Spikes:
            v = rng.bounded(100) == 0 ? (rng.bounded(2) ? 50.0 : -30.0) : rng.generateDouble();
            break;
        case Shape::Negative:
            v = -1.0 - 4.0 * rng.generateDouble();
            break;
        case Shape::Constant:
            v = 2.5;
            break;
        case Shape::Noise:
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
    const MinMaxPyramid::Range r = values.range(first, first + count - 1);
    const ChartScale::Range range =
        ChartScale::valueRange(std::min(r.min, 0.0), std::max(r.max, 0.0));
    const QRect plot(60, 40, width, height);
    PolylineGeometry g;
    g.left = plot.left();
    g.xStep = ChartScale::xStepFor(width, count);
    g.yScale = ChartScale::yScaleFor(height, range);
    g.baseY = ChartScale::zeroLineY(plot, range, g.yScale);
    return g;
}

QImage render(const QPolygon &polyline, int width, int height)
{
    QImage image(width + 80, height + 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::red, 1, Qt::SolidLine));
    p.drawPolyline(polyline);
    return image;
}

} // namespace

class TstChartPolyline : public QObject
{
    Q_OBJECT

private slots:
    void pyramidRangeMatchesScan_data();
    void pyramidRangeMatchesScan();
    void pyramidAfterClear();
    void reducedDrawsSamePixels_data();
    void reducedDrawsSamePixels();
    void reductionIsBoundByWidth();
    void dropInvisibleVerticesKeepsPixels_data();
    void dropInvisibleVerticesKeepsPixels();
    void paintedCopyEqualsPaintingACopy_data();
    void paintedCopyEqualsPaintingACopy();
    void paintedCopyOfNullPicture();
};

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

    const MinMaxPyramid values = makeSeries(Shape::Noise, size, quint32(size));
    QCOMPARE(values.size(), std::size_t(size));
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
    for (int trial = 0; trial < 200; ++trial) {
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
    MinMaxPyramid values = makeSeries(Shape::Spikes, 5000, 3);
    values.clear();
    QCOMPARE(values.size(), std::size_t(0));
    for (int i = 0; i < 100; ++i)
        values.append(i == 40 ? -7.0 : 1.0);
    const MinMaxPyramid::Range r = values.range(0, 99);
    QCOMPARE(r.min, -7.0);
    QCOMPARE(r.max, 1.0);
}

void TstChartPolyline::reducedDrawsSamePixels_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");

    const struct {
        const char *name;
        Shape shape;
    } shapes[] = {{"walk", Shape::Walk},         {"steps", Shape::Steps},
                  {"spikes", Shape::Spikes},     {"negative", Shape::Negative},
                  {"constant", Shape::Constant}, {"noise", Shape::Noise}};
    const int sizes[] = {2, 7, 100, 599, 601, 1000, 4321, 30000, 100000};
    const int widths[] = {50, 133, 600, 1000};
    for (const auto &s : shapes) {
        for (int n : sizes) {
            for (int w : widths) {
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

    const MinMaxPyramid values = makeSeries(Shape(shape), total, quint32(total * 31 + width));
    const PolylineGeometry g = geometryFor(values, first, count, width, 400);

    QPolygon all;
    appendAllVertices(all, values, first, count, g);
    QPolygon reduced;
    appendColumnVertices(reduced, values, first, count, g);
    QCOMPARE(all.size(), count);
    QVERIFY(reduced.size() <= all.size());

    const QImage expected = render(all, width, 400);
    const QImage actual = render(reduced, width, 400);
    if (expected != actual) {
        int differing = 0;
        QPoint firstDiff;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (expected.pixel(x, y) != actual.pixel(x, y) && differing++ == 0)
                    firstDiff = QPoint(x, y);
        QFAIL(qPrintable(QStringLiteral("%1 pixels differ, the first at (%2, %3)")
                             .arg(differing)
                             .arg(firstDiff.x())
                             .arg(firstDiff.y())));
    }
}

void TstChartPolyline::reductionIsBoundByWidth()
{
    // However many points, at most thirty vertices per pixel column.
    const MinMaxPyramid values = makeSeries(Shape::Noise, 200000, 11);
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
    QRandomGenerator rng(seed);
    QVector<QPolygon> result;
    for (int t = 0; t < 400; ++t) {
        QPolygon polyline;
        int y = 100;
        for (int c = 0; c < columns; ++c) {
            const int n = 1 + int(rng.bounded(quint32(perColumn)));
            for (int i = 0; i < n; ++i) {
                if (!polyline.isEmpty() && rng.bounded(quint32(repeatEvery)) == 0) {
                    polyline << QPoint(60 + c, y); // the same vertex again
                    continue;
                }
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
        QPolygon thinned = polyline;
        dropInvisibleVertices(thinned);
        QVERIFY(thinned.size() <= polyline.size());
        dropped += polyline.size() - thinned.size();
        if (render(thinned, 600, 400) != render(polyline, 600, 400)) {
            QString text;
            for (const QPoint &p : polyline)
                text += QStringLiteral(" (%1,%2)").arg(p.x()).arg(p.y());
            QFAIL(qPrintable(QStringLiteral("pixels differ for") + text));
        }
    }
    QCOMPARE(dropped > 0, someDropped);
}

void TstChartPolyline::paintedCopyEqualsPaintingACopy_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QVector<QPolygon>>("polylines");

    const QVector<QPolygon> dense = columnPolylines(7, 30, 8, 25, 5);
    // Long diagonal and horizontal strokes, partly outside the picture.
    QVector<QPolygon> wide;
    QRandomGenerator rng(8);
    for (int t = 0; t < 200; ++t) {
        QPolygon polyline;
        for (int i = 0; i < 6; ++i)
            polyline << QPoint(int(rng.bounded(800u)) - 60, int(rng.bounded(560u)) - 50);
        wide << polyline;
    }
    QTest::newRow("RGB32, dense columns") << int(QImage::Format_RGB32) << dense;
    QTest::newRow("RGB32, wide strokes past the edges") << int(QImage::Format_RGB32) << wide;
    QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << wide;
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
    const QImage original = base.copy();

    for (const QPolygon &polyline : qAsConst(polylines)) {
        auto paint = [&polyline](QPainter &p) {
            p.setPen(QPen(Qt::red, 1, Qt::SolidLine));
            p.drawPolyline(polyline);
        };
        QImage expected = base.copy();
        {
            QPainter p(&expected);
            paint(p);
        }
        const QImage actual = paintedCopy(base, paint);
        QCOMPARE(actual.format(), base.format());
        QVERIFY(actual == expected);
        QVERIFY(actual != base);
    }
    // The picture painted on was a copy every time.
    QCOMPARE(base, original);
}

void TstChartPolyline::paintedCopyOfNullPicture()
{
    // A widget of no size has a null picture: returned as it is, unpainted.
    bool painted = false;
    QVERIFY(paintedCopy(QImage(), [&painted](QPainter &) { painted = true; }).isNull());
    QVERIFY(!painted);
}

QTEST_MAIN(TstChartPolyline)
#include "tst_chartpolyline.moc"
