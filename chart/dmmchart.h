#pragma once

// The live chart: the recorded values over time in one red line (with other meters' series
// on the clock's time axis when there are several meters), painted in four stacked layers, with a
// read-out under the mouse and drag-to-zoom; the wheel zooms either axis, a middle (or Shift +
// left) drag and the arrow keys pan, End follows the newest readings, Home shows everything and F
// fits the value axis to the readings in view.

#include "chartaxes.h"
#include "chartfigures.h"
#include "chartlabels.h"
#include "chartmarkers.h"
#include "chartmeterseries.h"
#include "chartnavigator.h"
#include "chartpolyline.h"
#include "chartscale.h"
#include "charttimelabels.h"

#include <QColor>
#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QMutex>
#include <QPixmap>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QVector>

#include <vector>

class ChartLine;
class ChartPoint;
class QPainter;
class QTimer;

// Tells when the chart's view changed: what it shows, following, fitting.
class ChartViewNotifier : public QObject
{
    Q_OBJECT

signals:
    void viewChanged();
};

class DMMChart : public QFrame
{
    Q_OBJECT

public:
    explicit DMMChart(QWidget *parent = nullptr);
    ~DMMChart() override;

    // Appends the point to series number line and takes ownership (an
    // invalid line index deletes the point). Outside a zoom or a selection
    // drag the chart rescales and repaints.
    void addPoint(ChartPoint *point, int line = 0);
    // Deletes every point; ends a zoom, so the view never points past the
    // emptied series.
    void clear();
    bool hasData() const;

    // Writes the picture of the last paint; the format follows the file
    // name's suffix. Returns whether the file was written; when not, a file
    // of that name is left as it was.
    bool savePicture(const QString &fileName);

    // View offset of the sample nearest to x, measured from the plot area's
    // left edge; a tie goes to the earlier sample; -1 without series.
    int nearestIndex(int x);

    // The series (the chart has one, lines().first()).
    const QList<ChartLine *> &series() const { return lines; }
    QRect plotArea() const { return plotRect; }
    // Results of the last scaling pass.
    ChartScale::Range valueRange() const { return {yMin, yMax}; }
    double pixelsPerPoint() const { return xStep; }
    double pixelsPerUnit() const { return yScale; }
    ChartScale::Grid grid() const;
    bool isZoomed() const { return zoomed; }
    int viewFirst() const { return viewStart; }
    int viewLast() const { return viewEnd; }
    bool isIndicatorVisible() const { return indicatorVisible; }
    int indicatorSample() const { return indicatorIndex; }
    // The final layer as of the last paint: what the widget shows and
    // savePicture() writes. Composed here when the last paint drew straight
    // to the widget.
    const QPixmap &picture() const;

    // Draws every vertex of the polyline instead of the few per pixel column
    // that give the same pixels; for comparisons and measurements.
    void setDrawAllVertices(bool all);

    // The view beyond the full one: where it looks, and its state in words
    // ("all", "zoomed", "following, last 10 min", ...).
    const ChartNavigator &navigator() const { return nav; }
    QString viewStatus() const { return nav.status(); }
    // Emits viewChanged() whenever the view's state or what it shows changes.
    ChartViewNotifier *viewNotifier() const { return notifier; }
    // Follows the newest readings with span (End: with the span chosen last).
    void followNewest(ChartNavigator::Span span);
    void resumeFollowing();
    // Stops following, keeping the readings in view as they are now.
    void stopFollowing();
    // The full view on both axes (Home).
    void showAll();
    // Fits the value axis to the readings in view, or gives it its full range again (F).
    void setValuesFitted(bool on);
    // Takes the view of another chart (what it shows, following, fitting).
    void setView(const ChartNavigator &view);
    // What the view shows, as of now.
    ChartNavigator::Shown shownView();
    // The grid lines and labels of the background as the last paint drew it.
    const ChartAxes &axesShown() const { return shownAxes; }

    // The figures of the readings in view now, zoomed, moved or following, per function
    // and unit: count, extremes, mean and sample standard deviation of the values, with
    // overloads and error displays counted apart. Logarithmic in the number of readings.
    std::vector<ChartFigures::Group> viewFigures();

    // The markers to show, of any order: a thin vertical line on each marked reading in
    // view, with its label (ChartMarkers); the read-out near a line adds its markers' whole
    // notes. A marker on a reading the series does not hold is not drawn.
    void setMarkers(const QVector<Marker> &markers);
    // In the order of their readings.
    const QVector<Marker> &markers() const { return markerList; }
    // The reading under the widget point pos, as the view shows it now: its index in the
    // series; -1 off the plot area or without readings.
    int readingAt(const QPoint &pos);
    // The markers whose line lies within a few pixels of the widget point pos, or whose label
    // holds it: their ids, the nearest line's first.
    QVector<qint64> markersAt(const QPoint &pos);
    // The markers' labels as the last paint drew them.
    const QVector<ChartMarkers::Label> &markerLabelsShown() const { return shownMarkerLabels; }

    // What the horizontal axis stands for: the own series' readings one after the other,
    // evenly spaced (Readings), or the readings' own times, the wall clock (Clock). On the
    // clock every series is placed by its readings' times alike; the view's reading indexes
    // (viewFirst(), viewLast(), the navigator's) then count slots of clockSlotMsecs() from
    // the earliest reading of any series. A pause much longer than a series' usual interval
    // (ChartGaps) breaks its line on either axis; on the readings axis a thin mark with the
    // pause's duration stands between the readings either side of it.
    enum class TimeAxis { Readings, Clock };
    // The axis chosen for the own series alone (Readings at first); while any meter series is
    // shown the chart is on the clock whatever the choice.
    void setTimeAxis(TimeAxis axis);
    TimeAxis timeAxisChoice() const { return timeAxisChosen; }
    // Whether the chart is on the clock axis now (as of the last scaling pass, or about to
    // be).
    bool isOnClock() const;
    // The names of the choices in options.ini ("readings", "clock"), and back; anything else
    // is Readings.
    static QString timeAxisName(TimeAxis axis);
    static TimeAxis timeAxisNamed(const QString &name);
    // The length of a clock slot in milliseconds, as of the last scaling pass.
    double clockSlotMsecs() const { return clockSlot; }
    // The time the first slot of the clock axis starts at (msecs since the epoch).
    qint64 clockOrigin() const { return clockStart; }
    // The pauses the last paint marked on the readings axis: the mark's column (widget x) and
    // the pause's duration as the label says it; the label's rectangle, null where it had no
    // room.
    struct GapMark {
        int x = 0;
        QString text;
        QRect label;
    };
    const QVector<GapMark> &gapMarksShown() const { return shownGapMarks; }

    // Other meters' readings on the chart's time axis (several meters in one window, or
    // values calculated from them). While there is a meter series the chart is on the clock
    // (TimeAxis): each series is drawn where its readings' times fall, in its own colour, its
    // values on the axis of their unit: the own series' unit on the left, one other unit on a right
    // axis, any further unit in a range of its own that the legend and the read-out name. While
    // there is a meter series a legend names every series; without one the chart is as it always
    // was. Returns the new series' id (never 0, never reused).
    int addMeterSeries(const QString &name, const QColor &color);
    // Removes the series and deletes its points; an unknown id is ignored.
    void removeMeterSeries(int id);
    // Appends the point and takes ownership; an unknown id deletes the point. A point earlier
    // than the series' last one (the clock went back) is placed at the last one's time.
    void addMeterPoint(int id, ChartPoint *point);
    // Deletes the points of the series; the series stays.
    void clearMeterSeries(int id);
    // The ids of the meter series, in the order they were added.
    QVector<int> meterSeriesIds() const;
    // The number of points of a meter series; 0 for an unknown id.
    int meterPointCount(int id) const;
    // The name the legend gives the chart's own series (the first meter's serial).
    void setSeriesName(const QString &name);
    // Whether the last scaling pass gave the right axis to a second unit.
    bool hasRightAxis() const { return rightAxis; }
    // The value range a meter series was drawn in by the last scaling pass: that of its
    // unit's axis or own scale; {0, 0} for an unknown id or a series not drawn.
    ChartScale::Range meterValueRange(int id) const;
    // The figures of a meter series' readings in view now, as viewFigures() gives the own
    // series'; none for an unknown id.
    std::vector<ChartFigures::Group> meterViewFigures(int id);
    // The polyline of a meter series as the last paint drew it (before the plot area's clip);
    // empty when not drawn. Where overloads break the line, the vertices of its pieces in
    // order (meterPiecesShown() tells them apart).
    QPolygon meterPolylineShown(int id) const;
    QVector<QPolygon> meterPiecesShown(int id) const;
    // The pieces of the chart's own line as the last paint drew them, one piece where no
    // overload breaks it; empty when not drawn.
    QVector<QPolygon> linePiecesShown() const;
    // The columns of the overloads' marks as the last paint drew them: those of the chart's
    // own series, or of a meter series.
    OverloadColumns overloadMarksShown() const;
    OverloadColumns meterOverloadMarksShown(int id) const;
    // The read-out's lines of text as it shows them now, the own series' first; empty while
    // it is hidden.
    QStringList indicatorTexts() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void slotTmrIndicatorTimeout();

private:
    friend class ChartLine;

    // The scaling pass over the view.
    void calcScale();
    void calcGrid();
    void runScalingPass();

    // The grid lines and labels of the last scaling pass.
    ChartAxes axesLayout() const;
    void drawAxes(QPainter &painter, const ChartAxes &axes);
    void drawRightAxis(QPainter &painter, const ChartAxes &axes);
    void drawLegend(QPainter &painter, const ChartAxes &axes);
    // The series' polylines and the selection's outline as the chart's
    // state gives them now; what a paint took is kept in shownLines and
    // shownSelection, so that a picture composed later shows that paint.
    void takeLines();
    void takeSelection();
    void drawLines(QPainter &painter) const;
    // One series' line in its colour, as drawAllVertices asks, and its overloads' marks.
    void drawSeriesLine(QPainter &painter, const QColor &color, const QVector<QPolygon> &pieces,
                        const OverloadColumns &overloads) const;
    // The columns of the markers on the readings in view, as the last scaling pass placed
    // them, and their labels.
    QVector<ChartMarkers::Column> markerColumns() const;
    QVector<ChartMarkers::Label> markerLabels(const QVector<ChartMarkers::Column> &columns) const;
    void drawMarkerLines(QPainter &painter) const;
    void drawMarkerLabels(QPainter &painter) const;
    // The read-out's lines with the notes of the markers near x, below its text, on the
    // side of the line the text takes.
    void drawIndicatorNotes(QPainter &painter, int x, int top, bool textLeft);
    // Runs the scaling pass when the view changed since the last one.
    void bringViewUpToDate();
    void drawSelection(QPainter &painter) const;
    void drawIndicator(QPainter &painter);
    // Brings pixLines, pixSelection and pixFinal up to date, each only when
    // it is out of date.
    void composeLayers();
    // Whether painter draws the layers above the background to exactly the
    // pixels they have in the composed picture, shifted by whole pixels.
    bool drawsLikePicture(const QPainter &painter) const;
    int bottom() const { return plotRect.top() + plotRect.height() - 1; }
    int right() const { return plotRect.left() + plotRect.width() - 1; }
    int baseY() const;
    // Where values go on the screen: from the zero line in the full value
    // range, from the top edge in a zoomed or fitted one.
    PolylineGeometry valueGeometry() const;
    // The value at widget row y, as the last scaling pass maps them.
    double valueAtRow(int y) const;
    QPoint toPlot(const QPoint &widgetPos) const;
    // After a gesture: the new view takes effect at once, and is painted and
    // told about when it changed.
    void navigated(bool changed);
    // Where the time labels of axes go (timeLeft), and which are left out.
    void placeTimeLabels(ChartAxes &axes) const;
    // The reading the first vertical grid line stands for.
    qint64 firstGridReading() const;
    // The texts of the time labels of the grid as it is, at timeResolution.
    QStringList timeLabels() const;
    // The text of the read-out's time: with the date when the view spans more
    // than a day.
    QString indicatorTimeFormat() const;

    int marginLeft = 60;
    int marginRight = 20;
    int marginTop = 40;
    QRect plotRect;
    QList<ChartLine *> lines;
    QPixmap pixBackground;
    QPixmap pixLines;
    QPixmap pixFinal;
    QPixmap pixSelection;
    QTimer *tmrIndicator = nullptr;
    bool bgDirty = true;
    bool linesDirty = true;
    bool indicatorDirty = false;
    bool selectionDirty = false;
    // Whether each composed layer shows the state of the last paint; a paint
    // that draws the lines straight to the widget leaves them out of date.
    bool linesValid = false;
    bool selectionValid = false;
    bool finalValid = false;
    struct ShownLine {
        QColor color;
        // The line in pieces where overloads break it (one piece without overloads), and
        // the overloads' marks at the plot's edges.
        QVector<QPolygon> pieces;
        OverloadColumns overloads;
    };
    QVector<ShownLine> shownLines;
    // Where the lines may draw: the plot area in a zoomed or fitted value
    // range, which readings leave; null (anywhere) in the full one.
    QRect shownLinesClip;
    QPolygon shownSelection;     // empty without a selection drag
    bool shownIndicator = false; // whether the read-out is in the picture
    QColor bgColor = Qt::white;
    double yMin = 0.0;
    double yMax = 0.0;
    double xStep = 0.0;
    double yScale = 0.0;
    double xGridPixels = 0.0;
    double yGridPixels = 0.0;
    int xGridCount = 0;
    int yGridUp = 0;
    int yGridDown = 0;
    int pointsPerXGrid = 0;
    double yGridStep = 0.0;
    bool indicatorVisible = false;
    int indicatorIndex = -1;
    bool selecting = false;
    bool zoomed = false;
    int viewStart = 0;
    int viewEnd = 0;
    QPoint selStart;
    QPoint selEnd;
    mutable QMutex mutex;
    QColor indicatorLineColor = QColor(0, 90, 171, 255);
    QColor indicatorTextColor = QColor(0, 90, 171, 255);

    bool drawAllVertices = false;
    ChartNavigator nav;
    ChartViewNotifier *notifier = nullptr;
    // The full value range of the readings in view, as of the last scaling
    // pass, and whether the values are drawn in another range.
    ChartScale::Range allValues;
    bool ownValueRange = false;
    // The readings in view lie more than a day apart.
    bool spansDays = false;
    // How finely the time labels of the last scaling pass tell times apart.
    ChartTimeLabels::Resolution timeResolution = ChartTimeLabels::Resolution::Seconds;
    Qt::MouseButton panButton = Qt::NoButton;
    QPoint panOrigin;
    // What pixBackground shows; empty while it shows nothing yet.
    ChartAxes shownAxes;
    // Pictures of the axes' labels, copied where nothing lies under them.
    ChartLabels axisLabels;
    QVector<Marker> markerList;
    // What the last paint took of the markers, as shownLines of the lines.
    QVector<ChartMarkers::Column> shownMarkerColumns;
    QVector<ChartMarkers::Label> shownMarkerLabels;
    // The other meters' series (addMeterSeries()).
    static constexpr int leftAxis = -1;
    static constexpr int noScale = -2;
    struct MeterSeries {
        int id = 0;
        QString name;
        QColor color;
        ChartLine *line = nullptr; // the readings, owned
        // As of the last scaling pass: the scale the values are drawn in (leftAxis, or an
        // index of meterScales; noScale while the series has no readings) and the extremes
        // of the readings in the plot (NaN without any).
        int scale = noScale;
        double viewMin = 0.0;
        double viewMax = 0.0;
    };
    // The values of the meter series of one unit other than the own series' one: the first
    // such unit has the right axis, each further one a range of its own.
    struct MeterScale {
        QString unit;
        QColor color;
        ChartScale::Range range;
        PolylineGeometry geometry;
        double gridStep = 0.0;
    };
    // Groups the meter series by unit, and makes room for the right axis when one is shown.
    void assignMeterScales();
    // The meter series' extremes in the plot; the scales of their other units.
    void measureMeterSeries();
    void scaleMeterSeries();
    void layoutPlotArea();
    QString legendText(const MeterSeries &series) const;
    struct IndicatorLine {
        QString text;
        QColor color;
    };
    // The read-out's lines for the own series' reading index: the own series' first, then
    // one per meter series with a reading near its time.
    QVector<IndicatorLine> indicatorLines(int index) const;

    QVector<MeterSeries *> meterSeries;
    QVector<MeterScale> meterScales;
    // The time axis of the last scaling pass: the own series' readings in view.
    ChartTimeAxis timeAxis;
    bool rightAxis = false;
    // What the right axis adds to the right margin.
    static constexpr int rightAxisRoom = 50;
    struct ShownMeterLine {
        int id = 0;
        QColor color;
        QVector<QPolygon> pieces;
        OverloadColumns overloads;
    };
    // The meter series' polylines as the last paint took them, clipped to the plot area.
    QVector<ShownMeterLine> shownMeterLines;
    int lastMeterSeriesId = 0;
    QString seriesName;

    // ---- the clock axis ----
    // Finds the clock's slots for the readings of every series: clockStart, clockSlot,
    // clockSlots.
    void measureClock();
    // The time of clock slot index (msecs).
    qint64 slotMsecs(qint64 index) const { return clockStart + qint64(double(index) * clockSlot); }
    // The number of slots of the time axis: the own series' readings, or the clock's slots.
    int axisCount() const;
    // The time the time axis shows at view index (a reading or a clock slot).
    QDateTime axisTime(qint64 index) const;
    // Whether any series, the own or a meter's, holds a reading.
    bool anyReadings() const;
    // The own readings in view on the clock: first .. last, none when first > last.
    ChartMeterSeries::Span ownSpanOnClock() const;
    // How far from a time a reading of line may lie to be the one at that time.
    double reachOf(const ChartLine *line) const;
    // The own reading nearest to the time of view slot k on the clock, within a series'
    // reach (its usual interval, at least a pixel's time); -1 when none is.
    int ownReadingNear(int k) const;
    // The readings-axis marks of the own series' gaps in view, and their drawing.
    QVector<GapMark> gapMarks() const;
    void drawGapMarks(QPainter &painter) const;
    TimeAxis timeAxisChosen = TimeAxis::Readings;
    bool onClock = false;
    qint64 clockStart = 0;
    double clockSlot = 10.0;
    int clockSlots = 0;
    QVector<GapMark> shownGapMarks;
};
