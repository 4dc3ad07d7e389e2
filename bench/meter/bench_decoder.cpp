// Frames per second through the frame decoder on a long, noisy stream.

#include "dmmdata.h"
#include "dmmfunction.h"
#include "framedecoder.h"
#include "streamgen.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

static void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

static void BM_DecodeNoisyStream(benchmark::State &state)
{
    const int frames = 200000;
    const QByteArray stream = noisyMeterStream(frames);
    const QList<DMMFunction *> table = createFunctionTable();
    const int chunk = int(state.range(0));
    qInstallMessageHandler(quiet);
    qint64 readings = 0;
    for (auto _ : state) {
        QByteArray buffer;
        FrameDecoder::ArrivalClock clock; // one per stream, as the program keeps it
        for (int pos = 0; pos < stream.size(); pos += chunk) {
            FrameDecoder::decodeChunk(
                buffer, stream.mid(pos, chunk),
                [&table](quint8 c) { return findFunctionIn(table, c); },
                [&readings](DMMData *r) {
                    ++readings;
                    delete r;
                },
                clock);
        }
    }
    qInstallMessageHandler(nullptr);
    qDeleteAll(table);
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["readings"] = double(readings) / double(state.iterations());
}
// 30 bytes is what one 30 ms poll brings at 9600 baud; 64 KiB is the CLI's block.
BENCHMARK(BM_DecodeNoisyStream)->Arg(30)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
