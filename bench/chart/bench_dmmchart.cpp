// Cost of one new point plus the repaint it triggers on a 600 x 400 plot area,
// with the per-column polyline and with every vertex drawn, and the chart's
// memory per point.

#include "chartpoint.h"
#include "dmmchart.h"

#include <QApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <memory>

namespace
{

ChartPoint *makePoint(QRandomGenerator &rng, double &v, qint64 i)
{
    v += rng.generateDouble() - 0.5;
    static const QDateTime t0(QDate(2024, 3, 1), QTime(0, 0));
    static const QVariant function(QStringLiteral("DC"));
    return new ChartPoint(t0.addMSecs(500 * i), v,
                          QString::number(v, 'f', 3) + QStringLiteral(" V"), function);
}

struct Fixture {
    std::unique_ptr<DMMChart> chart;
    QRandomGenerator rng{42};
    double v = 0.0;
    qint64 added = 0;
    double bytesPerPoint = 0.0;
};

// One chart per size, built once; only the chart of the current size is kept.
Fixture &fixture(qint64 n)
{
    static std::map<qint64, Fixture> fixtures;
    auto it = fixtures.find(n);
    if (it != fixtures.end())
        return it->second;
    fixtures.clear();
    Fixture &f = fixtures[n];
    const size_t before = mallinfo2().uordblks;
    f.chart = std::make_unique<DMMChart>();
    for (qint64 i = 0; i < n; ++i)
        f.chart->addPoint(makePoint(f.rng, f.v, f.added++), 0);
    f.bytesPerPoint = double(mallinfo2().uordblks - before) / double(n);
    f.chart->resize(680, 460); // plot area 600 x 400
    f.chart->show();
    QApplication::processEvents();
    f.chart->repaint();
    return f;
}

void addAndRepaint(benchmark::State &state, bool everyVertex)
{
    Fixture &f = fixture(state.range(0));
    f.chart->setDrawAllVertices(everyVertex);
    f.chart->repaint();
    for (auto _ : state) {
        f.chart->addPoint(makePoint(f.rng, f.v, f.added++), 0);
        f.chart->repaint();
    }
    state.counters["bytes/point"] = f.bytesPerPoint;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Both variants of one size run back to back, so each chart is built once.
    for (qint64 n : {1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL}) {
        benchmark::RegisterBenchmark("AddPointRepaint/columns", addAndRepaint, false)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("AddPointRepaint/everyVertex", addAndRepaint, true)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
