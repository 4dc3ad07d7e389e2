/*
 * Makes loop quit once clock has run durationMs. The single-shot timer re-arms itself with the
 * time still left, and never waits more than an hour at a time.
 */
#include "recordstop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace
{
// Keeps each wait well within an int of milliseconds.
constexpr qint64 kLongestTimerMs = 3600 * 1000;
}

void quitAfter(QEventLoop &loop, QTimer &timer, const QElapsedTimer &clock, qint64 durationMs)
{
    if (durationMs <= 0)
        return;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&loop, &timer, &clock, durationMs] {
        const qint64 left = durationMs - clock.elapsed();
        if (left <= 0)
            loop.quit();
        else
            timer.start(int(qMin(left, kLongestTimerMs)));
    });
    timer.start(int(qBound<qint64>(0, durationMs - clock.elapsed(), kLongestTimerMs)));
}
