// libFuzzer target: the records of a publish store's segment file, as a recorder that was
// killed (a record cut short) or a damaged disk may leave them. Any bytes must decode to
// whole records within the data, each one encoding back to exactly the bytes it came from,
// or stop cleanly.

#include "publishstore.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    qsizetype at = 0;
    const qsizetype total = qsizetype(size);
    while (at < total) {
        StoredRecord record;
        const qsizetype used = PublishStore::decode(bytes + at, total - at, &record);
        if (used <= 0)
            break;
        if (used > total - at || record.seq < 0)
            std::abort();
        if (PublishStore::encode(record) != QByteArray(bytes + at, int(used)))
            std::abort();
        at += used;
    }
    return 0;
}
