// The bridge library's receive path for real bridges: interrupt reports into
// the host buffer and reads out of it, as HidUart_Read does per call.

#include "cp2110reports.h"

#include <benchmark/benchmark.h>

#include <array>
#include <deque>

namespace
{

// Full 63-byte reports appended, then taken out in reads of `range(0)` bytes.
void BM_ReportsToReads(benchmark::State &state)
{
    const std::size_t readSize = std::size_t(state.range(0));
    std::array<uint8_t, cp2110::kReportBufferSize> report{};
    report[0] = 63;
    for (std::size_t i = 1; i < report.size(); ++i)
        report[i] = uint8_t(i);
    std::deque<uint8_t> rx;
    std::array<uint8_t, 1024> out{};
    for (auto _ : state) {
        while (rx.size() < readSize)
            cp2110::appendInterruptReport(report.data(), report.size(), &rx);
        benchmark::DoNotOptimize(cp2110::takeBytes(&rx, out.data(), readSize));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(readSize));
}
BENCHMARK(BM_ReportsToReads)->Arg(8)->Arg(64)->Arg(1024);

} // namespace

BENCHMARK_MAIN();
