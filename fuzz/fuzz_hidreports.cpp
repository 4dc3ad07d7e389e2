// Fuzzes the bridge library's path from interrupt reports to the receive
// buffer with arbitrary reads: each input is a series of [L][L bytes] records,
// every record one read of L % 65 bytes in a heap block of exactly that size
// (so a read past it shows). Checks the appended bytes against a plain model
// and that taking bytes returns them in order.

#include "cp2110reports.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::deque<uint8_t> rx;
    std::string model;
    std::size_t pos = 0;
    unsigned records = 0;
    while (pos < size) {
        const std::size_t length = std::min<std::size_t>(data[pos] % 65, size - pos - 1);
        ++pos;
        const std::vector<uint8_t> read(data + pos, data + pos + length);
        pos += length;
        const std::size_t before = rx.size();
        const cp2110::ReportResult result =
            cp2110::appendInterruptReport(read.empty() ? nullptr : read.data(), read.size(), &rx);
        const std::size_t announced = read.empty() ? 0 : read[0];
        if (announced >= 1 && announced <= cp2110::kMaxReportData) {
            const std::size_t present = std::min(announced, read.size() - 1);
            model.append(reinterpret_cast<const char *>(read.data()) + 1, present);
            check(result == (present == announced ? cp2110::ReportResult::Data
                                                  : cp2110::ReportResult::Truncated));
        } else {
            check(result ==
                  (announced == 0 ? cp2110::ReportResult::Empty : cp2110::ReportResult::Malformed));
        }
        check(rx.size() - before <= cp2110::kMaxReportData);
        check(rx.size() == model.size());

        if (++records % 4 == 0) {
            // Take some bytes, as a read that asks for fewer than arrived does.
            uint8_t out[100];
            const std::size_t want = (length * 7) % sizeof out;
            const std::size_t got = cp2110::takeBytes(&rx, out, want);
            check(got == std::min(want, model.size()));
            check(model.compare(0, got, reinterpret_cast<const char *>(out), got) == 0);
            model.erase(0, got);
        }
    }
    return 0;
}
