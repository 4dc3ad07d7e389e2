// Time to export recorded readings as a recording CSV file, through the same function as
// the window's "Save".
//   bench_csvexport --benchmark_filter=/100000

#include "csvexport.h"
#include "readingfixture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

void exportReadings(benchmark::State &state)
{
    // Ten pages of ten thousand readings, as a table of that size holds them.
    std::vector<std::unique_ptr<DMMModel>> models;
    const int total = int(state.range(0));
    for (int page = 0; page * 10000 < total; ++page)
        models.push_back(makeModel(qMin(10000, total - page * 10000), page));
    const QList<DMMModel *> list = modelList(models);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    for (auto _ : state) {
        if (!exportCsv(list, path)) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(exportReadings)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
