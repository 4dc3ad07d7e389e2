// What the limits and the trigger cost a reading on its way through the recording session:
// the session alone, with limits (the value swings through both limits, so alarms start and
// end), with a trigger that runs, and with a trigger that waits holding its pre-trigger full
// (100,000 readings: each new one held, the oldest let go).
//   bench_watch

#include "dmmdata.h"
#include "recordingfile.h"
#include "recordingsession.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

enum Watch { None, Limits, TriggerRunning, TriggerWaiting };

void sessionReading(benchmark::State &state)
{
    const Watch watch = Watch(state.range(0));
    // Values from 2 to 18 V, a reading every 500 ms.
    std::vector<std::unique_ptr<DMMData>> templates;
    for (int i = 0; i < 1000; ++i)
        templates.push_back(benchReading(i));
    RecordingSession session([](quint8) { return nullptr; });
    RecordingSession::Options options;
    options.samplePoints = std::numeric_limits<qint64>::max();
    options.newRecordingOnFunctionChange = false;
    session.setOptions(options);
    if (watch == Limits) {
        RecordingLimits::Settings limits;
        limits.upper = 15;
        limits.lower = 5;
        limits.hysteresis = 0.5;
        session.setLimits(limits);
    }
    RecordingTrigger::Settings trigger;
    if (watch == TriggerRunning) {
        trigger.stop = RecordingTrigger::Edge::Above;
        trigger.stopLevel = 100; // never
    } else if (watch == TriggerWaiting) {
        trigger.start = RecordingTrigger::Edge::Above;
        trigger.startLevel = 100; // never
        trigger.preTriggerMs = 1000LL * 1000 * 1000;
    }
    session.setTrigger(trigger);
    session.linkOpened();
    qint64 alarms = 0;
    QObject::connect(&session, &RecordingSession::alarmEntered, [&alarms] { ++alarms; });
    qint64 n = 0;
    // UTC: a local time would cost the benchmark more than the session.
    const qint64 start = templates.front()->time().toMSecsSinceEpoch();
    for (auto _ : state) {
        auto *reading = new DMMData;
        reading->copyFrom(*templates[size_t(n % 1000)]);
        reading->setTime(QDateTime::fromMSecsSinceEpoch(start + 500 * n, Qt::UTC));
        session.takeReading(reading);
        ++n;
    }
    // The values swing above the upper limit within the first 500 readings.
    if (watch == Limits && n >= 1000 && alarms == 0)
        state.SkipWithError("no alarm");
    if (watch == TriggerWaiting &&
        session.trigger().heldCount() != qMin<qint64>(n, RecordingTrigger::longestPreTrigger))
        state.SkipWithError("the pre-trigger did not hold its readings");
    state.counters["held"] = session.trigger().heldCount();
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(sessionReading)
    ->ArgName("watch")
    ->Arg(None)
    ->Arg(Limits)
    ->Arg(TriggerRunning)
    ->Arg(TriggerWaiting)
    ->MinTime(1.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
