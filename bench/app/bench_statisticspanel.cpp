// What the figures panel costs the window per screen frame: the figures of the readings in
// the chart's view (a view of half the readings, moved by one reading a frame so that every
// figure changes) and of the recording, turned into texts and set on the panel's table. The
// figures of the view cost logarithmic time; the rest does not depend on the recording's
// length.

#include "chartfigures.h"
#include "dmmdata.h"
#include "recordingstatistics.h"
#include "statisticspanel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace
{

struct Fixture {
    RecordingStatistics recording;
    ChartFigures chart;
};

Fixture &fixture(qint64 n)
{
    static std::map<qint64, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture> &f = fixtures[n];
    if (!f) {
        f = std::make_unique<Fixture>();
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 0.01);
        DMMData reading;
        reading.setFunction(QStringLiteral("DC"));
        reading.setUnit(QStringLiteral("V"));
        reading.setRange(20);
        for (qint64 i = 0; i < n; ++i) {
            const double value = 12.0 + noise(rng);
            reading.setValueText(QString::number(value, 'f', 3));
            f->recording.add(reading);
            f->chart.append(reading.function(), reading.unit(), ChartFigures::Shows::Value,
                            reading.value());
        }
    }
    return *f;
}

// `everyText`: the view is a half and a quarter of the readings by turns, so that every text
// of its line changes each frame (the worst case); otherwise it moves by one reading, as
// while following, and most texts stay.
void panelFrame(benchmark::State &state, bool everyText)
{
    Fixture &f = fixture(state.range(0));
    StatisticsPanel panel;
    const std::size_t n = f.chart.size();
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t length = everyText && (k & 1) ? n / 4 : n / 2;
        panel.showFigures(f.recording, f.chart.range(k, length + k));
        k = (k + 1) % (n / 2);
    }
    benchmark::DoNotOptimize(panel.shown().size());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (qint64 n : {1000LL, 100000LL, 1000000LL}) {
        benchmark::RegisterBenchmark("StatisticsPanel/moving", panelFrame, false)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("StatisticsPanel/everyText", panelFrame, true)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
