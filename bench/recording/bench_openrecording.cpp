// "Open recording...": the time from the file to the table and the chart of the real
// window, for a recording of N readings (the window not shown).
//   bench_openrecording [--benchmark_...]

#include "mainwindow.h"
#include "recordingfile.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

void openRecording(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(benchRecording(int(state.range(0)))) < 0) {
            state.SkipWithError("cannot write the recording");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>();
        state.ResumeTiming();
        const QString error = window->openRecording(path);
        if (!error.isEmpty() || window->recordedCount() != state.range(0)) {
            state.SkipWithError("the recording did not open");
            break;
        }
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(openRecording)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's journal must not write into the user's recordings.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
