// Other meters' series on the chart: where their readings fall on the time axis (the clock's),
// the pixel columns they are reduced to, their value axes and legend, the read-out's lines,
// and a chart without them left exactly as it was.

#include "chartfixture.h"
#include "chartline.h"
#include "chartmeterseries.h"
#include "chartpoint.h"
#include "chartscale.h"
#include "dmmchart.h"
#include "minmaxpyramid.h"

#include <QImage>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

using namespace ChartFixture;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

using Times = std::vector<qint64>;

// A reading msecs after t0 of value in unit.
ChartPoint *reading(qint64 msecs, double value, const QString &unit)
{
    auto *p =
        new ChartPoint(t0.addMSecs(msecs), value, QString::number(value) + QLatin1Char(' ') + unit,
                       QStringLiteral("DC"));
    p->unit = unit;
    return p;
}

// n own readings one second apart, values 0 .. n - 1 tenths, in V.
void fillOwn(DMMChart &chart, int n = 11, const QString &unit = QStringLiteral("V"))
{
    for (int i = 0; i < n; ++i)
        chart.addPoint(reading(i * 1000, i / 10.0, unit));
}

// The column of the time msecs after t0 on the clock axis, which several meters share, as the
// last scaling pass has it.
int columnOfTime(const DMMChart &chart, qint64 msecs)
{
    const double slot =
        double(t0.toMSecsSinceEpoch() + msecs - chart.clockOrigin()) / chart.clockSlotMsecs();
    return chart.plotArea().left() +
           int(std::floor((slot - chart.viewFirst()) * chart.pixelsPerPoint()));
}

void moveMouse(DMMChart &chart, const QPoint &pos)
{
    QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &e);
}

// The rows a column's vertices cover, per column, of a polyline.
std::map<int, std::pair<int, int>> rowsPerColumn(const QPolygon &polyline)
{
    std::map<int, std::pair<int, int>> rows;
    for (const QPoint &p : polyline) {
        auto it = rows.find(p.x());
        if (it == rows.end())
            rows[p.x()] = {p.y(), p.y()};
        else
            it->second = {std::min(it->second.first, p.y()), std::max(it->second.second, p.y())};
    }
    return rows;
}

bool hasColour(const QImage &im, const QRect &area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (im.pixel(x, y) == colour)
                return true;
    return false;
}
} // namespace

class TstChartMeters : public QObject
{
    Q_OBJECT

private slots:
    void timeAxisOffsets_data();
    void timeAxisOffsets();
    void nearestWithin_data();
    void nearestWithin();
    void columnsHoldEveryReadingsExtremes_data();
    void columnsHoldEveryReadingsExtremes();
    void edgesJoinOutsideThePlot();

    void meterReadingsFollowTheView_data();
    void meterReadingsFollowTheView();
    void withoutOwnReadingsMeterIsDrawn();
    void unitsChooseTheAxes_data();
    void unitsChooseTheAxes();
    void sameUnitSharesTheLeftAxis();
    void chartWithoutMeterSeriesIsUnchanged_data();
    void chartWithoutMeterSeriesIsUnchanged();
    void readoutNamesNearReadings_data();
    void readoutNamesNearReadings();
    void readoutRowsOnOneSide_data();
    void readoutRowsOnOneSide();
    void nonFiniteValuesHoldTheReadingBefore();
    void clearAndRemove();
    void clockGoingBackKeepsTimesInOrder();
    void pictureAfterEachReadingEqualsFreshChart();
};

void TstChartMeters::timeAxisOffsets_data()
{
    QTest::addColumn<QVector<qint64>>("own");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<double>("offset");

    const QVector<qint64> even{0, 1000, 2000, 3000};
    const QVector<qint64> uneven{0, 1000, 4000};
    // Pixels per slot: 10 throughout.
    QTest::newRow("on a reading") << even << 0 << 3 << qint64(1000) << 10.0;
    QTest::newRow("on the first") << even << 0 << 3 << qint64(0) << 0.0;
    QTest::newRow("on the last") << even << 0 << 3 << qint64(3000) << 30.0;
    QTest::newRow("halfway") << even << 0 << 3 << qint64(1500) << 15.0;
    QTest::newRow("a quarter into a long gap") << uneven << 0 << 2 << qint64(1750) << 12.5;
    QTest::newRow("beyond the last") << even << 0 << 3 << qint64(4500) << 45.0;
    QTest::newRow("before the first") << even << 0 << 3 << qint64(-500) << -5.0;
    // Mean spacing in view 2000 ms: half a slot of it beyond the last reading.
    QTest::newRow("beyond, mean spacing") << uneven << 0 << 2 << qint64(5000) << 25.0;
    QTest::newRow("view inside the series") << even << 1 << 2 << qint64(1000) << 0.0;
    QTest::newRow("before a view inside") << even << 1 << 2 << qint64(0) << -10.0;
    QTest::newRow("after a view inside") << even << 1 << 2 << qint64(3000) << 20.0;
    QTest::newRow("equal own times")
        << QVector<qint64>{0, 1000, 1000, 2000} << 0 << 3 << qint64(1000) << 20.0;
    QTest::newRow("single reading, same time")
        << QVector<qint64>{1000} << 0 << 0 << qint64(1000) << 0.0;
    QTest::newRow("single reading, later")
        << QVector<qint64>{1000} << 0 << 0 << qint64(1001) << inf;
    QTest::newRow("single reading, earlier")
        << QVector<qint64>{1000} << 0 << 0 << qint64(999) << -inf;
    QTest::newRow("far beyond: no overflow")
        << even << 0 << 3 << std::numeric_limits<qint64>::max() / 2 << 4.611686018427388e16;
}

void TstChartMeters::timeAxisOffsets()
{
    QFETCH(QVector<qint64>, own);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(qint64, msecs);
    QFETCH(double, offset);
    const Times times(own.begin(), own.end());
    const ChartTimeAxis axis(&times, first, last, 10.0);
    QVERIFY(axis.isValid());
    const double got = axis.offsetAt(msecs);
    if (std::isinf(offset))
        QCOMPARE(got, offset);
    else
        QVERIFY2(std::fabs(got - offset) <= 1e-9 * std::max(1.0, std::fabs(offset)),
                 qPrintable(QString::number(got, 'g', 17)));
    // The inverse gives the time back wherever the offset is finite.
    if (std::isfinite(offset))
        QVERIFY(std::fabs(axis.msecsAt(got) - double(msecs)) <=
                1e-9 * std::max(1.0, std::fabs(double(msecs))));
}

void TstChartMeters::nearestWithin_data()
{
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("index");

    const QVector<qint64> t{100, 200, 300, 1000};
    QTest::newRow("exact") << t << qint64(200) << 0.0 << 1;
    QTest::newRow("nearer the later") << t << qint64(260) << 100.0 << 2;
    QTest::newRow("tie takes the earlier") << t << qint64(250) << 100.0 << 1;
    QTest::newRow("before all") << t << qint64(50) << 50.0 << 0;
    QTest::newRow("before all, too far") << t << qint64(49) << 50.0 << -1;
    QTest::newRow("after all") << t << qint64(1100) << 100.0 << 3;
    QTest::newRow("in a gap, too far") << t << qint64(650) << 100.0 << -1;
    QTest::newRow("no readings") << QVector<qint64>{} << qint64(0) << 1e9 << -1;
    QTest::newRow("equal times: the first")
        << QVector<qint64>{0, 500, 500, 500} << qint64(600) << 100.0 << 1;
}

void TstChartMeters::nearestWithin()
{
    QFETCH(QVector<qint64>, times);
    QFETCH(qint64, msecs);
    QFETCH(double, tolerance);
    QFETCH(int, index);
    QCOMPARE(ChartMeterSeries::nearestWithin(Times(times.begin(), times.end()), msecs, tolerance),
             index);
}

void TstChartMeters::columnsHoldEveryReadingsExtremes_data()
{
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("width");

    // Own readings one second apart (a few dozen in view); the series' at spacing ms.
    // Widths prime, so that no column's edge falls on a whole millisecond.
    QTest::newRow("dense: thousands per column") << 200000 << 3 << 151;
    QTest::newRow("a few per column") << 3000 << 97 << 307;
    QTest::newRow("sparse: gaps between") << 40 << 1700 << 401;
}

void TstChartMeters::columnsHoldEveryReadingsExtremes()
{
    QFETCH(int, readings);
    QFETCH(int, spacing);
    QFETCH(int, width);

    Times own;
    for (int i = 0; i < 61; ++i)
        own.push_back(qint64(i) * 1000 + (i % 3) * 37); // not quite even
    const ChartTimeAxis axis(&own, 5, 45, double(width) / 41);
    Times times;
    MinMaxPyramid values;
    quint32 seed = 12345;
    for (int i = 0; i < readings; ++i) {
        seed = seed * 1664525u + 1013904223u;
        times.push_back(qint64(i) * spacing + (seed >> 28)); // never falling
        values.append(std::sin(i / 500.0) * 10.0 + double(seed >> 20) / 4096.0);
    }
    std::sort(times.begin(), times.end());
    const QRect plot(60, 40, width, 300);
    PolylineGeometry rows;
    rows.left = plot.left();
    rows.baseY = 190;
    rows.yScale = 10;

    // Every reading's column and row, one by one.
    std::map<int, std::pair<int, int>> expected;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double offset = axis.offsetAt(times[i]);
        if (offset < 0.0 || offset >= width)
            continue;
        const int x = plot.left() + int(std::floor(offset));
        const int y = rows.y(values.value(i));
        auto it = expected.find(x);
        if (it == expected.end())
            expected[x] = {y, y};
        else
            it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
    }
    QVERIFY(!expected.empty());

    const QPolygon polyline = ChartMeterSeries::polyline(times, values, axis, plot, rows);
    // At most four vertices per column, and two at the edges.
    QVERIFY(polyline.size() <= 4 * width + 2);
    std::map<int, std::pair<int, int>> got = rowsPerColumn(polyline);
    got.erase(plot.left() - 1);
    got.erase(plot.left() + width);
    QCOMPARE(got.size(), expected.size());
    for (const auto &column : expected) {
        QVERIFY2(got.count(column.first), qPrintable(QString::number(column.first)));
        QCOMPARE(got[column.first], column.second);
    }
    // The readings in the columns, and their count.
    const ChartMeterSeries::Span span = ChartMeterSeries::readingsInColumns(times, axis, width);
    QVERIFY(!span.isEmpty());
    QVERIFY(axis.offsetAt(times[span.first]) >= 0.0);
    QVERIFY(axis.offsetAt(times[span.last]) < width);
    QVERIFY(span.first == 0 || axis.offsetAt(times[span.first - 1]) < 0.0);
    QVERIFY(span.last + 1 == times.size() || axis.offsetAt(times[span.last + 1]) >= width);
}

void TstChartMeters::edgesJoinOutsideThePlot()
{
    // Own readings 0 .. 10 s, 10 pixels apart; the series' readings at -5 s, 5 s and 25 s: the
    // line runs from the left edge through the middle reading to the right edge, along the
    // segments to the readings outside.
    Times own;
    for (int i = 0; i <= 10; ++i)
        own.push_back(i * 1000);
    const ChartTimeAxis axis(&own, 0, 10, 10.0);
    const QRect plot(100, 0, 110, 200);
    PolylineGeometry rows;
    rows.baseY = 150;
    rows.yScale = 1;
    MinMaxPyramid values;
    for (double v : {0.0, 100.0, 0.0})
        values.append(v);
    const QPolygon both =
        ChartMeterSeries::polyline({-5000, 5000, 25000}, values, axis, plot, rows);
    // -5 s lies at offset -50, 5 s at 50, 25 s at 250: rows 150, 50 and 150; the edge columns
    // 99 and 210 lie 49 % and 70 % of the way from the readings outside to the one inside.
    QCOMPARE(both, QPolygon(QVector<QPoint>{{99, 101}, {150, 50}, {210, 80}}));

    // Nothing inside: the segment between the neighbours crosses the plot.
    values.clear();
    values.append(0.0);
    values.append(100.0);
    const QPolygon across = ChartMeterSeries::polyline({-5000, 25000}, values, axis, plot, rows);
    QCOMPARE(across, QPolygon(QVector<QPoint>{{99, 133}, {210, 96}}));

    // Nothing inside and nothing on one side: no line.
    QVERIFY(ChartMeterSeries::polyline({25000, 26000}, values, axis, plot, rows).isEmpty());
    // No finite value at all (the store holds NaN for each): no line.
    MinMaxPyramid nothing;
    nothing.append(std::numeric_limits<double>::quiet_NaN());
    QVERIFY(ChartMeterSeries::polyline({5000}, nothing, axis, plot, rows).isEmpty());
    // Without own readings in view the axis places nothing.
    QVERIFY(ChartMeterSeries::polyline({5000}, values, ChartTimeAxis(), plot, rows).isEmpty());
}

void TstChartMeters::meterReadingsFollowTheView_data()
{
    QTest::addColumn<int>("key"); // after + ; 0: the full view; -1: a selection instead

    QTest::newRow("full view") << 0;
    QTest::newRow("zoomed in") << int(Qt::Key_Plus);
    QTest::newRow("zoomed, panned") << int(Qt::Key_Left);
    QTest::newRow("selection") << -1;
}

void TstChartMeters::meterReadingsFollowTheView()
{
    QFETCH(int, key);
    DMMChart chart;
    fillOwn(chart, 41);
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    // On every own reading's time, and halfway to the next, values rising with the time.
    for (int i = 0; i < 40; ++i) {
        chart.addMeterPoint(id, reading(i * 1000, 1.0 + i, QStringLiteral("V")));
        chart.addMeterPoint(id, reading(i * 1000 + 500, 1.5 + i, QStringLiteral("V")));
    }
    showChart(chart);
    const int whole = chart.viewLast() - chart.viewFirst();
    if (key == -1) {
        const QPoint from(chart.plotArea().left() + 150, chart.plotArea().top() + 10);
        const QPoint to(chart.plotArea().left() + 420, chart.plotArea().bottom() - 10);
        for (const auto &[type, pos] :
             {std::pair{QEvent::MouseButtonPress, from}, std::pair{QEvent::MouseMove, to},
              std::pair{QEvent::MouseButtonRelease, to}}) {
            QMouseEvent e(type, pos, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(&chart, &e);
        }
    } else if (key != 0) {
        QTest::keyClick(&chart, Qt::Key_Plus);
        QTest::keyClick(&chart, Qt::Key(key));
    }
    chart.repaint();
    const int first = chart.viewFirst();
    const int last = chart.viewLast();
    QVERIFY(last > first);
    QCOMPARE(key != 0, chart.isZoomed() || last - first < whole);

    const QPolygon shown = chart.meterPolylineShown(id);
    QVERIFY(!shown.isEmpty());
    const QRect plot = chart.plotArea();
    int found = 0;
    for (int i = 0; i < 40; ++i) {
        // The own reading's time's column, and the column halfway to the next, where they lie
        // in the plot (on the clock, which several meters share).
        for (const qint64 msecs : {qint64(i) * 1000, qint64(i) * 1000 + 500}) {
            const int x = columnOfTime(chart, msecs);
            if (x < plot.left() || x >= plot.left() + plot.width())
                continue;
            ++found;
            QVERIFY2(std::any_of(shown.begin(), shown.end(),
                                 [&](const QPoint &p) { return p.x() == x; }),
                     qPrintable(QString::number(msecs)));
        }
    }
    QVERIFY(found > 10);
    // Inside the plot, or on the columns just outside that lead to readings beyond it.
    for (const QPoint &p : shown)
        QVERIFY(p.x() >= plot.left() - 1 && p.x() <= plot.left() + plot.width());
    // The picture shows it.
    const QImage im = picture(chart);
    QVERIFY(hasColour(im, plot, qRgb(0, 0, 255)));
}

void TstChartMeters::withoutOwnReadingsMeterIsDrawn()
{
    // On the clock a meter that records while the first one does not is drawn all the same.
    DMMChart chart;
    chart.setSeriesName(QStringLiteral("KVA"));
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    for (int i = 0; i < 20; ++i)
        chart.addMeterPoint(id, reading(i * 1000, i, QStringLiteral("A")));
    showChart(chart);
    QVERIFY(!chart.meterPolylineShown(id).isEmpty());
    QVERIFY(chart.hasRightAxis());
    QVERIFY(hasColour(picture(chart), chart.plotArea(), qRgb(0, 0, 255)));
    // The legend names both.
    QCOMPARE(chart.axesShown().legendTexts, QStringList({"KVA", "KVB A"}));

    // With own readings too it stays, on the right axis of its unit.
    fillOwn(chart, 20);
    chart.repaint();
    QVERIFY(!chart.meterPolylineShown(id).isEmpty());
    QVERIFY(chart.hasRightAxis());
}

void TstChartMeters::unitsChooseTheAxes_data()
{
    QTest::addColumn<QStringList>("units"); // of the meter series, in order
    QTest::addColumn<bool>("rightAxis");
    QTest::addColumn<QStringList>("legend");

    QTest::newRow("same unit") << QStringList{"V"} << false << QStringList{"KVA V", "M1 V"};
    QTest::newRow("two units") << QStringList{"A"} << true << QStringList{"KVA V", "M1 A"};
    QTest::newRow("three units") << QStringList{"A", "Ω"} << true
                                 << QStringList{"KVA V", "M1 A", "M2 Ω (own scale)"};
    QTest::newRow("second series of the right axis' unit")
        << QStringList{"A", "°C", "A"} << true
        << QStringList{"KVA V", "M1 A", "M2 °C (own scale)", "M3 A"};
}

void TstChartMeters::unitsChooseTheAxes()
{
    QFETCH(QStringList, units);
    QFETCH(bool, rightAxis);
    QFETCH(QStringList, legend);

    DMMChart plain;
    fillOwn(plain, 30);
    showChart(plain);

    DMMChart chart;
    chart.setSeriesName(QStringLiteral("KVA"));
    fillOwn(chart, 30);
    const QColor colours[] = {QColor(0, 0, 255), QColor(0, 160, 0), QColor(200, 0, 200)};
    // Each series far from the others' values, negative for the third.
    const auto value = [](int s, int i) { return (s == 2 ? -1 : 1) * (100.0 * (s + 1) + i); };
    QVector<int> ids;
    for (int s = 0; s < units.size(); ++s) {
        ids.append(chart.addMeterSeries(QStringLiteral("M%1").arg(s + 1), colours[s % 3]));
        for (int i = 0; i < 60; ++i)
            chart.addMeterPoint(ids.last(), reading(i * 500, value(s, i), units.at(s)));
    }
    showChart(chart);

    QCOMPARE(chart.hasRightAxis(), rightAxis);
    const ChartAxes &axes = chart.axesShown();
    QCOMPARE(axes.legendTexts, legend);
    QCOMPARE(axes.legendColors.size(), legend.size());
    QCOMPARE(axes.legendColors.first(), QColor(Qt::red));
    // The right axis narrows the plot area by the room its labels take, and only then.
    QCOMPARE(chart.plotArea().height(), plain.plotArea().height());
    QCOMPARE(chart.plotArea().width() < plain.plotArea().width(), rightAxis);
    QCOMPARE(axes.rightColor.isValid(), rightAxis);
    QCOMPARE(!axes.rightTexts.isEmpty(), rightAxis);
    // Each series' readings in view lie in the range of its unit: the left axis' for the own
    // unit; the right axis' from zero, as the left one in the full view; a range of its own
    // fitted to them.
    for (int s = 0; s < units.size(); ++s) {
        double low = inf;
        double high = -inf;
        for (int t = 0; t < units.size(); ++t) {
            if (units.at(t) != units.at(s))
                continue;
            low = std::min({low, value(t, 0), value(t, 59)});
            high = std::max({high, value(t, 0), value(t, 59)});
        }
        const ChartScale::Range range = chart.meterValueRange(ids.at(s));
        if (units.at(s) == QLatin1String("V")) {
            QCOMPARE(range.yMin, chart.valueRange().yMin);
            QCOMPARE(range.yMax, chart.valueRange().yMax);
            QVERIFY(range.yMin <= low && range.yMax >= high);
        } else if (units.at(s) == units.first()) {
            QCOMPARE(range.yMin, std::min(0.0, low));
            QCOMPARE(range.yMax, std::max(0.0, high));
        } else {
            QVERIFY(range.yMin <= low && range.yMax >= high);
            QVERIFY(range.yMin > 0.0 || range.yMax < 0.0); // not from zero
            QVERIFY(range.yMax - range.yMin < 1.5 * (high - low));
        }
    }
    if (rightAxis) {
        QCOMPARE(axes.rightColor, colours[0]);
        const ChartScale::Range range = chart.meterValueRange(ids.first());
        QVERIFY(axes.rightTexts.size() >= 2);
        double previous = -inf;
        for (int i = 0; i < axes.rightTexts.size(); ++i) {
            bool ok = false;
            const double label = axes.rightTexts.at(i).toDouble(&ok);
            QVERIFY2(ok, qPrintable(axes.rightTexts.at(i)));
            QVERIFY(label >= range.yMin && label <= range.yMax);
            QVERIFY(label > previous); // from the bottom up
            previous = label;
            const int row = axes.rightGridY.at(i);
            QVERIFY(row >= chart.plotArea().top() && row <= chart.plotArea().bottom() + 1);
        }
        // The right axis' labels in its colour right of the plot area.
        const QImage im = picture(chart);
        const QRect labels(chart.plotArea().right() + 2, chart.plotArea().top(), 48,
                           chart.plotArea().height());
        QVERIFY(hasColour(im, labels, colours[0].rgb()));
    }
    // Every series is drawn inside the plot area.
    for (int id : ids)
        QVERIFY(!chart.meterPolylineShown(id).isEmpty());
}

void TstChartMeters::sameUnitSharesTheLeftAxis()
{
    DMMChart chart;
    fillOwn(chart, 30); // 0 .. 2.9 V
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    for (int i = 0; i < 30; ++i)
        chart.addMeterPoint(id, reading(i * 1000, -4.0 + i * 0.1, QStringLiteral("V")));
    showChart(chart);
    QVERIFY(!chart.hasRightAxis());
    const ChartScale::Range range = chart.valueRange();
    QVERIFY(range.yMin <= -4.0);
    QVERIFY(range.yMax >= 2.9);
    QCOMPARE(chart.meterValueRange(id).yMin, range.yMin);
    QCOMPARE(chart.meterValueRange(id).yMax, range.yMax);
    // Its reading at the own reading 0's time on the row of -4 V on the left axis.
    const QPolygon shown = chart.meterPolylineShown(id);
    QVERIFY(!shown.isEmpty());
    const int zero = ChartScale::zeroLineY(chart.plotArea(), range, chart.pixelsPerUnit());
    QCOMPARE(shown.first(), QPoint(chart.plotArea().left(),
                                   ChartScale::truncate(zero + 4.0 * chart.pixelsPerUnit())));

    // Fitted (F), the range covers both series' readings in view.
    chart.setValuesFitted(true);
    chart.repaint();
    QVERIFY(chart.valueRange().yMin <= -4.0);
    QVERIFY(chart.valueRange().yMax >= 2.9);
    QVERIFY(chart.valueRange().yMin > -5.0);
}

void TstChartMeters::chartWithoutMeterSeriesIsUnchanged_data()
{
    QTest::addColumn<QString>("before");

    QTest::newRow("removed") << "removed";
    QTest::newRow("removed, had a right axis") << "right axis";
    QTest::newRow("series emptied, then removed") << "emptied";
}

void TstChartMeters::chartWithoutMeterSeriesIsUnchanged()
{
    QFETCH(QString, before);

    DMMChart never;
    fillOwn(never, 50);
    showChart(never);

    DMMChart chart;
    fillOwn(chart, 50);
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    for (int i = 0; i < 50; ++i)
        chart.addMeterPoint(
            id, reading(i * 1000 + 300, 7.0 - i,
                        before == "right axis" ? QStringLiteral("A") : QStringLiteral("V")));
    showChart(chart);
    QCOMPARE(chart.hasRightAxis(), before == "right axis");
    QVERIFY(picture(chart) != picture(never));
    if (before == "emptied") {
        chart.clearMeterSeries(id);
        QCOMPARE(chart.meterPointCount(id), 0);
        chart.repaint();
        QVERIFY(chart.meterPolylineShown(id).isEmpty());
    }
    chart.removeMeterSeries(id);
    chart.repaint();

    QVERIFY(chart.meterSeriesIds().isEmpty());
    QCOMPARE(chart.plotArea(), never.plotArea());
    const ChartScale::Grid a = chart.grid();
    const ChartScale::Grid b = never.grid();
    QCOMPARE(a.pointsPerXGrid, b.pointsPerXGrid);
    QCOMPARE(a.xGridCount, b.xGridCount);
    QCOMPARE(a.yGridStep, b.yGridStep);
    QCOMPARE(a.yGridUp, b.yGridUp);
    QCOMPARE(a.yGridDown, b.yGridDown);
    QCOMPARE(chart.valueRange().yMin, never.valueRange().yMin);
    QCOMPARE(chart.valueRange().yMax, never.valueRange().yMax);
    QVERIFY(chart.axesShown() == never.axesShown());
    QVERIFY(chart.axesShown().legendTexts.isEmpty());
    QCOMPARE(picture(chart), picture(never));
}

void TstChartMeters::readoutNamesNearReadings_data()
{
    QTest::addColumn<int>("spacing");       // of the meter series, ms
    QTest::addColumn<int>("offset");        // of its first reading from the own series' first
    QTest::addColumn<int>("sample");        // the own reading under the mouse
    QTest::addColumn<QStringList>("extra"); // the read-out's lines after the own one

    // Own readings one second apart.
    QTest::newRow("same times") << 1000 << 0 << 5 << QStringList{"KVB: 5 A"};
    QTest::newRow("nearest of two") << 1000 << 300 << 5 << QStringList{"KVB: 5 A"};
    QTest::newRow("nearest of two, later") << 1000 << 700 << 5 << QStringList{"KVB: 4 A"};
    QTest::newRow("fast series") << 100 << 0 << 5 << QStringList{"KVB: 50 A"};
    // Slow series: 2 s from the nearest reading, within the series' own spacing of 4 s.
    QTest::newRow("slow series") << 4000 << 0 << 6 << QStringList{"KVB: 1 A"};
    // The series ends at 9.3 s: after 10.3 s (one spacing) nothing is near.
    QTest::newRow("past the series' end") << 1000 << 300 << 11 << QStringList{};
    QTest::newRow("just within one spacing") << 1000 << 300 << 10 << QStringList{"KVB: 9 A"};
}

void TstChartMeters::readoutNamesNearReadings()
{
    QFETCH(int, spacing);
    QFETCH(int, offset);
    QFETCH(int, sample);
    QFETCH(QStringList, extra);

    DMMChart chart;
    fillOwn(chart, 13);
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    for (int i = 0; offset + i * spacing < 9500; ++i)
        chart.addMeterPoint(id, reading(offset + i * spacing, i, QStringLiteral("A")));
    showChart(chart);
    QVERIFY(chart.indicatorTexts().isEmpty());
    const QImage plain = picture(chart);

    const QRect plot = chart.plotArea();
    const QPoint at(columnOfTime(chart, sample * 1000), 200);
    moveMouse(chart, at);
    QVERIFY(chart.isIndicatorVisible());
    QCOMPARE(chart.readingAt(at), sample);
    const QStringList texts = chart.indicatorTexts();
    QCOMPARE(texts.size(), 1 + extra.size());
    QVERIFY2(texts.first().endsWith(QStringLiteral("DC ") + QString::number(sample / 10.0) + " V"),
             qPrintable(texts.first()));
    QCOMPARE(texts.mid(1), extra);

    // The meter series' line in its colour under the own series' one: blue text where the
    // picture without the read-out had none.
    const QImage im = picture(chart);
    const int h = QFontMetrics(QFont()).height();
    bool blueText = false;
    for (int y = plot.top() + h; y < plot.top() + 2 * h; ++y) {
        for (int x = plot.left(); x <= plot.right(); ++x) {
            const QColor c = im.pixelColor(x, y);
            blueText |= im.pixel(x, y) != plain.pixel(x, y) && c.blue() - c.red() > 100 &&
                        c.blue() - c.green() > 100;
        }
    }
    QCOMPARE(blueText, !extra.isEmpty());
}

void TstChartMeters::readoutRowsOnOneSide_data()
{
    QTest::addColumn<int>("sample");
    QTest::addColumn<bool>("left"); // the rows lie left of the read-out's line
    QTest::newRow("room on the right") << 1 << false;
    QTest::newRow("at the right edge") << 12 << true;
    // Room for the own series' row on the right, not for the longer meter's row: both left.
    QTest::newRow("the widest row decides") << 9 << true;
}

void TstChartMeters::readoutRowsOnOneSide()
{
    // The own series' row and the other meters' rows lie on the same side of the line.
    QFETCH(int, sample);
    QFETCH(bool, left);
    DMMChart chart;
    fillOwn(chart, 13);
    const int id = chart.addMeterSeries(QStringLiteral("KVB with a long name"), QColor(0, 160, 0));
    for (int i = 0; i < 13; ++i)
        chart.addMeterPoint(id, reading(i * 1000 + 100, 100 + i, QStringLiteral("mA")));
    showChart(chart);
    const QImage plain = picture(chart);
    const QRect plot = chart.plotArea();
    const int x = columnOfTime(chart, sample * 1000);
    moveMouse(chart, QPoint(x, 200));
    QCOMPARE(chart.indicatorTexts().size(), 2);
    const QImage im = picture(chart);
    const int h = QFontMetrics(QFont()).height();
    for (int row = 0; row < 2; ++row) {
        int leftOf = 0, rightOf = 0;
        for (int y = plot.top() + row * h; y < plot.top() + (row + 1) * h; ++y) {
            for (int px = plot.left(); px <= plot.right(); ++px) {
                if (qAbs(px - x) <= 1 || im.pixel(px, y) == plain.pixel(px, y))
                    continue;
                const QColor c = im.pixelColor(px, y);
                const bool text = row == 0 ? c.blue() - c.red() > 80 : c.green() - c.red() > 80;
                if (text)
                    ++(px < x ? leftOf : rightOf);
            }
        }
        QVERIFY2(
            left ? leftOf > 0 && rightOf == 0 : rightOf > 0 && leftOf == 0,
            qPrintable(
                QStringLiteral("row %1: %2 left, %3 right").arg(row).arg(leftOf).arg(rightOf)));
    }
}

void TstChartMeters::nonFiniteValuesHoldTheReadingBefore()
{
    DMMChart chart;
    fillOwn(chart, 11);
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    const double overload = std::numeric_limits<double>::infinity();
    const double values[] = {0.5, 0.5, overload, std::nan(""), 0.5, 0.5};
    for (int i = 0; i < 6; ++i)
        chart.addMeterPoint(id, reading(i * 2000, values[i], QStringLiteral("V")));
    showChart(chart);
    // One row throughout: the overload and the error display hold 0.5.
    const QPolygon shown = chart.meterPolylineShown(id);
    QVERIFY(shown.size() >= 2);
    for (const QPoint &p : shown)
        QCOMPARE(p.y(), shown.first().y());
    QCOMPARE(shown.first().x(), chart.plotArea().left());
    QVERIFY(shown.last().x() >= chart.plotArea().left() + int(10 * chart.pixelsPerPoint()));
}

void TstChartMeters::clearAndRemove()
{
    DMMChart chart;
    fillOwn(chart, 20);
    const int a = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    const int b = chart.addMeterSeries(QStringLiteral("KVC"), Qt::darkGreen);
    QVERIFY(a != 0 && b != 0 && a != b);
    for (int i = 0; i < 20; ++i) {
        chart.addMeterPoint(a, reading(i * 1000, i, QStringLiteral("A")));
        chart.addMeterPoint(b, reading(i * 1000, -i, QStringLiteral("V")));
    }
    chart.addMeterPoint(12345, reading(0, 1, QStringLiteral("V"))); // unknown: deleted
    showChart(chart);
    QCOMPARE(chart.meterPointCount(a), 20);
    QCOMPARE(chart.meterPointCount(12345), 0);
    QVERIFY(chart.hasRightAxis());

    // Clear empties every series; the series stay and take new readings.
    chart.clear();
    chart.repaint();
    QCOMPARE(chart.meterSeriesIds(), QVector<int>({a, b}));
    QCOMPARE(chart.meterPointCount(a), 0);
    QCOMPARE(chart.meterPointCount(b), 0);
    QVERIFY(chart.meterPolylineShown(a).isEmpty());
    QVERIFY(!chart.hasRightAxis());
    QCOMPARE(chart.axesShown().legendTexts, QStringList({"", "KVB", "KVC"}));
    fillOwn(chart, 5);
    chart.addMeterPoint(a, reading(1000, 3, QStringLiteral("A")));
    chart.addMeterPoint(a, reading(2000, 4, QStringLiteral("A")));
    chart.repaint();
    QCOMPARE(chart.meterPolylineShown(a).size(), 2);

    // Removed: gone from the legend, the right axis with it; its id is never given again.
    chart.removeMeterSeries(a);
    chart.removeMeterSeries(a); // again: ignored
    chart.repaint();
    QCOMPARE(chart.meterSeriesIds(), QVector<int>({b}));
    QCOMPARE(chart.axesShown().legendTexts, QStringList({"V", "KVC"}));
    QVERIFY(!chart.hasRightAxis());
    const int c = chart.addMeterSeries(QStringLiteral("KVD"), Qt::blue);
    QVERIFY(c != a && c != b);
}

void TstChartMeters::clockGoingBackKeepsTimesInOrder()
{
    // The searches by time want times that never fall: a reading stamped earlier than the one
    // before it (the clock was set back) is placed at that one's time, in either series.
    DMMChart chart;
    const qint64 own[] = {0, 1000, 2000, 1500, 3000, 4000};
    for (qint64 t : own)
        chart.addPoint(reading(t, 1.0, QStringLiteral("V")));
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    const qint64 meter[] = {500, 2500, 700, 3500};
    for (int i = 0; i < 4; ++i)
        chart.addMeterPoint(id, reading(meter[i], i, QStringLiteral("V")));
    Times times = chart.series().first()->times();
    for (qint64 &t : times)
        t -= t0.toMSecsSinceEpoch();
    QCOMPARE(times, Times({0, 1000, 2000, 2000, 3000, 4000}));
    showChart(chart);
    // The reading stamped 700 ms lies where 2,500 ms does, beside it: the line never turns
    // back in time.
    const QPolygon shown = chart.meterPolylineShown(id);
    QVERIFY(shown.size() >= 3);
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY(shown.at(i).x() >= shown.at(i - 1).x());
    const int at2500 = columnOfTime(chart, 2500);
    QCOMPARE(std::count_if(shown.begin(), shown.end(),
                           [at2500](const QPoint &p) { return p.x() == at2500; }),
             2);
}

namespace
{
// Three meters' readings: the own series every second, one of its unit every 700 ms and one
// in A every 1,300 ms (the right axis), from a random walk each.
struct ThreeMeters {
    struct Reading {
        int series; // 0: the own one
        qint64 msecs;
        double value;
    };
    QVector<Reading> readings;

    explicit ThreeMeters(int n)
    {
        QRandomGenerator rng(5);
        double v[3] = {0.0, 1.0, -3.0};
        const qint64 spacing[3] = {1000, 700, 1300};
        qint64 next[3] = {0, 100, 400};
        for (int i = 0; i < n; ++i) {
            // The meter whose next reading comes first.
            const int s = int(std::min_element(next, next + 3) - next);
            v[s] += rng.generateDouble() - 0.5 + (s == 2 && i > n / 2 ? 5.0 : 0.0);
            readings.append({s, next[s], v[s]});
            next[s] += spacing[s];
        }
    }

    void add(DMMChart &chart, const int ids[2], int i) const
    {
        const Reading &r = readings.at(i);
        const QString unit = r.series == 2 ? QStringLiteral("A") : QStringLiteral("V");
        if (r.series == 0)
            chart.addPoint(reading(r.msecs, r.value, unit));
        else
            chart.addMeterPoint(ids[r.series - 1], reading(r.msecs, r.value, unit));
    }

    void addSeries(DMMChart &chart, int ids[2]) const
    {
        chart.setSeriesName(QStringLiteral("KVA"));
        ids[0] = chart.addMeterSeries(QStringLiteral("KVB"), QColor(0, 0, 255));
        ids[1] = chart.addMeterSeries(QStringLiteral("KVC"), QColor(0, 150, 0));
    }

    QImage fresh(int n) const
    {
        DMMChart chart;
        int ids[2];
        addSeries(chart, ids);
        for (int i = 0; i < n; ++i)
            add(chart, ids, i);
        chart.resize(680, 460);
        chart.grab();
        return chart.picture().toImage().convertToFormat(QImage::Format_RGB32);
    }
};
} // namespace

void TstChartMeters::pictureAfterEachReadingEqualsFreshChart()
{
    // The background is redrawn only when the axes, their labels or the legend change, and
    // the lines go straight to the widget after a new reading: what either overlooks leaves
    // an old axis, label or line in the picture, or a widget unlike it.
    const ThreeMeters meters(90);
    DMMChart chart;
    int ids[2];
    meters.addSeries(chart, ids);
    showChart(chart);
    int rightAxisChanges = 0;
    QStringList lastRight;
    for (int n = 1; n <= meters.readings.size(); ++n) {
        meters.add(chart, ids, n - 1);
        chart.repaint();
        const QImage shown = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage im = picture(chart);
        QVERIFY2(im == meters.fresh(n), qPrintable(QString::number(n)));
        QVERIFY2(shown == im, qPrintable(QString::number(n)));
        rightAxisChanges += chart.axesShown().rightTexts != lastRight;
        lastRight = chart.axesShown().rightTexts;
    }
    // The right axis came and changed its labels, so the comparisons covered redraws.
    QVERIFY(rightAxisChanges > 2);
}

QTEST_MAIN(TstChartMeters)
#include "tst_chartmeters.moc"
