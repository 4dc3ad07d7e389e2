// The journal's cost per recorded reading (one row built and handed to the system with one
// write), the sync that follows at most once a second, the time to read a recording (also
// one with the serial and note columns) and to summarise one (count its rows, look at the
// first and the last).
//   bench_journal

#include "recordingfile.h"
#include "recordingjournal.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

std::vector<std::unique_ptr<DMMData>> readings(int n)
{
    std::vector<std::unique_ptr<DMMData>> list;
    for (int i = 0; i < n; ++i)
        list.push_back(benchReading(i));
    return list;
}

// One recorded reading: the row and its write; with range(0) = 1 also the sync to the
// disk, the cost of the once-a-second sync. The temporary folder lies where the
// benchmark runs (TMPDIR), so run it on the disk the recordings live on.
void journalAppend(benchmark::State &state)
{
    const bool sync = state.range(0) != 0;
    const auto list = readings(1000);
    QTemporaryDir dir;
    RecordingJournal journal(dir.path());
    journal.begin(*list[0]);
    size_t i = 0;
    for (auto _ : state) {
        journal.append(*list[i]);
        if (sync)
            journal.sync();
        if (++i == list.size())
            i = 0;
    }
    if (!journal.isWriting())
        state.SkipWithError("the journal failed");
    state.SetItemsProcessed(state.iterations());
}

// Reading a whole recording into readings, strictly; with range(1) = 1 a recording of two
// meters with a serial and a note column, whose serials and notes are read too.
void readRecording(benchmark::State &state)
{
    RecordingColumns columns;
    columns.serial = columns.note = state.range(1) != 0;
    const QByteArray data = benchRecording(int(state.range(0)), columns);
    for (auto _ : state) {
        const RecordingCsvReader::Result result = RecordingCsvReader::parse(data);
        if (!result.ok() || result.readings.size() != size_t(state.range(0)) ||
            result.serials.size() != (columns.serial ? size_t(state.range(0)) : 0)) {
            state.SkipWithError("the recording did not read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What `kv4410-cli recordings` and the restore question read of a recording: its rows
// checked and counted, the first and the last looked at, nothing kept.
void scanRecording(benchmark::State &state)
{
    const QByteArray data = benchRecording(int(state.range(0)));
    for (auto _ : state) {
        const RecordingCsvReader::Summary summary = RecordingCsvReader::scan(data);
        if (summary.count != state.range(0) || summary.badLine != 0) {
            state.SkipWithError("the recording did not scan");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * data.size());
}

} // namespace

BENCHMARK(journalAppend)->ArgName("sync")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(journalAppend)->ArgName("sync")->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(readRecording)
    ->ArgNames({"", "columns"})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(scanRecording)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the journal's sync timer needs one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
