#pragma once

// Where the chart looks and how each gesture moves it: which readings the time axis shows
// (all of them, a range, or the newest ones while they arrive) and which values the value
// axis shows (the whole range with zero, a range, or the visible readings fitted). Plain
// arithmetic on reading indexes and values, no widget: the chart asks it at every scaling
// pass and hands it the gestures.

#include "chartscale.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class ChartNavigator
{
public:
    enum class Time {
        All,       // every reading: the chart's full view
        Selected,  // the range a drag toward the lower right selected
        Zoomed,    // a range the wheel, a pan or the keys gave
        Following, // the newest readings, sliding with each new one
    };
    enum class Values {
        All,    // the readings in view with zero, as the full view has them
        Zoomed, // a fixed range the wheel or a pan gave
        Fitted, // the minimum and maximum of the readings in view, with a margin
    };
    // How much a following view shows.
    enum class Span { OneMinute, TenMinutes, OneHour, ZoomWidth };

    // An inclusive range of reading indexes; empty when last < first.
    struct Readings {
        int first = 0;
        int last = -1;
        int count() const { return last - first + 1; }
        bool operator==(const Readings &o) const { return first == o.first && last == o.last; }
    };

    // What the chart shows, as its last scaling pass left it.
    struct Shown {
        int count = 0;           // readings in the series
        Readings view;           // the readings in view
        int plotWidth = 0;       // pixels
        int plotHeight = 0;      // pixels
        ChartScale::Range range; // the value range drawn
        ChartScale::Range all;   // the range the full value axis gives the readings in view
    };

    // The fewest readings a zoomed view shows.
    static constexpr int minReadings = 2;
    // A wheel notch (120 in Qt's eighths of a degree) shows this share of the view.
    static constexpr double notchFactor = 0.8;
    // A key press moves the view by this share of it.
    static constexpr double keyStep = 0.1;
    // The margin of a fitted value range on either side, as a share of its extremes' distance.
    static constexpr double fitMargin = 0.05;

    Time time() const { return timeView; }
    Values values() const { return valueView; }
    // The span that following uses, the one chosen last (ten minutes at first).
    Span span() const { return followSpan; }
    // The readings a following view of Span::ZoomWidth keeps in view.
    int followWidth() const { return followCount; }

    // The factor a wheel turn of angleDelta (eighths of a degree, positive away from the
    // user) gives the view's width: below 1 zooms in.
    static double wheelFactor(int angleDelta);

    // ---- gestures; each returns whether the view changed ----

    // The time axis by factor around anchorX, pixels from the plot area's left edge: the
    // reading under it stays there. Past every reading the view is the full view again.
    // Stops following.
    bool zoomTime(const Shown &shown, double anchorX, double factor);
    // The value axis by factor around anchorValue, which stays where it is. Zoomed out past
    // the full range of the readings in view it is that range again.
    bool zoomValues(const Shown &shown, double anchorValue, double factor);

    // A pan drags the view: the readings and values under the mouse follow it. startPan
    // takes the view at the press, panTo the distance dragged since then in pixels
    // (positive: to the right, down). The time axis moves within the readings; the value
    // axis only when it is zoomed or fitted (a fitted one becomes zoomed). A pan that moves
    // the time axis stops following.
    void startPan(const Shown &shown);
    bool panTo(double dx, double dy);
    void endPan() { panning = false; }
    bool isPanning() const { return panning; }

    // The arrow keys: a tenth of the view earlier (-1) or later (+1), at least one
    // reading; lower (-1) or higher (+1) values, when the value axis is zoomed or fitted.
    bool stepTime(const Shown &shown, int direction);
    bool stepValues(const Shown &shown, int direction);

    // Follows the newest readings with span, which becomes the chosen one; ZoomWidth keeps
    // the number of readings in view now.
    bool follow(Span span, const Shown &shown);
    // Follows with the span chosen last (End).
    bool resumeFollowing(const Shown &shown) { return follow(followSpan, shown); }
    // Keeps the readings in view now where they are.
    bool stopFollowing(const Shown &shown);
    // The full view on both axes (Home, and a drag that is not toward the lower right).
    bool showAll();
    // The readings first .. last, selected by a drag toward the lower right.
    bool select(int first, int last);
    // The values of range (finite, not empty) on the value axis.
    bool showValues(const ChartScale::Range &range);
    // Fits the value axis to the readings in view (on) or gives it back its full range.
    bool setFitted(bool on);
    // The series was emptied: a range of readings or values no longer means anything;
    // following and fitting stay.
    void cleared();

    // ---- what the scaling pass asks ----

    // The readings in view for a series of count readings; msecsAt(i) is the time of
    // reading i in milliseconds, asked only while following a time span.
    Readings readingsInView(int count, const std::function<qint64(int)> &msecsAt) const;
    // The value range for the readings in view, whose smallest and largest values are
    // visibleMin and visibleMax (NaN when none is a number), all being the full range.
    ChartScale::Range valueRange(double visibleMin, double visibleMax,
                                 const ChartScale::Range &all) const;
    // Whether the grid of the time axis stays on the same readings as the view moves (a
    // view of the wheel, a pan, the keys or following); otherwise it starts at the view's
    // first reading, as in the full view and a selected one.
    bool gridFollowsReadings() const
    {
        return timeView == Time::Zoomed || timeView == Time::Following;
    }

    // The view's state in words: "all", "zoomed", "following, last 10 min", and
    // ", values zoomed" or ", values fitted" after it.
    QString status() const;

    // ---- the arithmetic underneath, for the tests ----

    // The first index of 0 .. count - 1 whose time is msecs or later, times rising with the
    // index; count when none is.
    static int firstAtOrAfter(qint64 msecs, int count, const std::function<qint64(int)> &msecsAt);
    // The range that shows min .. max with a margin; around a single value (or values closer
    // than the narrowest zoom), 5 % of it (or 1 for 0) on either side. Always finite and
    // wider than zero.
    static ChartScale::Range fitted(double min, double max);
    // The milliseconds of a time span; 0 for ZoomWidth.
    static qint64 spanMsecs(Span span);

private:
    bool setTime(Time time, Readings range);

    Time timeView = Time::All;
    Values valueView = Values::All;
    Span followSpan = Span::TenMinutes;
    int followCount = 0;
    Readings range;           // Selected and Zoomed
    ChartScale::Range zoomed; // Values::Zoomed
    bool panning = false;
    Shown panStart; // the view at the press
};
