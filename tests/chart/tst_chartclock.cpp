// The chart's clock axis and the pauses of a series: which readings begin after a gap, the
// clock's offsets, lines that never cross a gap on either axis, a meter drawn while the first
// one records nothing, the view's gestures, figures, markers and read-out on the clock, and the
// view bar's choice.

#include "chartfixture.h"
#include "chartgaps.h"
#include "chartline.h"
#include "chartmeterseries.h"
#include "chartoverloads.h"
#include "chartpoint.h"
#include "chartviewbar.h"
#include "dmmchart.h"
#include "minmaxpyramid.h"

#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QtTest>

#include <algorithm>
#include <vector>

using namespace ChartFixture;

namespace
{
using Times = QVector<qint64>;

// A reading msecs after t0 of value in unit.
ChartPoint *reading(qint64 msecs, double value, const QString &unit = QStringLiteral("V"))
{
    auto *p =
        new ChartPoint(t0.addMSecs(msecs), value, QString::number(value) + QLatin1Char(' ') + unit,
                       QStringLiteral("DC"));
    p->unit = unit;
    return p;
}

// Times from spacings, starting at 0.
Times timesOf(const Times &spacings)
{
    Times times{0};
    for (const qint64 s : spacings)
        times.append(times.last() + s);
    return times;
}

void moveMouse(DMMChart &chart, const QPoint &pos)
{
    QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &e);
}

// The columns of a line's vertices, all pieces together.
QVector<int> columnsOf(const QVector<QPolygon> &pieces)
{
    QVector<int> xs;
    for (const QPolygon &piece : pieces)
        for (const QPoint &p : piece)
            xs.append(p.x());
    return xs;
}

// Whether a segment of a piece runs across column x (its ends either side of it).
bool crosses(const QVector<QPolygon> &pieces, int x)
{
    for (const QPolygon &piece : pieces)
        for (int i = 1; i < piece.size(); ++i)
            if (std::min(piece[i - 1].x(), piece[i].x()) < x &&
                std::max(piece[i - 1].x(), piece[i].x()) > x)
                return true;
    return false;
}

int countColour(const QImage &im, int x, int top, int bottom, QRgb colour)
{
    int n = 0;
    for (int y = top; y <= bottom; ++y)
        n += im.pixel(x, y) == colour;
    return n;
}

// Own readings (red) every second for 0 .. 19 s and again from 61 s on (a lost link of 42 s
// after 19 s), values rising by a tenth each.
constexpr qint64 lostFrom = 19000;
constexpr qint64 lostTo = 61000;
void fillWithLostLink(DMMChart &chart, int n = 40)
{
    for (int i = 0; i < n; ++i) {
        const qint64 msecs = i < 20 ? i * 1000 : lostTo + (i - 20) * 1000;
        chart.addPoint(reading(msecs, i / 10.0));
    }
}

// The column of a time on the clock axis as the chart's last scaling pass has it.
int clockColumn(const DMMChart &chart, qint64 msecs)
{
    const double slot =
        double(t0.toMSecsSinceEpoch() + msecs - chart.clockOrigin()) / chart.clockSlotMsecs();
    return chart.plotArea().left() + int((slot - chart.viewFirst()) * chart.pixelsPerPoint());
}
} // namespace

class TstChartClock : public QObject
{
    Q_OBJECT

private slots:
    void gapsFollowTheUsualInterval_data();
    void gapsFollowTheUsualInterval();
    void gapQueries();
    void durationTexts_data();
    void durationTexts();
    void clockAxisOffsets();
    void piecesBreakAtGaps_data();
    void piecesBreakAtGaps();

    void lostLinkLeavesAGapOnTheClock();
    void meterRecordingAloneIsDrawn();
    void clockPicturesEqualFreshChart_data();
    void clockPicturesEqualFreshChart();
    void readingsAxisShowsTheBreak();
    void readingsAxisWithoutGapsUnchanged();
    void oneMeterOnTheClock();
    void viewWorksOnTheClock();
    void readoutOnTheClock();
    void viewBarChoice();
};

void TstChartClock::gapsFollowTheUsualInterval_data()
{
    QTest::addColumn<Times>("spacings");
    QTest::addColumn<QVector<int>>("gaps"); // the readings that begin after one

    const Times second(6, 1000);
    QTest::newRow("even") << Times(12, 1000) << QVector<int>{};
    QTest::newRow("lost link 42 s") << second + Times{42000} + Times(3, 1000) << QVector<int>{7};
    QTest::newRow("jitter within a few intervals")
        << Times{1000, 1200, 800, 4900, 1000, 1100} << QVector<int>{};
    QTest::newRow("just over five intervals") << second + Times{5100, 1000} << QVector<int>{7};
    // The usual interval is not known before two spacings.
    QTest::newRow("first spacings never judged") << Times{100, 5000, 100, 100} << QVector<int>{};
    QTest::newRow("third spacing judged") << Times{100, 100, 5000} << QVector<int>{3};
    // A fast series' hiccup shorter than a second is none; a longer pause is.
    QTest::newRow("fast series' hiccup") << Times(8, 10) + Times{900, 10} << QVector<int>{};
    QTest::newRow("fast series paused") << Times(8, 10) + Times{1500, 10} << QVector<int>{9};
    // A new pace for good: the median follows it once most of the latest spacings have it.
    QTest::newRow("slower for good")
        << Times(5, 1000) + Times(8, 10000) << QVector<int>{6, 7, 8, 9, 10};
    // Readings of one time (the clock stood still, or went back), then a pause.
    QTest::newRow("clock stood still") << Times{0, 0, 0, 2000} << QVector<int>{4};
    QTest::newRow("two pauses") << second + Times{60000} + second + Times{9000}
                                << QVector<int>{7, 14};
}

void TstChartClock::gapsFollowTheUsualInterval()
{
    QFETCH(Times, spacings);
    QFETCH(QVector<int>, gaps);
    ChartGaps store;
    QVector<int> found;
    const Times times = timesOf(spacings);
    for (int i = 0; i < times.size(); ++i) {
        if (store.append(t0.toMSecsSinceEpoch() + times.at(i)))
            found.append(i);
    }
    QCOMPARE(found, gaps);
    QCOMPARE(int(store.starts().size()), gaps.size());
    for (int i = 0; i < gaps.size(); ++i)
        QCOMPARE(int(store.starts()[std::size_t(i)]), gaps.at(i));

    // A series fed again after clear() finds the same; a cleared one knows of none.
    store.clear();
    QVERIFY(store.isEmpty());
    QCOMPARE(store.usualInterval(), 0.0);
    QVector<int> again;
    for (int i = 0; i < times.size(); ++i)
        if (store.append(times.at(i)))
            again.append(i);
    QCOMPARE(again, gaps);
}

void TstChartClock::gapQueries()
{
    ChartGaps gaps;
    for (const qint64 t : timesOf(Times(5, 1000) + Times{30000} + Times(4, 1000) + Times{30000}))
        gaps.append(t);
    // Gaps before readings 6 and 11.
    QCOMPARE(gaps.firstAtOrAfter(0), std::size_t(6));
    QCOMPARE(gaps.firstAtOrAfter(6), std::size_t(6));
    QCOMPARE(gaps.firstAtOrAfter(7), std::size_t(11));
    QCOMPARE(gaps.firstAtOrAfter(12), ChartGaps::npos);
    QVERIFY(gaps.between(5, 6));
    QVERIFY(gaps.between(0, 11));
    QVERIFY(!gaps.between(6, 10));
    QVERIFY(!gaps.between(6, 6));
    QVERIFY(!gaps.between(7, 5));
    QVERIFY(gaps.between(10, 11));
    // The median of the latest nine spacings: seven of one second, two of thirty.
    QCOMPARE(gaps.usualInterval(), 1000.0);
}

void TstChartClock::durationTexts_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << qint64(0) << "0 s";
    QTest::newRow("tenths") << qint64(400) << "0.4 s";
    QTest::newRow("tenths, rounded") << qint64(1260) << "1.3 s";
    QTest::newRow("whole below ten") << qint64(3000) << "3 s";
    QTest::newRow("just below ten") << qint64(9960) << "10 s";
    QTest::newRow("seconds") << qint64(42000) << "42 s";
    QTest::newRow("seconds, rounded") << qint64(42499) << "42 s";
    QTest::newRow("a minute") << qint64(60000) << "1 min";
    QTest::newRow("minutes and seconds") << qint64(185000) << "3 min 5 s";
    QTest::newRow("an hour") << qint64(3600000) << "1 h";
    QTest::newRow("hours and minutes") << qint64(7800000) << "2 h 10 min";
    QTest::newRow("days and hours") << qint64((3 * 24 + 4) * 3600000LL) << "3 d 4 h";
    QTest::newRow("whole days") << qint64(2 * 24 * 3600000LL) << "2 d";
}

void TstChartClock::durationTexts()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, text);
    QCOMPARE(ChartGaps::durationText(msecs), text);
}

void TstChartClock::clockAxisOffsets()
{
    // Slots of 10 ms from 1000 on, 4 pixels each.
    const ChartTimeAxis axis = ChartTimeAxis::clock(1000, 10.0, 50, 4.0);
    QVERIFY(axis.isValid());
    QVERIFY(axis.isClock());
    QCOMPARE(axis.offsetAt(1000), 0.0);
    QCOMPARE(axis.offsetAt(1025), 10.0);
    QCOMPARE(axis.offsetAt(990), -4.0);   // before the view, on the same scale
    QCOMPARE(axis.offsetAt(1600), 240.0); // after it
    QCOMPARE(axis.msecsAt(10.0), 1025.0);
    QCOMPARE(axis.msecsAt(200.0), 1500.0);
    for (const qint64 t : {qint64(977), qint64(1000), qint64(1333), qint64(1499)})
        QCOMPARE(axis.msecsAt(axis.offsetAt(t)), double(t));
    // Nothing to place by without slots, slot size or step.
    QVERIFY(!ChartTimeAxis::clock(1000, 10.0, 0, 4.0).isValid());
    QVERIFY(!ChartTimeAxis::clock(1000, 0.0, 50, 4.0).isValid());
    QVERIFY(!ChartTimeAxis::clock(1000, 10.0, 50, 0.0).isValid());
    QVERIFY(!ChartTimeAxis().isClock());
}

void TstChartClock::piecesBreakAtGaps_data()
{
    QTest::addColumn<qint64>("viewFrom"); // the clock's view, msecs
    QTest::addColumn<qint64>("viewTo");
    QTest::addColumn<int>("pieces");

    // Readings every second for 0 .. 9 s and 60 .. 69 s.
    QTest::newRow("both sides in view") << qint64(0) << qint64(70000) << 2;
    QTest::newRow("the gap alone in view") << qint64(20000) << qint64(50000) << 0;
    QTest::newRow("the gap and the later side") << qint64(30000) << qint64(70000) << 1;
    QTest::newRow("the earlier side and the gap") << qint64(0) << qint64(40000) << 1;
    QTest::newRow("inside one side") << qint64(61000) << qint64(65000) << 1;
}

void TstChartClock::piecesBreakAtGaps()
{
    QFETCH(qint64, viewFrom);
    QFETCH(qint64, viewTo);
    QFETCH(int, pieces);

    std::vector<qint64> times;
    MinMaxPyramid values;
    ChartGaps gaps;
    for (int i = 0; i < 20; ++i) {
        times.push_back(i < 10 ? i * 1000 : 50000 + i * 1000);
        values.append(i % 3);
        gaps.append(times.back());
    }
    QCOMPARE(gaps.starts(), std::vector<std::size_t>{10});
    const QRect plot(40, 20, 300, 100);
    const int count = int((viewTo - viewFrom) / 10);
    const ChartTimeAxis axis =
        ChartTimeAxis::clock(viewFrom, 10.0, count, double(plot.width()) / count);
    PolylineGeometry y;
    y.baseY = 110;
    y.yScale = 40;
    const ChartOverloads none;
    const QVector<QPolygon> drawn =
        ChartMeterSeries::pieces(times, values, none, axis, plot, y, &gaps);
    QCOMPARE(drawn.size(), pieces);
    // No segment spans the columns of the pause.
    const int from = plot.left() + int(std::floor(axis.offsetAt(9000)));
    const int to = plot.left() + int(std::floor(axis.offsetAt(60000)));
    for (int x = std::max(from + 1, plot.left()); x < std::min(to, plot.right()); ++x)
        QVERIFY2(!crosses(drawn, x), qPrintable(QString::number(x)));
    // Without the gaps the same readings are one line across the pause.
    const QVector<QPolygon> bridged = ChartMeterSeries::pieces(times, values, none, axis, plot, y);
    QCOMPARE(bridged.size(), 1);
    QCOMPARE(columnsOf(bridged).size() >= columnsOf(drawn).size(), true);
}

void TstChartClock::lostLinkLeavesAGapOnTheClock()
{
    DMMChart chart;
    chart.setSeriesName(QStringLiteral("KVA"));
    fillWithLostLink(chart);
    // A second meter that went on recording while the first one's link was lost.
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), QColor(0, 0, 255));
    for (qint64 t = 500; t <= 81000; t += 1000)
        chart.addMeterPoint(id, reading(t, 1.0 + (t / 1000 % 5) / 10.0));
    showChart(chart);
    QVERIFY(chart.isOnClock());

    const QVector<QPolygon> own = chart.linePiecesShown();
    QCOMPARE(own.size(), 2);
    const int gapFrom = clockColumn(chart, lostFrom);
    const int gapTo = clockColumn(chart, lostTo);
    // The own line stops at the last reading before the loss and starts at the first after.
    QCOMPARE(own.first().last().x(), gapFrom);
    QCOMPARE(own.last().first().x(), gapTo);
    for (int x = gapFrom + 1; x < gapTo; ++x)
        QVERIFY(!crosses(own, x));
    // The other meter is drawn across the time the first one was lost.
    const QVector<int> other = columnsOf(chart.meterPiecesShown(id));
    QVERIFY(std::count_if(other.begin(), other.end(),
                          [&](int x) { return x > gapFrom + 2 && x < gapTo - 2; }) > 20);

    // The picture: blue and no red between the gap's edges.
    const QImage im = picture(chart);
    const QRect plot = chart.plotArea();
    int blue = 0;
    for (int x = gapFrom + 2; x < gapTo - 1; ++x) {
        QCOMPARE(countColour(im, x, plot.top(), plot.bottom(), qRgb(255, 0, 0)), 0);
        blue += countColour(im, x, plot.top(), plot.bottom(), qRgb(0, 0, 255));
    }
    QVERIFY(blue > gapTo - gapFrom - 3);
    // Time spacing is kept: the gap's width is to the whole as 42 s to 80.5 s.
    QVERIFY(std::abs((gapTo - gapFrom) - plot.width() * 42.0 / 80.5) < 3);
}

void TstChartClock::meterRecordingAloneIsDrawn()
{
    DMMChart chart;
    chart.setSeriesName(QStringLiteral("KVA"));
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), QColor(0, 0, 255));
    for (int i = 0; i < 20; ++i)
        chart.addMeterPoint(id, reading(i * 1000, i, QStringLiteral("A")));
    showChart(chart);
    // The first meter has recorded nothing yet: the other one is drawn all the same.
    QVERIFY(chart.hasData());
    QVERIFY(!chart.meterPolylineShown(id).isEmpty());
    QVERIFY(chart.linePiecesShown().isEmpty());
    const QImage alone = picture(chart);
    int blue = 0;
    for (int x = chart.plotArea().left(); x <= chart.plotArea().right(); ++x)
        blue += countColour(alone, x, chart.plotArea().top(), chart.plotArea().bottom(),
                            qRgb(0, 0, 255));
    QVERIFY(blue > chart.plotArea().width() / 2);
    QCOMPARE(chart.axesShown().legendTexts, QStringList({"KVA", "KVB A"}));

    // The first meter starts later: its line lies in the right half, the other one's spans all.
    for (int i = 10; i < 20; ++i)
        chart.addPoint(reading(i * 1000, 0.5));
    chart.repaint();
    const QVector<int> own = columnsOf(chart.linePiecesShown());
    const QVector<int> other = columnsOf(chart.meterPiecesShown(id));
    const QRect plot = chart.plotArea();
    QVERIFY(!own.isEmpty());
    QVERIFY(*std::min_element(own.begin(), own.end()) > plot.left() + plot.width() / 2 - 3);
    QVERIFY(*std::min_element(other.begin(), other.end()) <= plot.left());
    QVERIFY(chart.hasRightAxis());
}

void TstChartClock::clockPicturesEqualFreshChart_data()
{
    QTest::addColumn<bool>("withMeter"); // a second meter; otherwise one on the clock by choice

    QTest::newRow("two meters") << true;
    QTest::newRow("one meter, clock chosen") << false;
}

void TstChartClock::clockPicturesEqualFreshChart()
{
    // The background is kept while the axes do not change and the lines go straight to the
    // widget: what either overlooks on the clock leaves a picture unlike a fresh chart's.
    QFETCH(bool, withMeter);
    struct Reading {
        bool own;
        qint64 msecs;
        double value;
    };
    QVector<Reading> readings;
    for (int i = 0; i < 60; ++i) {
        // The own meter's link is lost from 20 to 50 s; the other meter goes on.
        const qint64 own = i < 20 ? i * 1000 : 30000 + i * 1000;
        readings.append({true, own, std::sin(i / 4.0)});
        if (withMeter)
            readings.append({false, i * 1300 + 200, 2.0 + std::cos(i / 3.0)});
    }
    std::stable_sort(readings.begin(), readings.end(),
                     [](const Reading &a, const Reading &b) { return a.msecs < b.msecs; });
    const auto setUp = [&](DMMChart &chart) {
        chart.setTimeAxis(DMMChart::TimeAxis::Clock);
        return withMeter ? chart.addMeterSeries(QStringLiteral("KVB"), QColor(0, 0, 255)) : 0;
    };
    const auto add = [&](DMMChart &chart, int id, int i) {
        const Reading &r = readings.at(i);
        if (r.own)
            chart.addPoint(reading(r.msecs, r.value));
        else
            chart.addMeterPoint(id, reading(r.msecs, r.value));
    };
    DMMChart chart;
    const int id = setUp(chart);
    showChart(chart);
    int differentPieces = 0;
    for (int n = 1; n <= readings.size(); ++n) {
        add(chart, id, n - 1);
        chart.repaint();
        const QImage shown = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage im = picture(chart);
        DMMChart fresh;
        const int freshId = setUp(fresh);
        for (int i = 0; i < n; ++i)
            add(fresh, freshId, i);
        showChart(fresh);
        QVERIFY2(im == picture(fresh), qPrintable(QString::number(n)));
        QVERIFY2(shown == im, qPrintable(QString::number(n)));
        differentPieces += chart.linePiecesShown().size() > 1;
    }
    // The pause broke the own line in the later pictures.
    QVERIFY(differentPieces > 10);
}

void TstChartClock::readingsAxisShowsTheBreak()
{
    DMMChart chart;
    fillWithLostLink(chart);
    showChart(chart);
    QVERIFY(!chart.isOnClock());
    const QVector<DMMChart::GapMark> marks = chart.gapMarksShown();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks.first().text, QStringLiteral("42 s"));
    QVERIFY(!marks.first().label.isNull());
    QVERIFY(chart.plotArea().contains(marks.first().label));

    // The line in two pieces either side of the mark, none crossing it.
    const QVector<QPolygon> pieces = chart.linePiecesShown();
    QCOMPARE(pieces.size(), 2);
    const int x = marks.first().x;
    const QRect plot = chart.plotArea();
    QCOMPARE(pieces.first().last().x(), plot.left() + int(19 * chart.pixelsPerPoint()));
    QCOMPARE(pieces.last().first().x(), plot.left() + int(20 * chart.pixelsPerPoint()));
    QVERIFY(pieces.first().last().x() < x && x < pieces.last().first().x());
    QVERIFY(!crosses(pieces, x));

    // The picture: the mark's dashes and no red in its column.
    const QImage im = picture(chart);
    QCOMPARE(countColour(im, x, plot.top(), plot.bottom(), qRgb(255, 0, 0)), 0);
    QVERIFY(countColour(im, x, plot.top(), plot.bottom(), qRgb(110, 110, 110)) > plot.height() / 4);
    // The label's text is drawn in its box.
    const QRect label = marks.first().label;
    int grey = 0;
    for (int lx = label.left(); lx <= label.right(); ++lx)
        grey += countColour(im, lx, label.top(), label.bottom(), qRgb(110, 110, 110));
    QVERIFY(grey > 5);

    // Zoomed onto the pause it keeps its mark; a pause outside the view has none.
    ChartNavigator view;
    view.select(10, 30);
    chart.setView(view);
    chart.repaint();
    QCOMPARE(chart.viewFirst(), 10);
    QCOMPARE(chart.gapMarksShown().size(), 1);
    QCOMPARE(chart.linePiecesShown().size(), 2);
    view.select(22, 39);
    chart.setView(view);
    chart.repaint();
    QCOMPARE(chart.viewFirst(), 22);
    QVERIFY(chart.gapMarksShown().isEmpty());
    QCOMPARE(chart.linePiecesShown().size(), 1);
}

void TstChartClock::readingsAxisWithoutGapsUnchanged()
{
    // One meter on the readings axis without pauses: no mark, one line, and the same picture
    // whatever the axis was before.
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QImage before = picture(chart);
    QVERIFY(chart.gapMarksShown().isEmpty());
    QCOMPARE(chart.linePiecesShown().size(), 1);
    chart.setTimeAxis(DMMChart::TimeAxis::Clock);
    QVERIFY(chart.isOnClock());
    chart.setTimeAxis(DMMChart::TimeAxis::Readings);
    QVERIFY(!chart.isOnClock());
    QCOMPARE(picture(chart), before);
    // Readings of uneven pace below the gaps' threshold are no pause either.
    DMMChart uneven;
    for (int i = 0; i < 30; ++i)
        uneven.addPoint(reading(i * 1000 + (i % 3) * 700, i % 4));
    showChart(uneven);
    QVERIFY(uneven.gapMarksShown().isEmpty());
    QCOMPARE(uneven.linePiecesShown().size(), 1);
}

void TstChartClock::oneMeterOnTheClock()
{
    // Readings of uneven pace: on the clock each lies where its time does.
    const Times times{0, 1000, 2000, 3000, 4000, 8000, 9000, 10000, 12000};
    DMMChart chart;
    for (int i = 0; i < times.size(); ++i)
        chart.addPoint(reading(times.at(i), i % 2));
    showChart(chart);
    const QRect plot = chart.plotArea();
    // On the readings axis evenly, one slot each.
    QCOMPARE(chart.linePiecesShown().value(0).size(), times.size());
    QCOMPARE(chart.linePiecesShown().value(0).at(5).x(),
             plot.left() + int(5 * chart.pixelsPerPoint()));

    chart.setTimeAxis(DMMChart::TimeAxis::Clock);
    QCOMPARE(chart.timeAxisChoice(), DMMChart::TimeAxis::Clock);
    chart.repaint();
    QVERIFY(chart.isOnClock());
    QCOMPARE(chart.clockSlotMsecs(), 10.0);
    QCOMPARE(chart.viewLast() - chart.viewFirst() + 1, 1201);
    const QPolygon line = chart.linePiecesShown().value(0);
    QCOMPARE(line.size(), times.size());
    for (int i = 0; i < times.size(); ++i)
        QCOMPARE(line.at(i).x(), clockColumn(chart, times.at(i)));
    // The time labels tell the clock's times: each a multiple of the grid's slots on.
    const ChartAxes axes = chart.axesShown();
    QVERIFY(!axes.timeTexts.isEmpty());
    QCOMPARE(axes.timeTexts.first(), QStringLiteral("10:00:00"));
}

void TstChartClock::viewWorksOnTheClock()
{
    DMMChart chart;
    chart.setTimeAxis(DMMChart::TimeAxis::Clock);
    fillWithLostLink(chart, 100);
    showChart(chart);
    const int all = chart.viewLast() - chart.viewFirst() + 1;

    // Zoom in: fewer slots, the figures count the own readings whose times are in view.
    QTest::keyClick(&chart, Qt::Key_Plus);
    QTest::keyClick(&chart, Qt::Key_Plus);
    chart.repaint();
    QVERIFY(chart.isZoomed());
    QVERIFY(chart.viewLast() - chart.viewFirst() + 1 < all);
    const auto inView = [&]() {
        const qint64 from = chart.clockOrigin() + qint64(chart.viewFirst() * 10);
        const qint64 to = chart.clockOrigin() + qint64((chart.viewLast() + 1) * 10);
        int n = 0;
        for (const qint64 t : chart.series().first()->times())
            n += t >= from && t < to;
        return n;
    };
    auto figures = chart.viewFigures();
    QCOMPARE(int(figures.size()), 1);
    QCOMPARE(int(figures.front().figures.readings()), inView());
    QVERIFY(inView() > 10 && inView() < 100);

    // A pan moves the view within the clock's slots; the figures follow.
    const int first = chart.viewFirst();
    QTest::keyClick(&chart, Qt::Key_Left);
    chart.repaint();
    QVERIFY(chart.viewFirst() < first);
    figures = chart.viewFigures();
    QCOMPARE(int(figures.front().figures.readings()), inView());

    // Fit: the value range hugs the readings in view.
    chart.setValuesFitted(true);
    chart.repaint();
    double low = 1e9;
    double high = -1e9;
    const qint64 from = chart.clockOrigin() + qint64(chart.viewFirst() * 10);
    const qint64 to = chart.clockOrigin() + qint64((chart.viewLast() + 1) * 10);
    const ChartLine *own = chart.series().first();
    for (int i = 0; i < own->count(); ++i) {
        if (own->times()[std::size_t(i)] >= from && own->times()[std::size_t(i)] < to) {
            low = std::min(low, own->point(i)->value);
            high = std::max(high, own->point(i)->value);
        }
    }
    QCOMPARE(chart.valueRange().yMin, ChartNavigator::fitted(low, high).yMin);
    QCOMPARE(chart.valueRange().yMax, ChartNavigator::fitted(low, high).yMax);

    // Follow the last minute: a minute of the clock's slots up to the newest reading.
    chart.followNewest(ChartNavigator::Span::OneMinute);
    chart.repaint();
    QCOMPARE(chart.viewStatus().startsWith(QStringLiteral("following")), true);
    const double shown = (chart.viewLast() - chart.viewFirst() + 1) * chart.clockSlotMsecs();
    QVERIFY2(shown >= 59000 && shown <= 61000, qPrintable(QString::number(shown)));
    chart.addPoint(reading(200000, 1.0));
    chart.repaint();
    QCOMPARE(chart.clockOrigin() + qint64(chart.viewLast() * 10), t0.toMSecsSinceEpoch() + 200000);

    // Home: everything again.
    chart.showAll();
    chart.repaint();
    QCOMPARE(chart.viewFirst(), 0);
    QCOMPARE(chart.viewLast() + 1, 20001);

    // Markers: on their readings' columns, as the line has them.
    Marker m;
    m.id = 1;
    m.index = 25;
    m.time = t0.addMSecs(own->times()[25] - t0.toMSecsSinceEpoch());
    m.note = QStringLiteral("here");
    chart.setMarkers({m});
    chart.repaint();
    QCOMPARE(chart.markerLabelsShown().size(), 1);
    const int x = clockColumn(chart, own->times()[25] - t0.toMSecsSinceEpoch());
    QCOMPARE(chart.markersAt(QPoint(x, chart.plotArea().center().y())), QVector<qint64>{1});
    QCOMPARE(chart.readingAt(QPoint(x, chart.plotArea().center().y())), 25);
    // In the pause no reading is near.
    QCOMPARE(chart.readingAt(QPoint(clockColumn(chart, (lostFrom + lostTo) / 2),
                                    chart.plotArea().center().y())),
             -1);
}

void TstChartClock::readoutOnTheClock()
{
    DMMChart chart;
    chart.setSeriesName(QStringLiteral("KVA"));
    fillWithLostLink(chart);
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), QColor(0, 0, 255));
    for (qint64 t = 0; t <= 81000; t += 1000)
        chart.addMeterPoint(id, reading(t, t / 1000, QStringLiteral("A")));
    showChart(chart);
    // On reading 5 of both.
    moveMouse(chart, QPoint(clockColumn(chart, 5000), 200));
    QVERIFY(chart.isIndicatorVisible());
    QStringList texts = chart.indicatorTexts();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.first(), QStringLiteral("10:00:05: DC 0.5 V"));
    QCOMPARE(texts.last(), QStringLiteral("KVB: 5 A"));
    // In the first meter's pause: its time alone, and the other meter's reading.
    moveMouse(chart, QPoint(clockColumn(chart, 40000), 200));
    texts = chart.indicatorTexts();
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts.first().startsWith(QStringLiteral("10:00:")) &&
                 !texts.first().contains(QStringLiteral("DC")),
             qPrintable(texts.first()));
    QCOMPARE(texts.last(), QStringLiteral("KVB: 40 A"));
}

void TstChartClock::viewBarChoice()
{
    DMMChart chart;
    ChartViewBar bar(&chart);
    QComboBox *box = bar.timeAxisBox();
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("readings"));
    QCOMPARE(box->itemText(1), QStringLiteral("clock"));
    QCOMPARE(box->currentIndex(), 0);
    QVERIFY(box->isEnabled());
    // A choice on the bar goes to the chart, and one made elsewhere shows on the bar.
    box->setCurrentIndex(1);
    emit box->activated(1);
    QCOMPARE(chart.timeAxisChoice(), DMMChart::TimeAxis::Clock);
    chart.setTimeAxis(DMMChart::TimeAxis::Readings);
    QCOMPARE(box->currentIndex(), 0);
    // With several meters the clock, and no choice.
    const int id = chart.addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    QVERIFY(chart.isOnClock());
    QCOMPARE(box->currentIndex(), 1);
    QVERIFY(!box->isEnabled());
    chart.removeMeterSeries(id);
    QVERIFY(!chart.isOnClock());
    QCOMPARE(box->currentIndex(), 0);
    QVERIFY(box->isEnabled());

    // The names kept in options.ini, and anything else read as the readings axis.
    for (const DMMChart::TimeAxis axis : {DMMChart::TimeAxis::Readings, DMMChart::TimeAxis::Clock})
        QCOMPARE(DMMChart::timeAxisNamed(DMMChart::timeAxisName(axis)), axis);
    QCOMPARE(DMMChart::timeAxisName(DMMChart::TimeAxis::Clock), QStringLiteral("clock"));
    for (const QString &name : {QString(), QStringLiteral("Clock "), QStringLiteral("wall")})
        QCOMPARE(DMMChart::timeAxisNamed(name), DMMChart::TimeAxis::Readings);
}

QTEST_MAIN(TstChartClock)
#include "tst_chartclock.moc"
