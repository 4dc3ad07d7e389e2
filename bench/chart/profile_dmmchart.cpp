// A fixed number of "one new point plus repaint" steps on a shown 680 x 460
// chart, for instruction counts under callgrind, where timings are too noisy:
//   valgrind --tool=callgrind --toggle-collect=measuredSteps bin/profile_dmmchart N STEPS [SHAPE
//   [METERS]]
// Builds the chart with N points first (not collected), then runs STEPS steps.
// SHAPE is the readings' course: walk (a random walk, the default), wave (the
// slow wave bench/app/measure records: 2 to 18 V over about 3,142 readings) or
// fastwave (ten times faster: every pixel column of a million readings spans
// most of the plot). METERS (0 to 3, 0 by default) other meters' series of N readings each
// share the chart (a random walk every 200 ms in V, every 700 ms in A on the right axis, every
// 1,300 ms in °C in a range of its own), and each step adds a reading to each of them too.

#include "chartpoint.h"
#include "dmmchart.h"

#include <QApplication>
#include <QByteArray>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
QRandomGenerator rng(42);
double v = 0.0;
qint64 added = 0;
enum class Shape { Walk, Wave, FastWave } shape = Shape::Walk;

ChartPoint *makePoint()
{
    switch (shape) {
    case Shape::Walk:
        v += rng.generateDouble() - 0.5;
        break;
    case Shape::Wave:
    case Shape::FastWave: {
        // As the meter shows it: five digits, three after the point.
        const double period = shape == Shape::Wave ? 500.0 : 50.0;
        v = (10000 + int(8000 * std::sin(added / period))) / 1000.0;
        break;
    }
    }
    static const QDateTime t0(QDate(2024, 3, 1), QTime(0, 0));
    static const QVariant function(QStringLiteral("DC"));
    return new ChartPoint(t0.addMSecs(500 * added++), v,
                          QString::number(v, 'f', 3) + QStringLiteral(" V"), function);
}
// The other meters' series: their ids, readings so far and values.
struct Meter {
    int id = 0;
    qint64 added = 0;
    double v = 0.0;
};
std::vector<Meter> meters;

void addMeterPoints(DMMChart &chart)
{
    static const qint64 spacing[3] = {200, 700, 1300};
    static const QString units[3] = {QStringLiteral("V"), QStringLiteral("A"),
                                     QStringLiteral("°C")};
    static const QDateTime t0(QDate(2024, 3, 1), QTime(0, 0));
    static const QVariant function(QStringLiteral("DC"));
    for (std::size_t m = 0; m < meters.size(); ++m) {
        Meter &meter = meters[m];
        meter.v += rng.generateDouble() - 0.5;
        auto *p = new ChartPoint(t0.addMSecs(spacing[m] * meter.added++), meter.v,
                                 QString::number(meter.v, 'f', 3) + QLatin1Char(' ') + units[m],
                                 function);
        p->unit = units[m];
        chart.addMeterPoint(meter.id, p);
    }
}
} // namespace

// Not inlined and not static, so callgrind can collect exactly these steps.
__attribute__((noinline)) void measuredSteps(DMMChart &chart, int steps)
{
    for (int i = 0; i < steps; ++i) {
        chart.addPoint(makePoint(), 0);
        addMeterPoints(chart);
        chart.repaint();
    }
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long n = argc > 1 ? std::atol(argv[1]) : 1000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 20;
    const QByteArray shapeName = argc > 3 ? QByteArray(argv[3]) : QByteArray("walk");
    const int meterCount = argc > 4 ? std::atoi(argv[4]) : 0;
    if (shapeName == "wave")
        shape = Shape::Wave;
    else if (shapeName == "fastwave")
        shape = Shape::FastWave;
    if ((shapeName != "walk" && shape == Shape::Walk) || meterCount < 0 || meterCount > 3) {
        std::fprintf(stderr, "usage: %s [N [STEPS [walk|wave|fastwave [METERS]]]]\n", argv[0]);
        return 2;
    }
    DMMChart chart;
    for (int m = 0; m < meterCount; ++m)
        meters.push_back({chart.addMeterSeries(QStringLiteral("M%1").arg(m + 1), Qt::blue)});
    for (long i = 0; i < n; ++i) {
        chart.addPoint(makePoint(), 0);
        addMeterPoints(chart);
    }
    chart.resize(680, 460); // plot area 600 x 400
    chart.show();
    QApplication::processEvents();
    chart.repaint();
    measuredSteps(chart, steps);
    std::printf("%ld points, %d steps, %s, %d other meters\n", n, steps, shapeName.constData(),
                meterCount);
    return 0;
}
