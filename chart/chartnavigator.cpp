/*
 * Holds the chart's view state and moves it for each gesture. Gestures compare the new state with
 * the old and return whether it changed, so the caller knows whether to rescale. The time axis
 * keeps its kind in timeView, and the range of a Selected or Zoomed view in range. The value axis
 * keeps its kind in valueView, and a zoomed range in zoomed. A pan works from the Shown snapshot
 * taken at startPan, so each panTo moves the view by the whole distance dragged since the press.
 * The scaling pass then reads the result through readingsInView and valueRange.
 */
#include "chartnavigator.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double largest = std::numeric_limits<double>::max();

// The narrowest value range a zoom gives: below the finest grid step, and never so narrow
// that its ends are the same double.
double minValueSpan(double lo, double hi)
{
    // The relative floor, 1e-12 of the larger end, stays far above the double's own precision. For
    // example, lo 0 and hi 1 give 1e-5, while hi 1e9 gives 1e-3.
    return std::max(1e-5, std::max(std::fabs(lo), std::fabs(hi)) * 1e-12);
}

// hi - lo, or infinity where that is beyond the doubles.
double spanOf(const ChartScale::Range &r)
{
    return r.yMax - r.yMin;
}

bool isFinite(const ChartScale::Range &r)
{
    // NaN fails every comparison, so a NaN end is rejected along with an empty or reversed range.
    return std::isfinite(r.yMin) && std::isfinite(r.yMax) && r.yMin < r.yMax;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("DMMChart", text);
}
} // namespace

double ChartNavigator::wheelFactor(int angleDelta)
{
    // One notch of 120 gives 0.8, two notches (240) give 0.64, and -120 gives 1.25.
    return std::pow(notchFactor, angleDelta / 120.0);
}

bool ChartNavigator::setTime(Time time, Readings readings)
{
    const bool hasRange = time == Time::Selected || time == Time::Zoomed;
    // For All and Following, the readings argument is ignored and the stored range is left as it
    // was.
    const bool changed = time != timeView || (hasRange && !(readings == range));
    timeView = time;
    if (hasRange)
        range = readings;
    return changed;
}

bool ChartNavigator::zoomTime(const Shown &shown, double anchorX, double factor)
{
    // With fewer than minReadings, no plot width, or a factor that is NaN, infinite, non-positive
    // or 1, nothing can zoom.
    if (shown.count < minReadings || shown.plotWidth <= 0 || !(factor > 0.0) ||
        !std::isfinite(factor) || factor == 1.0)
        return false;
    // A snapshot with an empty view counts as showing the whole series.
    const Readings view = shown.view.count() > 0 ? shown.view : Readings{0, shown.count - 1};
    const int n = view.count();
    const double x = std::clamp(anchorX, 0.0, double(shown.plotWidth));
    // The reading position under x: slot k lies k * width / n pixels from the left edge.
    const double anchor = view.first + x * n / shown.plotWidth;
    const double wanted = std::round(n * factor);
    // Each zoom step changes the width by at least one reading. For example, n = 5 with factor 0.9
    // rounds to 5, and the step forces it to 4.
    double m = factor < 1.0 ? std::min(wanted, n - 1.0) : std::max(wanted, n + 1.0);
    m = std::max(m, double(minReadings));
    if (m >= shown.count)
        return setTime(Time::All, {}); // everything: the full view again
    const int width = int(m);
    // Reached only when n is already minReadings and zooming in. From All or Following, the same
    // width still becomes a fixed Zoomed view.
    if (width == n && timeView != Time::All && timeView != Time::Following)
        return false; // as narrow as a view gets
    // Puts the anchor back under x. Continuing the example with factor 0.8: m = 80, so first = 60
    // - 250 * 80 / 500 = 20, giving readings 20..99. The clamp then keeps the view inside the
    // series.
    const double first = std::round(anchor - x * width / shown.plotWidth);
    const int start = int(std::clamp(first, 0.0, double(shown.count - width)));
    return setTime(Time::Zoomed, {start, start + width - 1});
}

bool ChartNavigator::zoomValues(const Shown &shown, double anchorValue, double factor)
{
    const ChartScale::Range r = shown.range;
    if (!(factor > 0.0) || !std::isfinite(factor) || factor == 1.0 || !std::isfinite(anchorValue) ||
        !isFinite(r))
        return false;
    // Scales each end's distance from the anchor. For example, the range [0, 10] with anchor 5 and
    // factor 0.5 becomes [2.5, 7.5].
    double lo = anchorValue - (anchorValue - r.yMin) * factor;
    double hi = anchorValue + (r.yMax - anchorValue) * factor;
    if (!std::isfinite(lo) || !std::isfinite(hi) ||
        (factor > 1.0 && lo <= shown.all.yMin && hi >= shown.all.yMax)) {
        // Out past every reading in view: the full range again.
        const bool changed = valueView != Values::All;
        valueView = Values::All;
        return changed;
    }
    const double minSpan = minValueSpan(lo, hi);
    // A range that became too narrow is widened to minSpan, and the anchor keeps its share of the
    // range. For example, [0, 2e-5] with anchor 1e-5 and factor 0.25 gives 5e-6..1.5e-5. A range
    // already at minSpan within 1e-6 cannot narrow further.
    if (hi - lo < minSpan) {
        const double span = spanOf(r);
        if (!(span > minSpan * (1.0 + 1e-6)))
            return false; // as narrow as a range gets
        const double share = (anchorValue - r.yMin) / span;
        lo = anchorValue - share * minSpan;
        hi = lo + minSpan;
    }
    valueView = Values::Zoomed;
    zoomed = {lo, hi};
    return true;
}

void ChartNavigator::startPan(const Shown &shown)
{
    // Set before any panTo, which returns false while no pan is running.
    panning = true;
    panStart = shown;
}

bool ChartNavigator::panTo(double dx, double dy)
{
    if (!panning)
        return false;
    const Shown &s = panStart;
    bool changed = false;
    const int n = s.view.count();
    // A view of the whole series has nowhere to pan.
    if (dx != 0.0 && std::isfinite(dx) && s.plotWidth > 0 && n > 0 && n < s.count) {
        // Dragged right, the earlier readings come into view.
        const double first = std::round(s.view.first - dx * n / s.plotWidth);
        const int start = int(std::clamp(first, 0.0, double(s.count - n)));
        const Readings moved{start, start + n - 1};
        // Back where it started, a view that already moved stays a zoomed one.
        if (start != s.view.first || (timeView == Time::Zoomed && !(range == moved)))
            changed |= setTime(Time::Zoomed, moved);
    }
    // When the value axis is All, it does not pan, and a pan can be vertical only.
    if (dy != 0.0 && std::isfinite(dy) && valueView != Values::All && s.plotHeight > 0 &&
        isFinite(s.range)) {
        // Dragged down, the higher values come into view.
        const double shift = dy * (spanOf(s.range) / s.plotHeight);
        const ChartScale::Range moved{s.range.yMin + shift, s.range.yMax + shift};
        if (isFinite(moved)) {
            changed |= valueView != Values::Zoomed || moved.yMin != zoomed.yMin ||
                       moved.yMax != zoomed.yMax;
            valueView = Values::Zoomed;
            zoomed = moved;
        }
    }
    return changed;
}

bool ChartNavigator::stepTime(const Shown &shown, int direction)
{
    const int n = shown.view.count();
    if (direction == 0 || n <= 0 || n >= shown.count)
        return false;
    // The step is at least one reading. For example, n = 5 gives lround(0.5) = 1, and n = 100
    // gives 10. The sum is done in 64 bits before clamping.
    const int step = std::max(1, int(std::lround(n * keyStep)));
    const qint64 first =
        std::clamp<qint64>(shown.view.first + qint64(direction) * step, 0, shown.count - n);
    // Already at that end of the series.
    if (first == shown.view.first)
        return false;
    return setTime(Time::Zoomed, {int(first), int(first) + n - 1});
}

bool ChartNavigator::stepValues(const Shown &shown, int direction)
{
    if (direction == 0 || valueView == Values::All || !isFinite(shown.range))
        return false;
    const double shift = direction * keyStep * spanOf(shown.range);
    const ChartScale::Range moved{shown.range.yMin + shift, shown.range.yMax + shift};
    if (!isFinite(moved))
        return false;
    valueView = Values::Zoomed;
    zoomed = moved;
    return true;
}

bool ChartNavigator::follow(Span span, const Shown &shown)
{
    int width = followCount;
    if (span == Span::ZoomWidth)
        width = shown.count > 0 ? std::max(minReadings, shown.view.count()) : 0;
    const bool changed = timeView != Time::Following || span != followSpan ||
                         (span == Span::ZoomWidth && width != followCount);
    timeView = Time::Following;
    followSpan = span;
    followCount = width;
    return changed;
}

bool ChartNavigator::stopFollowing(const Shown &shown)
{
    if (timeView != Time::Following)
        return false;
    const int n = shown.view.count();
    // A view that is empty or covers the whole series becomes the full view instead of a zoomed
    // one.
    if (n <= 0 || n >= shown.count) {
        timeView = Time::All;
        return true;
    }
    return setTime(Time::Zoomed, shown.view);
}

bool ChartNavigator::showAll()
{
    const bool changed = timeView != Time::All || valueView != Values::All;
    timeView = Time::All;
    valueView = Values::All;
    return changed;
}

bool ChartNavigator::select(int first, int last)
{
    return setTime(Time::Selected, {first, last});
}

bool ChartNavigator::showValues(const ChartScale::Range &r)
{
    if (!isFinite(r))
        return false;
    const bool changed =
        valueView != Values::Zoomed || r.yMin != zoomed.yMin || r.yMax != zoomed.yMax;
    valueView = Values::Zoomed;
    zoomed = r;
    return changed;
}

bool ChartNavigator::setFitted(bool on)
{
    if (on) {
        const bool changed = valueView != Values::Fitted;
        valueView = Values::Fitted;
        return changed;
    }
    if (valueView != Values::Fitted)
        return false;
    valueView = Values::All;
    return true;
}

void ChartNavigator::cleared()
{
    // Following and Fitted depend on no stored range, so they stay.
    if (timeView == Time::Selected || timeView == Time::Zoomed)
        timeView = Time::All;
    if (valueView == Values::Zoomed)
        valueView = Values::All;
    panning = false;
}

ChartNavigator::Readings
ChartNavigator::readingsInView(int count, const std::function<qint64(int)> &msecsAt) const
{
    if (count <= 0)
        return {0, -1};
    const int last = count - 1;
    switch (timeView) {
    case Time::All:
        break;
    case Time::Selected:
    case Time::Zoomed: {
        // Never past the series, whatever happened to it.
        const int end = std::min(range.last, last);
        return {std::clamp(range.first, 0, std::max(0, end)), end};
    }
    case Time::Following:
        if (followSpan == Span::ZoomWidth)
            return {followCount > 0 ? std::max(0, count - followCount) : 0, last};
        return {
            std::min(firstAtOrAfter(msecsAt(last) - spanMsecs(followSpan), count, msecsAt), last),
            last};
    }
    return {0, last};
}

ChartScale::Range ChartNavigator::valueRange(double visibleMin, double visibleMax,
                                             const ChartScale::Range &all) const
{
    switch (valueView) {
    case Values::All:
        break;
    case Values::Zoomed:
        return zoomed;
    case Values::Fitted:
        // A NaN is unequal to itself, so NaN minima or maxima fall back to the full range.
        if (visibleMin == visibleMin && visibleMax == visibleMax)
            return fitted(visibleMin, visibleMax);
        break;
    }
    return all;
}

QString ChartNavigator::status() const
{
    QString text;
    switch (timeView) {
    case Time::All:
        text = tr("all");
        break;
    case Time::Selected:
    case Time::Zoomed:
        text = tr("zoomed");
        break;
    case Time::Following:
        switch (followSpan) {
        case Span::OneMinute:
            text = tr("following, last 1 min");
            break;
        case Span::TenMinutes:
            text = tr("following, last 10 min");
            break;
        case Span::OneHour:
            text = tr("following, last 1 h");
            break;
        case Span::ZoomWidth:
            text = followCount > 0 ? tr("following, last %1 readings").arg(followCount)
                                   : tr("following, all readings");
            break;
        }
        break;
    }
    if (valueView == Values::Zoomed)
        text += tr(", values zoomed");
    else if (valueView == Values::Fitted)
        text += tr(", values fitted");
    return text;
}

int ChartNavigator::firstAtOrAfter(qint64 msecs, int count,
                                   const std::function<qint64(int)> &msecsAt)
{
    // A lower-bound binary search. It needs times that never fall and calls msecsAt about
    // log2(count) times.
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (msecsAt(mid) < msecs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

ChartScale::Range ChartNavigator::fitted(double min, double max)
{
    if (!(min <= max))
        std::swap(min, max);
    // Half the distance: never beyond the doubles.
    const double half = max * 0.5 - min * 0.5;
    ChartScale::Range r;
    if (2.0 * half >= minValueSpan(min, max)) {
        // The margin is fitMargin of the whole distance on each side. For example, 0..10 gives
        // [-0.5, 10.5].
        const double margin = half * (2.0 * fitMargin);
        r = {min - margin, max + margin};
    } else {
        // A single value, or values closer than the narrowest zoom: around their middle.
        const double middle = min * 0.5 + max * 0.5;
        // For example, 100 gives [95, 105], 0 gives [-1, 1], and 1e-8 takes the floor of 5e-6 on
        // each side.
        const double margin = middle == 0.0 ? 1.0
                                            : std::max(std::fabs(middle) * fitMargin,
                                                       minValueSpan(middle, middle) / 2);
        r = {middle - margin, middle + margin};
    }
    // A margin added past the largest double is cut back to it.
    r.yMin = std::max(r.yMin, -largest);
    r.yMax = std::min(r.yMax, largest);
    // Falls back to the neighbouring doubles just outside min and max.
    if (!(r.yMin < r.yMax)) { // a margin lost in the rounding of huge values
        r.yMin = std::nextafter(min, -largest);
        r.yMax = std::nextafter(max, largest);
    }
    return r;
}

qint64 ChartNavigator::spanMsecs(Span span)
{
    switch (span) {
    case Span::OneMinute:
        return 60 * 1000;
    case Span::TenMinutes:
        return 10 * 60 * 1000;
    case Span::OneHour:
        return 60 * 60 * 1000;
    case Span::ZoomWidth:
        break;
    }
    // readingsInView handles ZoomWidth before it would ask for this.
    return 0;
}
