// Time to export recorded readings to a workbook file, one automation call per cell.
//   bench_workbookexport --benchmark_filter=/100000

#include "excelautomation.h"
#include "readingfixture.h"
#include "workbookexport.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

void exportReadings(benchmark::State &state)
{
    const auto model = makeModel(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.xls"));
    for (auto _ : state) {
        auto app = createExcelAutomation();
        if (exportWorkbook(*app, {model.get()}, path) != WorkbookExportResult::Saved) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The calls alone, without the file: what the export costs before libxlsxwriter runs.
void fillWorkbookOnly(benchmark::State &state)
{
    const auto model = makeModel(int(state.range(0)));
    for (auto _ : state) {
        auto app = createExcelAutomation();
        // A missing folder lets every cell call run and fails only at "SaveAs".
        benchmark::DoNotOptimize(
            exportWorkbook(*app, {model.get()}, QStringLiteral("/nonexistent/readings.xls")));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(exportReadings)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fillWorkbookOnly)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
