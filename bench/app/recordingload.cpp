// The program's figures, measured on the real main window in process. It writes its own
// options.ini beside itself, so run it from a copy (bench/app/measure does).
//   kv4410-recordingload memory N        heap and resident memory per recorded reading
//   kv4410-recordingload cost MAX        CPU of one recorded reading (table model, table
//                                        view, chart data; no repaint) at 1,000 .. MAX
//   kv4410-recordingload stream N RATE S [F]
//                                        CPU per second while a simulated meter streams
//                                        100 frames a second (the link's 960 bytes a
//                                        second) with SampleRate=RATE into a recording
//                                        already holding N readings, over S seconds; the
//                                        meter's display changes every F frames (default
//                                        25: four times a second, like a meter's display;
//                                        1: every frame, the worst case)
//   kv4410-recordingload meters M S      CPU per second while M simulated meters in one
//                                        window each stream 100 frames a second, every
//                                        reading recorded (SampleRate=0): the first meter
//                                        connected, the others added ("Add meter"), over S
//                                        seconds
//   kv4410-recordingload remembered M    milliseconds from "Connect" to every one of M
//                                        simulated meters recording, the M - 1 beside the
//                                        first remembered from the last exit (options.ini)
//   kv4410-recordingload floor S         CPU per second of a bare window whose only work
//                                        is a timer every 30 ms, the period at which the
//                                        link polls: what any program polling like it
//                                        pays on this machine for the wake-ups alone
// CPU figures are the process's CPU time (getrusage), not wall time: the machine is shared.

#include "addedmeter.h"
#include "mainwindow.h"
#include "meterframe.h"
#include "recordingsession.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QtMath>

#include <functional>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

namespace
{

QByteArray frame(int i)
{
    // DC 20 V (code 0x04), a slow wave between 2 and 18 V, point after the second digit.
    const int v = 10000 + int(8000 * qSin(i / 500.0));
    MeterFrame::Fields f;
    f.code = 0x04;
    f.digits = {uint8_t(v / 10000 % 10), uint8_t(v / 1000 % 10), uint8_t(v / 100 % 10),
                uint8_t(v / 10 % 10), uint8_t(v % 10)};
    f.point = 3;
    const MeterFrame::Bytes b = MeterFrame::encode(f);
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// CPU time of the whole process (all threads), in milliseconds.
double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void writeOptions(int samplePoints, int sampleRate)
{
    QFile ini(QCoreApplication::applicationDirPath() + QStringLiteral("/options.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    ini.write(QStringLiteral("[Options]\nSamplePoints=%1\nSampleRate=%2\nSkipRepeat=false\n")
                  .arg(samplePoints)
                  .arg(sampleRate)
                  .toLatin1());
}

// A capture the simulated bridge replays at link pacing: 100 frames a second. Per tenth of
// a second ten frames and sixteen bytes that are no frame, 96 bytes in all.
QString writeStream(int framesPerValue)
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/stream100.bin");
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes += frame(i / framesPerValue * framesPerValue * 10);
        if (i % 10 == 9)
            bytes += QByteArray(16, '\0');
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// One sample tick followed by one chunk holding one frame, as the driver would deliver it.
void feed(MainWindow &w, const QByteArray &bytes)
{
    w.recordingSession()->setSampleDue(true);
    QByteArray chunk = bytes;
    w.slotRead(chunk);
}

// The table and the chart take readings in frames, at most 10 a second and fewer in a large
// recording: at 100 readings a second, the readings of one frame.
int readingsPerFrame(const MainWindow &w)
{
    return int(MainWindow::recordFrameMs(w.recordedCount()) / 10);
}

// The window puts what arrived on screen once per frame.
void endOfFrame(MainWindow &w)
{
    w.showFrame();
}

// Records readings until the recording holds `count`, a screen frame at a time.
void fillTo(MainWindow &w, int count, int &next)
{
    while (w.recordedCount() < count) {
        feed(w, frame(next++));
        if (next % readingsPerFrame(w) == 0)
            endOfFrame(w);
    }
    endOfFrame(w);
}

int memory(int n)
{
    writeOptions(n + 1000000, 500);
    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    int next = 0;
    fillTo(w, 1, next); // the first reading clears the empty record: not counted
    QCoreApplication::processEvents();
    malloc_trim(0);
    const size_t heap0 = heapInUse();
    const long rss0 = residentKiB();
    fillTo(w, n, next);
    QCoreApplication::processEvents();
    malloc_trim(0);
    const int recorded = w.recordedCount();
    const size_t heap1 = heapInUse();
    const long rss1 = residentKiB();
    std::printf("readings recorded:           %d\n", recorded);
    std::printf("heap per reading:            %.0f bytes\n",
                double(heap1 - heap0) / (recorded - 1));
    std::printf("resident memory per reading: %.0f bytes\n",
                (rss1 - rss0) * 1024.0 / (recorded - 1));
    std::printf("resident memory in all:      %.1f MiB\n", rss1 / 1024.0);
    w.close();
    return 0;
}

int cost(int max)
{
    writeOptions(max + 1000000, 500);
    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    int next = 0;
    std::printf("%12s %22s\n", "recorded", "us per reading");
    for (int level = 1000; level <= max; level *= 10) {
        fillTo(w, level, next);
        QCoreApplication::processEvents(); // the view as it stands after a repaint
        const int steps = 4000;
        const double t0 = processCpuMs();
        for (int i = 0; i < steps; ++i) {
            feed(w, frame(next++));
            if (next % readingsPerFrame(w) == 0)
                endOfFrame(w);
        }
        endOfFrame(w);
        const double us = (processCpuMs() - t0) * 1000.0 / steps;
        std::printf("%12d %22.2f\n", level, us);
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
    w.close();
    return 0;
}

// What the event loop costs while it runs: CPU time per second and how much `count` grew per
// second, over `seconds` after two seconds to settle.
struct Running {
    double cpuMsPerSecond = 0.0;
    qint64 perSecond = 0;
};
Running measureRunning(int seconds, const std::function<qint64()> &count)
{
    double t0 = 0.0;
    qint64 count0 = 0;
    Running running;
    QTimer::singleShot(2000, [&] {
        t0 = processCpuMs();
        count0 = count();
    });
    QTimer::singleShot(2000 + seconds * 1000, [&] {
        running.cpuMsPerSecond = (processCpuMs() - t0) / seconds;
        running.perSecond = (count() - count0) / seconds;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return running;
}

int stream(int n, int rate, int seconds, int framesPerValue)
{
    writeOptions(n + 1000000, rate);
    qputenv(
        "KV4410_SIM",
        QStringLiteral("replay:%1,loop").arg(writeStream(qMax(1, framesPerValue))).toLocal8Bit());
    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    int next = 0;
    fillTo(w, n, next);
    QCoreApplication::processEvents();
    const int before = w.recordedCount();

    QAction *connectAction = nullptr;
    for (QAction *action : w.findChildren<QAction *>())
        if (action->text() == QLatin1String("Connect"))
            connectAction = action;
    if (!connectAction || !connectAction->isEnabled()) {
        std::fprintf(stderr, "no simulated meter to connect to\n");
        return 1;
    }
    connectAction->trigger();

    const Running running = measureRunning(seconds, [&w] { return w.recordedCount(); });
    std::printf("recorded %d before, SampleRate=%d, display changing every %d frames: %.1f ms CPU "
                "per second (%.2f %% of a core), "
                "%d readings recorded per second\n",
                before, rate, framesPerValue, running.cpuMsPerSecond, running.cpuMsPerSecond / 10.0,
                int(running.perSecond));
    w.close();
    return 0;
}

// Readings recorded by every meter of the window.
qint64 allRecorded(const MainWindow &w)
{
    qint64 recorded = w.recordingSession()->recordedCount();
    for (const AddedMeter *meter : w.addedMeters())
        recorded += meter->session()->recordedCount();
    return recorded;
}

int meters(int count, int seconds)
{
    writeOptions(1000000, 0);
    const QString stream = writeStream(25);
    QStringList bridges;
    for (int i = 1; i <= count; ++i)
        bridges << QStringLiteral("replay:%1,loop,serial=KVM%2,path=/dev/kvm%2").arg(stream).arg(i);
    qputenv("KV4410_SIM", bridges.join(QLatin1Char(';')).toLocal8Bit());
    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    for (QAction *action : w.findChildren<QAction *>())
        if (action->text() == QLatin1String("Connect"))
            action->trigger();
    // With several bridges "Connect" asks which: the first.
    if (QMenu *menu = w.findChild<QMenu *>(QStringLiteral("bridgeMenu")); menu && menu->isVisible())
        menu->actions().value(0)->trigger();
    for (int i = 2; i <= count; ++i) {
        const QString error = w.addMeter(QStringLiteral("KVM%1").arg(i));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "meter %d not added: %s\n", i, qPrintable(error));
            return 1;
        }
    }
    if (allRecorded(w) != 0 || w.addedMeters().size() != count - 1) {
        std::fprintf(stderr, "the meters did not open\n");
        return 1;
    }

    const Running running = measureRunning(seconds, [&w] { return allRecorded(w); });
    std::printf("%d meters streaming 100 frames a second each, every reading recorded: %.1f ms "
                "CPU per second (%.2f %% of a core), %lld readings recorded per second\n",
                count, running.cpuMsPerSecond, running.cpuMsPerSecond / 10.0,
                qlonglong(running.perSecond));
    w.close();
    return 0;
}

int remembered(int count)
{
    writeOptions(1000000, 0);
    QStringList others;
    for (int i = 2; i <= count; ++i)
        others << QStringLiteral("KVM%1").arg(i);
    {
        QFile ini(QCoreApplication::applicationDirPath() + QStringLiteral("/options.ini"));
        if (ini.open(QIODevice::Append))
            ini.write(
                QStringLiteral("Meters=%1\n").arg(others.join(QStringLiteral(", "))).toLatin1());
    }
    const QString stream = writeStream(25);
    QStringList bridges;
    for (int i = 1; i <= count; ++i)
        bridges << QStringLiteral("replay:%1,loop,serial=KVM%2,path=/dev/kvm%2").arg(stream).arg(i);
    qputenv("KV4410_SIM", bridges.join(QLatin1Char(';')).toLocal8Bit());
    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (QAction *action : w.findChildren<QAction *>())
        if (action->text() == QLatin1String("Connect"))
            action->trigger();
    if (QMenu *menu = w.findChild<QMenu *>(QStringLiteral("bridgeMenu")); menu && menu->isVisible())
        menu->actions().value(0)->trigger();
    const auto allRecording = [&w, count] {
        if (w.recordingSession()->recordedCount() == 0 || w.addedMeters().size() != count - 1)
            return false;
        for (const AddedMeter *meter : w.addedMeters())
            if (meter->session()->recordedCount() == 0)
                return false;
        return true;
    };
    while (!allRecording() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 ms = clock.elapsed();
    if (!allRecording()) {
        std::fprintf(stderr, "the remembered meters did not all record within 10 s\n");
        return 1;
    }
    std::printf("%d meters, %d of them remembered: every one recording %lld ms after Connect\n",
                count, count - 1, qlonglong(ms));
    w.close();
    return 0;
}

int pollFloor(int seconds)
{
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("0000")));
    w.resize(1000, 600);
    w.show();
    int ticks = 0;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] { ++ticks; });
    poll.start(30);
    const Running running = measureRunning(seconds, [&ticks] { return qint64(ticks); });
    std::printf("a bare window with a 30 ms timer: %.1f ms CPU per second (%.2f %% of a core), "
                "%d wake-ups per second\n",
                running.cpuMsPerSecond, running.cpuMsPerSecond / 10.0, int(running.perSecond));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("memory");
    auto arg = [&](int i, int fallback) {
        return argc > i ? QByteArray(argv[i]).toInt() : fallback;
    };
    if (mode == "memory")
        return memory(arg(2, 100000));
    if (mode == "cost")
        return cost(arg(2, 1000000));
    if (mode == "stream")
        return stream(arg(2, 0), arg(3, 500), arg(4, 20), arg(5, 25));
    if (mode == "meters")
        return meters(qMax(1, arg(2, 4)), arg(3, 20));
    if (mode == "remembered")
        return remembered(qMax(1, arg(2, 8)));
    if (mode == "floor")
        return pollFloor(arg(2, 20));
    std::fprintf(
        stderr,
        "usage: %s memory N | cost MAX | stream N RATE SECONDS [FRAMES] | meters M SECONDS | "
        "remembered M | "
        "floor SECONDS\n",
        argv[0]);
    return 2;
}
