// The arithmetic of moving around the chart: what range a wheel step gives at a position,
// where a pan or a key lands, when following stops and resumes, which readings a following
// view holds, fitted ranges, and the scale and labels of absurd values.

#include "chartnavigator.h"
#include "chartscale.h"

#include <QtTest>

#include <cmath>
#include <limits>

using Time = ChartNavigator::Time;
using Values = ChartNavigator::Values;
using Span = ChartNavigator::Span;
using Readings = ChartNavigator::Readings;
// Registering the enums as metatypes lets QTest::addColumn take Time and Values columns; Span is
// not registered, so its rows carry an int and the test casts it back.
Q_DECLARE_METATYPE(Time)
Q_DECLARE_METATYPE(Values)

namespace
{
// Used as the readings' extremes in fitted_data and absurdValuesKeepTheScale_data, where any
// margin added beyond it would overflow to infinity.
constexpr double largest = std::numeric_limits<double>::max();

// A navigator showing first .. last of count readings: the full view when that is all of
// them, else a range selected by a drag.
ChartNavigator showing(int count, int first, int last)
{
    // Only a range other than 0 .. count-1 is passed to select, so a navigator showing every
    // reading keeps its initial Time::All, while any narrower range starts as Time::Selected, as
    // the pan rows expect.
    ChartNavigator nav;
    if (first != 0 || last != count - 1)
        nav.select(first, last);
    return nav;
}

// Builds the snapshot the navigator's gesture methods read: a fixed 600 by 400 pixel plot area,
// the view first .. last, the value range shown, and a full value range that is always 0 .. 10
// whatever yMin and yMax are.
ChartNavigator::Shown shown(int count, int first, int last, double yMin = 0.0, double yMax = 10.0)
{
    ChartNavigator::Shown s;
    s.count = count;
    s.view = {first, last};
    s.plotWidth = 600;
    s.plotHeight = 400;
    s.range = {yMin, yMax};
    s.all = {0.0, 10.0};
    return s;
}

// The tolerance is relative for large values and absolute below 1: near(1.36e308, x) allows about
// 1.36e299, while near(0.0, x) allows 1e-9.
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}
} // namespace

// QTest runs each slot once per row added by its _data slot, and QFETCH and QTEST read that row's
// columns by name.
class TstChartNavigator : public QObject
{
    Q_OBJECT

private slots:
    void wheelFactor();
    void zoomTime_data();
    void zoomTime();
    void zoomValues_data();
    void zoomValues();
    void pan_data();
    void pan();
    void keys_data();
    void keys();
    void followingStopsAndResumes_data();
    void followingStopsAndResumes();
    void readingsWhileFollowing_data();
    void readingsWhileFollowing();
    void fitted_data();
    void fitted();
    void absurdValuesKeepTheScale_data();
    void absurdValuesKeepTheScale();
    void valueLabels_data();
    void valueLabels();
};

void TstChartNavigator::wheelFactor()
{
    // One notch of 120 eighths of a degree gives 0.8; the other tests show -120 giving 1/0.8 =
    // 1.25 and 240 giving 0.8 * 0.8 = 0.64, so the factor compounds with the delta.
    QCOMPARE(ChartNavigator::wheelFactor(120), 0.8);
    QVERIFY(near(ChartNavigator::wheelFactor(-120), 1.25));
    QVERIFY(near(ChartNavigator::wheelFactor(240), 0.64));
    // A touchpad's small steps add up to a notch.
    QVERIFY(near(std::pow(ChartNavigator::wheelFactor(15), 8), 0.8));
}

void TstChartNavigator::zoomTime_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<double>("anchorX"); // on a 600-pixel plot area
    QTest::addColumn<int>("delta");      // eighths of a degree, positive zooms in
    QTest::addColumn<bool>("changed");
    QTest::addColumn<Time>("time");
    QTest::addColumn<int>("newFirst");
    QTest::addColumn<int>("newLast");

    // Reading 500 lies under the middle of 1000; 800 keep it there.
    QTest::newRow("in at the middle")
        << 1000 << 0 << 999 << 300.0 << 120 << true << Time::Zoomed << 100 << 899;
    // At anchor 0 the fraction under the pointer is 0, so reading 0 stays at the left: 1000 * 0.8
    // = 800 readings, 0 .. 799.
    QTest::newRow("in at the left edge keeps the first reading")
        << 1000 << 0 << 999 << 0.0 << 120 << true << Time::Zoomed << 0 << 799;
    // At anchor 600 the fraction is 1, so reading 999 stays at the right and the 800 readings are
    // 200 .. 999.
    QTest::newRow("in at the right edge keeps the last reading")
        << 1000 << 0 << 999 << 600.0 << 120 << true << Time::Zoomed << 200 << 999;
    // An anchor outside 0 .. 600 is expected to act as the nearest edge, here the same 0 .. 799 as
    // anchor 0.
    QTest::newRow("left of the plot area counts as its edge")
        << 1000 << 0 << 999 << -50.0 << 120 << true << Time::Zoomed << 0 << 799;
    // Two notches give 0.64, so 640 readings centred on reading 500: 500 - 320 = 180 to 819.
    QTest::newRow("two notches at once")
        << 1000 << 0 << 999 << 300.0 << 240 << true << Time::Zoomed << 180 << 819;
    // A delta of 15 is an eighth of a notch, a factor near 0.972, so about 972 readings around
    // 500: 14 .. 985.
    QTest::newRow("a touchpad's fine step")
        << 1000 << 0 << 999 << 300.0 << 15 << true << Time::Zoomed << 14 << 985;
    // 800 readings * 1.25 = 1000, every reading, so the view becomes Time::All rather than a zoom
    // covering all of them.
    QTest::newRow("out past every reading is the full view")
        << 1000 << 100 << 899 << 300.0 << -120 << true << Time::All << 0 << 999;
    QTest::newRow("out from the full view changes nothing")
        << 1000 << 0 << 999 << 300.0 << -120 << false << Time::All << 0 << 999;
    // 100 readings * 1.25 = 125 centred on reading 50 would start near -12; the view is pushed
    // right to start at 0, giving 0 .. 124.
    QTest::newRow("out stops at the first reading")
        << 1000 << 0 << 99 << 300.0 << -120 << true << Time::Zoomed << 0 << 124;
    // The same 125 readings centred on 950 would pass 999, so the view is pushed left to end at
    // 999: 875 .. 999.
    QTest::newRow("out stops at the last reading")
        << 1000 << 900 << 999 << 300.0 << -120 << true << Time::Zoomed << 875 << 999;
    // 5 readings * 0.8 = 4, so the view must lose at least one reading: 10 .. 14 becomes 11 .. 14.
    QTest::newRow("a few readings narrow by one at least")
        << 1000 << 10 << 14 << 300.0 << 120 << true << Time::Zoomed << 11 << 14;
    // 3 readings * 0.8 = 2.4, kept at the left edge by anchor 0: 10 .. 11.
    QTest::newRow("three readings narrow to two")
        << 1000 << 10 << 12 << 0.0 << 120 << true << Time::Zoomed << 10 << 11;
    // With two readings no narrower view exists, so the call reports no change and the state stays
    // Time::Selected.
    QTest::newRow("two readings are the narrowest view")
        << 1000 << 10 << 11 << 300.0 << 120 << false << Time::Selected << 10 << 11;
    // 2 readings * 1.25 = 2.5 would round back to 2, so widening adds at least one reading, here
    // on the right because anchor 0 keeps reading 10.
    QTest::newRow("a few readings widen by one at least")
        << 1000 << 10 << 11 << 0.0 << -120 << true << Time::Zoomed << 10 << 12;
    // A chart of a single reading is always the full view, so no factor changes it.
    QTest::newRow("one reading: nothing to zoom")
        << 1 << 0 << 0 << 300.0 << 120 << false << Time::All << 0 << 0;
}

void TstChartNavigator::zoomTime()
{
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(double, anchorX);
    QFETCH(int, delta);
    QFETCH(Time, time);
    QFETCH(int, newFirst);
    QFETCH(int, newLast);
    // The navigator and the snapshot are built from the same first and last, so the view the
    // navigator holds agrees with the one it is told is on screen.
    ChartNavigator nav = showing(count, first, last);
    // QTEST compares the return value with this row's changed column without a separate QFETCH.
    QTEST(nav.zoomTime(shown(count, first, last), anchorX, ChartNavigator::wheelFactor(delta)),
          "changed");
    QCOMPARE(nav.time(), time);
    // No time lookup is passed: outside following, the readings in view do not depend on the
    // readings' times.
    QCOMPARE(nav.readingsInView(count, nullptr), (Readings{newFirst, newLast}));
}

void TstChartNavigator::zoomValues_data()
{
    QTest::addColumn<Values>("before");
    QTest::addColumn<double>("yMin"); // the range shown; the full range is 0 .. 10
    QTest::addColumn<double>("yMax");
    QTest::addColumn<double>("anchor");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<Values>("after");
    QTest::addColumn<double>("newMin");
    QTest::addColumn<double>("newMax");

    // Factor 0.8 on the width 10 gives 8, centred on anchor 5: 1 .. 9.
    QTest::newRow("in around the middle")
        << Values::All << 0.0 << 10.0 << 5.0 << 120 << true << Values::Zoomed << 1.0 << 9.0;
    // Anchor 10 sits at the top, so the top stays and the width 8 reaches down to 2.
    QTest::newRow("in around the top keeps the top")
        << Values::All << 0.0 << 10.0 << 10.0 << 120 << true << Values::Zoomed << 2.0 << 10.0;
    // The fitted range 2 .. 4 shown has width 2; 0.8 gives 1.6 around 3: 2.2 .. 3.8, now held as a
    // zoom.
    QTest::newRow("a fitted range becomes a zoomed one")
        << Values::Fitted << 2.0 << 4.0 << 3.0 << 120 << true << Values::Zoomed << 2.2 << 3.8;
    // Width 2 * 1.25 = 2.5 around 5: 3.75 .. 6.25, still inside 0 .. 10, so it stays zoomed.
    QTest::newRow("out within the full range")
        << Values::Zoomed << 4.0 << 6.0 << 5.0 << -120 << true << Values::Zoomed << 3.75 << 6.25;
    // Width 8 * 1.25 = 10 around 5 gives exactly 0 .. 10, the full range, so the state returns to
    // Values::All.
    QTest::newRow("out past the full range is the full range again")
        << Values::Zoomed << 1.0 << 9.0 << 5.0 << -120 << true << Values::All << 0.0 << 10.0;
    QTest::newRow("out from the full range changes nothing")
        << Values::All << 0.0 << 10.0 << 5.0 << -120 << false << Values::All << 0.0 << 10.0;
    // Width 1.25e-5 * 0.8 = 1e-5, taken to be the narrowest range, reached from anchor 5 at the
    // bottom.
    QTest::newRow("in to the narrowest range") << Values::Zoomed << 5.0 << 5.0000125 << 5.0 << 120
                                               << true << Values::Zoomed << 5.0 << 5.00001;
    // At that width a further step in is refused and reports no change.
    QTest::newRow("no narrower than that") << Values::Zoomed << 5.0 << 5.00001 << 5.0 << 120
                                           << false << Values::Zoomed << 5.0 << 5.00001;
    // The distance between -1.7e308 and 1.7e308 is beyond the largest double; the zoom is still
    // expected to give the finite range 0.8 * 1.7e308 = 1.36e308 on either side of 0.
    QTest::newRow("in around nothing of the largest doubles")
        << Values::Zoomed << -1.7e308 << 1.7e308 << 0.0 << 120 << true << Values::Zoomed
        << -1.36e308 << 1.36e308;
    // Widening by 1.25 would put the top near 1.875e308, past the largest double, so the full
    // range is shown instead.
    QTest::newRow("out beyond the doubles is the full range")
        << Values::Zoomed << -1e308 << 1.5e308 << 0.0 << -120 << true << Values::All << 0.0 << 10.0;
}

void TstChartNavigator::zoomValues()
{
    QFETCH(Values, before);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    QFETCH(double, anchor);
    QFETCH(int, delta);
    QFETCH(Values, after);
    QFETCH(double, newMin);
    QFETCH(double, newMax);
    // Values::All is the default state; Fitted and Zoomed are set up as a user would, by the F
    // toggle or by showing an explicit range.
    ChartNavigator nav;
    if (before == Values::Fitted)
        nav.setFitted(true);
    else if (before == Values::Zoomed)
        QVERIFY(nav.showValues({yMin, yMax}));
    // The time axis shows all 100 readings, so only the value axis can change here.
    const ChartNavigator::Shown s = shown(100, 0, 99, yMin, yMax);
    QTEST(nav.zoomValues(s, anchor, ChartNavigator::wheelFactor(delta)), "changed");
    QCOMPARE(nav.values(), after);
    // The readings are given as 2 .. 4, the range fitted in the Fitted row; for All the expected
    // result is the full 0 .. 10 passed in.
    const ChartScale::Range r = nav.valueRange(2.0, 4.0, s.all);
    // The failure message prints 17 significant digits so that values differing only in their last
    // bits can be told apart.
    QVERIFY2(
        near(r.yMin, newMin) && near(r.yMax, newMax),
        qPrintable(QStringLiteral("%1 .. %2").arg(r.yMin, 0, 'g', 17).arg(r.yMax, 0, 'g', 17)));
}

void TstChartNavigator::pan_data()
{
    QTest::addColumn<Time>("before");
    QTest::addColumn<int>("first"); // of 1000 readings, 600 pixels wide
    QTest::addColumn<int>("last");
    QTest::addColumn<Values>("values");
    QTest::addColumn<double>("yMin"); // 400 pixels high
    QTest::addColumn<double>("yMax");
    QTest::addColumn<QPoint>("dragged");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<Time>("time");
    QTest::addColumn<int>("newFirst");
    QTest::addColumn<int>("newLast");
    QTest::addColumn<Values>("newValues");
    QTest::addColumn<double>("newMin");
    QTest::addColumn<double>("newMax");

    // 100 readings on 600 pixels: six pixels a reading.
    QTest::newRow("right brings earlier readings")
        << Time::Selected << 100 << 199 << Values::All << 0.0 << 10.0 << QPoint(60, 0) << true
        << Time::Zoomed << 90 << 189 << Values::All << 0.0 << 10.0;
    // -60 pixels is ten readings the other way: 110 .. 209.
    QTest::newRow("left brings later readings")
        << Time::Selected << 100 << 199 << Values::All << 0.0 << 10.0 << QPoint(-60, 0) << true
        << Time::Zoomed << 110 << 209 << Values::All << 0.0 << 10.0;
    // 6000 pixels would be 1000 readings back; the view stops at reading 0 and keeps its width of
    // 100.
    QTest::newRow("no further than the first reading")
        << Time::Selected << 100 << 199 << Values::All << 0.0 << 10.0 << QPoint(6000, 0) << true
        << Time::Zoomed << 0 << 99 << Values::All << 0.0 << 10.0;
    // The view stops with reading 999 at its right edge, still 100 readings wide.
    QTest::newRow("no further than the last reading")
        << Time::Selected << 100 << 199 << Values::All << 0.0 << 10.0 << QPoint(-60000, 0) << true
        << Time::Zoomed << 900 << 999 << Values::All << 0.0 << 10.0;
    // 2 pixels is a third of a reading, under half of one, so the view stays where it was and
    // stays Time::Selected.
    QTest::newRow("less than half a reading moves nothing")
        << Time::Selected << 100 << 199 << Values::All << 0.0 << 10.0 << QPoint(2, 0) << false
        << Time::Selected << 100 << 199 << Values::All << 0.0 << 10.0;
    // With all readings in view and the values at their full range, neither axis can move,
    // whatever the drag.
    QTest::newRow("the full view has nothing to move")
        << Time::All << 0 << 999 << Values::All << 0.0 << 10.0 << QPoint(100, 100) << false
        << Time::All << 0 << 999 << Values::All << 0.0 << 10.0;
    // 10 units on 400 pixels is 40 pixels a unit, so 40 pixels down moves the values up by one,
    // even past the full top of 10.
    QTest::newRow("down brings higher values of a zoomed range")
        << Time::Selected << 100 << 199 << Values::Zoomed << 0.0 << 10.0 << QPoint(0, 40) << true
        << Time::Selected << 100 << 199 << Values::Zoomed << 1.0 << 11.0;
    // 2 units on 400 pixels is 200 pixels a unit; 200 pixels up lowers the range by one unit: 1 ..
    // 3.
    QTest::newRow("a fitted range becomes a zoomed one")
        << Time::All << 0 << 999 << Values::Fitted << 2.0 << 4.0 << QPoint(0, -200) << true
        << Time::All << 0 << 999 << Values::Zoomed << 1.0 << 3.0;
    // -60 pixels gives ten later readings and -40 pixels one unit lower: 110 .. 209 and -1 .. 9.
    QTest::newRow("both at once") << Time::Selected << 100 << 199 << Values::Zoomed << 0.0 << 10.0
                                  << QPoint(-60, -40) << true << Time::Zoomed << 110 << 209
                                  << Values::Zoomed << -1.0 << 9.0;
    // Dragging right shows ten earlier readings, which leaves the newest out of view, so following
    // ends as a zoom.
    QTest::newRow("following stops when the view moves")
        << Time::Following << 900 << 999 << Values::All << 0.0 << 10.0 << QPoint(60, 0) << true
        << Time::Zoomed << 890 << 989 << Values::All << 0.0 << 10.0;
    // Dragging left toward readings past the newest cannot move a view that already ends at
    // reading 999, so following goes on and nothing changes.
    QTest::newRow("following goes on toward the newest, which is in view")
        << Time::Following << 900 << 999 << Values::All << 0.0 << 10.0 << QPoint(-60, 0) << false
        << Time::Following << 900 << 999 << Values::All << 0.0 << 10.0;
}

void TstChartNavigator::pan()
{
    QFETCH(Time, before);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(Values, values);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    QFETCH(QPoint, dragged);
    QFETCH(Time, time);
    QFETCH(int, newFirst);
    QFETCH(int, newLast);
    QFETCH(Values, newValues);
    QFETCH(double, newMin);
    QFETCH(double, newMax);
    ChartNavigator nav = showing(1000, first, last);
    const ChartNavigator::Shown s = shown(1000, first, last, yMin, yMax);
    // follow with ZoomWidth keeps the 100 readings of the snapshot, so the following rows start
    // from 900 .. 999.
    if (before == Time::Following)
        QVERIFY(nav.follow(Span::ZoomWidth, s));
    if (values == Values::Fitted)
        nav.setFitted(true);
    else if (values == Values::Zoomed)
        QVERIFY(nav.showValues({yMin, yMax}));
    // The pan starts from the snapshot taken before the drag; panTo is then given the drag's
    // offset from the press, not from the last move.
    nav.startPan(s);
    QVERIFY(nav.isPanning());
    QTEST(nav.panTo(dragged.x(), dragged.y()), "changed");
    nav.endPan();
    QVERIFY(!nav.isPanning());
    // After endPan a further move must be ignored and report no change.
    QVERIFY(!nav.panTo(10, 10)); // only between a press and its release
    QCOMPARE(nav.time(), time);
    QCOMPARE(nav.readingsInView(1000, nullptr), (Readings{newFirst, newLast}));
    QCOMPARE(nav.values(), newValues);
    // The range is only checked when zoomed, where the test expects it to come from the pan
    // whatever extremes and full range are passed.
    if (newValues == Values::Zoomed) {
        const ChartScale::Range r = nav.valueRange(0, 0, {});
        QVERIFY(near(r.yMin, newMin) && near(r.yMax, newMax));
    }
}

void TstChartNavigator::keys_data()
{
    QTest::addColumn<int>("first"); // of 1000 readings
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("zoomedValues"); // 0 .. 10, else the full range
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("newFirst");
    QTest::addColumn<int>("newLast");
    QTest::addColumn<double>("newMin");

    // A tenth of the 100 readings in view is 10: 100 .. 199 becomes 90 .. 189.
    QTest::newRow("left: a tenth earlier")
        << 100 << 199 << false << int(Qt::Key_Left) << true << 90 << 189 << 0.0;
    QTest::newRow("right: a tenth later")
        << 100 << 199 << false << int(Qt::Key_Right) << true << 110 << 209 << 0.0;
    // The view already starts at reading 0, so a step back is refused.
    QTest::newRow("left at the first reading")
        << 0 << 99 << false << int(Qt::Key_Left) << false << 0 << 99 << 0.0;
    // A tenth of 3 readings is 0.3, so the step is raised to one reading: 9 .. 11.
    QTest::newRow("one reading at least")
        << 10 << 12 << false << int(Qt::Key_Left) << true << 9 << 11 << 0.0;
    QTest::newRow("the full view does not move")
        << 0 << 999 << false << int(Qt::Key_Right) << false << 0 << 999 << 0.0;
    // Only zoomed values move; a tenth of the width 10 is 1, so 0 .. 10 becomes 1 .. 11.
    QTest::newRow("up: a tenth higher values")
        << 100 << 199 << true << int(Qt::Key_Up) << true << 100 << 199 << 1.0;
    QTest::newRow("down: a tenth lower values")
        << 100 << 199 << true << int(Qt::Key_Down) << true << 100 << 199 << -1.0;
    // Without a zoom the value range is the full one and a key does not shift it.
    QTest::newRow("the full value range does not move")
        << 100 << 199 << false << int(Qt::Key_Up) << false << 100 << 199 << 0.0;
}

void TstChartNavigator::keys()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, zoomedValues);
    QFETCH(int, key);
    QFETCH(int, newFirst);
    QFETCH(int, newLast);
    QFETCH(double, newMin);
    ChartNavigator nav = showing(1000, first, last);
    const ChartNavigator::Shown s = shown(1000, first, last, 0.0, 10.0);
    if (zoomedValues)
        QVERIFY(nav.showValues({0.0, 10.0}));
    bool changed = false;
    // Left and Right go to the time axis, back and forward; any other key here goes to the value
    // axis, down for Key_Down and up otherwise.
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        changed = nav.stepTime(s, key == Qt::Key_Left ? -1 : 1);
    else
        changed = nav.stepValues(s, key == Qt::Key_Down ? -1 : 1);
    QTEST(changed, "changed");
    QCOMPARE(nav.readingsInView(1000, nullptr), (Readings{newFirst, newLast}));
    // With the full 0 .. 10 passed in, an unzoomed value axis is expected to report 0.
    QVERIFY(near(nav.valueRange(0, 0, {0.0, 10.0}).yMin, newMin));
}

void TstChartNavigator::followingStopsAndResumes_data()
{
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<Time>("time");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("status");

    // An empty string gives no gestures, so this row checks the navigator's initial state.
    QTest::newRow("at first the full view") << "" << Time::All << Values::All << "all";
    QTest::newRow("End follows the last ten minutes")
        << "end" << Time::Following << Values::All << "following, last 10 min";
    QTest::newRow("a wheel over time stops following")
        << "end wheel" << Time::Zoomed << Values::All << "zoomed";
    QTest::newRow("a wheel over the values goes on following")
        << "end valueWheel" << Time::Following << Values::Zoomed
        << "following, last 10 min, values zoomed";
    QTest::newRow("a pan stops following") << "end pan" << Time::Zoomed << Values::All << "zoomed";
    QTest::newRow("an arrow key stops following")
        << "end left" << Time::Zoomed << Values::All << "zoomed";
    QTest::newRow("a drag selection stops following")
        << "end select" << Time::Selected << Values::All << "zoomed";
    // The minute span is forgotten by the wheel's stop but kept for End, which resumes with one
    // minute rather than the initial ten.
    QTest::newRow("End resumes with the span chosen last")
        << "minute wheel end" << Time::Following << Values::All << "following, last 1 min";
    QTest::newRow("an hour") << "hour" << Time::Following << Values::All << "following, last 1 h";
    // The wheel at the middle leaves 800 readings, and following by the zoom's width keeps that
    // count.
    QTest::newRow("the zoom's width keeps its readings")
        << "wheel zoomWidth" << Time::Following << Values::All << "following, last 800 readings";
    QTest::newRow("stopping keeps the readings in view")
        << "end stop" << Time::Zoomed << Values::All << "zoomed";
    QTest::newRow("fitting goes on while following")
        << "fit end" << Time::Following << Values::Fitted
        << "following, last 10 min, values fitted";
    QTest::newRow("Home shows everything on both axes")
        << "end fit home" << Time::All << Values::All << "all";
    // The fit gesture toggles, so a second one turns fitting off and returns the full value range.
    QTest::newRow("F twice gives the full value range back")
        << "fit fit" << Time::All << Values::All << "all";
    QTest::newRow("a cleared chart goes on following and fitting")
        << "end fit clear" << Time::Following << Values::Fitted
        << "following, last 10 min, values fitted";
    // Here clearing ends both the time zoom and the value zoom, while the row before shows it
    // keeping following and fitting.
    QTest::newRow("a cleared chart ends zooms")
        << "wheel valueWheel clear" << Time::All << Values::All << "all";
}

void TstChartNavigator::followingStopsAndResumes()
{
    QFETCH(QString, gestures);
    // 1000 readings a second apart, values 2 .. 4 shown in their full range 0 .. 10.
    const int count = 1000;
    // One reading a second means ten minutes are the last 600 readings.
    auto msecsAt = [](int i) { return qint64(i) * 1000; };
    ChartNavigator nav;
    // Each gesture gets a fresh snapshot of the navigator's own current view, so gestures see the
    // state left by the ones before, and the readings are taken to lie at 2 .. 4.
    auto now = [&] {
        const Readings r = nav.readingsInView(count, msecsAt);
        ChartNavigator::Shown s = shown(count, r.first, r.last);
        s.range = nav.valueRange(2.0, 4.0, s.all);
        return s;
    };
    // Gestures are the space-separated words of the row, applied in order; an unknown word fails
    // the test.
    for (const QString &g : gestures.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool changed = false;
        if (g == QLatin1String("end"))
            changed = nav.resumeFollowing(now());
        else if (g == QLatin1String("minute"))
            changed = nav.follow(Span::OneMinute, now());
        else if (g == QLatin1String("hour"))
            changed = nav.follow(Span::OneHour, now());
        else if (g == QLatin1String("zoomWidth"))
            changed = nav.follow(Span::ZoomWidth, now());
        else if (g == QLatin1String("stop"))
            changed = nav.stopFollowing(now());
        else if (g == QLatin1String("wheel"))
            changed = nav.zoomTime(now(), 300.0, 0.8);
        else if (g == QLatin1String("valueWheel"))
            changed = nav.zoomValues(now(), 5.0, 0.8);
        else if (g == QLatin1String("pan")) {
            nav.startPan(now());
            changed = nav.panTo(60, 0);
            nav.endPan();
        } else if (g == QLatin1String("left"))
            changed = nav.stepTime(now(), -1);
        else if (g == QLatin1String("select"))
            changed = nav.select(10, 20);
        else if (g == QLatin1String("fit"))
            changed = nav.setFitted(nav.values() != Values::Fitted);
        else if (g == QLatin1String("home"))
            changed = nav.showAll();
        else if (g == QLatin1String("clear")) {
            nav.cleared();
            changed = true;
        } else
            QFAIL(qPrintable(g));
        // Every row is written so that each of its gestures changes something, so a refused
        // gesture shows a broken step rather than passing silently.
        QVERIFY2(changed, qPrintable(g)); // every gesture of the rows changes the view
    }
    QTEST(nav.time(), "time");
    QTEST(nav.values(), "values");
    QTEST(nav.status(), "status");
    // While following, the newest reading is always in view.
    if (nav.time() == Time::Following)
        QCOMPARE(nav.readingsInView(count, msecsAt).last, count - 1);
}

void TstChartNavigator::readingsWhileFollowing_data()
{
    QTest::addColumn<QVector<qint64>>("seconds"); // the readings' times
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("zoomWidth"); // readings in view when following starts
    QTest::addColumn<int>("first");

    // everySecond holds 1000 readings at 0 .. 999 s; withGap holds 100 readings then 10 more from
    // 5000 s; sameTimes holds 100 readings sharing ten stamps, 100 .. 109 s.
    QVector<qint64> everySecond, withGap, sameTimes;
    for (int i = 0; i < 1000; ++i)
        everySecond << i;
    for (int i = 0; i < 100; ++i)
        withGap << i;
    for (int i = 0; i < 10; ++i)
        withGap << 5000 + i;
    for (int i = 0; i < 100; ++i)
        sameTimes << 100 + i / 10; // ten readings a second, stamped to the second

    // The newest is at 999 s; a minute back is 939 s, the first reading at or after that.
    QTest::newRow("a minute of a reading a second")
        << everySecond << int(Span::OneMinute) << 0 << 939;
    // 999 - 600 = 399 s, reading 399.
    QTest::newRow("ten minutes") << everySecond << int(Span::TenMinutes) << 0 << 399;
    // An hour back is before the first reading, so every reading is in view from 0.
    QTest::newRow("an hour of fewer readings: all") << everySecond << int(Span::OneHour) << 0 << 0;
    // The newest is at 5009 s; a minute back is 4949 s, and the first reading at or after it is
    // index 100, at 5000 s.
    QTest::newRow("a minute after a gap: the readings since")
        << withGap << int(Span::OneMinute) << 0 << 100;
    // The newest stamp is 109 s, so a minute back falls before every stamp and all 100 readings
    // are in view.
    QTest::newRow("equal times: all readings of the first second")
        << sameTimes << int(Span::OneMinute) << 0 << 0;
    // Following by the zoom's width keeps its 50 readings, the last ones: 950 .. 999.
    QTest::newRow("the zoom's width") << everySecond << int(Span::ZoomWidth) << 50 << 950;
    // 500 readings are asked for but only 110 exist, so all are shown from 0.
    QTest::newRow("a zoom's width beyond the readings")
        << withGap << int(Span::ZoomWidth) << 500 << 0;
}

void TstChartNavigator::readingsWhileFollowing()
{
    QFETCH(QVector<qint64>, seconds);
    QFETCH(int, span);
    QFETCH(int, zoomWidth);
    const int count = seconds.size();
    auto msecsAt = [&seconds](int i) { return seconds.at(i) * 1000; };
    ChartNavigator nav;
    // The snapshot's 2000 readings only set the zoom's width of 0 .. zoomWidth - 1; the readings
    // in view are then counted among the row's own times.
    nav.follow(Span(span), shown(2000, 0, zoomWidth - 1));
    QTEST(nav.readingsInView(count, msecsAt).first, "first");
    QCOMPARE(nav.readingsInView(count, msecsAt).last, count - 1);
    // The times are searched, not walked.
    int asked = 0;
    // Counts the time lookups so the test can tell a search from a walk over the readings.
    auto counting = [&](int i) {
        ++asked;
        return msecsAt(i);
    };
    nav.readingsInView(count, counting);
    // Up to 12 lookups for 1000 readings fits a binary search, about ten halvings, and rules out a
    // scan.
    QVERIFY2(asked <= 12, qPrintable(QString::number(asked)));
    // A time after the newest finds no reading and gives count; a time before the first gives
    // index 0.
    QCOMPARE(ChartNavigator::firstAtOrAfter(seconds.last() * 1000 + 1, count, msecsAt), count);
    QCOMPARE(ChartNavigator::firstAtOrAfter(-1, count, msecsAt), 0);
}

void TstChartNavigator::fitted_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");

    // Distance 2, 5 % is 0.1 on each side: 1.9 .. 4.1.
    QTest::newRow("5 % of the distance on either side") << 2.0 << 4.0 << 1.9 << 4.1;
    // Distance 0.02 gives 0.001 on each side, and the range is not stretched to include zero.
    QTest::newRow("not necessarily zero") << 4.99 << 5.01 << 4.989 << 5.011;
    QTest::newRow("negative") << -8.0 << -6.0 << -8.1 << -5.9;
    QTest::newRow("extremes in either order") << 4.0 << 2.0 << 1.9 << 4.1;
    // With no distance the margin is 5 % of the value itself: 0.25 around 5.
    QTest::newRow("a single value: 5 % of it") << 5.0 << 5.0 << 4.75 << 5.25;
    QTest::newRow("a single negative value") << -3.0 << -3.0 << -3.15 << -2.85;
    // Zero has no 5 %, so a fixed 1 on each side keeps the range open.
    QTest::newRow("only zeros") << 0.0 << 0.0 << -1.0 << 1.0;
    // Any margin beyond the largest doubles would overflow, so the range stays at them.
    QTest::newRow("the largest doubles apart") << -largest << largest << -largest << largest;
    // The margin is taken below only, 5 % of the value, since the top cannot grow.
    QTest::newRow("the largest double alone") << largest << largest << largest * 0.95 << largest;
}

void TstChartNavigator::fitted()
{
    QFETCH(double, min);
    QFETCH(double, max);
    const ChartScale::Range r = ChartNavigator::fitted(min, max);
    // The range must be finite and open before its bounds are compared, so a row whose result
    // overflowed fails with its numbers printed.
    QVERIFY2(std::isfinite(r.yMin) && std::isfinite(r.yMax) && r.yMin < r.yMax,
             qPrintable(QStringLiteral("%1 .. %2").arg(r.yMin).arg(r.yMax)));
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    QVERIFY2(
        near(r.yMin, yMin) && near(r.yMax, yMax),
        qPrintable(QStringLiteral("%1 .. %2").arg(r.yMin, 0, 'g', 17).arg(r.yMax, 0, 'g', 17)));
    // Fitting while nothing is a number shows the full range.
    ChartNavigator nav;
    // In the fitted state, NaN extremes are expected to fall back to the full range passed in, and
    // real ones to the same range as fitted gives.
    nav.setFitted(true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(nav.valueRange(nan, nan, {-1.0, 1.0}).yMax, 1.0);
    QCOMPARE(nav.valueRange(min, max, {-1.0, 1.0}).yMax, r.yMax);
}

void TstChartNavigator::absurdValuesKeepTheScale_data()
{
    QTest::addColumn<double>("min"); // the readings' extremes
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("height");

    QTest::newRow("1e308 beside ordinary readings") << 0.0 << 1e308 << 400;
    QTest::newRow("the largest doubles of either sign") << -largest << largest << 400;
    QTest::newRow("the largest doubles on one pixel row") << -largest << largest << 1;
    QTest::newRow("the smallest step apart") << 1.0 << std::nextafter(1.0, 2.0) << 400;
}

void TstChartNavigator::absurdValuesKeepTheScale()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, height);
    // The full range (with zero) and the fitted one.
    const ChartScale::Range full = ChartScale::valueRange(std::min(min, 0.0), std::max(max, 0.0));
    // The same checks run for both ranges an axis can show, the full one and the fitted one.
    for (const ChartScale::Range range : {full, ChartNavigator::fitted(min, max)}) {
        const double scale = ChartScale::yScaleFor(height, range);
        QVERIFY2(scale > 0.0 && std::isfinite(scale), qPrintable(QString::number(scale)));
        // Grid lines are either absent, with a step of 0, or at least 30 pixels apart.
        const ChartScale::Grid g = ChartScale::gridFor(600, 1.0, range, scale);
        QVERIFY(std::isfinite(g.yGridStep) && std::isfinite(g.yGridPixels));
        QVERIFY(g.yGridStep == 0.0 || g.yGridPixels >= 30.0);
        // Counted from the zero line, the full range's grid lines fit the plot area.
        if (range.yMin == full.yMin && range.yMax == full.yMax)
            QVERIFY(g.yGridUp >= 0 && g.yGridUp <= height && g.yGridDown >= 0 &&
                    g.yGridDown <= height);
        // Every label stays short, however large its value.
        for (double v : {range.yMin, range.yMax, g.yGridStep * g.yGridUp})
            QVERIFY2(ChartScale::valueLabel(v, g.yGridStep).size() <= 24,
                     qPrintable(ChartScale::valueLabel(v, g.yGridStep)));
    }
}

void TstChartNavigator::valueLabels_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("places"); // 0: as the step needs
    QTest::addColumn<QString>("label");

    // A positive places column fixes the decimals, so the step is not asked how many it needs.
    QTest::newRow("two decimals") << 0.2 << 0.2 << 2 << "0.20";
    QTest::newRow("two decimals however fine the step") << 5.00001 << 0.00001 << 2 << "5.00";
    QTest::newRow("never minus zero") << -0.0 << 0.2 << 2 << "0.00";
    // Places 0 lets the step choose: 0.5 needs one decimal, raised to the minimum of two.
    QTest::newRow("as the step needs, at least two") << 1.5 << 0.5 << 0 << "1.50";
    // A step of 0.00001 needs five places, unlike the same value and step with places 2, which
    // gives 5.00.
    QTest::newRow("five places for a step of 0.00001") << 5.00001 << 0.00001 << 0 << "5.00001";
    QTest::newRow("three for 0.001") << 123456.789 << 0.001 << 0 << "123456.789";
    QTest::newRow("large steps, two decimals") << 1200.0 << 100.0 << 0 << "1200.00";
    // Values this large take an exponent instead of hundreds of digits.
    QTest::newRow("a billion and beyond: an exponent") << 7.5e306 << 7.5e306 << 2 << "7.5e+306";
    QTest::newRow("an exponent with the digits the step needs")
        << 1000000000.5 << 0.1 << 0 << "1000000000.5";
    QTest::newRow("negative and huge") << -2e9 << 5e8 << 2 << "-2e+09";
    // A step of 1e-300 would ask for hundreds of decimals; the huge value is still written with an
    // exponent.
    QTest::newRow("beyond any step") << 1e308 << 1e-300 << 0 << "1e+308";
}

void TstChartNavigator::valueLabels()
{
    QFETCH(double, value);
    QFETCH(double, step);
    QFETCH(int, places);
    QTEST(ChartScale::valueLabel(value, step, places), "label");
}

// Runs the tests with a QCoreApplication and no GUI; the moc file is included because the class
// with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TstChartNavigator)
#include "tst_chartnavigator.moc"
