// The chart widget: scaling table, rendered pixels, read-out, drag-to-zoom, and moving
// around the chart with the wheel, drags and keys.

#include "../filesizelimit.h"
#include "chartfixture.h"
#include "chartline.h"
#include "chartpoint.h"
#include "chartscale.h"
#include "chartviewbar.h"
#include "dmmchart.h"
#include "dmmdata.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ChartFixture;

namespace
{
bool isBlack(const QImage &im, int x, int y)
{
    return im.pixel(x, y) == qRgb(0, 0, 0);
}

void mouse(DMMChart &chart, QEvent::Type type, const QPoint &pos)
{
    QMouseEvent e(type, pos, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &e);
}

void drag(DMMChart &chart, const QPoint &from, const QPoint &to)
{
    mouse(chart, QEvent::MouseButtonPress, from);
    mouse(chart, QEvent::MouseMove, to);
    mouse(chart, QEvent::MouseButtonRelease, to);
    chart.repaint();
}
} // namespace

class TstDMMChart : public QObject
{
    Q_OBJECT

private slots:
    void scaling_data();
    void scaling();
    void gridStepSearchesStayBounded_data();
    void gridStepSearchesStayBounded();
    void pointFromReading();

    void axesAndGridPixels();
    void emptyChartDrawsZeroLineOnly();
    void reducedPictureEqualsEveryVertex();
    void tinyWidgetsPaint_data();
    void tinyWidgetsPaint();
    void savedPngEqualsPicture();
    void failedSaveKeepsOldPicture_data();
    void failedSaveKeepsOldPicture();
    void pictureAfterEachPointEqualsFreshChart_data();
    void pictureAfterEachPointEqualsFreshChart();
    void refillBetweenTwoPaints_data();
    void refillBetweenTwoPaints();
    void resizeRedrawsBackground();
    void widgetShowsPicture_data();
    void widgetShowsPicture();
    void cachedPaintEqualsFreshChart_data();
    void cachedPaintEqualsFreshChart();
    void pictureShowsLastPaint_data();
    void pictureShowsLastPaint();

    void dragZoom_data();
    void dragZoom();
    void nestedZoomAndRestore();
    void clickWithoutMoveKeepsView();
    void pressOnEmptyChartIsIgnored();
    void pointsAddedWhileZoomedLeavePictureUnchanged();
    void clearWhileZoomed();
    void nearestIndex_data();
    void nearestIndex();
    void readoutShownHiddenAndFlipped();
    void hfeReadoutCoversUnitWithPicture_data();
    void hfeReadoutCoversUnitWithPicture();

    void navigationPictureEqualsFreshChart_data();
    void navigationPictureEqualsFreshChart();
    void zoomedValuesDrawLikeEveryVertex();
    void labelsNeverOverlap_data();
    void labelsNeverOverlap();
    void daySpanningViewsShowDates_data();
    void daySpanningViewsShowDates();
    void timeLabelsTellReadingsApartAndFit_data();
    void timeLabelsTellReadingsApartAndFit();
    void nonFiniteValuesNeverBlankTheLine_data();
    void nonFiniteValuesNeverBlankTheLine();
    void hugeValuesKeepTheScale_data();
    void hugeValuesKeepTheScale();
    void narrowRangeFarFromZeroPaints();
    void viewBarFollowsTheView();
};

void TstDMMChart::scaling_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<double>("xStep");
    QTest::addColumn<double>("yScale");
    QTest::addColumn<int>("pointsPerXGrid");
    QTest::addColumn<int>("xGridCount");
    QTest::addColumn<double>("yGridStep");
    QTest::addColumn<int>("yGridUp");
    QTest::addColumn<int>("yGridDown");

    QVector<double> ramp;
    for (int i = 0; i < 100; ++i)
        ramp << 2.5 * i / 99;
    QTest::newRow("ramp of 100 values 0..2.5")
        << ramp << 0.0 << 2.5 << 6.0 << 160.0 << 20 << 5 << 0.2 << 12 << 0;
    QTest::newRow("empty chart") << QVector<double>() << -1.0 << 1.0 << 0.0 << 200.0 << 0 << 0
                                 << 0.0 << 0 << 0;
    QTest::newRow("one point 3.0")
        << QVector<double>{3.0} << 0.0 << 3.0 << 600.0 << 400.0 / 3 << 1 << 1 << 0.3 << 10 << 0;
    QTest::newRow("all zeros") << QVector<double>(5, 0.0) << -1.0 << 1.0 << 120.0 << 200.0 << 1 << 5
                               << 0.2 << 5 << 5;
    QTest::newRow("all negative") << QVector<double>{-5, -3, -1} << -5.0 << 0.0 << 200.0 << 80.0
                                  << 1 << 3 << 0.5 << 0 << 10;
    QTest::newRow("mixed -1.2..0.7") << QVector<double>{-1.2, 0.0, 0.7} << -1.2 << 0.7 << 200.0
                                     << 400 / 1.9 << 1 << 3 << 0.2 << 3 << 6;
    QTest::newRow("0..1200 steps by 100") << QVector<double>{0, 1200} << 0.0 << 1200.0 << 300.0
                                          << 1 / 3.0 << 1 << 2 << 100.0 << 12 << 0;
    QTest::newRow("1000 points on 600 pixels")
        << QVector<double>(1000, 1.0) << 0.0 << 1.0 << 0.6 << 400.0 << 150 << 6 << 0.1 << 10 << 0;
    // 3050 x 600 / 22875 and 5850 x 400 / 78000 come to exactly 80 and 30 pixels: the
    // search takes them, not the next multiple of 50.
    QTest::newRow("22875 points on 600 pixels")
        << QVector<double>(22875, 1.0) << 0.0 << 1.0 << 600 / 22875.0 << 400.0 << 3050 << 7 << 0.1
        << 10 << 0;
    QTest::newRow("0..78000 steps by 5850") << QVector<double>{0, 78000} << 0.0 << 78000.0 << 300.0
                                            << 400 / 78000.0 << 1 << 2 << 5850.0 << 13 << 0;
}

void TstDMMChart::scaling()
{
    QFETCH(QVector<double>, values);
    DMMChart chart;
    for (int i = 0; i < values.size(); ++i)
        chart.addPoint(point(i, values[i]), 0);
    showChart(chart);
    QCOMPARE(chart.plotArea(), QRect(60, 40, 600, 400));

    const ChartScale::Range r = chart.valueRange();
    QTEST(r.yMin, "yMin");
    QTEST(r.yMax, "yMax");
    QTEST(chart.pixelsPerPoint(), "xStep");
    QTEST(chart.pixelsPerUnit(), "yScale");
    const ChartScale::Grid g = chart.grid();
    QTEST(g.xGridCount, "xGridCount");
    QTEST(g.yGridUp, "yGridUp");
    QTEST(g.yGridDown, "yGridDown");
    if (!values.isEmpty()) { // an empty chart keeps its earlier steps
        QTEST(g.pointsPerXGrid, "pointsPerXGrid");
        QTEST(g.yGridStep, "yGridStep");
    }
}

void TstDMMChart::gridStepSearchesStayBounded_data()
{
    QTest::addColumn<double>("xStep");
    QTest::addColumn<double>("yScale");
    QTest::addColumn<int>("pointsPerXGrid");
    QTest::addColumn<double>("yGridStep");

    QTest::newRow("no width, no height") << 0.0 << 0.0 << 0 << 0.0;
    QTest::newRow("negative scales") << -3.0 << -2.0 << 0 << 0.0;
    QTest::newRow("ten million points on 600 pixels") << 6e-5 << 1e-9 << 1333350 << 3.0e10;
    QTest::newRow("beyond int range of points") << 1e-12 << 1e-300 << 0 << 3.0e301;
    QTest::newRow("exactly 80 pixels") << 16.0 << 300.0 << 5 << 0.1;
}

void TstDMMChart::gridStepSearchesStayBounded()
{
    QFETCH(double, xStep);
    QFETCH(double, yScale);
    QTEST(ChartScale::pointsPerXGridFor(xStep), "pointsPerXGrid");
    const double step = ChartScale::yGridStepFor(yScale);
    QFETCH(double, yGridStep);
    QVERIFY2(qAbs(step - yGridStep) <= 1e-9 * yGridStep, qPrintable(QString::number(step)));
    if (step > 0)
        QVERIFY(step * yScale >= 30.0);
}

void TstDMMChart::pointFromReading()
{
    DMMData reading;
    reading.setFunction(QStringLiteral("DC"));
    reading.setUnit(QStringLiteral("V"));
    reading.setRange(2);
    reading.setValueText(QStringLiteral("1.234"));
    reading.setTime(t0);
    const ChartPoint p(reading);
    QCOMPARE(p.time, t0);
    QCOMPARE(p.value, 1.234);
    QCOMPARE(p.text, QStringLiteral("1.234 V"));
    QCOMPARE(p.function.toString(), QStringLiteral("DC"));
}

void TstDMMChart::axesAndGridPixels()
{
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QImage im = picture(chart);
    QCOMPARE(im.size(), QSize(680, 460));

    // Axes: y = 440 from x = 59 to 660, x = 59 from y = 39 to 440.
    for (int x = 59; x <= 660; ++x)
        QVERIFY2(isBlack(im, x, 440), qPrintable(QString::number(x)));
    QVERIFY(!isBlack(im, 58, 440) && !isBlack(im, 661, 440));
    for (int y = 39; y <= 440; ++y)
        QVERIFY2(isBlack(im, 59, y), qPrintable(QString::number(y)));
    QVERIFY(!isBlack(im, 59, 38));

    // Vertical dotted grid lines with a tick below the axis; none between.
    const QList<int> gridX = {60, 180, 300, 420, 540};
    for (int x = 60; x < 660; ++x) {
        int black = 0;
        for (int y = 40; y <= 439; ++y)
            black += isBlack(im, x, y);
        if (gridX.contains(x)) {
            QVERIFY2(black > 100 && black < 250,
                     qPrintable(QStringLiteral("%1: %2").arg(x).arg(black))); // dotted
            QVERIFY(isBlack(im, x, 444));
        } else {
            QVERIFY2(black < 20, qPrintable(QString::number(x)));
        }
    }

    // Horizontal grid lines every 32 pixels up from the zero line at 439,
    // 0.00 .. 2.40, each with a tick left of the axis.
    for (int y = 40; y <= 439; ++y) {
        int black = 0;
        for (int x = 200; x < 660; ++x)
            black += isBlack(im, x, y);
        const bool isGrid = (439 - y) % 32 == 0;
        if (isGrid) {
            QVERIFY2(black > 100, qPrintable(QString::number(y)));
            QVERIFY(isBlack(im, 56, y));
        } else {
            QVERIFY2(black < 5, qPrintable(QString::number(y)));
        }
    }

    // The red line climbs from the zero line to the top.
    QCOMPARE(im.pixel(60, 439), qRgb(255, 0, 0));
    QCOMPARE(im.pixel(654, 39), qRgb(255, 0, 0));
}

void TstDMMChart::emptyChartDrawsZeroLineOnly()
{
    DMMChart chart;
    showChart(chart);
    const QImage im = picture(chart);
    // Range -1..1: the zero line halfway, no other grid line, no red.
    for (int y = 40; y <= 439; ++y) {
        int black = 0;
        for (int x = 200; x < 660; ++x)
            black += isBlack(im, x, y);
        QVERIFY2(y == 240 ? black > 100 : black == 0, qPrintable(QString::number(y)));
    }
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            QVERIFY(im.pixel(x, y) != qRgb(255, 0, 0));
    QVERIFY(!chart.hasData());
}

namespace
{
// 50,000 readings of a random walk with a spike to `spike` every 997 readings; returns the
// last value of the walk.
double fillWalkWithSpikes(DMMChart &chart, quint32 seed, double spike)
{
    QRandomGenerator rng(seed);
    double v = 0;
    for (int i = 0; i < 50000; ++i) {
        v += rng.generateDouble() - 0.5;
        chart.addPoint(point(i, i % 997 == 0 ? spike : v), 0);
    }
    return v;
}
} // namespace

void TstDMMChart::reducedPictureEqualsEveryVertex()
{
    DMMChart chart;
    fillWalkWithSpikes(chart, 5, -40);
    showChart(chart);
    const QImage reduced = picture(chart);
    chart.setDrawAllVertices(true);
    const QImage all = picture(chart);
    QCOMPARE(reduced, all);
}

void TstDMMChart::tinyWidgetsPaint_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1 x 1") << QSize(1, 1);
    QTest::newRow("no plot width") << QSize(80, 300);
    QTest::newRow("no plot height") << QSize(300, 60);
    QTest::newRow("one pixel plot") << QSize(81, 61);
}

void TstDMMChart::tinyWidgetsPaint()
{
    QFETCH(QSize, size);
    DMMChart chart;
    fillRamp(chart, 1000, 7.0);
    chart.setMinimumSize(1, 1);
    showChart(chart, size.width(), size.height());
    QCOMPARE(chart.picture().size(), chart.size());
    mouse(chart, QEvent::MouseMove, QPoint(size.width() / 2, size.height() / 2));
    drag(chart, QPoint(0, 0), QPoint(size.width(), size.height()));
    QVERIFY(chart.viewLast() < 1000);
}

void TstDMMChart::savedPngEqualsPicture()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DMMChart chart;
    QVERIFY(!chart.savePicture(dir.filePath(QStringLiteral("never-painted.png"))));
    fillRamp(chart);
    showChart(chart);
    mouse(chart, QEvent::MouseMove, QPoint(300, 200)); // with the read-out in the picture
    const QImage expected = picture(chart);
    const QString file = dir.filePath(QStringLiteral("chart.png"));
    QVERIFY(chart.savePicture(file));
    QCOMPARE(QImage(file).convertToFormat(QImage::Format_RGB32), expected);
    QVERIFY(!chart.savePicture(dir.filePath(QStringLiteral("missing/chart.png"))));
}

void TstDMMChart::failedSaveKeepsOldPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sizeLimit"); // bytes a file may grow to; 0: no limit
    QTest::newRow("disk full") << QStringLiteral("chart.png") << 1024;
    QTest::newRow("disk full at the first byte") << QStringLiteral("chart.png") << 1;
    QTest::newRow("unknown format") << QStringLiteral("chart.nosuchformat") << 0;
    QTest::newRow("no suffix") << QStringLiteral("chart") << 0;
}

void TstDMMChart::failedSaveKeepsOldPicture()
{
    QFETCH(QString, name);
    QFETCH(int, sizeLimit);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    QByteArray old;
    {
        DMMChart earlier;
        showChart(earlier);
        QVERIFY(earlier.savePicture(dir.filePath(QStringLiteral("earlier.png"))));
        QFile saved(dir.filePath(QStringLiteral("earlier.png")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        old = saved.readAll();
        QVERIFY(saved.rename(file));
    }
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    bool saved;
    {
        const FileSizeLimit limit(sizeLimit > 0 ? rlim_t(sizeLimit) : RLIM_INFINITY);
        QVERIFY(limit.active);
        saved = chart.savePicture(file);
    }
    QVERIFY(!saved);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);
}

// The picture a chart that never painted before gives for the first n values.
QImage freshPicture(const QVector<double> &values, const QVector<int> &seconds, int n)
{
    DMMChart fresh;
    for (int i = 0; i < n; ++i)
        fresh.addPoint(new ChartPoint(t0.addSecs(seconds.at(i)), values.at(i), QString(),
                                      QStringLiteral("DC")),
                       0);
    fresh.resize(680, 460);
    fresh.grab();
    return fresh.picture().toImage().convertToFormat(QImage::Format_RGB32);
}

void TstDMMChart::pictureAfterEachPointEqualsFreshChart_data()
{
    // The background is only redrawn when grid lines or labels change; a
    // change it overlooks leaves an old grid or label in the picture.
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<int>>("seconds"); // time stamps

    QRandomGenerator rng(9);
    QVector<double> walk, extremes, dip, flatThenStep;
    QVector<int> regular, irregular;
    double v = 0.0;
    int t = 0;
    for (int i = 0; i < 160; ++i) {
        v += rng.generateDouble() - 0.5;
        walk << v;
        // Each new extreme rescales, in between nothing does.
        extremes << (i % 40 == 39 ? 1.0 + i / 10.0 : 0.5);
        // The lower side's grid lines and labels appear halfway.
        dip << (i < 80 ? 1.0 + 0.01 * i : -0.02 * i);
        flatThenStep << (i < 120 ? 3.0 : 3.0001);
        regular << i;
        t += 1 + int(rng.bounded(5));
        irregular << t;
    }
    QTest::newRow("random walk") << walk << regular;
    QTest::newRow("new extremes now and then") << extremes << regular;
    QTest::newRow("dips below zero") << dip << regular;
    QTest::newRow("label-sized step after a flat run") << flatThenStep << regular;
    QTest::newRow("irregular times") << walk << irregular;
}

void TstDMMChart::pictureAfterEachPointEqualsFreshChart()
{
    QFETCH(QVector<double>, values);
    QFETCH(QVector<int>, seconds);
    DMMChart chart;
    showChart(chart);
    int redrawnGrids = 0;
    ChartScale::Grid lastGrid;
    for (int n = 1; n <= values.size(); ++n) {
        chart.addPoint(new ChartPoint(t0.addSecs(seconds.at(n - 1)), values.at(n - 1), QString(),
                                      QStringLiteral("DC")),
                       0);
        const QImage im = picture(chart);
        QVERIFY2(im == freshPicture(values, seconds, n), qPrintable(QString::number(n)));
        const ChartScale::Grid g = chart.grid();
        redrawnGrids += g.xGridPixels != lastGrid.xGridPixels;
        lastGrid = g;
    }
    // The series did move the grid, so the comparisons covered redraws.
    QVERIFY(redrawnGrids > 1);
}

void TstDMMChart::refillBetweenTwoPaints_data()
{
    // Cleared and refilled before the next paint, as when the updates of a
    // clear and of the readings after it fold into one repaint: the grid and
    // labels may differ in a single detail only.
    QTest::addColumn<QVector<double>>("before");
    QTest::addColumn<QVector<double>>("after");
    QTest::addColumn<int>("secondsLater");

    QVector<double> ramp, tenfold, higher;
    for (int i = 0; i < 100; ++i) {
        ramp << 2.5 * i / 99;
        tenfold << 25.0 * i / 99; // same rows, labels 0.00 .. 24.00
        higher << 2.55 * i / 99;  // same labels, rows 31.4 pixels apart
    }
    QTest::newRow("other times") << ramp << ramp << 3600;
    QTest::newRow("ten times the values") << ramp << tenfold << 0;
    QTest::newRow("same labels on other rows") << ramp << higher << 0;
}

void TstDMMChart::refillBetweenTwoPaints()
{
    QFETCH(QVector<double>, before);
    QFETCH(QVector<double>, after);
    QFETCH(int, secondsLater);
    DMMChart chart;
    for (int i = 0; i < before.size(); ++i)
        chart.addPoint(point(i, before.at(i)), 0);
    showChart(chart);
    const QImage old = picture(chart);
    chart.clear();
    QVector<int> seconds;
    for (int i = 0; i < after.size(); ++i) {
        seconds << secondsLater + i;
        chart.addPoint(new ChartPoint(t0.addSecs(seconds.last()), after.at(i), QString(),
                                      QStringLiteral("DC")),
                       0);
    }
    const QImage im = picture(chart);
    QVERIFY(im != old);
    QCOMPARE(im, freshPicture(after, seconds, after.size()));
}

void TstDMMChart::resizeRedrawsBackground()
{
    DMMChart chart;
    fillRamp(chart);
    showChart(chart, 500, 300);
    showChart(chart);
    QVector<double> ramp;
    QVector<int> seconds;
    for (int i = 0; i < 100; ++i) {
        ramp << 2.5 * i / 99;
        seconds << i;
    }
    QCOMPARE(picture(chart), freshPicture(ramp, seconds, 100));
}

void TstDMMChart::widgetShowsPicture_data()
{
    // The widget paints no background of its own: the picture must cover it,
    // with the frame, if any, drawn over the picture's edge.
    QTest::addColumn<int>("frameStyle");
    QTest::newRow("no frame") << int(QFrame::NoFrame);
    QTest::newRow("styled panel") << int(QFrame::StyledPanel | QFrame::Plain);
    QTest::newRow("sunken box") << int(QFrame::Box | QFrame::Sunken);
}

void TstDMMChart::widgetShowsPicture()
{
    QFETCH(int, frameStyle);
    DMMChart chart;
    chart.setFrameStyle(frameStyle);
    fillRamp(chart);
    showChart(chart);
    mouse(chart, QEvent::MouseMove, QPoint(300, 200));
    const QImage expected = picture(chart);
    const QImage shown = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), expected.size());
    const QRect inside = chart.contentsRect();
    QCOMPARE(shown.copy(inside), expected.copy(inside));
}

// What happens to a chart after its first points, in
// cachedPaintEqualsFreshChart.
enum class Afterwards {
    MorePoints,     // more points, painted one by one
    Zoom,           // a drag-zoom, then points that leave the view as it is
    ZoomRestored,   // a zoom and a drag back to the whole series
    Resize,         // a new size
    ClearAndRefill, // cleared, then other points
    Selecting,      // a drag still under way, and a new size
    Readout,        // the read-out under the mouse
};
Q_DECLARE_METATYPE(Afterwards)

namespace
{
// The chart's points: a random walk, one second apart.
ChartPoint *walkPoint(int i)
{
    static QVector<double> walk;
    QRandomGenerator rng(5);
    double v = 0.0;
    while (walk.size() <= i) {
        v += rng.generateDouble() - 0.5;
        walk << v;
    }
    return new ChartPoint(t0.addSecs(i), walk.at(i), QStringLiteral("%1 V").arg(walk.at(i)),
                          QStringLiteral("DC"));
}

// What the widget shows, drawn by render() into an image of the given format
// at an offset, cut back to the widget's size and RGB32.
QImage rendered(DMMChart &chart, QImage::Format format, const QPoint &offset)
{
    QImage target(chart.size() + QSize(offset.x(), offset.y()), format);
    target.fill(Qt::green);
    chart.render(&target, offset);
    return target.copy(QRect(offset, chart.size())).convertToFormat(QImage::Format_RGB32);
}
} // namespace

void TstDMMChart::cachedPaintEqualsFreshChart_data()
{
    // A chart that painted all along keeps layers and draws some of them
    // straight to the widget; a chart that paints once composes them from
    // nothing. Both must show the same.
    QTest::addColumn<Afterwards>("afterwards");
    QTest::addColumn<int>("frameStyle");
    QTest::addColumn<int>("format"); // of the image the widget is rendered to
    QTest::addColumn<QPoint>("offset");

    const int rgb = QImage::Format_RGB32;
    const int premultiplied = QImage::Format_ARGB32_Premultiplied;
    const int noFrame = QFrame::NoFrame;
    const int panel = QFrame::StyledPanel | QFrame::Plain;
    const QPoint origin;
    QTest::newRow("more points") << Afterwards::MorePoints << noFrame << rgb << origin;
    QTest::newRow("more points, premultiplied, shifted")
        << Afterwards::MorePoints << noFrame << premultiplied << QPoint(7, 3);
    QTest::newRow("more points, styled panel") << Afterwards::MorePoints << panel << rgb << origin;
    QTest::newRow("zoom") << Afterwards::Zoom << noFrame << rgb << origin;
    QTest::newRow("zoom, shifted") << Afterwards::Zoom << panel << rgb << QPoint(1, 9);
    QTest::newRow("zoom restored") << Afterwards::ZoomRestored << noFrame << rgb << origin;
    QTest::newRow("resize") << Afterwards::Resize << panel << rgb << origin;
    QTest::newRow("clear and refill") << Afterwards::ClearAndRefill << noFrame << rgb << origin;
    QTest::newRow("selecting") << Afterwards::Selecting << noFrame << premultiplied << origin;
    QTest::newRow("read-out") << Afterwards::Readout << noFrame << rgb << QPoint(4, 4);
}

void TstDMMChart::cachedPaintEqualsFreshChart()
{
    QFETCH(Afterwards, afterwards);
    QFETCH(int, frameStyle);
    QFETCH(int, format);
    QFETCH(QPoint, offset);
    const auto imageFormat = QImage::Format(format);
    const QPoint plot(60, 40);
    const QPoint dragFrom = plot + QPoint(150, 10);
    const QPoint dragTo = plot + QPoint(400, 200); // inside the plot area at either size

    // Painted after every change, alternately on the screen and by render().
    DMMChart cached;
    cached.setFrameStyle(frameStyle);
    showChart(cached, 500, 300);
    int n = 0;
    auto addAndPaintUntil = [&](int end) {
        for (; n < end; ++n) {
            cached.addPoint(walkPoint(n), 0);
            if (n % 2)
                cached.repaint();
            else
                rendered(cached, imageFormat, offset);
        }
    };
    addAndPaintUntil(150);
    QSize size(500, 300);
    int first = 0; // the points of the fresh chart
    switch (afterwards) {
    case Afterwards::MorePoints:
        break;
    case Afterwards::Zoom:
    case Afterwards::ZoomRestored:
        drag(cached, dragFrom, dragTo);
        QVERIFY(cached.isZoomed());
        if (afterwards == Afterwards::ZoomRestored)
            drag(cached, dragTo, dragFrom);
        break;
    case Afterwards::Resize:
        size = QSize(680, 460);
        cached.resize(size);
        break;
    case Afterwards::ClearAndRefill:
        cached.clear();
        rendered(cached, imageFormat, offset);
        first = n;
        break;
    case Afterwards::Selecting:
    case Afterwards::Readout:
        break;
    }
    addAndPaintUntil(300);
    if (afterwards == Afterwards::Selecting) {
        mouse(cached, QEvent::MouseButtonPress, dragFrom);
        mouse(cached, QEvent::MouseMove, dragTo);
        // A new size during the drag redraws the lines under the selection.
        size = QSize(680, 460);
        cached.resize(size);
    }
    if (afterwards == Afterwards::Readout)
        mouse(cached, QEvent::MouseMove, plot + QPoint(200, 100));
    // One more point: the lines change in the paints compared below. Points
    // added while zoomed or selecting leave the view alone.
    cached.addPoint(walkPoint(n++), 0);

    DMMChart fresh;
    fresh.setFrameStyle(frameStyle);
    for (int i = first; i < n; ++i)
        fresh.addPoint(walkPoint(i), 0);
    showChart(fresh, size.width(), size.height());
    if (afterwards == Afterwards::Zoom) {
        // The view the drag gave the cached chart, before its later points.
        fresh.clear();
        for (int i = 0; i < 150; ++i)
            fresh.addPoint(walkPoint(i), 0);
        fresh.repaint();
        drag(fresh, dragFrom, dragTo);
        for (int i = 150; i < n; ++i)
            fresh.addPoint(walkPoint(i), 0);
        QCOMPARE(fresh.viewFirst(), cached.viewFirst());
        QCOMPARE(fresh.viewLast(), cached.viewLast());
    }
    if (afterwards == Afterwards::Selecting) {
        mouse(fresh, QEvent::MouseButtonPress, dragFrom);
        mouse(fresh, QEvent::MouseMove, dragTo);
    }
    if (afterwards == Afterwards::Readout) {
        mouse(fresh, QEvent::MouseMove, plot + QPoint(200, 100));
        QVERIFY(fresh.isIndicatorVisible());
    }

    // The widget first, so the cached chart's lines go straight to it; then
    // the picture, composed afterwards.
    const QImage shown = rendered(cached, imageFormat, offset);
    QCOMPARE(shown, rendered(fresh, QImage::Format_RGB32, QPoint()));
    const QImage expected = picture(fresh);
    QCOMPARE(cached.picture().toImage().convertToFormat(QImage::Format_RGB32), expected);
    const QRect inside = cached.contentsRect();
    QCOMPARE(shown.copy(inside), expected.copy(inside));
    // The widget on the screen shows it too.
    QCOMPARE(picture(cached), expected);
    QCOMPARE(cached.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(inside),
             expected.copy(inside));
}

void TstDMMChart::pictureShowsLastPaint_data()
{
    // Changes that wait for the next paint; picture() and savePicture() show
    // the last one until then, also where it drew its lines straight to the
    // widget and the picture is composed later.
    QTest::addColumn<QString>("change");
    QTest::newRow("cleared") << QStringLiteral("clear");
    QTest::newRow("resized") << QStringLiteral("resize");
    QTest::newRow("selection begun") << QStringLiteral("select");
    QTest::newRow("read-out") << QStringLiteral("readout");
}

void TstDMMChart::pictureShowsLastPaint()
{
    QFETCH(QString, change);
    DMMChart chart;
    showChart(chart);
    for (int i = 0; i < 400; ++i)
        chart.addPoint(walkPoint(i), 0);
    // The lines are new, so this paint draws them to the image directly.
    const QImage shown = rendered(chart, QImage::Format_RGB32, QPoint());

    if (change == QLatin1String("clear")) {
        chart.clear();
    } else if (change == QLatin1String("resize")) {
        chart.resize(500, 300);
    } else if (change == QLatin1String("select")) {
        mouse(chart, QEvent::MouseButtonPress, QPoint(100, 100));
        mouse(chart, QEvent::MouseMove, QPoint(300, 250));
    } else {
        mouse(chart, QEvent::MouseMove, QPoint(300, 250));
        QVERIFY(chart.isIndicatorVisible());
    }
    QCOMPARE(chart.picture().toImage().convertToFormat(QImage::Format_RGB32), shown);
    // The next paint shows the change.
    QVERIFY(picture(chart) != shown);
}

void TstDMMChart::dragZoom_data()
{
    QTest::addColumn<QPoint>("from"); // plot-relative
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    // 100 points on 600 pixels: sample k at offset 6k.
    QTest::newRow("between 9 and 10 to between 30 and 31")
        << QPoint(57, 10) << QPoint(183, 300) << true << 10 << 30;
    QTest::newRow("on 10 to between 30 and 31")
        << QPoint(60, 10) << QPoint(183, 300) << true << 10 << 30;
    QTest::newRow("a equals b keeps full view")
        << QPoint(58, 10) << QPoint(63, 300) << false << 0 << 99;
    QTest::newRow("toward the upper right")
        << QPoint(57, 300) << QPoint(183, 10) << false << 0 << 99;
    QTest::newRow("toward the lower left")
        << QPoint(183, 10) << QPoint(57, 300) << false << 0 << 99;
    QTest::newRow("straight down") << QPoint(60, 10) << QPoint(60, 300) << false << 0 << 99;
    QTest::newRow("past the right edge") << QPoint(300, 10) << QPoint(900, 900) << true << 50 << 99;
}

void TstDMMChart::dragZoom()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QPoint origin(60, 40);
    drag(chart, origin + from, origin + to);
    QTEST(chart.isZoomed(), "zoomed");
    QTEST(chart.viewFirst(), "first");
    QTEST(chart.viewLast(), "last");
}

void TstDMMChart::nestedZoomAndRestore()
{
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QPoint origin(60, 40);
    drag(chart, origin + QPoint(57, 10), origin + QPoint(183, 300)); // 10 .. 30
    // 21 samples on 600 pixels: offset of slot k is trunc(k * 600 / 21 + 0.5).
    drag(chart, origin + QPoint(143, 10), origin + QPoint(286, 300)); // slots 5 .. 9
    QVERIFY(chart.isZoomed());
    QCOMPARE(chart.viewFirst(), 15);
    QCOMPARE(chart.viewLast(), 19);
    // The time labels follow the view: 10:00:15 under the first grid line.
    const QImage zoomed = picture(chart);
    drag(chart, origin + QPoint(300, 300), origin + QPoint(100, 10));
    QVERIFY(!chart.isZoomed());
    QCOMPARE(chart.viewFirst(), 0);
    QCOMPARE(chart.viewLast(), 99);
    QVERIFY(picture(chart) != zoomed);
}

void TstDMMChart::clickWithoutMoveKeepsView()
{
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QPoint origin(60, 40);
    drag(chart, origin + QPoint(57, 10), origin + QPoint(183, 300));
    QCOMPARE(chart.viewFirst(), 10);
    // A press and release at one spot is no drag toward the lower right; an
    // old corner must not turn it into a zoom.
    mouse(chart, QEvent::MouseButtonPress, origin + QPoint(10, 10));
    mouse(chart, QEvent::MouseButtonRelease, origin + QPoint(10, 10));
    chart.repaint();
    QVERIFY(!chart.isZoomed());
    QCOMPARE(chart.viewFirst(), 0);
    QCOMPARE(chart.viewLast(), 99);
}

void TstDMMChart::pressOnEmptyChartIsIgnored()
{
    DMMChart chart;
    showChart(chart);
    const QImage before = picture(chart);
    drag(chart, QPoint(100, 100), QPoint(300, 300));
    QVERIFY(!chart.isZoomed());
    QCOMPARE(picture(chart), before);
}

void TstDMMChart::pointsAddedWhileZoomedLeavePictureUnchanged()
{
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QPoint origin(60, 40);
    drag(chart, origin + QPoint(57, 10), origin + QPoint(183, 300));
    const QImage zoomed = picture(chart);
    for (int i = 100; i < 150; ++i)
        chart.addPoint(point(i, 9.0), 0);
    QCOMPARE(picture(chart), zoomed);
    drag(chart, origin + QPoint(300, 300), origin + QPoint(100, 10));
    QCOMPARE(chart.viewLast(), 149);
    QCOMPARE(chart.valueRange().yMax, 9.0);
}

void TstDMMChart::clearWhileZoomed()
{
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QPoint origin(60, 40);
    drag(chart, origin + QPoint(300, 10), origin + QPoint(590, 300)); // 50 .. 97
    mouse(chart, QEvent::MouseMove, origin + QPoint(500, 100));
    QVERIFY(chart.isZoomed());
    chart.clear();
    chart.repaint();
    QVERIFY(!chart.isZoomed());
    QVERIFY(!chart.hasData());
    // New readings start a fresh series whose view begins at index 0.
    chart.addPoint(point(0, 1.0), 0);
    chart.addPoint(point(1, 2.0), 0);
    chart.repaint();
    QCOMPARE(chart.viewFirst(), 0);
    QCOMPARE(chart.viewLast(), 1);
    QCOMPARE(chart.valueRange().yMax, 2.0);
}

void TstDMMChart::nearestIndex_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("index");

    // 100 points on 600 pixels: offsets 0, 6, 12, ...
    QTest::newRow("on a sample") << 100 << 60 << 10;
    QTest::newRow("nearer the later") << 100 << 64 << 11;
    QTest::newRow("tie goes to the earlier") << 100 << 63 << 10;
    QTest::newRow("left of the plot") << 100 << -5 << 0;
    QTest::newRow("right of every sample") << 100 << 599 << 99;
    QTest::newRow("right of the plot") << 100 << 700 << 99;
    // 1000 points: offsets 0, 1, 1, 2, 2, 3, 4, ... (trunc(0.6k + 0.5))
    QTest::newRow("dense, first of equal offsets") << 1000 << 1 << 1;
    QTest::newRow("empty chart") << 0 << 10 << -1;
}

void TstDMMChart::nearestIndex()
{
    QFETCH(int, count);
    QFETCH(int, x);
    DMMChart chart;
    fillRamp(chart, count);
    showChart(chart);
    QTEST(chart.nearestIndex(x), "index");
}

void TstDMMChart::readoutShownHiddenAndFlipped()
{
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QImage plain = picture(chart);
    const QRgb readout = qRgb(0, 90, 171);

    mouse(chart, QEvent::MouseMove, QPoint(60 + 60, 200)); // sample 10
    QVERIFY(chart.isIndicatorVisible());
    QCOMPARE(chart.indicatorSample(), 10);
    QImage im = picture(chart);
    QCOMPARE(im.pixel(120, 300), readout); // the vertical line
    int textRight = 0, textLeft = 1000;
    for (int y = 40; y < 60; ++y)
        for (int x = 60; x < 660; ++x)
            if (im.pixel(x, y) == readout && x != 120) {
                textRight = qMax(textRight, x);
                textLeft = qMin(textLeft, x);
            }
    QVERIFY(textLeft > 120); // text right of the line

    // Near the right edge the text flips to the left of the line.
    mouse(chart, QEvent::MouseMove, QPoint(60 + 594, 200)); // sample 99
    QCOMPARE(chart.indicatorSample(), 99);
    im = picture(chart);
    textRight = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 60; x < 660; ++x)
            if (im.pixel(x, y) == readout && x != 654)
                textRight = qMax(textRight, x);
    QVERIFY(textRight > 0 && textRight < 654);

    // Moving while the same sample stays the nearest hides it at the next paint.
    mouse(chart, QEvent::MouseMove, QPoint(60 + 595, 200));
    QVERIFY(!chart.isIndicatorVisible());

    // A press hides a shown read-out even without a drag.
    mouse(chart, QEvent::MouseMove, QPoint(60 + 300, 200));
    QVERIFY(chart.isIndicatorVisible());
    mouse(chart, QEvent::MouseButtonPress, QPoint(60 + 300, 200));
    QCOMPARE(picture(chart), plain);
    mouse(chart, QEvent::MouseButtonRelease, QPoint(60 + 300, 200));

    // The timer hides it about 3000 ms after it last moved to a new sample.
    mouse(chart, QEvent::MouseMove, QPoint(60 + 120, 200));
    QVERIFY(chart.isIndicatorVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!chart.isIndicatorVisible(), 5000);
    QCOMPARE(picture(chart), plain);
}

void TstDMMChart::hfeReadoutCoversUnitWithPicture_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("picture");
    QTest::newRow("hFE") << "hFE" << true;
    QTest::newRow("other function, same unit") << "DC" << false;
    QTest::newRow("case matters") << "hfe" << false;
}

// An hFE read-out ends in the beta picture, drawn over the unit at the end of the text.
void TstDMMChart::hfeReadoutCoversUnitWithPicture()
{
    QFETCH(QString, function);
    QFETCH(bool, picture);
    const QImage beta =
        QImage(QStringLiteral(":/image/b2g.ico")).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!beta.isNull());

    DMMChart chart;
    const QString unit(QChar(0x03B2));
    for (int i = 0; i < 10; ++i)
        chart.addPoint(
            new ChartPoint(t0.addSecs(i), 120, QStringLiteral("120 ") + unit, QVariant(function)),
            0);
    showChart(chart);
    mouse(chart, QEvent::MouseMove, QPoint(60, 200)); // sample 0, text right of the line
    QVERIFY(chart.isIndicatorVisible());
    const QImage im = ::picture(chart);

    const QFontMetrics fm{QFont()};
    const QString text = QStringLiteral("10:00:00: %1 120 ").arg(function) + unit;
    const int end = 60 + 2 + fm.horizontalAdvance(text);
    const int left = end - fm.horizontalAdvance(unit);
    int opaque = 0, matching = 0;
    for (int y = 0; y < beta.height(); ++y)
        for (int x = 0; x < beta.width(); ++x)
            if (qAlpha(beta.pixel(x, y)) == 255) {
                ++opaque;
                matching += im.pixel(left + x, 40 + y) == (beta.pixel(x, y) | 0xff000000u);
            }
    QVERIFY(opaque > 0);
    if (picture)
        QCOMPARE(matching, opaque);
    else
        QVERIFY2(matching < opaque / 2, qPrintable(QString::number(matching)));
}

// ---- moving around the chart ----

namespace
{
// The chart's view changed by a script of gestures, one per ';': "wheel X Y DELTA [ctrl]"
// (a wheel turn at the widget position, positive away from the user), "key NAME", "mdrag
// X1 Y1 X2 Y2" (middle button), "sdrag ..." (Shift + left), "drag ..." (left: the zoom
// selection), "add N" (N more readings) and "span minute|hour|zoom" (the view bar's spans).
void sendMouse(DMMChart &chart, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers)
{
    QMouseEvent e(type, pos, chart.mapToGlobal(pos), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                  modifiers);
    QCoreApplication::sendEvent(&chart, &e);
}

void dragWith(DMMChart &chart, const QStringList &a, Qt::MouseButton button,
              Qt::KeyboardModifiers modifiers)
{
    const QPoint from(a.at(1).toInt(), a.at(2).toInt());
    const QPoint to(a.at(3).toInt(), a.at(4).toInt());
    sendMouse(chart, QEvent::MouseButtonPress, from, button, modifiers);
    sendMouse(chart, QEvent::MouseMove, (from + to) / 2, button, modifiers);
    sendMouse(chart, QEvent::MouseMove, to, button, modifiers);
    sendMouse(chart, QEvent::MouseButtonRelease, to, button, modifiers);
}

bool runGesture(DMMChart &chart, const QString &gesture, int &added)
{
    const QStringList a = gesture.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString &what = a.at(0);
    if (what == QLatin1String("wheel")) {
        const QPointF pos(a.at(1).toInt(), a.at(2).toInt());
        const Qt::KeyboardModifiers modifiers =
            a.size() > 4 && a.at(4) == QLatin1String("ctrl") ? Qt::ControlModifier : Qt::NoModifier;
        QWheelEvent e(pos, chart.mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, a.at(3).toInt()),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&chart, &e);
        return e.isAccepted();
    }
    if (what == QLatin1String("key")) {
        static const QHash<QString, Qt::Key> keys = {
            {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},
            {"Down", Qt::Key_Down}, {"End", Qt::Key_End},     {"Home", Qt::Key_Home},
            {"F", Qt::Key_F},       {"Plus", Qt::Key_Plus},   {"Minus", Qt::Key_Minus}};
        if (!keys.contains(a.at(1)))
            return false;
        QTest::keyClick(&chart, keys.value(a.at(1)));
        return true;
    }
    if (what == QLatin1String("mdrag"))
        dragWith(chart, a, Qt::MiddleButton, Qt::NoModifier);
    else if (what == QLatin1String("sdrag"))
        dragWith(chart, a, Qt::LeftButton, Qt::ShiftModifier);
    else if (what == QLatin1String("drag"))
        dragWith(chart, a, Qt::LeftButton, Qt::NoModifier);
    else if (what == QLatin1String("add"))
        for (int i = a.at(1).toInt(); i > 0; --i)
            chart.addPoint(walkPoint(added++), 0);
    else if (what == QLatin1String("span"))
        chart.followNewest(a.at(1) == QLatin1String("minute") ? ChartNavigator::Span::OneMinute
                           : a.at(1) == QLatin1String("hour") ? ChartNavigator::Span::OneHour
                                                              : ChartNavigator::Span::ZoomWidth);
    else
        return false;
    return true;
}

// The picture of a chart that never painted before, with the readings 0 .. count - 1 of the
// walk and the view of `view`.
QImage freshNavigated(int count, const ChartNavigator &view, const QSize &size = QSize(680, 460))
{
    DMMChart fresh;
    for (int i = 0; i < count; ++i)
        fresh.addPoint(walkPoint(i), 0);
    fresh.setView(view);
    fresh.resize(size);
    fresh.grab();
    return fresh.picture().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

void TstDMMChart::navigationPictureEqualsFreshChart_data()
{
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<QString>("status");

    QTest::newRow("wheel over the plot zooms time")
        << "wheel 360 240 120; wheel 200 240 120; wheel 600 100 240"
        << "zoomed";
    QTest::newRow("wheel over the value labels zooms values")
        << "wheel 30 240 120; wheel 30 100 240"
        << "all, values zoomed";
    QTest::newRow("Ctrl + wheel zooms both") << "wheel 200 200 240 ctrl"
                                             << "zoomed, values zoomed";
    QTest::newRow("out past everything is the full view")
        << "wheel 360 240 240; wheel 360 240 -120; wheel 100 240 -240"
        << "all";
    QTest::newRow("middle drag pans")
        << "wheel 360 240 360; mdrag 300 200 400 250; mdrag 300 200 100 200"
        << "zoomed";
    QTest::newRow("Shift + left drag pans a zoomed value axis")
        << "wheel 30 240 240; sdrag 300 200 250 100"
        << "all, values zoomed";
    QTest::newRow("keys") << "key Plus; key Plus; key Left; key Left; key Right; key F; key Up; "
                             "key Down; key Down; key Minus"
                          << "zoomed, values zoomed";
    QTest::newRow("following, new readings, fitted") << "key End; add 30; key F; add 30; add 1"
                                                     << "following, last 10 min, values fitted";
    QTest::newRow("following a minute until the wheel")
        << "span minute; add 5; add 1; wheel 360 240 120; add 3"
        << "zoomed";
    QTest::newRow("following the zoom's width") << "wheel 360 240 600; span zoom; add 50; add 1"
                                                << "following, last 655 readings";
    QTest::newRow("a selection, then a pan") << "drag 200 100 500 300; mdrag 300 200 360 200"
                                             << "zoomed";
    QTest::newRow("Home after everything")
        << "wheel 360 240 240; key F; wheel 30 200 120; key End; key Home"
        << "all";
}

// Wheel, keys and drags, each compared with a chart that paints the same view afresh.
void TstDMMChart::navigationPictureEqualsFreshChart()
{
    QFETCH(QString, gestures);
    DMMChart chart;
    int added = 0;
    for (; added < 2000; ++added)
        chart.addPoint(walkPoint(added), 0);
    showChart(chart);
    const QImage full = picture(chart);
    for (const QString &gesture : gestures.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QVERIFY2(runGesture(chart, gesture, added), qPrintable(gesture));
        const QImage expected = freshNavigated(added, chart.navigator());
        // Painted straight to a device first, as on the screen, then composed.
        QVERIFY2(rendered(chart, QImage::Format_RGB32, QPoint()) == expected, qPrintable(gesture));
        QVERIFY2(picture(chart) == expected, qPrintable(gesture));
    }
    QTEST(chart.viewStatus(), "status");
    QCOMPARE(picture(chart) == full, chart.viewStatus() == QLatin1String("all"));
    if (chart.navigator().time() == ChartNavigator::Time::Following)
        QCOMPARE(chart.viewLast(), added - 1);
}

void TstDMMChart::zoomedValuesDrawLikeEveryVertex()
{
    // Far outside a narrow value range the rows run to millions of pixels; the lines are
    // cut at the plot area and the few vertices per column still give every pixel.
    DMMChart chart;
    const double v = fillWalkWithSpikes(chart, 3, -400);
    showChart(chart);
    ChartNavigator view;
    view.showValues({v - 1.0, v + 0.5});
    view.select(30000, 49999);
    chart.setView(view);
    const QImage reduced = picture(chart);
    chart.setDrawAllVertices(true);
    QCOMPARE(picture(chart), reduced);
    // Nothing of the line outside the plot area.
    for (int y = 0; y < reduced.height(); ++y)
        for (int x = 0; x < reduced.width(); ++x)
            if (!QRect(60, 40, 600, 400).contains(x, y))
                QVERIFY(reduced.pixel(x, y) != qRgb(255, 0, 0));
}

namespace
{
// Where drawText puts the ink of text centred in rect.
QRect inkOf(const QFontMetrics &fm, const QString &text, const QRect &rect)
{
    return fm.tightBoundingRect(text).translated(rect.left(), rect.top() + fm.ascent());
}
} // namespace

void TstDMMChart::labelsNeverOverlap_data()
{
    QTest::addColumn<int>("secondsApart");
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<int>("pointSize"); // of the application's font; 0: as it is

    QTest::newRow("full view") << 1 << "" << 0;
    QTest::newRow("zoomed values") << 1 << "wheel 30 240 360" << 0;
    QTest::newRow("fitted") << 1 << "key F" << 0;
    QTest::newRow("fitted, then moved by a pixel at a time")
        << 1 << "key F; sdrag 300 200 300 201; sdrag 300 200 300 202; sdrag 300 200 300 203" << 0;
    QTest::newRow("following") << 1 << "key End; add 17" << 0;
    QTest::newRow("days") << 1000 << "" << 0;
    QTest::newRow("days, zoomed time") << 1000 << "wheel 360 240 120" << 0;
    QTest::newRow("a large font") << 1 << "" << 20;
    QTest::newRow("a large font, days, fitted") << 1000 << "key F" << 20;
}

void TstDMMChart::labelsNeverOverlap()
{
    QFETCH(int, secondsApart);
    QFETCH(QString, gestures);
    QFETCH(int, pointSize);
    const QFont appFont = QApplication::font();
    if (pointSize > 0) {
        QFont big = appFont;
        big.setPointSize(pointSize);
        QApplication::setFont(big);
    }
    DMMChart chart;
    int added = 0;
    for (; added < 1000; ++added) {
        const ChartPoint *p = walkPoint(added);
        chart.addPoint(new ChartPoint(t0.addSecs(qint64(added) * secondsApart), p->value, p->text,
                                      p->function),
                       0);
        delete p;
    }
    showChart(chart);
    for (const QString &gesture : gestures.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY(runGesture(chart, gesture, added));
    picture(chart);
    const ChartAxes &axes = chart.axesShown();
    const QFontMetrics fm{QFont()};
    const int bottom = 40 + chart.plotArea().height() - 1;
    QVector<QPair<QString, QRect>> labels;
    for (int i = 0; i < axes.timeTexts.size(); ++i) {
        const QString &t = axes.timeTexts.at(i);
        const int w = fm.horizontalAdvance(t);
        labels.append({t, inkOf(fm, t, QRect(axes.timeLeft.at(i), bottom + 7, w, fm.height()))});
    }
    for (int i = 0; i < axes.valueTexts.size(); ++i) {
        const QString &t = axes.valueTexts.at(i);
        const int w = fm.horizontalAdvance(t);
        const QRect rect(60 - 5 - w - 2, axes.gridY.at(i) - fm.height() / 2, w, fm.height());
        // The zero line's label is drawn for both of its sides, in one place.
        if (std::any_of(labels.cbegin(), labels.cend(), [&](const QPair<QString, QRect> &l) {
                return l.first == t && l.second == inkOf(fm, t, rect);
            }))
            continue;
        labels.append({t, inkOf(fm, t, rect)});
    }
    QApplication::setFont(appFont);
    QVERIFY(axes.timeTexts.size() >= 2 && axes.valueTexts.size() >= 2);
    for (int i = 0; i < labels.size(); ++i)
        for (int j = i + 1; j < labels.size(); ++j)
            QVERIFY2(!labels.at(i).second.intersects(labels.at(j).second),
                     qPrintable(labels.at(i).first + QStringLiteral(" / ") + labels.at(j).first));
}

void TstDMMChart::daySpanningViewsShowDates_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("secondsApart");
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<bool>("dates");

    QTest::newRow("11.5 days") << 994 << 1000 << "" << true;
    QTest::newRow("exactly a day") << 1441 << 60 << "" << false;
    QTest::newRow("a day and a minute") << 1442 << 60 << "" << true;
    QTest::newRow("two hours") << 7200 << 1 << "" << false;
    QTest::newRow("an hour selected of 11.5 days")
        << 994 << 1000 << "drag 200 100 202 300" << false;
    QTest::newRow("days, zoomed and moved") << 994 << 1000 << "wheel 360 240 120; key Left" << true;
}

// Labels of a view longer than a day carry the date and rise from left to right; shorter
// views keep their times of day where the full view has them.
void TstDMMChart::daySpanningViewsShowDates()
{
    QFETCH(int, count);
    QFETCH(int, secondsApart);
    QFETCH(QString, gestures);
    QFETCH(bool, dates);
    DMMChart chart;
    for (int i = 0; i < count; ++i)
        chart.addPoint(new ChartPoint(t0.addSecs(qint64(i) * secondsApart), i % 7, QString(),
                                      QStringLiteral("DC")),
                       0);
    showChart(chart);
    int added = count;
    for (const QString &gesture : gestures.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY(runGesture(chart, gesture, added));
    picture(chart);
    const ChartAxes &axes = chart.axesShown();
    QVERIFY(axes.timeTexts.size() >= 2);
    const QString format = dates ? QStringLiteral("yyyy-MM-dd hh:mm") : QStringLiteral("hh:mm:ss");
    QDateTime previous;
    for (const QString &text : axes.timeTexts) {
        const QDateTime at = QDateTime::fromString(text, format);
        QVERIFY2(at.isValid(), qPrintable(text));
        if (dates) // with their dates, labels run forward
            QVERIFY2(!previous.isValid() || at > previous, qPrintable(text));
        previous = at;
    }
    if (!dates && gestures.isEmpty()) {
        // Grid lines where the full view puts them: at least 80 pixels apart.
        const ChartScale::Grid g = chart.grid();
        QCOMPARE(g.pointsPerXGrid, ChartScale::pointsPerXGridFor(chart.pixelsPerPoint()));
        for (int i = 0; i < axes.gridX.size(); ++i)
            QCOMPARE(axes.gridX.at(i), ChartScale::truncate(i * g.xGridPixels + 60 + 0.5));
    }
    // The read-out tells the date too.
    mouse(chart, QEvent::MouseMove, QPoint(360, 200));
    QVERIFY(chart.isIndicatorVisible());
    picture(chart);
}

void TstDMMChart::timeLabelsTellReadingsApartAndFit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("msecsApart");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("follow"); // the span followed; the full view when empty
    QTest::addColumn<bool>("seconds");   // the labels read hh:mm:ss

    QTest::newRow("a second apart") << 100 << 1000 << 680 << "" << true;
    QTest::newRow("a second apart, narrow") << 20 << 1000 << 300 << "" << true;
    QTest::newRow("a second apart, wide") << 3000 << 1000 << 1600 << "" << true;
    QTest::newRow("ten a second") << 100 << 100 << 680 << "" << true;
    QTest::newRow("ten a second, wide") << 300 << 100 << 1600 << "" << true;
    QTest::newRow("ten a second, a few") << 30 << 100 << 680 << "" << false;
    QTest::newRow("seven a second, a few, wide") << 60 << 150 << 1600 << "" << false;
    QTest::newRow("a millisecond apart") << 400 << 1 << 680 << "" << false;
    QTest::newRow("all at one time") << 50 << 0 << 680 << "" << false;
    QTest::newRow("a minute apart, two days") << 3000 << 60000 << 680 << "" << false;
    QTest::newRow("following ten minutes") << 1201 << 1000 << 680 << "ten minutes" << true;
    QTest::newRow("following ten minutes, narrow") << 1201 << 1000 << 400 << "ten minutes" << true;
    QTest::newRow("following an hour") << 7201 << 1000 << 680 << "hour" << true;
    QTest::newRow("following a minute, ten a second") << 1201 << 100 << 680 << "minute" << false;
}

// The time labels tell the readings under their grid lines apart: whole seconds where those
// do (as always), finer where readings closer than a second fall under neighbouring lines;
// a label never repeats the one before it and lies wholly inside the widget.
void TstDMMChart::timeLabelsTellReadingsApartAndFit()
{
    QFETCH(int, count);
    QFETCH(int, msecsApart);
    QFETCH(int, width);
    QFETCH(QString, follow);
    QFETCH(bool, seconds);
    DMMChart chart;
    for (int i = 0; i < count; ++i)
        chart.addPoint(new ChartPoint(t0.addMSecs(qint64(i) * msecsApart), i % 5, QString(),
                                      QStringLiteral("DC")),
                       0);
    showChart(chart, width, 300);
    if (follow == QLatin1String("minute"))
        chart.followNewest(ChartNavigator::Span::OneMinute);
    else if (follow == QLatin1String("ten minutes"))
        chart.followNewest(ChartNavigator::Span::TenMinutes);
    else if (follow == QLatin1String("hour"))
        chart.followNewest(ChartNavigator::Span::OneHour);
    picture(chart);
    const ChartAxes &axes = chart.axesShown();
    const QFontMetrics fm{QFont()};
    const QRect plot = chart.plotArea();
    QVERIFY(!axes.gridX.isEmpty());
    QVERIFY(axes.timeTexts.size() <= axes.gridX.size());
    QDateTime previous;
    QString previousText;
    int shown = 0;
    for (int i = 0; i < axes.timeTexts.size(); ++i) {
        const QString &text = axes.timeTexts.at(i);
        if (text.isEmpty())
            continue;
        ++shown;
        const QString where = text + QStringLiteral(" at ") + QString::number(axes.gridX.at(i));
        // Wholly inside the widget, over its grid line.
        const int left = axes.timeLeft.at(i);
        const int w = fm.horizontalAdvance(text);
        QVERIFY2(left >= 0 && left + w <= width, qPrintable(where));
        QVERIFY2(left <= axes.gridX.at(i) && axes.gridX.at(i) <= left + w, qPrintable(where));
        QVERIFY2(text != previousText, qPrintable(where));
        if (seconds)
            QVERIFY2(
                QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(text).hasMatch(),
                qPrintable(where));
        // The label's time, and how much finer than it the readings' times go.
        const bool dated = text.size() > 10 && text.at(4) == QLatin1Char('-');
        const QString clock = dated ? text.mid(11) : text;
        const QStringList parts = clock.split(QLatin1Char('.'));
        QTime time = QTime::fromString(parts.at(0), QStringLiteral("hh:mm:ss"));
        qint64 resolution = 1000;
        if (!time.isValid()) {
            time = QTime::fromString(parts.at(0), QStringLiteral("hh:mm"));
            resolution = 60000;
        }
        QVERIFY2(time.isValid(), qPrintable(where));
        if (parts.size() == 2) {
            const int digits = parts.at(1).size();
            QVERIFY2(digits == 1 || digits == 3, qPrintable(where));
            resolution = digits == 1 ? 100 : 1;
            time = time.addMSecs(parts.at(1).toInt() * int(resolution));
        }
        const QDate date =
            dated ? QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")) : t0.date();
        const QDateTime at(date, time);
        QVERIFY2(!previous.isValid() || at > previous, qPrintable(where));
        // A reading on the line's pixel column lies within the label's resolution of it.
        bool near = false;
        for (int k = chart.viewFirst(); k <= chart.viewLast() && !near; ++k) {
            const int x = plot.left() +
                          ChartScale::screenOffset(k - chart.viewFirst(), chart.pixelsPerPoint());
            const QDateTime readingTime = t0.addMSecs(qint64(k) * msecsApart);
            near =
                x == axes.gridX.at(i) && at <= readingTime && readingTime < at.addMSecs(resolution);
        }
        QVERIFY2(near, qPrintable(where));
        previous = at;
        previousText = text;
    }
    QVERIFY(shown >= 1);
    if (msecsApart > 0)
        QVERIFY2(shown >= 2, qPrintable(axes.timeTexts.join(QLatin1Char(','))));
}

void TstDMMChart::nonFiniteValuesNeverBlankTheLine_data()
{
    // Drawn and scaled as the readings before them: the line holds where a value is
    // missing (at the start, the first finite value stands in).
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<double>>("drawnAs");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("nan in the middle")
        << QVector<double>{1, 2, nan, 4, 5, 3} << QVector<double>{1, 2, 2, 4, 5, 3} << 0.0 << 5.0;
    QTest::newRow("inf and -inf") << QVector<double>{1, inf, 3, -inf, 2, 1}
                                  << QVector<double>{1, 1, 3, 3, 2, 1} << 0.0 << 3.0;
    QTest::newRow("a run of them") << QVector<double>{-1, nan, inf, -inf, nan, -2}
                                   << QVector<double>{-1, -1, -1, -1, -1, -2} << -2.0 << 0.0;
    QTest::newRow("at the start") << QVector<double>{nan, -inf, 3, 4, 2, 1}
                                  << QVector<double>{3, 3, 3, 4, 2, 1} << 0.0 << 4.0;
    QTest::newRow("at the end") << QVector<double>{1, 2, 3, 4, inf, nan}
                                << QVector<double>{1, 2, 3, 4, 4, 4} << 0.0 << 4.0;
}

void TstDMMChart::nonFiniteValuesNeverBlankTheLine()
{
    QFETCH(QVector<double>, values);
    QFETCH(QVector<double>, drawnAs);
    DMMChart chart, expected;
    for (int i = 0; i < values.size(); ++i) {
        chart.addPoint(point(i, values.at(i)), 0);
        expected.addPoint(point(i, drawnAs.at(i)), 0);
    }
    showChart(chart);
    showChart(expected);
    QTEST(chart.valueRange().yMin, "yMin");
    QTEST(chart.valueRange().yMax, "yMax");
    QCOMPARE(picture(chart), picture(expected));
    // Fitted to the finite readings, and the read-out of a bad one shows what it holds.
    chart.setValuesFitted(true);
    expected.setValuesFitted(true);
    QCOMPARE(picture(chart), picture(expected));
    QVERIFY(std::isfinite(chart.valueRange().yMin) && std::isfinite(chart.valueRange().yMax));

    // Nothing but bad values: no line, and the chart still paints.
    DMMChart bad;
    for (double v :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        bad.addPoint(point(0, v), 0);
    showChart(bad);
    const QImage im = picture(bad);
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            QVERIFY(im.pixel(x, y) != qRgb(255, 0, 0));
}

void TstDMMChart::hugeValuesKeepTheScale_data()
{
    QTest::addColumn<QVector<double>>("values");
    const double largest = std::numeric_limits<double>::max();
    QTest::newRow("1e308 beside ordinary readings") << QVector<double>{1, 2, 1e308, 3, 2};
    QTest::newRow("the largest doubles of either sign")
        << QVector<double>{1, -largest, 2, largest, 1};
    // Fitted, a range far narrower than its distance from zero.
    QTest::newRow("a trillion, a few doubles apart")
        << QVector<double>{1e12, std::nextafter(1e12, 2e12), 1e12, std::nextafter(1e12, 0.0), 1e12};
}

// A huge finite value scales the chart as any value does, without breaking its arithmetic:
// the other readings are still drawn, and the labels stay short.
void TstDMMChart::hugeValuesKeepTheScale()
{
    QFETCH(QVector<double>, values);
    DMMChart chart;
    for (int i = 0; i < values.size(); ++i)
        chart.addPoint(point(i, values.at(i)), 0);
    showChart(chart);
    for (bool fitted : {false, true}) {
        chart.setValuesFitted(fitted);
        const QImage im = picture(chart);
        QVERIFY(chart.pixelsPerUnit() > 0.0 && std::isfinite(chart.pixelsPerUnit()));
        QVERIFY(chart.axesShown().valueTexts.size() >= 2);
        for (const QString &label : chart.axesShown().valueTexts)
            QVERIFY2(label.size() <= 12, qPrintable(label));
        // The line runs through every slot: red in each reading's column.
        for (int i = 0; i < values.size(); ++i) {
            const int x = 60 + i * 600 / values.size();
            int red = 0;
            for (int y = 0; y < im.height(); ++y)
                red += im.pixel(x, y) == qRgb(255, 0, 0);
            QVERIFY2(red > 0, qPrintable(QString::number(i)));
        }
    }
}

// A value range a few doubles wide near a trillion: its grid lines are counted, not stepped
// by a double that no longer changes when one is added.
void TstDMMChart::narrowRangeFarFromZeroPaints()
{
    DMMChart chart;
    for (int i = 0; i < 10; ++i)
        chart.addPoint(point(i, 1e12), 0);
    showChart(chart);
    ChartNavigator view;
    // One double wide: a grid step of 0.00001, some 1e17 steps from zero.
    QVERIFY(view.showValues({std::nextafter(1e12, 0.0), 1e12}));
    chart.setView(view);
    const QImage im = picture(chart);
    QVERIFY(chart.axesShown().valueTexts.size() <= chart.plotArea().height());
    // The readings are the range's upper end: the line runs along the top row.
    QCOMPARE(im.pixel(360, 40), qRgb(255, 0, 0));
    QCOMPARE(im.pixel(360, 41), qRgb(255, 255, 255));
}

void TstDMMChart::viewBarFollowsTheView()
{
    DMMChart chart;
    for (int i = 0; i < 2000; ++i)
        chart.addPoint(walkPoint(i), 0);
    ChartViewBar bar(&chart);
    showChart(chart);
    QCOMPARE(bar.statusLabel()->text(), QStringLiteral("all"));
    QVERIFY(!bar.followAction()->isChecked() && !bar.fitAction()->isChecked());

    QTest::keyClick(&chart, Qt::Key_End);
    QVERIFY(bar.followAction()->isChecked());
    QVERIFY(bar.spanActions().at(1)->isChecked()); // ten minutes at first
    QCOMPARE(bar.statusLabel()->text(), QStringLiteral("following, last 10 min"));
    bar.fitAction()->trigger();
    QCOMPARE(chart.navigator().values(), ChartNavigator::Values::Fitted);
    QCOMPARE(bar.statusLabel()->text(), QStringLiteral("following, last 10 min, values fitted"));
    bar.spanActions().at(0)->trigger();
    QCOMPARE(bar.statusLabel()->text(), QStringLiteral("following, last 1 min, values fitted"));
    picture(chart);
    QCOMPARE(chart.viewFirst(), 1939);

    bar.allAction()->trigger();
    QCOMPARE(bar.statusLabel()->text(), QStringLiteral("all"));
    QVERIFY(!bar.followAction()->isChecked() && !bar.fitAction()->isChecked());
    bar.followAction()->trigger(); // resumes with the span chosen last
    QCOMPARE(bar.statusLabel()->text(), QStringLiteral("following, last 1 min"));
    bar.followAction()->trigger(); // stops, keeping the minute in view
    QVERIFY(!bar.followAction()->isChecked());
    QCOMPARE(bar.statusLabel()->text(), QStringLiteral("zoomed"));
    picture(chart);
    QCOMPARE(chart.viewFirst(), 1939);
    QCOMPARE(chart.viewLast(), 1999);

    // A wheel turn over the plot tells the bar too.
    QWheelEvent e(QPointF(360, 240), chart.mapToGlobal(QPoint(360, 240)), QPoint(),
                  QPoint(0, -120 * 40), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&chart, &e);
    QCOMPARE(bar.statusLabel()->text(), QStringLiteral("all"));
}

QTEST_MAIN(TstDMMChart)
#include "tst_dmmchart.moc"
