// The figures of the readings in any range of a series (the chart's view): checked against
// two passes over the values in long double, also where sums of values and squares lose all
// precision (a million readings far from zero), at the pyramid's block edges, with overloads
// and error displays, and per function and unit.

#include "chartfigures.h"
#include "figurespyramid.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>

namespace
{

using Figures = FiguresPyramid::Figures;

struct Reading {
    ChartFigures::Shows shows = ChartFigures::Shows::Value;
    double value = 0.0;
};

// A series of n readings: `offset` plus `noise` times a uniform number in [-0.5, 0.5) (a
// fixed seed), or a ramp of step `noise` from `offset`; with `mix`, every 7th reading an
// overload and every 11th an error display (and every 13th a value that is no number).
QVector<Reading> series(const QString &pattern, int n, double offset, double noise, bool mix)
{
    QRandomGenerator rng(4410);
    QVector<Reading> readings;
    readings.reserve(n);
    for (int i = 0; i < n; ++i) {
        Reading r;
        if (pattern == QLatin1String("ramp"))
            r.value = offset + noise * i;
        else if (pattern == QLatin1String("noise"))
            r.value = offset + noise * (rng.generateDouble() - 0.5);
        else
            r.value = offset;
        if (mix && i % 7 == 3)
            r.shows = ChartFigures::Shows::Overload;
        else if (mix && i % 11 == 5)
            r.shows = ChartFigures::Shows::Error;
        else if (mix && i % 13 == 6)
            r.value = std::numeric_limits<double>::quiet_NaN();
        readings.append(r);
    }
    return readings;
}

FiguresPyramid pyramidOf(const QVector<Reading> &readings)
{
    FiguresPyramid pyramid;
    for (const Reading &r : readings) {
        if (r.shows == ChartFigures::Shows::Overload)
            pyramid.appendOverload();
        else if (r.shows == ChartFigures::Shows::Error)
            pyramid.appendError();
        else
            pyramid.appendValue(r.value);
    }
    return pyramid;
}

// Two passes over the values in long double, relative to the first value (which keeps the
// sums small and the mean of equal values exact).
struct Reference {
    qint64 count = 0, overloads = 0, errors = 0;
    long double min = 0, max = 0, mean = 0, sd = 0;
};

Reference reference(const QVector<Reading> &readings, int first, int last)
{
    Reference ref;
    long double sum = 0;
    long double origin = 0;
    for (int i = first; i <= last; ++i) {
        const Reading &r = readings.at(i);
        if (r.shows == ChartFigures::Shows::Overload) {
            ++ref.overloads;
        } else if (r.shows == ChartFigures::Shows::Error || !std::isfinite(r.value)) {
            ++ref.errors;
        } else {
            ref.min = ref.count == 0 ? r.value : std::min<long double>(ref.min, r.value);
            ref.max = ref.count == 0 ? r.value : std::max<long double>(ref.max, r.value);
            if (ref.count == 0)
                origin = r.value;
            ++ref.count;
            sum += r.value - origin;
        }
    }
    if (ref.count == 0)
        return ref;
    const long double offsetMean = sum / ref.count;
    ref.mean = origin + offsetMean;
    long double squares = 0;
    for (int i = first; i <= last; ++i) {
        const Reading &r = readings.at(i);
        if (r.shows == ChartFigures::Shows::Value && std::isfinite(r.value)) {
            const long double d = (r.value - origin) - offsetMean;
            squares += d * d;
        }
    }
    ref.sd = ref.count > 1 ? std::sqrt(squares / (ref.count - 1)) : 0;
    return ref;
}

// The figures agree with the reference: counts and extremes exactly, the mean to a few
// units of its last digit, the spread to 1e-9 of itself.
void compare(const Figures &f, const Reference &ref)
{
    QCOMPARE(f.count, ref.count);
    QCOMPARE(f.overloads, ref.overloads);
    QCOMPARE(f.errors, ref.errors);
    QCOMPARE(f.readings(), ref.count + ref.overloads + ref.errors);
    QCOMPARE(f.min, double(ref.min));
    QCOMPARE(f.max, double(ref.max));
    const double meanError = std::fabs(double(f.mean() - ref.mean));
    QVERIFY2(meanError <= 8 * std::numeric_limits<double>::epsilon() *
                              std::max(std::fabs(double(ref.mean)), double(ref.max - ref.min)),
             qPrintable(QStringLiteral("mean %1, reference %2")
                            .arg(f.mean(), 0, 'g', 17)
                            .arg(double(ref.mean), 0, 'g', 17)));
    const double sdError = std::fabs(f.standardDeviation() - double(ref.sd));
    QVERIFY2(sdError <= 1e-9 * double(ref.sd),
             qPrintable(QStringLiteral("sd %1, reference %2")
                            .arg(f.standardDeviation(), 0, 'g', 17)
                            .arg(double(ref.sd), 0, 'g', 17)));
}

} // namespace

class TstChartFigures : public QObject
{
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void naiveSumsWouldFail();
    void randomRanges();
    void perFunctionAndUnit();
};

void TstChartFigures::figures_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("mix");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    QTest::newRow("one reading") << "noise" << 1 << 5.0 << 1.0 << false << 0 << 0;
    QTest::newRow("one reading of many") << "noise" << 5000 << 5.0 << 1.0 << false << 2345 << 2345;
    QTest::newRow("two readings") << "ramp" << 2 << -1.5 << 3.0 << false << 0 << 1;
    QTest::newRow("equal values") << "equal" << 100000 << 3.14159 << 0.0 << false << 0 << 99999;
    QTest::newRow("equal values far from zero")
        << "equal" << 100000 << 1e6 + 0.001 << 0.0 << false << 17 << 99990;
    QTest::newRow("block edge 31..32") << "noise" << 5000 << 2.0 << 1.0 << false << 31 << 32;
    QTest::newRow("one block") << "noise" << 5000 << 2.0 << 1.0 << false << 32 << 63;
    QTest::newRow("a level-1 block") << "noise" << 5000 << 2.0 << 1.0 << false << 0 << 1023;
    QTest::newRow("across a level-1 edge") << "noise" << 5000 << 2.0 << 1.0 << false << 1 << 1024;
    QTest::newRow("a reading off each end")
        << "noise" << 40000 << 2.0 << 1.0 << false << 1023 << 32769;
    QTest::newRow("the last readings, no complete block")
        << "noise" << 5010 << 2.0 << 1.0 << false << 5000 << 5009;
    QTest::newRow("ramp") << "ramp" << 70000 << -20.0 << 0.001 << false << 0 << 69999;
    QTest::newRow("overloads and errors") << "noise" << 20000 << 7.0 << 2.0 << true << 3 << 19000;
    QTest::newRow("only overloads and errors") << "noise" << 20 << 7.0 << 2.0 << true << 3 << 3;
    QTest::newRow("a million far from zero")
        << "noise" << 1000000 << 1e6 << 1e-3 << false << 0 << 999999;
    QTest::newRow("part of a million far from zero")
        << "noise" << 1000000 << 1e6 << 1e-3 << false << 12345 << 987654;
    QTest::newRow("a million far below zero, with overloads")
        << "noise" << 1000000 << -1e6 << 1e-3 << true << 1 << 999998;
    QTest::newRow("tiny values") << "noise" << 100000 << 1e-9 << 1e-12 << false << 5 << 99999;
}

void TstChartFigures::figures()
{
    QFETCH(QString, pattern);
    QFETCH(int, n);
    QFETCH(double, offset);
    QFETCH(double, noise);
    QFETCH(bool, mix);
    QFETCH(int, first);
    QFETCH(int, last);
    const QVector<Reading> readings = series(pattern, n, offset, noise, mix);
    const FiguresPyramid pyramid = pyramidOf(readings);
    QCOMPARE(pyramid.size(), std::size_t(n));
    const Figures f = pyramid.range(std::size_t(first), std::size_t(last));
    compare(f, reference(readings, first, last));
    if (pattern == QLatin1String("equal")) {
        // Equal values spread not at all, exactly.
        QCOMPARE(f.standardDeviation(), 0.0);
        QCOMPARE(f.mean(), offset);
    }
    if (f.count < 2)
        QCOMPARE(f.standardDeviation(), 0.0);
}

void TstChartFigures::naiveSumsWouldFail()
{
    // The case above has teeth: sums of the values and their squares give nothing useful.
    const QVector<Reading> readings = series(QStringLiteral("noise"), 1000000, 1e6, 1e-3, false);
    double sum = 0, squares = 0;
    for (const Reading &r : readings) {
        sum += r.value;
        squares += r.value * r.value;
    }
    const double n = readings.size();
    const double naiveVariance = (squares - sum * sum / n) / (n - 1);
    const double sd = double(reference(readings, 0, readings.size() - 1).sd);
    QVERIFY(!(std::fabs(std::sqrt(naiveVariance) - sd) < 0.1 * sd)); // NaN counts as wrong
    const Figures f = pyramidOf(readings).range(0, readings.size() - 1);
    QVERIFY(std::fabs(f.standardDeviation() - sd) < 1e-9 * sd);
}

void TstChartFigures::randomRanges()
{
    const QVector<Reading> readings = series(QStringLiteral("noise"), 200000, 230.0, 5.0, true);
    const FiguresPyramid pyramid = pyramidOf(readings);
    QRandomGenerator rng(27);
    for (int k = 0; k < 200; ++k) {
        int a = rng.bounded(readings.size());
        int b = rng.bounded(readings.size());
        if (a > b)
            std::swap(a, b);
        compare(pyramid.range(std::size_t(a), std::size_t(b)), reference(readings, a, b));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("range %1 .. %2").arg(a).arg(b)));
    }
    // Cleared, it starts again.
    FiguresPyramid again = pyramid;
    again.clear();
    QCOMPARE(again.size(), std::size_t(0));
    again.appendValue(4.0);
    QCOMPARE(again.range(0, 0).mean(), 4.0);
}

void TstChartFigures::perFunctionAndUnit()
{
    // Runs of DC V, DC mV and AC V readings, and a value in V again: each function and unit
    // counts its own readings, wherever its runs lie.
    struct Run {
        const char *function;
        const char *unit;
        int length;
    };
    const Run runs[] = {{"DC", "V", 100}, {"DC", "mV", 37},  {"DC", "V", 1}, {"AC", "V", 500},
                        {"DC", "mV", 64}, {"DC", "V", 2000}, {"AC", "V", 1}};
    ChartFigures figures;
    QVector<Reading> readings;
    QStringList keys;
    QRandomGenerator rng(1);
    for (const Run &run : runs) {
        for (int i = 0; i < run.length; ++i) {
            Reading r;
            r.value = rng.generateDouble() * 10;
            r.shows = i % 9 == 4 ? ChartFigures::Shows::Overload : ChartFigures::Shows::Value;
            readings.append(r);
            keys.append(
                QStringLiteral("%1 %2").arg(QLatin1String(run.function), QLatin1String(run.unit)));
            figures.append(QLatin1String(run.function), QLatin1String(run.unit), r.shows, r.value);
        }
    }
    QCOMPARE(figures.size(), std::size_t(readings.size()));
    const int n = readings.size();
    const QVector<QPair<int, int>> ranges = {{0, n - 1},     {0, 0},      {99, 101},
                                             {100, 136},     {137, 137},  {50, 700},
                                             {n - 1, n - 1}, {640, 2000}, {n - 2, n + 10}};
    for (const auto &range : ranges) {
        const std::vector<ChartFigures::Group> groups =
            figures.range(std::size_t(range.first), std::size_t(range.second));
        const int last = qMin(range.second, n - 1);
        QStringList expectedKeys;
        for (int i = range.first; i <= last; ++i) {
            if (!expectedKeys.contains(keys.at(i)))
                expectedKeys.append(keys.at(i));
        }
        // In the order their first readings came in the whole series.
        std::sort(
            expectedKeys.begin(), expectedKeys.end(),
            [&](const QString &a, const QString &b) { return keys.indexOf(a) < keys.indexOf(b); });
        QStringList gotKeys;
        for (const ChartFigures::Group &g : groups)
            gotKeys.append(g.function + QLatin1Char(' ') + g.unit);
        QCOMPARE(gotKeys, expectedKeys);
        for (const ChartFigures::Group &g : groups) {
            // The reference over the group's own readings in the range.
            QVector<Reading> own;
            for (int i = range.first; i <= last; ++i) {
                if (keys.at(i) == g.function + QLatin1Char(' ') + g.unit)
                    own.append(readings.at(i));
            }
            compare(g.figures, reference(own, 0, own.size() - 1));
        }
    }
    QVERIFY(figures.range(5, 4).empty());
    QVERIFY(figures.range(std::size_t(n), std::size_t(n + 5)).empty());
    figures.clear();
    QCOMPARE(figures.size(), std::size_t(0));
    QVERIFY(figures.range(0, 10).empty());
}

QTEST_GUILESS_MAIN(TstChartFigures)
#include "tst_chartfigures.moc"
