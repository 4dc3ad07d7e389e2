// A fixed number of "one new point plus repaint" steps on a shown 680 x 460
// chart, for instruction counts under callgrind, where timings are too noisy:
//   valgrind --tool=callgrind --toggle-collect=measuredSteps bin/profile_dmmchart N STEPS
// Builds the chart with N points first (not collected), then runs STEPS steps.

#include "chartpoint.h"
#include "dmmchart.h"

#include <QApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

namespace
{
QRandomGenerator rng(42);
double v = 0.0;
qint64 added = 0;

ChartPoint *makePoint()
{
    v += rng.generateDouble() - 0.5;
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
    DMMChart chart;
    for (long i = 0; i < n; ++i)
        chart.addPoint(makePoint(), 0);
    chart.resize(680, 460); // plot area 600 x 400
    chart.show();
    QApplication::processEvents();
    chart.repaint();
    measuredSteps(chart, steps);
    std::printf("%ld points, %d steps\n", n, steps);
    return 0;
}
