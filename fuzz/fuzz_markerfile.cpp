// libFuzzer target: the reader of markers files. Any input must end in markers or in one bad
// line, never in a crash; the markers read are in order, their notes clean, their ids below
// the next one; the good lines alone read to the same markers; and the markers written again
// read back the same.

#include "markerfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const MarkerFile::Contents contents = MarkerFile::parse(bytes);
    if (contents.ok() == (contents.badLine > 0) || contents.error.isEmpty() != contents.ok() ||
        contents.validLength > contents.size || contents.size != qint64(size) ||
        contents.beyondReadings != 0)
        std::abort();
    if (!std::is_sorted(contents.markers.begin(), contents.markers.end()))
        std::abort();
    // Written again in the order they were left (ids go up in a file).
    QVector<Marker> byId = contents.markers;
    std::sort(byId.begin(), byId.end(),
              [](const Marker &a, const Marker &b) { return a.id < b.id; });
    QByteArray again = MarkerFile::header();
    for (const Marker &m : byId) {
        if (m.id < 1 || m.id >= contents.nextId || m.index < 0 || !m.time.isValid() ||
            !Marker::isCleanNote(m.note))
            std::abort();
        again += MarkerFile::addLine(m);
    }
    const MarkerFile::Contents head = MarkerFile::parse(bytes.left(int(contents.validLength)));
    if (!head.ok() || head.droppedTail || head.markers != contents.markers)
        std::abort();
    const MarkerFile::Contents back = MarkerFile::parse(again);
    if (!back.ok() || back.markers != contents.markers)
        std::abort();
    // Left out past a number of readings: exactly the markers on later readings.
    const qint64 readings = contents.markers.isEmpty() ? 0 : contents.markers.last().index;
    const MarkerFile::Contents some = MarkerFile::parse(bytes, readings);
    if (some.markers.size() + some.beyondReadings != contents.markers.size() ||
        std::any_of(some.markers.begin(), some.markers.end(),
                    [readings](const Marker &m) { return m.index >= readings; }))
        std::abort();
    return 0;
}
