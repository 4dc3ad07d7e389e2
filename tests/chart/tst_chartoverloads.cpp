// Overloads on the chart: they neither scale the value axis nor join the line; a mark at the
// plot's edge shows each (at the top above the range, at the bottom below it), the read-out
// says OL, and the work stays bound by the plot's width however many there are. The same for
// other meters' series.

#include "chartfixture.h"
#include "chartline.h"
#include "chartmeterseries.h"
#include "chartoverloads.h"
#include "chartpoint.h"
#include "chartpolyline.h"
#include "chartscale.h"
#include "dmmchart.h"
#include "dmmdata.h"

#include <QImage>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <vector>

using namespace ChartFixture;

namespace
{
constexpr quint16 overloadFlag = 0x040;
constexpr quint16 minusFlag = 0x080;
const QRgb red = qRgb(255, 0, 0);
const QRgb blue = qRgb(0, 0, 255);

// A reading msecs after t0 as the meter sends it: "OL" and "-OL" an overload on the
// 20 V range (whose value the reading gives as +-20), anything else a number.
ChartPoint *reading(qint64 msecs, const QString &shown, const QString &unit = QStringLiteral("V"))
{
    DMMData d;
    const bool ol = shown == QLatin1String("OL") || shown == QLatin1String("-OL");
    d.setStatus(ol ? quint16(overloadFlag | (shown.startsWith(QLatin1Char('-')) ? minusFlag : 0))
                   : quint16(0));
    d.setFunction(QStringLiteral("DC"));
    d.setUnit(unit);
    d.setRange(20);
    d.setValueText(ol ? QStringLiteral("  OL ") : shown);
    d.setTime(t0.addMSecs(msecs));
    return new ChartPoint(d);
}

// Readings one second apart.
void fill(DMMChart &chart, const QStringList &shown)
{
    for (int i = 0; i < shown.size(); ++i)
        chart.addPoint(reading(i * 1000, shown.at(i)));
}

// n readings of a wave between lo and hi, the given indexes overloads above ("OL") or
// below ("-OL") the range.
QStringList wave(int n, double lo, double hi, const QVector<int> &above = {},
                 const QVector<int> &below = {})
{
    QStringList shown;
    for (int i = 0; i < n; ++i) {
        const double v = lo + (hi - lo) * (0.5 + 0.5 * std::sin(i / 7.0));
        shown << (above.contains(i)   ? QStringLiteral("OL")
                  : below.contains(i) ? QStringLiteral("-OL")
                                      : QString::number(v, 'f', 3));
    }
    return shown;
}

void moveMouse(DMMChart &chart, const QPoint &pos)
{
    QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &e);
}

int countColour(const QImage &im, const QRect &area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += im.pixel(x, y) == colour;
    return n;
}

// The column of reading index in the full view of the own series.
// The column of reading index (index seconds after t0): its slot on the readings axis, or
// the slot of its time on the clock axis, which several meters share.
int columnOf(const DMMChart &chart, int index)
{
    if (!chart.isOnClock())
        return ChartScale::truncate(index * chart.pixelsPerPoint() + chart.plotArea().left());
    const double slot = double(t0.toMSecsSinceEpoch() + index * 1000 - chart.clockOrigin()) /
                        chart.clockSlotMsecs();
    return chart.plotArea().left() +
           int(std::floor((slot - chart.viewFirst()) * chart.pixelsPerPoint()));
}
} // namespace

class TstChartOverloads : public QObject
{
    Q_OBJECT

private slots:
    void searchesMatchScan_data();
    void searchesMatchScan();
    void overloadsLeaveTheScaleAlone_data();
    void overloadsLeaveTheScaleAlone();
    void marksAtTheEdgesAndNoLineThrough();
    void readoutSaysOverload();
    void lineBreaksAroundOverloads_data();
    void lineBreaksAroundOverloads();
    void reducedDrawsLikeEveryVertexWithOverloads_data();
    void reducedDrawsLikeEveryVertexWithOverloads();
    void workStaysBoundByWidth();
    void meterSeriesOverloads();
    void meterPiecesBreakAroundOverloads_data();
    void meterPiecesBreakAroundOverloads();
};

void TstChartOverloads::searchesMatchScan_data()
{
    // Which readings are overloads: '+' above, '-' below, '.' none.
    QTest::addColumn<QString>("pattern");

    QTest::newRow("none") << "..........";
    QTest::newRow("all above") << "++++++++";
    QTest::newRow("mixed run") << "+-+--++-";
    QTest::newRow("at both ends") << "+..-...-+";
    QTest::newRow("runs") << "..+++..-.--.....++-+..";
    QTest::newRow("alternating") << ".+.-.+.-.+.-.+";
    QString random;
    QRandomGenerator rng(17);
    for (int i = 0; i < 3000; ++i)
        random += rng.bounded(4) == 0 ? (rng.bounded(2) ? '+' : '-') : '.';
    QTest::newRow("random") << random;
}

void TstChartOverloads::searchesMatchScan()
{
    QFETCH(QString, pattern);
    ChartOverloads ol;
    for (int i = 0; i < pattern.size(); ++i)
        if (pattern.at(i) != QLatin1Char('.'))
            ol.append(std::size_t(i), pattern.at(i) == QLatin1Char('-'));
    const std::size_t n = std::size_t(pattern.size());
    const auto is = [&](std::size_t i) { return i < n && pattern.at(int(i)) != QLatin1Char('.'); };
    for (std::size_t i = 0; i < n; ++i) {
        QCOMPARE(ol.contains(i), is(i));
        QCOMPARE(ol.isBelow(i), pattern.at(int(i)) == QLatin1Char('-'));
        std::size_t next = i;
        while (next < n && !is(next))
            ++next;
        QCOMPARE(ol.firstAtOrAfter(i), next < n ? next : ChartOverloads::npos);
        std::size_t other = i;
        while (is(other))
            ++other;
        QCOMPARE(ol.firstOtherAtOrAfter(i), other);
        std::size_t back = i + 1;
        while (back > 0 && is(back - 1))
            --back;
        QCOMPARE(ol.lastOtherAtOrBefore(i), back == 0 ? ChartOverloads::npos : back - 1);
    }
    QRandomGenerator rng(5);
    for (int t = 0; t < 400; ++t) {
        std::size_t a = rng.bounded(quint32(n));
        std::size_t b = rng.bounded(quint32(n));
        if (a > b)
            std::swap(a, b);
        const QString part = pattern.mid(int(a), int(b - a + 1));
        QCOMPARE(ol.anyAbove(a, b), part.contains(QLatin1Char('+')));
        QCOMPARE(ol.anyBelow(a, b), part.contains(QLatin1Char('-')));
    }
}

void TstChartOverloads::overloadsLeaveTheScaleAlone_data()
{
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");

    const QStringList signal = {"0.500", "4.000", "8.000", "6.000", "3.000", "1.000"};
    QTest::newRow("one above, 0-8 V")
        << QStringList{"0.500", "4.000", "OL", "8.000", "6.000", "3.000"} << 0.0 << 8.0;
    QTest::newRow("one below, 0-8 V")
        << QStringList{"0.500", "4.000", "-OL", "8.000", "6.000", "3.000"} << 0.0 << 8.0;
    QTest::newRow("at the start") << (QStringList{"OL", "-OL"} + signal) << 0.0 << 8.0;
    QTest::newRow("at the end") << (signal + QStringList{"-OL", "OL"}) << 0.0 << 8.0;
    QTest::newRow("a run of both")
        << QStringList{"2.000", "OL", "OL", "-OL", "OL", "5.000"} << 0.0 << 5.0;
    QTest::newRow("below a negative signal")
        << QStringList{"-1.000", "-5.000", "-OL", "-3.000"} << -5.0 << 0.0;
    QTest::newRow("above a negative signal")
        << QStringList{"-1.000", "-5.000", "OL", "-3.000"} << -5.0 << 0.0;
    QTest::newRow("overloads only") << QStringList{"OL", "OL", "-OL"} << -1.0 << 1.0;
}

// The value axis is that of the readings that have a value; an overload's ±range (20 V) is no
// measurement. Fitting the values to the view leaves it out too.
void TstChartOverloads::overloadsLeaveTheScaleAlone()
{
    QFETCH(QStringList, shown);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    DMMChart chart;
    fill(chart, shown);
    showChart(chart);
    QCOMPARE(chart.valueRange().yMin, yMin);
    QCOMPARE(chart.valueRange().yMax, yMax);

    chart.setValuesFitted(true);
    chart.repaint();
    QVERIFY2(
        chart.valueRange().yMax < 10.0 && chart.valueRange().yMin > -10.0,
        qPrintable(
            QStringLiteral("%1 .. %2").arg(chart.valueRange().yMin).arg(chart.valueRange().yMax)));

    // Zoomed onto a stretch of overloads only (where there is one), nothing has a value.
    const int first = shown.indexOf(QStringLiteral("OL"));
    if (first >= 0 && first + 1 < shown.size() &&
        shown.at(first + 1).endsWith(QLatin1String("OL"))) {
        ChartNavigator view;
        view.select(first, first + 1);
        chart.setView(view);
        chart.repaint();
        QCOMPARE(chart.valueRange().yMin, -1.0);
        QCOMPARE(chart.valueRange().yMax, 1.0);
    }
}

// An overload above the range is an arrowhead on the plot's top edge, one below it on the
// bottom edge, in the series' colour; the line does not run to them.
void TstChartOverloads::marksAtTheEdgesAndNoLineThrough()
{
    DMMChart chart;
    fill(chart, wave(100, 2.0, 8.0, {50}, {70}));
    showChart(chart);
    const QImage im = picture(chart);
    const QRect plot = chart.plotArea();
    const int top = plot.top();
    const int bottom = plot.top() + plot.height() - 1;
    const int s = overloadMarkSize;

    const int above = columnOf(chart, 50);
    const int below = columnOf(chart, 70);
    // The tip on the edge row, and wider than a line inside it.
    QCOMPARE(im.pixel(above, top), red);
    QCOMPARE(im.pixel(above - s + 2, top + s - 1), red);
    QCOMPARE(im.pixel(above + s - 2, top + s - 1), red);
    QCOMPARE(im.pixel(below, bottom), red);
    QCOMPARE(im.pixel(below - s + 2, bottom - s + 1), red);
    QCOMPARE(im.pixel(below + s - 2, bottom - s + 1), red);

    // Between the neighbours' columns nothing red but the marks: no line to the edge.
    const QRect besideAbove(columnOf(chart, 49) + 1, top + s + 1,
                            columnOf(chart, 51) - columnOf(chart, 49) - 1, plot.height() - s - 1);
    QCOMPARE(countColour(im, besideAbove, red), 0);
    const QRect besideBelow(columnOf(chart, 69) + 1, top,
                            columnOf(chart, 71) - columnOf(chart, 69) - 1, plot.height() - s - 1);
    QCOMPARE(countColour(im, besideBelow, red), 0);
    // The line itself is there on either side.
    QVERIFY(countColour(im, QRect(columnOf(chart, 40), top, 30, plot.height()), red) > 0);

    // The marks in the geometry the paint took.
    const OverloadColumns marks = chart.overloadMarksShown();
    QCOMPARE(marks.above, QVector<int>{above});
    QCOMPARE(marks.below, QVector<int>{below});
    // Without overloads, no mark and the line in one piece.
    chart.clear();
    fill(chart, wave(100, 2.0, 8.0));
    picture(chart);
    QVERIFY(chart.overloadMarksShown().isEmpty());
    QCOMPARE(chart.linePiecesShown().size(), 1);
}

void TstChartOverloads::readoutSaysOverload()
{
    DMMChart chart;
    fill(chart, wave(100, 2.0, 8.0, {50}, {70}));
    showChart(chart);
    const int left = chart.plotArea().left();
    moveMouse(chart, QPoint(columnOf(chart, 50), 200));
    QCOMPARE(chart.indicatorTexts(), QStringList{"10:00:50: DC OL V"});
    moveMouse(chart, QPoint(columnOf(chart, 70), 200));
    QCOMPARE(chart.indicatorTexts(), QStringList{"10:01:10: DC -OL V"});
    // A reading with a value reads as it always did.
    moveMouse(chart, QPoint(left, 200));
    QCOMPARE(chart.indicatorTexts(), QStringList{"10:00:00: DC 5.000 V"});
}

void TstChartOverloads::lineBreaksAroundOverloads_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<int>>("overloads");
    QTest::addColumn<QVector<int>>("pieceFirsts"); // the reading each piece starts with

    // 100 readings on 600 pixels: a column each, every overload breaks the line.
    QTest::newRow("none") << 100 << QVector<int>{} << QVector<int>{0};
    QTest::newRow("one") << 100 << QVector<int>{50} << QVector<int>{0, 51};
    QTest::newRow("a run") << 100 << QVector<int>{50, 51, 52} << QVector<int>{0, 53};
    QTest::newRow("first and last") << 100 << QVector<int>{0, 99} << QVector<int>{1};
    QTest::newRow("a reading alone between two")
        << 100 << QVector<int>{49, 51} << QVector<int>{0, 50, 52};
    QTest::newRow("all") << 100 << QVector<int>{} << QVector<int>{}; // filled below
    // 6000 readings on 600 pixels, ten to a column: overloads inside a column join its
    // readings there; between columns they break.
    QTest::newRow("inside a column") << 6000 << QVector<int>{55, 56} << QVector<int>{0};
    QTest::newRow("at a column's end") << 6000 << QVector<int>{59} << QVector<int>{0, 60};
    QTest::newRow("over two columns")
        << 6000 << QVector<int>{50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61}
        << QVector<int>{0, 62};
}

void TstChartOverloads::lineBreaksAroundOverloads()
{
    QFETCH(int, count);
    QFETCH(QVector<int>, overloads);
    QFETCH(QVector<int>, pieceFirsts);
    if (QByteArray(QTest::currentDataTag()) == "all")
        for (int i = 0; i < count; ++i)
            overloads << i;
    DMMChart chart;
    fill(chart, wave(count, 1.0, 9.0, overloads));
    showChart(chart);
    QCOMPARE(chart.plotArea().width(), 600);
    picture(chart);
    const QVector<QPolygon> pieces = chart.linePiecesShown();
    QCOMPARE(pieces.size(), pieceFirsts.size());
    for (int p = 0; p < pieces.size(); ++p)
        QCOMPARE(pieces.at(p).first().x(), columnOf(chart, pieceFirsts.at(p)));
    // No vertex of the line in the column of an overload that lies alone in it.
    if (count <= 600)
        for (const QPolygon &piece : pieces)
            for (const QPoint &v : piece)
                for (int o : overloads)
                    QVERIFY(v.x() != columnOf(chart, o));
    // Each column of overloads has its mark, all of them above.
    QVector<int> columns;
    for (int o : overloads)
        if (columns.isEmpty() || columns.last() != columnOf(chart, o))
            columns << columnOf(chart, o);
    QCOMPARE(chart.overloadMarksShown().above, columns);
    QVERIFY(chart.overloadMarksShown().below.isEmpty());
}

void TstChartOverloads::reducedDrawsLikeEveryVertexWithOverloads_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("overloadEvery"); // one reading in so many on average
    QTest::addColumn<int>("runLength");     // the longest run of overloads

    QTest::newRow("few, a column each") << 200 << 20 << 3;
    QTest::newRow("sparse, dense readings") << 30000 << 500 << 5;
    QTest::newRow("long runs, dense readings") << 30000 << 200 << 400;
    QTest::newRow("half of them") << 20000 << 2 << 2;
}

// The few vertices per column give the pixels every vertex gives, overloads or not.
void TstChartOverloads::reducedDrawsLikeEveryVertexWithOverloads()
{
    QFETCH(int, count);
    QFETCH(int, overloadEvery);
    QFETCH(int, runLength);
    QRandomGenerator rng(23);
    QStringList shown;
    double v = 4.0;
    while (shown.size() < count) {
        if (rng.bounded(overloadEvery) == 0) {
            const int run = 1 + int(rng.bounded(runLength));
            for (int k = 0; k < run && shown.size() < count; ++k)
                shown << (rng.bounded(2) ? QStringLiteral("OL") : QStringLiteral("-OL"));
            continue;
        }
        v = qBound(0.0, v + (rng.generateDouble() - 0.5), 9.0);
        shown << QString::number(v, 'f', 3);
    }
    DMMChart chart;
    fill(chart, shown);
    showChart(chart);
    const QImage reduced = picture(chart);
    QVERIFY(chart.linePiecesShown().size() > 1);
    chart.setDrawAllVertices(true);
    QCOMPARE(picture(chart), reduced);
}

// However many overloads, the pieces, their vertices and the marks are bound by the plot's
// width, not by the readings.
void TstChartOverloads::workStaysBoundByWidth()
{
    DMMChart chart;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
        chart.addPoint(
            reading(i * 100, i % 2 ? (i % 4 == 1 ? "OL" : "-OL") : QString::number(i % 7)));
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    for (int i = 0; i < n; ++i)
        chart.addMeterPoint(
            id, reading(i * 100 + 50, i % 3 ? QStringLiteral("OL") : QStringLiteral("1.000")));
    showChart(chart);
    picture(chart);
    const int width = chart.plotArea().width();
    const auto vertices = [](const QVector<QPolygon> &pieces) {
        int total = 0;
        for (const QPolygon &p : pieces)
            total += p.size();
        return total;
    };
    const QVector<QPolygon> own = chart.linePiecesShown();
    QVERIFY(!own.isEmpty());
    QVERIFY2(own.size() <= width + 1, qPrintable(QString::number(own.size())));
    QVERIFY2(vertices(own) <= 30 * (width + 1), qPrintable(QString::number(vertices(own))));
    QVERIFY(chart.overloadMarksShown().above.size() <= width);
    QVERIFY(chart.overloadMarksShown().below.size() <= width);
    QVERIFY(!chart.overloadMarksShown().below.isEmpty());
    const QVector<QPolygon> meter = chart.meterPiecesShown(id);
    QVERIFY(!meter.isEmpty());
    QVERIFY2(meter.size() <= width + 1, qPrintable(QString::number(meter.size())));
    QVERIFY2(vertices(meter) <= 4 * (width + 2), qPrintable(QString::number(vertices(meter))));
    QVERIFY(chart.meterOverloadMarksShown(id).above.size() <= width);
}

// Other meters' overloads: left out of their axis' range (the shared left one, the right one),
// a mark in the meter's colour, OL in the read-out.
void TstChartOverloads::meterSeriesOverloads()
{
    DMMChart chart;
    fill(chart, wave(30, 0.5, 2.9));
    const int sameUnit = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    const int otherUnit = chart.addMeterSeries(QStringLiteral("KVC"), Qt::darkGreen);
    for (int i = 0; i < 30; ++i) {
        chart.addMeterPoint(sameUnit, reading(i * 1000, i == 10   ? QStringLiteral("OL")
                                                        : i == 20 ? QStringLiteral("-OL")
                                                                  : QStringLiteral("1.000")));
        chart.addMeterPoint(
            otherUnit, reading(i * 1000, i == 15 ? QStringLiteral("OL") : QStringLiteral("0.250"),
                               QStringLiteral("A")));
    }
    showChart(chart);
    const QImage im = picture(chart);
    // The left axis holds the own readings and KVB's 1 V; the right one KVC's 0.25 A.
    QVERIFY(chart.hasRightAxis());
    QVERIFY2(chart.valueRange().yMax < 3.5 && chart.valueRange().yMin > -1.0,
             qPrintable(QString::number(chart.valueRange().yMax)));
    QVERIFY2(chart.meterValueRange(otherUnit).yMax < 1.0,
             qPrintable(QString::number(chart.meterValueRange(otherUnit).yMax)));

    // KVB's marks in blue on the top edge and the bottom edge.
    const QRect plot = chart.plotArea();
    const int top = plot.top();
    const int bottom = plot.top() + plot.height() - 1;
    const int above = columnOf(chart, 10);
    const int below = columnOf(chart, 20);
    // (The own line may cross a mark: most of it shows all the same.)
    const int s = overloadMarkSize;
    QVERIFY(countColour(im, QRect(above - s, top, 2 * s + 1, s + 1), blue) > 2 * s);
    QVERIFY(countColour(im, QRect(below - s, bottom - s, 2 * s + 1, s + 1), blue) > 2 * s);
    QCOMPARE(chart.meterOverloadMarksShown(sameUnit).above, QVector<int>{above});
    QCOMPARE(chart.meterOverloadMarksShown(sameUnit).below, QVector<int>{below});
    QCOMPARE(chart.meterOverloadMarksShown(otherUnit).above, QVector<int>{columnOf(chart, 15)});
    // KVB's line does not run up to its overload.
    const QRect beside(columnOf(chart, 9) + 1, top + overloadMarkSize + 1,
                       columnOf(chart, 11) - columnOf(chart, 9) - 1,
                       plot.height() - overloadMarkSize - 1);
    QCOMPARE(countColour(im, beside, blue), 0);

    moveMouse(chart, QPoint(above, 200));
    const QStringList rows = chart.indicatorTexts();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1), QStringLiteral("KVB: OL V"));
    moveMouse(chart, QPoint(below, 200));
    QCOMPARE(chart.indicatorTexts().value(1), QStringLiteral("KVB: -OL V"));
    moveMouse(chart, QPoint(columnOf(chart, 15), 200));
    QCOMPARE(chart.indicatorTexts().value(2), QStringLiteral("KVC: OL A"));
}

void TstChartOverloads::meterPiecesBreakAroundOverloads_data()
{
    QTest::addColumn<QString>("pattern"); // a reading per column: '.' a value, '+' an overload
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("joinsLeft");  // the neighbour before the plot joins
    QTest::addColumn<bool>("joinsRight"); // the one after it

    QTest::newRow("none") << "|........|" << 1 << true << true;
    QTest::newRow("one inside") << "|...+....|" << 2 << true << true;
    QTest::newRow("first in the plot") << "|+.......|" << 1 << false << true;
    QTest::newRow("neighbour before is one") << "+|.......|" << 1 << false << true;
    QTest::newRow("neighbour after is one") << "|.......|+" << 1 << true << false;
    QTest::newRow("only overloads in the plot") << "|++++|" << 0 << false << false;
}

// The meter series' pieces from the functions, on a time axis of one reading per column.
void TstChartOverloads::meterPiecesBreakAroundOverloads()
{
    QFETCH(QString, pattern);
    QFETCH(int, pieces);
    QFETCH(bool, joinsLeft);
    QFETCH(bool, joinsRight);
    // The plot holds the readings between the bars, one a column; a reading with a value
    // stands outside where the pattern shows none.
    const int open = pattern.indexOf(QLatin1Char('|'));
    const int close = pattern.lastIndexOf(QLatin1Char('|'));
    const int inside = close - open - 1;
    const QString plotted = pattern.mid(open + 1, inside);
    const QString readings =
        (open == 0 ? QStringLiteral(".") : pattern.left(open)) + plotted +
        (close == pattern.size() - 1 ? QStringLiteral(".") : pattern.mid(close + 1));
    // The own times: one per column, 10 ms apart, the plot's column k at 10 * (k + 1) ms.
    std::vector<qint64> own;
    for (int k = 0; k < inside; ++k)
        own.push_back(10 * (k + 1));
    const QRect plot(0, 0, inside, 100);
    const ChartTimeAxis axis(&own, 0, inside - 1, 1.0);
    std::vector<qint64> times;
    MinMaxPyramid values;
    ChartOverloads overloads;
    for (int i = 0; i < readings.size(); ++i) {
        times.push_back(10 * i);
        values.append(i % 3);
        if (readings.at(i) == QLatin1Char('+'))
            overloads.append(std::size_t(i), false);
    }
    PolylineGeometry y;
    y.baseY = 90;
    y.yScale = 10;
    const QVector<QPolygon> shown =
        ChartMeterSeries::pieces(times, values, overloads, axis, plot, y);
    QCOMPARE(shown.size(), pieces);
    if (pieces > 0) {
        QCOMPARE(shown.first().first().x() == -1, joinsLeft);
        QCOMPARE(shown.last().last().x() == inside, joinsRight);
    }
    // Without overloads the one piece is the polyline.
    if (overloads.isEmpty())
        QCOMPARE(shown.first(), ChartMeterSeries::polyline(times, values, axis, plot, y));
    const OverloadColumns marks = ChartMeterSeries::overloadColumns(times, overloads, axis, plot);
    QCOMPARE(marks.above.size(), plotted.count(QLatin1Char('+')));
    for (int k = 0; k < inside; ++k)
        QCOMPARE(marks.above.contains(k), plotted.at(k) == QLatin1Char('+'));
}

QTEST_MAIN(TstChartOverloads)
#include "tst_chartoverloads.moc"
