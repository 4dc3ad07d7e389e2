// Cost of one new point plus the repaint it triggers on a 600 x 400 plot area,
// with the per-column polyline and with every vertex drawn, and the chart's
// memory per point. Built with QCustomPlot (optional), the same step on a
// QCustomPlot chart of the same size runs beside it, and a table of both ends
// the output.

#include "chartpoint.h"
#include "dmmchart.h"

#include <QApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#ifdef KV4410_WITH_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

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
// Released before the application goes: no widget may outlive it.
std::map<qint64, Fixture> fixtures;

Fixture &fixture(qint64 n)
{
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

#ifdef KV4410_WITH_QCUSTOMPLOT
// The same series in QCustomPlot: one red line over time, the axes rescaled to the data
// and the time axis labelled hh:mm:ss, as the chart does.
struct QcpFixture {
    std::unique_ptr<QCustomPlot> plot;
    QRandomGenerator rng{42};
    double v = 0.0;
    qint64 added = 0;
};

double qcpKey(qint64 i)
{
    static const double t0 = QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toMSecsSinceEpoch() / 1e3;
    return t0 + 0.5 * double(i);
}

std::map<qint64, QcpFixture> qcpFixtures;

QcpFixture &qcpFixture(qint64 n)
{
    auto it = qcpFixtures.find(n);
    if (it != qcpFixtures.end())
        return it->second;
    qcpFixtures.clear();
    QcpFixture &f = qcpFixtures[n];
    f.plot = std::make_unique<QCustomPlot>();
    QCPGraph *graph = f.plot->addGraph();
    graph->setPen(QPen(Qt::red));
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(QStringLiteral("hh:mm:ss"));
    f.plot->xAxis->setTicker(ticker);
    QVector<double> keys(static_cast<int>(n));
    QVector<double> values(static_cast<int>(n));
    for (qint64 i = 0; i < n; ++i) {
        f.v += f.rng.generateDouble() - 0.5;
        keys[int(i)] = qcpKey(f.added++);
        values[int(i)] = f.v;
    }
    graph->setData(keys, values, true);
    f.plot->resize(680, 460);
    f.plot->show();
    QApplication::processEvents();
    f.plot->rescaleAxes();
    f.plot->replot(QCustomPlot::rpImmediateRefresh);
    return f;
}

void qcpAddAndRepaint(benchmark::State &state)
{
    QcpFixture &f = qcpFixture(state.range(0));
    for (auto _ : state) {
        f.v += f.rng.generateDouble() - 0.5;
        f.plot->graph(0)->addData(qcpKey(f.added++), f.v);
        f.plot->rescaleAxes();
        f.plot->replot(QCustomPlot::rpImmediateRefresh);
    }
}
#endif

// The console output, and at the end one row per size: the chart beside QCustomPlot.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            // With --benchmark_repetitions the median of the repetitions fills the cell;
            // without, the single run does.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            // The aggregates follow the repetitions, so the median is written last.
            table[std::stoll(run.run_name.args)][run.run_name.function_name] =
                run.GetAdjustedCPUTime();
        }
    }
    void printTable() const
    {
        GetOutputStream().flush();
        std::printf("\nOne added point and a full repaint of a 680x460 chart, ms of CPU"
                    " (median of the repetitions, if any):\n");
        std::printf("%12s %12s %12s %12s\n", "points", "chart", "every vertex", "QCustomPlot");
        for (const auto &row : table) {
            auto cell = [&row](const char *family) {
                const auto it = row.second.find(family);
                return it == row.second.end() ? std::string("-")
                                              : QString::number(it->second, 'f', 3).toStdString();
            };
            std::printf("%12lld %12s %12s %12s\n", row.first,
                        cell("AddPointRepaint/columns").c_str(),
                        cell("AddPointRepaint/everyVertex").c_str(),
                        cell("AddPointRepaint/qcustomplot").c_str());
        }
    }

private:
    std::map<long long, std::map<std::string, double>> table;
};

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
#ifdef KV4410_WITH_QCUSTOMPLOT
        benchmark::RegisterBenchmark("AddPointRepaint/qcustomplot", qcpAddAndRepaint)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
#endif
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    std::fflush(stdout);
    fixtures.clear();
#ifdef KV4410_WITH_QCUSTOMPLOT
    qcpFixtures.clear();
#endif
    benchmark::Shutdown();
    return 0;
}
