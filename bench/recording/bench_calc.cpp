// What one evaluation of a calculated value costs: a reading of one meter evaluates the
// values that use it, with the other meter's latest reading.
#include "calcengine.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace
{

void evaluate(benchmark::State &state, const QStringList &definitions)
{
    CalcEngine engine;
    engine.addMeter(QStringLiteral("KVA"));
    engine.addMeter(QStringLiteral("KVB"));
    for (const QString &definition : definitions)
        engine.addCalc(definition);
    engine.addReading(1, 0, 0.25);
    qint64 t = 0;
    double v = 1;
    for (auto _ : state) {
        t += 10;
        v = v > 10 ? 1 : v + 0.001;
        // Every other reading is the second meter's, as with two meters of one rate.
        auto results = engine.addReading(int((t / 10) & 1), t, v);
        benchmark::DoNotOptimize(results);
    }
    state.counters["evaluations"] = benchmark::Counter(
        double(state.iterations()) * double(definitions.size()), benchmark::Counter::kIsRate);
}

void BM_Product(benchmark::State &state)
{
    evaluate(state, {QStringLiteral("P [W] = KVA * KVB")});
}
BENCHMARK(BM_Product);

void BM_Temperature(benchmark::State &state)
{
    evaluate(state, {QStringLiteral("T [°C] = 20 + (KVA - 0.1) * 100")});
}
BENCHMARK(BM_Temperature);

void BM_PowerAndEnergy(benchmark::State &state)
{
    evaluate(state,
             {QStringLiteral("P [W] = KVA * KVB"), QStringLiteral("E [Wh] = integral(P) / 3600")});
}
BENCHMARK(BM_PowerAndEnergy);

void BM_MovingAverage(benchmark::State &state)
{
    evaluate(state, {QStringLiteral("M = avg(KVA, 100) - first(KVA)")});
}
BENCHMARK(BM_MovingAverage);

} // namespace

BENCHMARK_MAIN();
