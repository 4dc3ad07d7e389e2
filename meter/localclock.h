#pragma once

// The local time of day for stamping readings, cheap enough for a hundred a second.
//
// A QDateTime in local time asks the C library for the zone's rules on every conversion:
// when it is made, and again whenever its date or time of day is read (a table row, a chart
// label, a line of the journal). Where TZ is not set that means reading the zone file's
// status each time, some 10 us. The local clock looks the zone's offset up once per second
// and stamps readings with it: the same instant and the same local date and time of day,
// fixed at the offset that held when the reading was taken.

#include <QDateTime>

namespace LocalClock
{

// Now, as the local clock shows it.
QDateTime now();

// The instant `msecsSinceEpoch` with the local offset from UTC that holds at that instant.
QDateTime at(qint64 msecsSinceEpoch);

} // namespace LocalClock
