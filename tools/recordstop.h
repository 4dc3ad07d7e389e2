#pragma once

// The end of a recording after --seconds: `loop` quits once `clock` has run `durationMs`,
// however long that is (a timer waits an hour at most, then waits again for the rest).

#include <QtGlobal>

class QElapsedTimer;
class QEventLoop;
class QTimer;

// Starts `timer` (single shot, kept by the caller) so that `loop` quits `durationMs` after
// `clock` started; nothing when `durationMs` is 0 or below.
void quitAfter(QEventLoop &loop, QTimer &timer, const QElapsedTimer &clock, qint64 durationMs);
