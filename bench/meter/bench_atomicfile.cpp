// Cost of replacing a file as a whole (temporary file, fsync, rename) against writing it in
// place, for the sizes the program writes: a chart picture, a large workbook.
//   bench_atomicfile

#include "atomicfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

void writeInPlace(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    const QByteArray data(int(state.range(0)), 'x');
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void replaceAtomically(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    const QByteArray data(int(state.range(0)), 'x');
    for (auto _ : state) {
        if (!writeFileAtomically(path, data)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(writeInPlace)->Arg(20 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(replaceAtomically)
    ->Arg(20 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
