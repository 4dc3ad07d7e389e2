// The chart's clock axis, and the marks of the pauses on the readings axis.

#include "dmmchart.h"

#include "chartline.h"
#include "chartpoint.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A clock slot is this long unless the readings span more slots than the view's indexes
// count: then ten times as long, as often as needed.
constexpr qint64 finestSlotMsecs = 10;
constexpr double mostSlots = 1.0e9;
// The marks of pauses: a dashed grey line, the duration in grey on a light box.
const QColor gapColor(110, 110, 110);
constexpr int gapLabelPadding = 2;
} // namespace

void DMMChart::setTimeAxis(TimeAxis axis)
{
    if (timeAxisChosen == axis)
        return;
    const bool wasClock = isOnClock();
    timeAxisChosen = axis;
    if (isOnClock() != wasClock) {
        // The view's indexes count other things now: what it showed has no place.
        nav.cleared();
        zoomed = false;
    }
    bgDirty = true;
    update();
    emit notifier->viewChanged();
}

bool DMMChart::isOnClock() const
{
    return timeAxisChosen == TimeAxis::Clock || !meterSeries.isEmpty();
}

QString DMMChart::timeAxisName(TimeAxis axis)
{
    return axis == TimeAxis::Clock ? QStringLiteral("clock") : QStringLiteral("readings");
}

DMMChart::TimeAxis DMMChart::timeAxisNamed(const QString &name)
{
    return name == QLatin1String("clock") ? TimeAxis::Clock : TimeAxis::Readings;
}

void DMMChart::measureClock()
{
    clockSlots = 0;
    if (!onClock)
        return;
    qint64 earliest = std::numeric_limits<qint64>::max();
    qint64 latest = std::numeric_limits<qint64>::min();
    const auto take = [&](const ChartLine *line) {
        if (line->count() == 0)
            return;
        earliest = std::min(earliest, line->times().front());
        latest = std::max(latest, line->times().back());
    };
    for (const ChartLine *line : qAsConst(lines))
        take(line);
    for (const MeterSeries *series : qAsConst(meterSeries))
        take(series->line);
    if (earliest > latest)
        return;
    qint64 slot = finestSlotMsecs;
    while (double(latest) - double(earliest) >= mostSlots * double(slot))
        slot *= 10;
    // Slots start on whole multiples of their length: a new reading never moves them.
    const qint64 into = ((earliest % slot) + slot) % slot;
    clockStart = earliest - into;
    clockSlot = double(slot);
    clockSlots = int((latest - clockStart) / slot) + 1;
}

int DMMChart::axisCount() const
{
    return onClock ? clockSlots : lines.first()->count();
}

QDateTime DMMChart::axisTime(qint64 index) const
{
    if (onClock)
        return QDateTime::fromMSecsSinceEpoch(slotMsecs(index));
    return lines.first()->point(int(index))->time;
}

ChartMeterSeries::Span DMMChart::ownSpanOnClock() const
{
    return ChartMeterSeries::readingsInColumns(lines.first()->times(), timeAxis, plotRect.width());
}

double DMMChart::reachOf(const ChartLine *line) const
{
    // A series' usual interval, at least the time of a few pixels.
    const double pixel = xStep > 0.0 && onClock ? clockSlot / xStep : 0.0;
    return std::max(line->gaps().usualInterval(), 3.0 * pixel);
}

int DMMChart::ownReadingNear(int k) const
{
    const ChartLine *reference = lines.first();
    if (!onClock || k < 0 || reference->count() == 0)
        return -1;
    // The middle of the slot under the pointer.
    const qint64 msecs = slotMsecs(viewStart + k) + qint64(clockSlot / 2);
    return ChartMeterSeries::nearestWithin(reference->times(), msecs, reachOf(reference));
}

QVector<DMMChart::GapMark> DMMChart::gapMarks() const
{
    QVector<GapMark> marks;
    const ChartLine *reference = lines.first();
    const int last = qMin(viewEnd, reference->count() - 1);
    const int shown = reference->screenXCount();
    const ChartGaps &gaps = reference->gaps();
    if (onClock || gaps.isEmpty() || viewStart < 0 || viewStart >= last || shown <= 0)
        return marks;
    const QFontMetrics fm{QFont()};
    const int h = fm.height();
    const int left = plotRect.left();
    int labelsFrom = std::numeric_limits<int>::min(); // where the next label may begin
    std::size_t g = gaps.firstAtOrAfter(std::size_t(viewStart) + 1);
    while (g != ChartGaps::npos && g <= std::size_t(last)) {
        const int k = int(g) - viewStart;
        // Halfway between the readings either side of the pause.
        const int x = left + (reference->screenX(k - 1) + reference->screenX(k)) / 2;
        GapMark mark;
        mark.x = x;
        const std::vector<qint64> &times = reference->times();
        mark.text = ChartGaps::durationText(times[g] - times[g - 1]);
        const int w = fm.horizontalAdvance(mark.text) + 2 * gapLabelPadding;
        const QRect label(x + 2, bottom() - h - 1, w, h);
        if (label.left() >= labelsFrom && label.right() <= right()) {
            mark.label = label;
            labelsFrom = label.right() + 4;
        }
        marks.append(mark);
        // One mark a column: the next pause whose mark lies further right.
        const int nextSlot = reference->firstScreenXAtLeast(x - left + 1);
        g = gaps.firstAtOrAfter(std::max(g + 1, std::size_t(viewStart + nextSlot)));
    }
    return marks;
}

void DMMChart::drawGapMarks(QPainter &painter) const
{
    if (shownGapMarks.isEmpty())
        return;
    painter.save();
    painter.setPen(QPen(gapColor, 1, Qt::DashLine));
    for (const GapMark &mark : shownGapMarks)
        painter.drawLine(mark.x, plotRect.top(), mark.x, bottom());
    painter.setFont(QFont());
    painter.setPen(gapColor);
    const QColor box(255, 255, 255, 220);
    for (const GapMark &mark : shownGapMarks) {
        if (mark.label.isNull())
            continue;
        painter.fillRect(mark.label, box);
        painter.drawText(mark.label, Qt::AlignHCenter | Qt::AlignVCenter, mark.text);
    }
    painter.restore();
}
