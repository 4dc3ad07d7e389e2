// libFuzzer target: the reader of markers files. Any input must end in markers and bad lines,
// never in a crash; the markers read are in order, their notes clean, their ids below the next
// one; the bad lines lie in the file, in order, one range per run of them; the lines before
// the first bad one read whole; the file without its bad lines reads whole to the same
// markers; and the markers written again read back the same.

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
        (contents.badLines > 0) != (contents.badLine > 0) ||
        contents.badRanges.isEmpty() != (contents.badLines == 0) ||
        contents.validLength > contents.size || contents.size != qint64(size) ||
        contents.beyondReadings != 0 || (contents.droppedTail && contents.badLines == 0))
        std::abort();
    qint64 end = -1;
    for (const auto &range : contents.badRanges) {
        if (range.first <= end || range.second <= range.first || range.second > contents.size)
            std::abort();
        end = range.second;
    }
    if (!contents.badRanges.isEmpty() && contents.badRanges.first().first != contents.validLength)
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
    if (!head.ok() || head.droppedTail)
        std::abort();
    const MarkerFile::Contents kept =
        MarkerFile::parse(MarkerFile::withoutBadLines(bytes, contents));
    if (!kept.ok() || kept.markers != contents.markers || kept.nextId != contents.nextId)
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
