// A fixed number of "one new point plus repaint" steps on a shown 680 x 460
// chart, for instruction counts under callgrind, where timings are too noisy:
//   valgrind --tool=callgrind --toggle-collect=measuredSteps bin/profile_dmmchart N STEPS [SHAPE]
// Builds the chart with N points first (not collected), then runs STEPS steps.
// SHAPE is the readings' course: walk (a random walk, the default), wave (the
// slow wave bench/app/measure records: 2 to 18 V over about 3,142 readings) or
// fastwave (ten times faster: every pixel column of a million readings spans
// most of the plot).

#include "chartpoint.h"
#include "dmmchart.h"

#include <QApplication>
#include <QByteArray>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
} // namespace

// Not inlined and not static, so callgrind can collect exactly these steps.
__attribute__((noinline)) void measuredSteps(DMMChart &chart, int steps)
{
    for (int i = 0; i < steps; ++i) {
        chart.addPoint(makePoint(), 0);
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
    if (shapeName == "wave")
        shape = Shape::Wave;
    else if (shapeName == "fastwave")
        shape = Shape::FastWave;
    else if (shapeName != "walk") {
        std::fprintf(stderr, "usage: %s [N [STEPS [walk|wave|fastwave]]]\n", argv[0]);
        return 2;
    }
    DMMChart chart;
    for (long i = 0; i < n; ++i)
        chart.addPoint(makePoint(), 0);
    chart.resize(680, 460); // plot area 600 x 400
    chart.show();
    QApplication::processEvents();
    chart.repaint();
    measuredSteps(chart, steps);
    std::printf("%ld points, %d steps, %s\n", n, steps, shapeName.constData());
    return 0;
}
