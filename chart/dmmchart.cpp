#include "dmmchart.h"

#include "chartline.h"
#include "chartpoint.h"
#include "chartpolyline.h"
#include "directtarget.h"
#include "gridlines.h"

#include "atomicfile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QTimer>
#include <QVector>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

using ChartScale::truncate;

namespace
{
// Every text of the chart is centred in its rectangle.
constexpr int textFlags = Qt::AlignHCenter | Qt::AlignVCenter;

// Readings further apart than this make the time axis show dates.
constexpr qint64 dayMsecs = 24 * 60 * 60 * 1000;
// Room between two time labels, besides their widths: enough that they never
// touch, small enough that the 80 pixels of the full view stay wherever the
// labels fit them.
constexpr int timeLabelGap = 4;
} // namespace

DMMChart::DMMChart(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    // paintEvent covers the whole widget with pixFinal; no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The keys move the view once the chart has the focus: a click or the wheel gives it.
    setFocusPolicy(Qt::WheelFocus);
    notifier = new ChartViewNotifier;
    lines.append(new ChartLine(Qt::red, this));
    tmrIndicator = new QTimer();
    tmrIndicator->setSingleShot(true);
    connect(tmrIndicator, SIGNAL(timeout()), this, SLOT(slotTmrIndicatorTimeout()));
}

DMMChart::~DMMChart()
{
    delete tmrIndicator;
    delete notifier;
    qDeleteAll(lines);
    for (MeterSeries *series : qAsConst(meterSeries))
        delete series->line;
    qDeleteAll(meterSeries);
}

void DMMChart::addPoint(ChartPoint *point, int line)
{
    if (line < 0 || line >= lines.size()) {
        delete point;
        return;
    }
    lines[line]->addPoint(point);
    if (!selecting && !zoomed) {
        bgDirty = true;
        update(contentsRect()); // the frame stays as it is
    }
}

void DMMChart::clear()
{
    {
        QMutexLocker locker(&mutex);
        for (ChartLine *line : qAsConst(lines))
            line->clear();
        // The other meters' series stay, emptied with the chart's own.
        for (MeterSeries *series : qAsConst(meterSeries))
            series->line->clear();
    }
    // A zoomed view would lie beyond the emptied series; following and
    // fitting go on with the new readings.
    const QString before = nav.status();
    nav.cleared();
    zoomed = false;
    bgDirty = true;
    update();
    if (nav.status() != before)
        emit notifier->viewChanged();
}

bool DMMChart::hasData() const
{
    return anyReadings();
}

bool DMMChart::anyReadings() const
{
    for (const ChartLine *line : lines)
        if (line->count() > 0)
            return true;
    // A meter that records while the first does not is drawn on the clock.
    for (const MeterSeries *series : meterSeries)
        if (series->line->count() > 0)
            return true;
    return false;
}

bool DMMChart::savePicture(const QString &fileName)
{
    const QPixmap &shown = picture();
    if (shown.isNull())
        return false;
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return false;
    // Encoded in memory first (a picture is small), so that the encoder never meets a failed
    // write; the old picture stays until the new one is complete on the disk.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(shown.toImage()) && writeFileAtomically(fileName, encoded);
}

void DMMChart::setDrawAllVertices(bool all)
{
    if (drawAllVertices == all)
        return;
    drawAllVertices = all;
    linesDirty = true;
    update();
}

ChartScale::Grid DMMChart::grid() const
{
    ChartScale::Grid g;
    g.pointsPerXGrid = pointsPerXGrid;
    g.xGridPixels = xGridPixels;
    g.xGridCount = xGridCount;
    g.yGridStep = yGridStep;
    g.yGridPixels = yGridPixels;
    g.yGridUp = yGridUp;
    g.yGridDown = yGridDown;
    return g;
}

// ---- scaling pass ----

void DMMChart::calcScale()
{
    xStep = ChartScale::xStepFor(plotRect.width(), viewEnd - viewStart + 1);
    const ChartLine *reference = lines.first();
    if (onClock) {
        timeAxis = clockSlots > 0 ? ChartTimeAxis::clock(slotMsecs(viewStart), clockSlot,
                                                         viewEnd - viewStart + 1, xStep)
                                  : ChartTimeAxis();
    } else {
        const int lastShown = qMin(viewEnd, reference->count() - 1);
        timeAxis = ChartTimeAxis(&reference->times(), viewStart, lastShown, xStep);
    }
    measureMeterSeries();

    double seriesMin = 0.0;
    double seriesMax = 0.0;
    // The readings' own extremes, without 0; NaN while there is none.
    double visibleMin = std::numeric_limits<double>::quiet_NaN();
    double visibleMax = visibleMin;
    for (ChartLine *line : qAsConst(lines)) {
        line->calcMinMax();
        seriesMax = qMax(seriesMax, line->maxValue);
        seriesMin = qMin(seriesMin, line->minValue);
        if (line->viewMin == line->viewMin) {
            visibleMin = visibleMin == visibleMin ? qMin(visibleMin, line->viewMin) : line->viewMin;
            visibleMax = visibleMax == visibleMax ? qMax(visibleMax, line->viewMax) : line->viewMax;
        }
    }
    // Meter series of the own series' unit share its axis: its range covers them too.
    for (const MeterSeries *series : qAsConst(meterSeries)) {
        if (series->scale != leftAxis || series->viewMin != series->viewMin)
            continue;
        seriesMax = qMax(seriesMax, series->viewMax);
        seriesMin = qMin(seriesMin, series->viewMin);
        visibleMin = visibleMin == visibleMin ? qMin(visibleMin, series->viewMin) : series->viewMin;
        visibleMax = visibleMax == visibleMax ? qMax(visibleMax, series->viewMax) : series->viewMax;
    }
    allValues = ChartScale::valueRange(seriesMin, seriesMax);
    const ChartScale::Range range = nav.valueRange(visibleMin, visibleMax, allValues);
    ownValueRange = nav.values() == ChartNavigator::Values::Zoomed ||
                    (nav.values() == ChartNavigator::Values::Fitted && visibleMin == visibleMin);
    yMin = range.yMin;
    yMax = range.yMax;
    yScale = ChartScale::yScaleFor(plotRect.height(), range);
    for (ChartLine *line : qAsConst(lines)) {
        line->xStep = xStep;
        line->yScale = yScale;
    }
    scaleMeterSeries();
}

void DMMChart::calcGrid()
{
    xGridCount = yGridUp = yGridDown = 0;
    if (!hasData())
        return;
    // Time labels never overlap: the grid lines are at least as far apart as
    // the widest label and a gap, and never closer than 80 pixels. The labels
    // are as coarse as tells each from the one before it: whole seconds (with
    // the date, minutes) unless readings closer than that fall under
    // neighbouring grid lines.
    const QFontMetrics fm{QFont()};
    const QVector<ChartTimeLabels::Resolution> resolutions =
        ChartTimeLabels::resolutions(spansDays);
    ChartScale::Grid g;
    for (int r = 0; r < resolutions.size(); ++r) {
        timeResolution = resolutions.at(r);
        const QString widest = ChartTimeLabels::widest(timeResolution, spansDays);
        const double minXPixels =
            qMax(ChartScale::minXGridPixels, double(fm.horizontalAdvance(widest) + timeLabelGap));
        g = ChartScale::gridFor(plotRect.width(), xStep, {yMin, yMax}, yScale, minXPixels);
        pointsPerXGrid = g.pointsPerXGrid;
        xGridPixels = g.xGridPixels;
        xGridCount = g.xGridCount;
        if (nav.gridFollowsReadings() && pointsPerXGrid > 0) {
            // The lines stay on the same readings as the view moves: on every
            // multiple of pointsPerXGrid in view.
            const qint64 first = (qint64(viewStart) + pointsPerXGrid - 1) / pointsPerXGrid;
            const qint64 last = qint64(viewEnd) / pointsPerXGrid;
            xGridCount = int(qMax<qint64>(0, last - first + 1));
        }
        if (ChartTimeLabels::neighboursDiffer(timeLabels()))
            break;
    }
    yGridStep = g.yGridStep;
    yGridPixels = g.yGridPixels;
    // A zoomed or fitted value axis has its grid lines wherever its range
    // holds multiples of the step (axesLayout), not counted from zero.
    yGridUp = ownValueRange ? 0 : g.yGridUp;
    yGridDown = ownValueRange ? 0 : g.yGridDown;
}

qint64 DMMChart::firstGridReading() const
{
    // Grid line i belongs to the reading i * pointsPerXGrid after the first
    // one it shows: the view's first reading, or, in a view that moves over
    // the readings, the first multiple of pointsPerXGrid in view.
    if (nav.gridFollowsReadings() && pointsPerXGrid > 0)
        return (qint64(viewStart) + pointsPerXGrid - 1) / pointsPerXGrid * pointsPerXGrid;
    return viewStart;
}

QStringList DMMChart::timeLabels() const
{
    QStringList texts;
    const qint64 firstLine = firstGridReading();
    const int count = axisCount();
    for (int i = 0; i < xGridCount; ++i) {
        const qint64 index = firstLine + qint64(i) * pointsPerXGrid;
        if (index > viewEnd || index >= count)
            break;
        texts.append(ChartTimeLabels::text(axisTime(index), timeResolution, spansDays));
    }
    return texts;
}

void DMMChart::runScalingPass()
{
    onClock = isOnClock();
    measureClock();
    assignMeterScales();
    const ChartLine *reference = lines.first();
    const int count = axisCount();
    const auto msecsAt = [this, reference](int i) {
        return onClock ? slotMsecs(i) : reference->point(i)->time.toMSecsSinceEpoch();
    };
    // The view never reaches past the series, whatever happened to it.
    const ChartNavigator::Readings view = nav.readingsInView(count, msecsAt);
    zoomed =
        nav.time() == ChartNavigator::Time::Selected || nav.time() == ChartNavigator::Time::Zoomed;
    viewStart = view.first;
    viewEnd = view.last;
    spansDays =
        count > 0 && viewEnd > viewStart && msecsAt(viewEnd) - msecsAt(viewStart) > dayMsecs;
    calcScale();
    for (ChartLine *line : qAsConst(lines))
        line->calcScreenX();
    calcGrid();
}

int DMMChart::baseY() const
{
    return ChartScale::zeroLineY(plotRect, {yMin, yMax}, yScale);
}

PolylineGeometry DMMChart::valueGeometry() const
{
    PolylineGeometry g;
    g.left = plotRect.left();
    g.xStep = xStep;
    g.yScale = yScale;
    if (ownValueRange) {
        // The range's upper end on the top row.
        g = ChartMeterSeries::rangeGeometry(plotRect, {yMin, yMax}, yScale);
        g.xStep = xStep;
    } else {
        g.baseY = baseY();
    }
    return g;
}

double DMMChart::valueAtRow(int y) const
{
    const PolylineGeometry g = valueGeometry();
    return g.yScale > 0.0 ? g.origin + (g.baseY - y) / g.yScale : g.origin;
}

QString DMMChart::indicatorTimeFormat() const
{
    return spansDays ? QStringLiteral("yyyy-MM-dd hh:mm:ss") : QStringLiteral("hh:mm:ss");
}

// ---- painting ----

void DMMChart::paintEvent(QPaintEvent *event)
{
    QPainter widgetPainter(this);
    bool direct = false;
    {
        QMutexLocker locker(&mutex);
        // The background follows the widget's size even before the first resize.
        const bool sizeChanged = pixBackground.size() != size();
        if (sizeChanged)
            pixBackground = QPixmap(size());

        const bool bgRedone = bgDirty || sizeChanged;
        if (bgRedone) {
            bgDirty = false;
            runScalingPass();
            // Most new points move no grid line and change no label; then the
            // picture of layer 1 stays as it is.
            ChartAxes axes = axesLayout();
            if (sizeChanged || axes != shownAxes) {
                QPainter p(&pixBackground);
                p.fillRect(0, 0, width(), height(), bgColor);
                p.save();
                drawAxes(p, axes);
                p.restore();
                shownAxes = std::move(axes);
            }
        }

        // What this paint shows above the background; a layer is composed
        // again only when what it shows changed.
        const bool linesRedone = linesDirty || bgRedone;
        if (linesRedone) {
            linesDirty = false;
            takeLines();
            linesValid = false;
        }
        const bool selectionRedone = selectionDirty || linesRedone;
        if (selectionRedone) {
            selectionDirty = false;
            takeSelection();
            selectionValid = false;
        }
        if (indicatorDirty || selectionRedone) {
            if (!tmrIndicator->isActive())
                indicatorDirty = false;
            shownIndicator = hasData() && indicatorVisible && indicatorIndex != -1;
            finalValid = false;
        }

        // With new lines (a new point, mostly) the layers above the
        // background are drawn straight to the widget rather than to a copy
        // of the background that is then copied again; picture() composes
        // them when asked. The read-out's text is left to the composed
        // layers, whose painter picks the font as before.
        direct = linesRedone && !shownIndicator && drawsLikePicture(widgetPainter);
        if (direct) {
            // Unshared, so that the next composition paints in place.
            pixLines = pixSelection = pixFinal = QPixmap();
            widgetPainter.drawPixmap(QRect(0, 0, width(), height()), pixBackground);
            widgetPainter.save();
            drawLines(widgetPainter);
            widgetPainter.restore();
            drawSelection(widgetPainter);
        } else {
            composeLayers();
        }
    }
    if (!direct)
        widgetPainter.drawPixmap(QRect(0, 0, width(), height()), pixFinal);
    widgetPainter.end();
    // The frame changes only with the widget's size or style, each of which repaints it
    // whole; a paint of the inside alone (a new reading) leaves the frame as it was.
    if (!contentsRect().contains(event->rect()))
        QFrame::paintEvent(event);
}

const QPixmap &DMMChart::picture() const
{
    // The layers are a cache of what the chart's state shows; a widget is
    // never a const object, so bringing them up to date here is sound.
    auto *self = const_cast<DMMChart *>(this);
    QMutexLocker locker(&self->mutex);
    self->composeLayers();
    return pixFinal;
}

void DMMChart::composeLayers()
{
    if (pixBackground.isNull())
        return; // never painted: nothing to compose yet
    // Each layer is composed from what the last paint took, not from the
    // chart's state since then.
    if (!linesValid) {
        linesValid = true;
        if (!shownLines.isEmpty() || !shownMeterLines.isEmpty() || !shownMarkerColumns.isEmpty() ||
            !shownGapMarks.isEmpty()) {
            pixLines = QPixmap::fromImage(
                paintedCopy(pixBackground.toImage(), [this](QPainter &p) { drawLines(p); }));
        } else {
            pixLines = pixBackground.copy();
        }
    }
    if (!selectionValid) {
        selectionValid = true;
        pixSelection = pixLines;
        if (!shownSelection.isEmpty()) {
            pixSelection.detach();
            QPainter p(&pixSelection);
            drawSelection(p);
        }
    }
    if (!finalValid) {
        finalValid = true;
        pixFinal = pixSelection;
        if (shownIndicator) {
            pixFinal.detach();
            QPainter p(&pixFinal);
            p.save();
            drawIndicator(p);
            p.restore();
        }
    }
}

bool DMMChart::drawsLikePicture(const QPainter &painter) const
{
    // The series' lines and the selection are aliased with opaque pens: on
    // 32-bit pixels, opaque or premultiplied, they set the same pixels as on
    // the composed layers, and a shift by whole pixels shifts them alike.
    return directTarget(painter) && !painter.testRenderHint(QPainter::Antialiasing) &&
           pixBackground.size() == size();
}

void DMMChart::placeTimeLabels(ChartAxes &axes) const
{
    // Each label lies wholly inside the widget's frame: centred under its line,
    // or moved as far as it still covers its line: right, off the left edge or
    // clear of the label before it (a label wider than twice the left margin
    // pushes the next ones), and left, off the right edge. A label that cannot
    // is left out.
    const QFontMetrics fm(axes.font);
    const int inside = frameWidth();
    const int n = axes.timeTexts.size();
    axes.timeLeft.resize(n);
    int clearFrom = inside; // where the next label may begin
    for (int i = 0; i < n; ++i) {
        const int w = fm.horizontalAdvance(axes.timeTexts.at(i));
        const int x = axes.gridX.at(i);
        const int left = qMin(qMax(x - w / 2, clearFrom), width() - inside - w);
        axes.timeLeft[i] = left;
        if (axes.timeTexts.at(i).isEmpty())
            continue;
        if (left < clearFrom || left > x || left + w < x) {
            axes.timeTexts[i].clear();
            continue;
        }
        clearFrom = left + w + timeLabelGap / 2;
    }
    while (!axes.timeTexts.isEmpty() && axes.timeTexts.last().isEmpty()) {
        axes.timeTexts.removeLast();
        axes.timeLeft.removeLast();
    }
}

ChartAxes DMMChart::axesLayout() const
{
    ChartAxes axes;
    axes.size = size();
    axes.plotRect = plotRect;
    axes.font = QFont();
    const int left = plotRect.left();
    const ChartLine *reference = lines.first();
    const qint64 firstLine = firstGridReading();
    for (int i = 0; i < xGridCount; ++i) {
        const double slot = double(firstLine - viewStart) + double(i) * pointsPerXGrid;
        axes.gridX.append(truncate(slot * xStep + left + 0.5));
    }
    // A label that repeats the one before it (readings of one time) is left out.
    axes.timeTexts = timeLabels();
    ChartTimeLabels::blankRepeats(axes.timeTexts);
    placeTimeLabels(axes);
    if (!meterSeries.isEmpty()) {
        axes.legendTexts.append((seriesName + QLatin1Char(' ') + reference->unit()).trimmed());
        axes.legendColors.append(reference->color);
        for (const MeterSeries *series : meterSeries) {
            axes.legendTexts.append(legendText(*series));
            axes.legendColors.append(series->color);
        }
    }
    if (rightAxis) {
        const MeterScale &scale = meterScales.first();
        // As the left axis in the full view, down to the time axis' line.
        ChartMeterSeries::ValueLines right = ChartMeterSeries::valueLines(
            scale.range, scale.gridStep, scale.geometry, plotRect.top(), bottom() + 1);
        axes.rightGridY = std::move(right.rows);
        axes.rightTexts = std::move(right.texts);
        axes.rightColor = scale.color;
    }
    if (ownValueRange) {
        // Every multiple of the step inside the range, from the bottom up.
        ChartMeterSeries::ValueLines left = ChartMeterSeries::valueLines(
            {yMin, yMax}, yGridStep, valueGeometry(), plotRect.top(), bottom());
        axes.gridY = std::move(left.rows);
        axes.valueTexts = std::move(left.texts);
        return axes;
    }
    // Up and down from the zero line; line 0 of both sides is the zero line
    // again, and it reads 0.00, not -0.00.
    const int zeroY = baseY();
    for (int i = 0; i <= yGridUp; ++i) {
        axes.gridY.append(truncate(zeroY - i * yGridPixels));
        axes.valueTexts.append(ChartScale::valueLabel(i * yGridStep, yGridStep));
    }
    for (int i = 0; i <= yGridDown; ++i) {
        axes.gridY.append(truncate(i * yGridPixels + zeroY));
        axes.valueTexts.append(ChartScale::valueLabel(i == 0 ? 0.0 : -i * yGridStep, yGridStep));
    }
    return axes;
}

void DMMChart::drawAxes(QPainter &painter, const ChartAxes &axes)
{
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    const QFontMetrics fm(painter.font());
    const int h = fm.height();
    const int left = plotRect.left();
    const int top = plotRect.top();
    const int bottom = this->bottom();
    const int right = this->right();

    // Horizontal axis, its ticks, the vertical grid lines and the time labels.
    QVector<QLine> ticks{QLine(left - 1, bottom + 1, right + 1, bottom + 1)};
    QVector<QLine> grid;
    for (int x : axes.gridX) {
        ticks.append(QLine(x, bottom, x, bottom + 5));
        grid.append(QLine(x, top, x, bottom));
    }
    drawGridLines(painter, ticks, Qt::black, Qt::SolidLine);
    drawGridLines(painter, grid, Qt::black, Qt::DotLine);
    for (int i = 0; i < axes.timeTexts.size(); ++i) {
        const QString &text = axes.timeTexts.at(i);
        if (text.isEmpty())
            continue;
        const int w = fm.horizontalAdvance(text);
        axisLabels.draw(painter, QRect(axes.timeLeft.at(i), bottom + 5 + 2, w, h), textFlags, text,
                        bgColor);
    }

    // Vertical axis, the horizontal grid lines and the value labels.
    ticks = {QLine(marginLeft - 1, marginTop - 1, marginLeft - 1, bottom + 1)};
    grid.clear();
    for (int y : axes.gridY) {
        ticks.append(QLine(left, y, left - 5, y));
        grid.append(QLine(left, y, left + plotRect.width(), y));
    }
    drawGridLines(painter, ticks, Qt::black, Qt::SolidLine);
    drawGridLines(painter, grid, Qt::black, Qt::DotLine);
    for (int i = 0; i < axes.gridY.size(); ++i) {
        const QString &text = axes.valueTexts.at(i);
        const int w = fm.horizontalAdvance(text);
        axisLabels.draw(painter, QRect(left - 5 - w - 2, axes.gridY.at(i) - h / 2, w, h), textFlags,
                        text, bgColor);
    }
    drawRightAxis(painter, axes);
    drawLegend(painter, axes);
}

void DMMChart::drawRightAxis(QPainter &painter, const ChartAxes &axes)
{
    if (!axes.rightColor.isValid())
        return;
    const QFontMetrics fm(painter.font());
    const int h = fm.height();
    const int right = this->right();
    painter.save();
    painter.setPen(QPen(axes.rightColor, 1, Qt::SolidLine));
    painter.drawLine(right + 1, marginTop - 1, right + 1, bottom() + 1);
    QVector<QLine> ticks;
    for (int y : axes.rightGridY)
        ticks.append(QLine(right + 1, y, right + 6, y));
    painter.drawLines(ticks);
    for (int i = 0; i < axes.rightGridY.size(); ++i) {
        const QString &text = axes.rightTexts.at(i);
        const int w = fm.horizontalAdvance(text);
        painter.drawText(QRect(right + 6 + 2, axes.rightGridY.at(i) - h / 2, w, h), textFlags,
                         text);
    }
    painter.restore();
}

void DMMChart::drawLegend(QPainter &painter, const ChartAxes &axes)
{
    if (axes.legendTexts.isEmpty())
        return;
    const QFontMetrics fm(painter.font());
    const int h = fm.height();
    const int top = qMax(0, (marginTop - h) / 2);
    const int middle = top + h / 2;
    const int end = width() - marginRight;
    constexpr int swatch = 16;
    constexpr int gap = 12;
    painter.save();
    int x = plotRect.left();
    for (int i = 0; i < axes.legendTexts.size() && x + swatch < end; ++i) {
        painter.setPen(QPen(axes.legendColors.at(i), 2, Qt::SolidLine));
        painter.drawLine(x, middle, x + swatch, middle);
        x += swatch + 4;
        // The last entry that fits only in part ends in an ellipsis.
        const QString text = fm.elidedText(axes.legendTexts.at(i), Qt::ElideRight, end - x);
        const int w = fm.horizontalAdvance(text);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x, top, w, h), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += w + gap;
    }
    painter.restore();
}

void DMMChart::takeLines()
{
    shownLines.clear();
    shownMeterLines.clear();
    // On the clock the own line runs on to the plot's edges as the meter series' do.
    shownLinesClip = ownValueRange || onClock ? plotRect : QRect();
    shownMarkerColumns = markerColumns();
    shownMarkerLabels = markerLabels(shownMarkerColumns);
    shownGapMarks = gapMarks();
    if (!hasData())
        return;
    const PolylineGeometry g = valueGeometry();
    for (const MeterSeries *series : qAsConst(meterSeries)) {
        if (series->scale == noScale)
            continue;
        const PolylineGeometry &rows =
            series->scale == leftAxis ? g : meterScales.at(series->scale).geometry;
        const ChartLine *readings = series->line;
        ShownMeterLine shown{series->id, series->color,
                             ChartMeterSeries::pieces(readings->times(), readings->valueStore(),
                                                      readings->overloads(), timeAxis, plotRect,
                                                      rows, &readings->gaps()),
                             ChartMeterSeries::overloadColumns(
                                 readings->times(), readings->overloads(), timeAxis, plotRect)};
        if (!shown.pieces.isEmpty() || !shown.overloads.isEmpty())
            shownMeterLines.append(std::move(shown));
    }
    for (const ChartLine *line : qAsConst(lines)) {
        if (onClock) {
            // Placed by the readings' times, as the meter series are.
            ShownLine shown{line->color,
                            ChartMeterSeries::pieces(line->times(), line->valueStore(),
                                                     line->overloads(), timeAxis, plotRect, g,
                                                     &line->gaps()),
                            ChartMeterSeries::overloadColumns(line->times(), line->overloads(),
                                                              timeAxis, plotRect)};
            if (!shown.pieces.isEmpty() || !shown.overloads.isEmpty())
                shownLines.append(std::move(shown));
            continue;
        }
        const int count = qMin(viewEnd, line->count() - 1) - viewStart + 1;
        if (count <= 0 || viewStart < 0)
            continue;
        ShownLine shown{line->color, {}, overloadColumns(line->overloads(), viewStart, count, g)};
        // A view without a single finite value has no line to draw, only overloads, if any.
        if (line->viewMin == line->viewMin) {
            // One run of pieces per stretch of readings between gaps: no line crosses a gap.
            const int last = viewStart + count - 1;
            int from = viewStart;
            while (from <= last) {
                const std::size_t gap = line->gaps().firstAtOrAfter(std::size_t(from) + 1);
                const int to =
                    gap == ChartGaps::npos || gap > std::size_t(last) ? last : int(gap) - 1;
                PolylineGeometry stretch = g;
                stretch.firstSlot = from - viewStart;
                shown.pieces += linePieces(line->valueStore(), line->overloads(), from,
                                           to - from + 1, stretch, drawAllVertices);
                from = to + 1;
            }
        }
        if (!shown.pieces.isEmpty() || !shown.overloads.isEmpty())
            shownLines.append(std::move(shown));
    }
}

void DMMChart::drawLines(QPainter &painter) const
{
    // The markers' lines and the gaps' marks lie under the series, their labels over it; the
    // other meters' series lie under the own one, inside the plot area.
    drawMarkerLines(painter);
    drawGapMarks(painter);
    if (!shownMeterLines.isEmpty()) {
        painter.save();
        painter.setClipRect(plotRect, Qt::IntersectClip);
        for (const ShownMeterLine &line : shownMeterLines)
            drawSeriesLine(painter, line.color, line.pieces, line.overloads);
        painter.restore();
    }
    if (!shownLinesClip.isNull() && !shownLines.isEmpty())
        painter.setClipRect(shownLinesClip, Qt::IntersectClip);
    for (const ShownLine &line : shownLines)
        drawSeriesLine(painter, line.color, line.pieces, line.overloads);
    drawMarkerLabels(painter);
}

void DMMChart::drawSeriesLine(QPainter &painter, const QColor &color,
                              const QVector<QPolygon> &pieces,
                              const OverloadColumns &overloads) const
{
    painter.setPen(QPen(color, 1, Qt::SolidLine));
    // Every vertex is the reference the quick drawing is compared with. A reading alone
    // between overloads is a dot; a line without overloads is drawn as it always was.
    drawPieces(painter, pieces, !drawAllVertices, pieces.size() > 1 || !overloads.isEmpty());
    drawOverloadMarks(painter, overloads, plotRect, color);
}

QVector<ChartMarkers::Column> DMMChart::markerColumns() const
{
    const ChartLine *reference = lines.first();
    if (onClock) {
        // At the column of the marked reading's time, as the line has it.
        const ChartMeterSeries::Span span = ownSpanOnClock();
        if (markerList.isEmpty() || span.isEmpty())
            return {};
        const auto byIndex = [](const Marker &m, qint64 index) { return m.index < index; };
        const auto from =
            std::lower_bound(markerList.begin(), markerList.end(), qint64(span.first), byIndex);
        const auto to = std::lower_bound(from, markerList.end(), qint64(span.last) + 1, byIndex);
        const int left = plotRect.left();
        const double widest = plotRect.width() - 1;
        return ChartMarkers::columns(
            markerList.mid(int(from - markerList.begin()), int(to - from)), [&](qint64 index) {
                const double offset = timeAxis.offsetAt(reference->times()[std::size_t(index)]);
                return left + int(std::clamp(std::floor(offset), 0.0, widest));
            });
    }
    const int last = qMin(viewEnd, reference->count() - 1);
    const int shown = reference->screenXCount();
    if (markerList.isEmpty() || viewStart < 0 || viewStart > last || shown <= 0)
        return {};
    const auto byIndex = [](const Marker &m, qint64 index) { return m.index < index; };
    const auto from = std::lower_bound(markerList.begin(), markerList.end(), viewStart, byIndex);
    const auto to = std::lower_bound(from, markerList.end(), qint64(last) + 1, byIndex);
    const int left = plotRect.left();
    return ChartMarkers::columns(markerList.mid(int(from - markerList.begin()), int(to - from)),
                                 [&](qint64 index) {
                                     const int k = qMin(int(index) - viewStart, shown - 1);
                                     return left + reference->screenX(k);
                                 });
}

QVector<ChartMarkers::Label>
DMMChart::markerLabels(const QVector<ChartMarkers::Column> &columns) const
{
    if (columns.isEmpty())
        return {};
    const QFontMetrics fm{QFont()};
    return ChartMarkers::layout(columns, plotRect, fm,
                                ChartMarkers::rowsFor(plotRect.height(), fm.height()));
}

void DMMChart::drawMarkerLines(QPainter &painter) const
{
    for (const ChartMarkers::Column &column : shownMarkerColumns) {
        painter.setPen(QPen(column.color, 1, Qt::SolidLine));
        painter.drawLine(column.x, plotRect.top(), column.x, bottom());
    }
}

void DMMChart::drawMarkerLabels(QPainter &painter) const
{
    if (shownMarkerLabels.isEmpty())
        return;
    painter.save();
    painter.setFont(QFont());
    // A light box under each label keeps it readable over the grid and the series.
    const QColor box(255, 255, 255, 220);
    for (const ChartMarkers::Label &label : shownMarkerLabels) {
        painter.fillRect(label.rect, box);
        painter.setPen(shownMarkerColumns.at(label.column).color);
        painter.drawText(label.rect, textFlags, label.text);
    }
    painter.restore();
}

void DMMChart::takeSelection()
{
    shownSelection.clear();
    if (!selecting)
        return;
    const int l = plotRect.left();
    const int t = plotRect.top();
    shownSelection << QPoint(l + selStart.x(), t + selStart.y())
                   << QPoint(l + selEnd.x(), t + selStart.y())
                   << QPoint(l + selEnd.x(), t + selEnd.y())
                   << QPoint(l + selStart.x(), t + selEnd.y());
}

void DMMChart::drawSelection(QPainter &painter) const
{
    if (shownSelection.isEmpty())
        return;
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(shownSelection, Qt::OddEvenFill);
}

void DMMChart::drawIndicator(QPainter &painter)
{
    const ChartLine *reference = lines.first();
    const int shown = reference->screenXCount();
    if (shown <= 0)
        return;
    if (indicatorIndex >= shown)
        indicatorIndex = shown - 1;
    const int index = viewStart + indicatorIndex;
    if (indicatorIndex < 0 || index >= axisCount())
        return;
    // The own reading the first row tells of; on the clock there may be none near.
    const int own = onClock ? ownReadingNear(indicatorIndex) : index;

    const int x = plotRect.left() + reference->screenX(indicatorIndex);
    painter.setPen(indicatorLineColor);
    painter.drawLine(x, plotRect.top(), x, bottom());

    // One row per series, the own series' first; the other meters' rows in their colours.
    const QFontMetrics fm(painter.font());
    const int h = fm.height();
    const QVector<IndicatorLine> rows = indicatorLines(index);
    // All rows on one side of the line: the right, unless the widest row has no room there.
    int widest = 0;
    for (const IndicatorLine &row : rows)
        widest = qMax(widest, fm.horizontalAdvance(row.text));
    const bool textLeft = x + 2 + widest >= right();
    int ownEnd = 0; // where the own series' text ends
    for (int row = 0; row < rows.size(); ++row) {
        const QString &text = rows.at(row).text;
        const int w = fm.horizontalAdvance(text);
        const int tx = textLeft ? x - w - 2 : x + 2;
        painter.setPen(rows.at(row).color);
        painter.drawText(QRect(tx, plotRect.top() + row * h, w, h), textFlags, text);
        if (row == 0)
            ownEnd = tx + w;
    }
    drawIndicatorNotes(painter, x, plotRect.top() + int(rows.size()) * h, textLeft);

    if (own >= 0 && reference->point(own)->function.toString() == QLatin1String("hFE")) {
        static const QImage beta(QStringLiteral(":/image/b2g.ico"));
        if (!beta.isNull()) {
            // Covers the unit symbol that ends the own series' line.
            const int r = fm.horizontalAdvance(QChar(0x03B2));
            painter.drawImage(QPointF(ownEnd - r, plotRect.top()), beta);
        }
    }
}

void DMMChart::drawIndicatorNotes(QPainter &painter, int x, int top, bool textLeft)
{
    // The markers whose lines lie near the read-out's, with their whole notes.
    QStringList notes;
    for (const ChartMarkers::Column &column : qAsConst(shownMarkerColumns)) {
        if (qAbs(column.x - x) <= 3 && !column.text.isEmpty())
            notes.append(column.text);
    }
    if (notes.isEmpty())
        return;
    const QString text = QChar(0x25B8) + QLatin1Char(' ') + notes.join(QLatin1String("; "));
    const QFontMetrics fm(painter.font());
    const int pad = ChartMarkers::padding;
    // On the side of the line the read-out's text takes, wrapped to the room there; on the
    // other side when this one has no room for a dozen characters.
    const int whole = fm.horizontalAdvance(text) + 2 * pad;
    const int roomRight = right() - (x + 2);
    const int roomLeft = (x - 2) - plotRect.left();
    const int least = 12 * fm.averageCharWidth();
    const bool leftSide = textLeft ? roomLeft >= least || roomLeft > roomRight
                                   : roomRight < least && roomLeft > roomRight;
    const int room = qMax(4 * fm.averageCharWidth(), leftSide ? roomLeft : roomRight);
    const int w = qMin(whole, room) - 2 * pad;
    const QRect bounds =
        fm.boundingRect(QRect(0, 0, qMax(1, w), 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, text);
    const int boxWidth = qMin(bounds.width(), qMax(1, w)) + 2 * pad;
    const int bx = qMax(plotRect.left(), leftSide ? x - 2 - boxWidth : x + 2);
    const QRect box(bx, top, boxWidth, bounds.height() + 2 * pad);
    painter.fillRect(box, QColor(255, 255, 255, 235));
    painter.setPen(indicatorTextColor);
    painter.drawText(box.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::TextWordWrap, text);
}

// ---- markers, figures and what lies under a point ----

void DMMChart::setMarkers(const QVector<Marker> &markers)
{
    markerList = markers;
    std::sort(markerList.begin(), markerList.end());
    linesDirty = true;
    indicatorDirty = true;
    update();
}

void DMMChart::bringViewUpToDate()
{
    if (bgDirty) {
        QMutexLocker locker(&mutex);
        runScalingPass();
    }
}

std::vector<ChartFigures::Group> DMMChart::viewFigures()
{
    bringViewUpToDate();
    const ChartLine *reference = lines.first();
    if (onClock) {
        const ChartMeterSeries::Span span = ownSpanOnClock();
        if (span.isEmpty())
            return {};
        return reference->figures().range(span.first, span.last);
    }
    if (reference->count() == 0 || viewStart < 0 || viewStart > viewEnd)
        return {};
    return reference->figures().range(std::size_t(viewStart), std::size_t(viewEnd));
}

int DMMChart::readingAt(const QPoint &pos)
{
    bringViewUpToDate();
    const ChartLine *reference = lines.first();
    if (reference->screenXCount() <= 0 || pos.x() < plotRect.left() ||
        pos.x() > plotRect.left() + plotRect.width() || pos.y() < plotRect.top() ||
        pos.y() > plotRect.top() + plotRect.height())
        return -1;
    const int k = nearestIndex(pos.x() - plotRect.left());
    if (onClock)
        return k < 0 ? -1 : ownReadingNear(k);
    return k < 0 ? -1 : viewStart + k;
}

QVector<qint64> DMMChart::markersAt(const QPoint &pos)
{
    bringViewUpToDate();
    const QVector<ChartMarkers::Column> columns = markerColumns();
    QVector<QPair<int, int>> near; // distance, column
    for (int c = 0; c < columns.size(); ++c) {
        const int distance = qAbs(columns.at(c).x - pos.x());
        if (distance <= 3 && pos.y() >= plotRect.top() && pos.y() <= bottom())
            near.append({distance, c});
    }
    for (const ChartMarkers::Label &label : markerLabels(columns)) {
        if (label.rect.contains(pos))
            near.append({-1, label.column}); // its label is under the point: that one first
    }
    std::stable_sort(
        near.begin(), near.end(),
        [](const QPair<int, int> &a, const QPair<int, int> &b) { return a.first < b.first; });
    QVector<qint64> ids;
    for (const QPair<int, int> &n : qAsConst(near)) {
        for (const qint64 id : columns.at(n.second).ids) {
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    return ids;
}

// ---- resize and mouse ----

void DMMChart::resizeEvent(QResizeEvent *event)
{
    layoutPlotArea();
    // The next paint gives the background the new size; until then
    // picture() still composes the last paint.
    shownAxes = ChartAxes();
    bgDirty = true;
    QFrame::resizeEvent(event);
}

QPoint DMMChart::toPlot(const QPoint &widgetPos) const
{
    return QPoint(qBound(0, widgetPos.x() - plotRect.left(), plotRect.width()),
                  qBound(0, widgetPos.y() - plotRect.top(), plotRect.height()));
}

int DMMChart::nearestIndex(int x)
{
    if (lines.isEmpty())
        return -1;
    const ChartLine *reference = lines.first();
    const int count = reference->screenXCount();
    if (x < 0)
        return 0;
    if (x > plotRect.width())
        return count - 1;
    const int k = reference->firstScreenXAtLeast(x);
    if (k >= count)
        return count - 1;
    const int entry = reference->screenX(k);
    if (entry == x)
        return k;
    const int prev = qMax(0, k - 1);
    return qAbs(reference->screenX(prev) - x) > qAbs(entry - x) ? k : prev;
}

void DMMChart::mousePressEvent(QMouseEvent *event)
{
    if (hasData()) {
        indicatorIndex = -1;
        indicatorVisible = false;
        indicatorDirty = true;
        update();
        // The middle button, or the left one with Shift, drags the view;
        // every other press begins the zoom selection.
        const bool pan =
            event->button() == Qt::MiddleButton ||
            (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
        if (pan && !selecting && !nav.isPanning()) {
            nav.startPan(shownView());
            panButton = event->button();
            panOrigin = event->pos();
        } else if (!pan && !selecting && !nav.isPanning()) {
            selecting = true;
            selStart = toPlot(event->pos());
            // A click without a move must not zoom by the previous drag's corner.
            selEnd = selStart;
        }
    }
    QWidget::mousePressEvent(event);
}

void DMMChart::mouseMoveEvent(QMouseEvent *event)
{
    if (nav.isPanning()) {
        const QPoint moved = event->pos() - panOrigin;
        navigated(nav.panTo(moved.x(), moved.y()));
    } else if (selecting) {
        selEnd = toPlot(event->pos());
        selectionDirty = true;
        update();
    } else {
        const int xr = toPlot(event->pos()).x();
        const int idx = nearestIndex(xr);
        indicatorVisible =
            idx != indicatorIndex && idx != -1 && idx < lines.first()->screenXCount();
        if (indicatorVisible) {
            indicatorIndex = idx;
            if (tmrIndicator->isActive())
                tmrIndicator->stop();
            tmrIndicator->start(3000);
            indicatorDirty = true;
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void DMMChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (nav.isPanning()) {
        if (event->button() == panButton) {
            nav.endPan();
            panButton = Qt::NoButton;
        }
    } else if (selecting) {
        bool changed = false;
        if (selEnd.x() > selStart.x() && selEnd.y() > selStart.y()) {
            const ChartLine *reference = lines.first();
            const int last = reference->screenXCount() - 1;
            int a = reference->firstScreenXAtLeast(selStart.x());
            if (a > last)
                a = 0;
            int b = reference->firstScreenXAtLeast(selEnd.x());
            b = b > last ? last : qMax(b - 1, 1);
            if (b > last)
                b = last;
            if (b - a > 0) {
                changed = nav.select(viewStart + a, viewStart + b);
                zoomed = true;
                viewEnd = viewStart + b;
                viewStart = viewStart + a;
            }
        } else {
            // Everything again, on both axes.
            changed = nav.showAll();
            zoomed = false;
        }
        selecting = false;
        bgDirty = true;
        update();
        if (changed)
            emit notifier->viewChanged();
    }
    QWidget::mouseReleaseEvent(event);
}

void DMMChart::wheelEvent(QWheelEvent *event)
{
    int delta = event->angleDelta().y();
    if (delta == 0)
        delta = event->angleDelta().x();
    if (!hasData() || selecting || delta == 0 || plotRect.isEmpty()) {
        QFrame::wheelEvent(event);
        return;
    }
    const double factor = ChartNavigator::wheelFactor(delta);
    const QPoint pos = event->position().toPoint();
    const ChartNavigator::Shown shown = shownView();
    // Over the value labels the value axis zooms; elsewhere time does, and
    // with Ctrl over the plot both do.
    const bool overValues = pos.x() < plotRect.left();
    const bool both = !overValues && (event->modifiers() & Qt::ControlModifier);
    bool changed = false;
    if (!overValues)
        changed |= nav.zoomTime(shown, pos.x() - plotRect.left(), factor);
    if (overValues || both)
        changed |=
            nav.zoomValues(shown, valueAtRow(qBound(plotRect.top(), pos.y(), bottom())), factor);
    navigated(changed);
    event->accept();
}

void DMMChart::keyPressEvent(QKeyEvent *event)
{
    const ChartNavigator::Shown shown = shownView();
    bool changed = false;
    switch (event->key()) {
    case Qt::Key_Left:
        changed = nav.stepTime(shown, -1);
        break;
    case Qt::Key_Right:
        changed = nav.stepTime(shown, 1);
        break;
    case Qt::Key_Up:
        changed = nav.stepValues(shown, 1);
        break;
    case Qt::Key_Down:
        changed = nav.stepValues(shown, -1);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        changed = nav.zoomTime(shown, shown.plotWidth / 2.0, ChartNavigator::notchFactor);
        break;
    case Qt::Key_Minus:
        changed = nav.zoomTime(shown, shown.plotWidth / 2.0, 1.0 / ChartNavigator::notchFactor);
        break;
    case Qt::Key_End:
        changed = nav.resumeFollowing(shown);
        break;
    case Qt::Key_Home:
        changed = nav.showAll();
        break;
    case Qt::Key_F:
        changed = nav.setFitted(nav.values() != ChartNavigator::Values::Fitted);
        break;
    default:
        QFrame::keyPressEvent(event);
        return;
    }
    navigated(changed);
    event->accept();
}

ChartNavigator::Shown DMMChart::shownView()
{
    // Gestures that come faster than paints build on each other: the view
    // they start from is the one the last gesture gave.
    bringViewUpToDate();
    ChartNavigator::Shown shown;
    shown.count = axisCount();
    shown.view = {viewStart, viewEnd};
    shown.plotWidth = plotRect.width();
    shown.plotHeight = plotRect.height();
    shown.range = {yMin, yMax};
    shown.all = allValues;
    return shown;
}

void DMMChart::navigated(bool changed)
{
    if (!changed)
        return;
    zoomed =
        nav.time() == ChartNavigator::Time::Selected || nav.time() == ChartNavigator::Time::Zoomed;
    bgDirty = true;
    update();
    emit notifier->viewChanged();
}

void DMMChart::followNewest(ChartNavigator::Span span)
{
    navigated(nav.follow(span, shownView()));
}

void DMMChart::resumeFollowing()
{
    navigated(nav.resumeFollowing(shownView()));
}

void DMMChart::stopFollowing()
{
    navigated(nav.stopFollowing(shownView()));
}

void DMMChart::setView(const ChartNavigator &view)
{
    nav = view;
    nav.endPan();
    navigated(true);
}

void DMMChart::showAll()
{
    navigated(nav.showAll());
}

void DMMChart::setValuesFitted(bool on)
{
    navigated(nav.setFitted(on));
}

void DMMChart::slotTmrIndicatorTimeout()
{
    indicatorVisible = false;
    update();
}
