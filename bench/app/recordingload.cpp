// Feeds the real main window N readings through slotRead, one sample tick before each,
// and reports the memory the recording takes and the time one recorded reading costs,
// with the window shown and repainted as it would be on screen.
//   kv4410-recordingload [N]      (default 100000; options.ini beside the program)

#include "mainwindow.h"
#include "meterframe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimerEvent>
#include <QtMath>

#include <malloc.h>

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

// One sample tick followed by one chunk holding one frame, as the driver would deliver it.
void feed(MainWindow &w, const QByteArray &bytes)
{
    QTimerEvent tick(1);
    QCoreApplication::sendEvent(&w, &tick);
    QByteArray chunk = bytes;
    w.slotRead(chunk);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    feed(w, frame(0)); // the first reading clears the empty record: not counted
    QCoreApplication::processEvents();
    malloc_trim(0);
    const size_t heap0 = heapInUse();
    const long rss0 = residentKiB();

    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i < n; ++i)
        feed(w, frame(i));
    const double fillMs = clock.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();
    malloc_trim(0);
    const int recorded = w.recordedCount();
    const size_t heap1 = heapInUse();
    const long rss1 = residentKiB();

    // The cost of one more recorded reading with the record this full, repaint included.
    clock.restart();
    const int extra = 200;
    for (int i = 0; i < extra; ++i) {
        feed(w, frame(n + i));
        QCoreApplication::processEvents();
    }
    const double perReadingMs = clock.nsecsElapsed() / 1e6 / extra;

    std::printf("readings recorded:              %d\n", recorded);
    std::printf("heap per reading:               %.0f bytes\n",
                double(heap1 - heap0) / (recorded - 1));
    std::printf("resident memory per reading:    %.0f bytes\n",
                (rss1 - rss0) * 1024.0 / (recorded - 1));
    std::printf("resident memory in all:         %.1f MiB\n", rss1 / 1024.0);
    std::printf("recording %d readings:       %.0f ms (%.1f us each, no repaint)\n", n, fillMs,
                fillMs * 1000 / n);
    std::printf("one reading at %d, repainted: %.2f ms\n", recorded, perReadingMs);
    w.close();
    return 0;
}
