// How long the driver takes from a removal of the open bridge to a closed
// link, and from the arrival of the same bridge to an open one again, over
// our bridge library's simulated bridges; and the cost of turning one udev
// event into an arrival or removal.

#include "cp2110.h"
#include "hidrawevents.h"
#include "usbnotification.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

static void BM_UnplugAndReplug(benchmark::State &state)
{
    qputenv("KV4410_SIM", "demo,serial=KVSIM0001");
    CP2110 link(CP2110::defaultLibraryPath());
    if (!link.open()) {
        state.SkipWithError("the simulated bridge does not open");
        return;
    }
    double closeNs = 0, reopenNs = 0;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        qputenv("KV4410_SIM", "");
        timer.start();
        emit link.notification()->removed();
        closeNs += double(timer.nsecsElapsed());
        // A different text with the same serial: the library builds it afresh.
        qputenv("KV4410_SIM", (++round % 2) ? "demo, serial=KVSIM0001" : "demo,serial=KVSIM0001");
        timer.restart();
        emit link.notification()->arrival();
        if (!link.openSerial(QStringLiteral("KVSIM0001"))) {
            state.SkipWithError("the bridge did not open again");
            break;
        }
        reopenNs += double(timer.nsecsElapsed());
    }
    link.close();
    const double n = double(state.iterations());
    state.counters["close_ms"] = closeNs / n / 1e6;
    state.counters["reopen_ms"] = reopenNs / n / 1e6;
}
BENCHMARK(BM_UnplugAndReplug)->Unit(benchmark::kMillisecond)->Iterations(50);

static void BM_TranslateUdevEvents(benchmark::State &state)
{
    const UdevProperties add{{"ACTION", "add"},
                             {"DEVPATH", "/devices/pci0000:00/usb1/1-2/1-2:1.0/"
                                         "0003:10C4:EA80.0007/hidraw/hidraw3"},
                             {"DEVNAME", "/dev/hidraw3"},
                             {"SUBSYSTEM", "hidraw"}};
    UdevProperties remove = add;
    remove["ACTION"] = "remove";
    const UdevProperties parent{{"HID_ID", "0003:000010C4:0000EA80"}, {"SUBSYSTEM", "hid"}};
    HidrawBridgeTracker tracker;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.translate(add, parent));
        benchmark::DoNotOptimize(tracker.translate(remove, {}));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TranslateUdevEvents);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
