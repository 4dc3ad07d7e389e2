// Markers and figures on the chart: the labels' layout (never overlapping, cut short where
// needed), the lines following every view, the read-out's notes, what lies under a point,
// the saved picture, and the figures of the readings in view.

#include "chartfixture.h"
#include "chartline.h"
#include "chartmarkers.h"
#include "chartpoint.h"
#include "dmmchart.h"
#include "dmmdata.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace ChartFixture;

namespace
{
const QChar ellipsis(0x2026);

void mouseMove(DMMChart &chart, const QPoint &pos)
{
    QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &e);
}

Marker marker(qint64 id, qint64 index, const QString &note, Marker::Kind kind = Marker::Kind::User)
{
    Marker m;
    m.id = id;
    m.index = index;
    m.time = t0.addSecs(index);
    m.kind = kind;
    m.note = note;
    return m;
}

// The widget column of a reading in the view as the last paint placed it.
int xOf(DMMChart &chart, int index)
{
    return chart.plotArea().left() + chart.series().first()->screenX(index - chart.viewFirst());
}

// Rows of the plot area where a column shows the colour.
int rowsOfColor(const QImage &im, int x, const QColor &color, int top, int bottom)
{
    int rows = 0;
    for (int y = top; y <= bottom; ++y)
        rows += im.pixel(x, y) == color.rgb();
    return rows;
}

} // namespace

class TstChartMarkers : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void columnsShareAPixel();
    void linesFollowTheView();
    void readoutShowsTheWholeNote();
    void whatLiesUnderAPoint();
    void savedPictureShowsMarkers();
    void widgetShowsWhatThePictureShows();
    void viewFigures();
    void figuresOfReadings();
};

void TstChartMarkers::layout_data()
{
    QTest::addColumn<QVector<int>>("xs"); // one column each, widget pixels
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("shown"); // "full", "cut" or "none" per column

    const QRect plot(60, 40, 600, 400);
    QTest::newRow("far apart: whole labels in the first row")
        << QVector<int>{100, 300, 500} << QStringList{"probe moved", "heater on", "a"} << 3
        << QStringList{"full", "full", "full"};
    QTest::newRow("close: the next rows")
        << QVector<int>{100, 110, 120} << QStringList{"probe moved", "heater on", "door open"} << 3
        << QStringList{"full", "full", "full"};
    QTest::newRow("more than the rows: the first one is cut")
        << QVector<int>{100, 110, 120, 160}
        << QStringList{"probe moved", "heater on", "door open", "fan"} << 3
        << QStringList{"cut", "full", "full", "full"};
    QTest::newRow("one row: each cut before the next")
        << QVector<int>{100, 150, 200}
        << QStringList{"a long note that runs on", "another long one", "last"} << 1
        << QStringList{"cut", "cut", "full"};
    QTest::newRow("too close to cut: the later label yields")
        << QVector<int>{100, 104} << QStringList{"probe moved", "heater on"} << 1
        << QStringList{"full", "none"};
    QTest::newRow("at the right edge: left of the line")
        << QVector<int>{655} << QStringList{"probe moved"} << 3 << QStringList{"full"};
    QTest::newRow("no text, no label")
        << QVector<int>{100, 200} << QStringList{"", "b"} << 3 << QStringList{"none", "full"};
    QTest::newRow("a very long note is cut at the widest label")
        << QVector<int>{100} << QStringList{QString(300, QLatin1Char('m'))} << 3
        << QStringList{"cut"};
    QTest::newRow("no rows") << QVector<int>{100} << QStringList{"a"} << 0 << QStringList{"none"};
}

void TstChartMarkers::layout()
{
    QFETCH(QVector<int>, xs);
    QFETCH(QStringList, texts);
    QFETCH(int, rows);
    QFETCH(QStringList, shown);
    const QRect plot(60, 40, 600, 400);
    const QFontMetrics fm{QFont()};
    QVector<ChartMarkers::Column> columns;
    for (int i = 0; i < xs.size(); ++i)
        columns.append({xs[i], {qint64(i + 1)}, texts[i], Qt::darkGreen});
    const QVector<ChartMarkers::Label> labels = ChartMarkers::layout(columns, plot, fm, rows);

    QStringList got;
    for (int c = 0; c < columns.size(); ++c) {
        const auto label =
            std::find_if(labels.begin(), labels.end(),
                         [c](const ChartMarkers::Label &l) { return l.column == c; });
        if (label == labels.end()) {
            got << "none";
            continue;
        }
        got << (label->text == texts[c] ? "full" : "cut");
        if (label->text != texts[c])
            QVERIFY2(label->text.endsWith(ellipsis), qPrintable(label->text));
        // Inside the plot, below the read-out's line, wide enough for its text.
        QVERIFY(plot.contains(label->rect));
        QVERIFY(label->rect.top() >= plot.top() + fm.height());
        QVERIFY(label->rect.width() >= fm.horizontalAdvance(label->text));
        QVERIFY(label->rect.width() <= ChartMarkers::widestLabel);
        // Beside its line, not over it.
        QVERIFY(label->rect.left() > xs[c] || label->rect.right() < xs[c]);
    }
    QCOMPARE(got, shown);
    // No two labels touch.
    for (int i = 0; i < labels.size(); ++i)
        for (int j = i + 1; j < labels.size(); ++j)
            QVERIFY2(!labels[i].rect.adjusted(-1, 0, 1, 0).intersects(labels[j].rect),
                     qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
}

void TstChartMarkers::columnsShareAPixel()
{
    const QVector<Marker> markers = {
        marker(1, 3, "a", Marker::Kind::LinkLost), marker(2, 4, "", Marker::Kind::User),
        marker(3, 4, "b", Marker::Kind::LinkBack), marker(4, 9, "", Marker::Kind::Restored)};
    // Readings 3 and 4 on one pixel, 9 on another.
    const QVector<ChartMarkers::Column> columns =
        ChartMarkers::columns(markers, [](qint64 index) { return index < 5 ? 70 : 90; });
    QCOMPARE(columns.size(), 2);
    QCOMPARE(columns[0].ids, (QVector<qint64>{1, 2, 3}));
    QCOMPARE(columns[0].text, QStringLiteral("a; b")); // a user's marker without note adds none
    QCOMPARE(columns[0].color, ChartMarkers::colorOf(Marker::Kind::User)); // the user's colour
    QCOMPARE(columns[1].text, QStringLiteral("restored"));
    QCOMPARE(columns[1].color, ChartMarkers::colorOf(Marker::Kind::Restored));
}

void TstChartMarkers::linesFollowTheView()
{
    DMMChart chart;
    fillRamp(chart);
    const QColor user = ChartMarkers::colorOf(Marker::Kind::User);
    const QColor link = ChartMarkers::colorOf(Marker::Kind::LinkLost);
    chart.setMarkers({marker(2, 50, "middle", Marker::Kind::LinkLost), marker(1, 10, "early"),
                      marker(3, 90, "late"), marker(4, 150, "past the series")});
    QCOMPARE(chart.markers().first().index, qint64(10)); // kept in the order of readings
    showChart(chart);
    const QRect plot = chart.plotArea();
    const int bottom = plot.top() + plot.height() - 1;
    QImage im = picture(chart);
    // Each line runs down the plot area in its colour (where the series and the labels
    // leave it).
    QVERIFY(rowsOfColor(im, xOf(chart, 10), user, plot.top(), bottom) > plot.height() * 3 / 4);
    QVERIFY(rowsOfColor(im, xOf(chart, 50), link, plot.top(), bottom) > plot.height() / 2);
    QVERIFY(rowsOfColor(im, xOf(chart, 90), user, plot.top(), bottom) > plot.height() / 2);
    QCOMPARE(chart.markerLabelsShown().size(), 3);

    // Zoomed on readings 40 .. 60: the middle marker alone, at its new place.
    chart.setView([] {
        ChartNavigator nav;
        nav.select(40, 60);
        return nav;
    }());
    im = picture(chart);
    QCOMPARE(chart.viewFirst(), 40);
    QCOMPARE(chart.viewLast(), 60);
    const int middle = xOf(chart, 50);
    QVERIFY(middle > plot.left() + plot.width() / 3 && middle < plot.left() + plot.width() * 2 / 3);
    QVERIFY(rowsOfColor(im, middle, link, plot.top(), bottom) > plot.height() / 2);
    int userColumns = 0;
    for (int x = plot.left(); x < plot.left() + plot.width(); ++x)
        userColumns += rowsOfColor(im, x, user, plot.top(), bottom) > 0;
    QCOMPARE(userColumns, 0);
    QCOMPARE(chart.markerLabelsShown().size(), 1);
    QCOMPARE(chart.markerLabelsShown().first().text, QStringLiteral("middle"));

    // Following the newest 20 readings: the late marker, moving left as readings come.
    chart.showAll();
    chart.setView([] {
        ChartNavigator nav;
        ChartNavigator::Shown shown;
        shown.count = 100;
        shown.view = {80, 99};
        nav.follow(ChartNavigator::Span::ZoomWidth, shown);
        return nav;
    }());
    picture(chart);
    const int before = xOf(chart, 90);
    for (int i = 100; i < 105; ++i)
        chart.addPoint(point(i, 1.0), 0);
    im = picture(chart);
    QVERIFY(xOf(chart, 90) < before);
    QVERIFY(rowsOfColor(im, xOf(chart, 90), user, plot.top(), bottom) > plot.height() / 2);

    // Markers go with setMarkers({}), and a cleared chart shows none.
    chart.setMarkers({});
    chart.showAll();
    im = picture(chart);
    QCOMPARE(rowsOfColor(im, xOf(chart, 10), user, plot.top(), bottom), 0);
    QVERIFY(chart.markerLabelsShown().isEmpty());
}

void TstChartMarkers::readoutShowsTheWholeNote()
{
    DMMChart chart;
    fillRamp(chart);
    const QString note =
        QStringLiteral("the probe slipped off the test point and was put back by hand, then "
                       "the heater was switched on at full power for the second run");
    showChart(chart);
    const QImage plain = picture(chart);
    chart.setMarkers({marker(1, 20, note)});
    picture(chart);
    // The label is cut short; the read-out on the marked reading shows every word.
    QVERIFY(chart.markerLabelsShown().first().text.endsWith(ellipsis));
    mouseMove(chart, QPoint(xOf(chart, 20), 300));
    QVERIFY(chart.isIndicatorVisible());
    QCOMPARE(chart.indicatorSample(), 20);
    const QImage withNote = picture(chart);
    // Read-out colour below the read-out's first line, over more rows than one line holds:
    // the note wraps to the plot's width.
    const QRgb readout = qRgb(0, 90, 171);
    const QFontMetrics fm{QFont()};
    const int top = chart.plotArea().top() + fm.height();
    int lowest = 0;
    for (int y = top; y < top + 6 * fm.height(); ++y)
        for (int x = chart.plotArea().left(); x < chart.plotArea().right(); ++x)
            if (withNote.pixel(x, y) == readout && x != xOf(chart, 20))
                lowest = y;
    QVERIFY2(lowest > top + fm.height(), qPrintable(QString::number(lowest - top)));

    // Away from the marker the read-out has its one line only.
    mouseMove(chart, QPoint(xOf(chart, 60), 300));
    QCOMPARE(chart.indicatorSample(), 60);
    const QImage away = picture(chart);
    int noteRows = 0;
    for (int y = top + 1; y < top + 6 * fm.height(); ++y)
        for (int x = chart.plotArea().left(); x < chart.plotArea().right(); ++x)
            noteRows += away.pixel(x, y) == readout && x != xOf(chart, 60);
    QCOMPARE(noteRows, 0);
    QVERIFY(away != plain);
}

void TstChartMarkers::whatLiesUnderAPoint()
{
    DMMChart chart;
    fillRamp(chart);
    chart.setMarkers(
        {marker(1, 30, "a"), marker(2, 30, "b"), marker(3, 31, "c"), marker(4, 70, "far")});
    showChart(chart);
    picture(chart);
    const int x30 = xOf(chart, 30);
    QCOMPARE(chart.readingAt(QPoint(x30, 200)), 30);
    QCOMPARE(chart.readingAt(QPoint(x30 + 1, 200)), 30);
    QCOMPARE(chart.readingAt(QPoint(10, 200)), -1); // over the value labels
    QCOMPARE(chart.readingAt(QPoint(x30, 10)), -1); // above the plot
    // Readings 30 and 31 are 6 pixels apart: near 30, its markers first.
    QCOMPARE(chart.markersAt(QPoint(x30 + 1, 200)), (QVector<qint64>{1, 2}));
    QCOMPARE(chart.markersAt(QPoint(x30 + 3, 200)), (QVector<qint64>{1, 2, 3}));
    QCOMPARE(chart.markersAt(QPoint(x30 + 4, 200)), QVector<qint64>{3});
    QVERIFY(chart.markersAt(QPoint(xOf(chart, 50), 200)).isEmpty());
    // A label holds its markers too, its own first.
    const ChartMarkers::Label far = chart.markerLabelsShown().last();
    QCOMPARE(far.text, QStringLiteral("far"));
    QCOMPARE(chart.markersAt(far.rect.center()), QVector<qint64>{4});

    // In a zoomed view the same readings lie elsewhere.
    chart.setView([] {
        ChartNavigator nav;
        nav.select(25, 35);
        return nav;
    }());
    picture(chart);
    const int zoomed30 = xOf(chart, 30);
    QVERIFY(zoomed30 != x30);
    QCOMPARE(chart.readingAt(QPoint(zoomed30, 200)), 30);
    QCOMPARE(chart.markersAt(QPoint(zoomed30, 200)), (QVector<qint64>{1, 2}));

    DMMChart empty;
    showChart(empty);
    QCOMPARE(empty.readingAt(QPoint(300, 200)), -1);
    QVERIFY(empty.markersAt(QPoint(300, 200)).isEmpty());
}

void TstChartMarkers::savedPictureShowsMarkers()
{
    // The PNG read back is the chart's picture, and differs from the picture without
    // markers exactly where the markers' lines and labels are.
    QTemporaryDir dir;
    DMMChart chart;
    fillRamp(chart);
    showChart(chart);
    const QImage without = picture(chart);
    chart.setMarkers({marker(1, 25, "probe moved"), marker(2, 75, "", Marker::Kind::LinkBack)});
    const QImage with = picture(chart);
    const QString file = dir.filePath(QStringLiteral("chart.png"));
    QVERIFY(chart.savePicture(file));
    const QImage saved = QImage(file).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(saved, with);

    QRegion markerArea;
    for (const int index : {25, 75})
        markerArea +=
            QRect(xOf(chart, index), chart.plotArea().top(), 1, chart.plotArea().height());
    QStringList texts;
    for (const ChartMarkers::Label &label : chart.markerLabelsShown()) {
        markerArea += label.rect;
        texts << label.text;
    }
    QCOMPARE(texts, (QStringList{"probe moved", "link back"}));
    int changed = 0;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            if (saved.pixel(x, y) != without.pixel(x, y)) {
                QVERIFY2(markerArea.contains(QPoint(x, y)),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                ++changed;
            }
    QVERIFY(changed > chart.plotArea().height());
    // A chart made afresh with the same readings and markers saves the same picture.
    DMMChart fresh;
    fillRamp(fresh);
    fresh.setMarkers(chart.markers());
    showChart(fresh);
    QVERIFY(fresh.savePicture(dir.filePath(QStringLiteral("fresh.png"))));
    QCOMPARE(
        QImage(dir.filePath(QStringLiteral("fresh.png"))).convertToFormat(QImage::Format_RGB32),
        saved);
}

void TstChartMarkers::widgetShowsWhatThePictureShows()
{
    // A chart painted after every new point draws its lines (and markers) straight to the
    // widget; its picture, composed later, and a fresh chart show the same.
    DMMChart cached;
    showChart(cached, 500, 300);
    const QVector<Marker> markers = {marker(1, 5, "start"), marker(2, 40, "probe moved"),
                                     marker(3, 41, "heater on"),
                                     marker(4, 120, "", Marker::Kind::FunctionChanged)};
    cached.setMarkers(markers);
    for (int i = 0; i < 150; ++i) {
        cached.addPoint(point(i, std::sin(i / 10.0)), 0);
        cached.repaint();
    }
    const QImage shown = cached.grab().toImage().convertToFormat(QImage::Format_RGB32);
    DMMChart fresh;
    for (int i = 0; i < 150; ++i)
        fresh.addPoint(point(i, std::sin(i / 10.0)), 0);
    fresh.setMarkers(markers);
    showChart(fresh, 500, 300);
    const QImage expected = picture(fresh);
    const QRect inside = cached.contentsRect();
    QCOMPARE(shown.copy(inside), expected.copy(inside));
    QCOMPARE(cached.picture().toImage().convertToFormat(QImage::Format_RGB32), expected);
    QCOMPARE(cached.markerLabelsShown().size(), 4);
}

void TstChartMarkers::viewFigures()
{
    DMMChart chart;
    QVERIFY(chart.viewFigures().empty());
    // 0, 1, ..., 99 volts; reading 50 an overload.
    for (int i = 0; i < 100; ++i) {
        DMMData reading;
        reading.setCode(4);
        reading.setFunction(QStringLiteral("DC"));
        reading.setUnit(QStringLiteral("V"));
        reading.setRange(20);
        reading.setStatus(i == 50 ? 0x040 : 0);
        reading.setValueText(i == 50 ? QStringLiteral("  OL ") : QString::number(i));
        reading.setTime(t0.addSecs(i));
        chart.addPoint(new ChartPoint(reading), 0);
    }
    showChart(chart);
    std::vector<ChartFigures::Group> figures = chart.viewFigures();
    QCOMPARE(int(figures.size()), 1);
    QCOMPARE(figures[0].function, QStringLiteral("DC"));
    QCOMPARE(figures[0].unit, QStringLiteral("V"));
    QCOMPARE(figures[0].figures.count, qint64(99));
    QCOMPARE(figures[0].figures.overloads, qint64(1));
    QCOMPARE(figures[0].figures.min, 0.0);
    QCOMPARE(figures[0].figures.max, 99.0);
    QCOMPARE(figures[0].figures.mean(), (99 * 100 / 2 - 50) / 99.0);

    // Zoomed on 10 .. 20: the view's readings alone, at once, before any paint.
    chart.setView([] {
        ChartNavigator nav;
        nav.select(10, 20);
        return nav;
    }());
    figures = chart.viewFigures();
    QCOMPARE(figures[0].figures.count, qint64(11));
    QCOMPARE(figures[0].figures.overloads, qint64(0));
    QCOMPARE(figures[0].figures.mean(), 15.0);
    QCOMPARE(figures[0].figures.standardDeviation(), std::sqrt(11.0));
    // A chart of one reading.
    DMMChart single;
    single.addPoint(point(0, 3.5), 0);
    figures = single.viewFigures();
    QCOMPARE(int(figures.size()), 1);
    QCOMPARE(figures[0].figures.count, qint64(1));
    QCOMPARE(figures[0].figures.mean(), 3.5);
    QCOMPARE(figures[0].figures.standardDeviation(), 0.0);
    // Cleared: none.
    chart.clear();
    QVERIFY(chart.viewFigures().empty());
}

void TstChartMarkers::figuresOfReadings()
{
    // What a point takes of a reading: its unit, and whether it shows a value.
    const struct {
        quint16 status;
        const char *text;
        ChartFigures::Shows shows;
    } cases[] = {
        {0, " 5.000", ChartFigures::Shows::Value},
        {0x040, "  OL ", ChartFigures::Shows::Overload},
        {0x0C0, "- OL ", ChartFigures::Shows::Overload},
        {0x100, " . Err", ChartFigures::Shows::Error},
    };
    for (const auto &c : cases) {
        DMMData reading;
        reading.setFunction(QStringLiteral("RES"));
        reading.setUnit(QStringLiteral("k\u03A9"));
        reading.setRange(20);
        reading.setStatus(c.status);
        reading.setValueText(QLatin1String(c.text));
        const ChartPoint p(reading);
        QCOMPARE(p.unit, QStringLiteral("k\u03A9"));
        QCOMPARE(p.shows, c.shows);
    }
    QCOMPARE(ChartPoint(t0, std::nan(""), "", "DC").shows, ChartFigures::Shows::Error);
    QCOMPARE(ChartPoint(t0, 1.0, "", "DC").shows, ChartFigures::Shows::Value);
}

QTEST_MAIN(TstChartMarkers)
#include "tst_chartmarkers.moc"
