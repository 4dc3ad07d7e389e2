// Cost of one new point plus the repaint it triggers on a 600 x 400 plot area,
// with the per-column polyline and with every vertex drawn, and the chart's
// memory per point; then what moving around costs: a wheel step, a pan step
// and a new point of a view that follows the newest readings, each with its
// repaint; and the figures of the readings in view. Then a chart of four meters: the own
// series and three other meters' series of 1,000,000 readings each, a new reading of each
// meter with the repaint, and a pan step (on the clock axis, as several meters have it); the
// same with two further series, as calculated values add them; and four meters with two
// values calculated from them as the window calculates them, each reading through its
// meter's recording session and the calculation, the calculated readings through theirs, and
// onto the chart. Built with QCustomPlot
// (optional), the same steps on a QCustomPlot chart of the same size run beside
// them, through its own wheel zoom and range drag, and three tables end the
// output.

#include "calcfeed.h"
#include "chartline.h"
#include "chartpoint.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "localclock.h"
#include "recordingsession.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#ifdef KV4410_WITH_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

namespace
{

// A reading every 500 ms, stamped as the program stamps readings (at the local offset from
// UTC, meter/localclock.h).
ChartPoint *makePoint(QRandomGenerator &rng, double &v, qint64 i)
{
    v += rng.generateDouble() - 0.5;
    static const qint64 t0 = QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    static const QVariant function(QStringLiteral("DC"));
    return new ChartPoint(LocalClock::at(t0 + 500 * i), v,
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

// Where the wheel and pan steps happen: the middle of the plot area.
const QPoint plotCentre(60 + 300, 40 + 200);

void sendWheel(QWidget *widget, const QPoint &pos, int angleDelta)
{
    QWheelEvent e(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, angleDelta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &e);
}

void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button)
{
    QMouseEvent e(type, pos, widget->mapToGlobal(pos), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                  Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &e);
}

// The wheel turn that halves the readings in view: where the wheel and pan steps start.
int halvingDelta()
{
    return int(std::lround(120.0 * std::log(0.5) / std::log(0.8)));
}

void zoomToHalf(DMMChart &chart)
{
    chart.showAll();
    chart.setDrawAllVertices(false);
    chart.repaint();
    sendWheel(&chart, plotCentre, halvingDelta());
    chart.repaint();
}

// One notch in, one out, in turn, around the middle of half the readings.
void wheelStep(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    zoomToHalf(*f.chart);
    int delta = 120;
    for (auto _ : state) {
        sendWheel(f.chart.get(), plotCentre, delta);
        delta = -delta;
        f.chart->repaint();
    }
    f.chart->showAll();
}

// A middle-button drag over half the readings, ten pixels a step, to and fro.
void panToAndFro(benchmark::State &state, DMMChart &chart)
{
    zoomToHalf(chart);
    sendMouse(&chart, QEvent::MouseButtonPress, plotCentre, Qt::MiddleButton);
    int dx = 5;
    for (auto _ : state) {
        sendMouse(&chart, QEvent::MouseMove, plotCentre + QPoint(dx, 0), Qt::MiddleButton);
        dx = -dx;
        chart.repaint();
    }
    sendMouse(&chart, QEvent::MouseButtonRelease, plotCentre, Qt::MiddleButton);
    chart.showAll();
}

void panStep(benchmark::State &state)
{
    panToAndFro(state, *fixture(state.range(0)).chart);
}

// A new point while the chart follows the last ten minutes (1,200 readings).
void followStep(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    f.chart->setDrawAllVertices(false);
    f.chart->followNewest(ChartNavigator::Span::TenMinutes);
    f.chart->repaint();
    for (auto _ : state) {
        f.chart->addPoint(makePoint(f.rng, f.v, f.added++), 0);
        f.chart->repaint();
    }
    f.chart->showAll();
}

// The figures of the readings in view (ChartFigures): a view of half the readings that
// moves by one reading a step, so that nothing is reused from the step before.
void viewFiguresStep(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    const ChartFigures &figures = f.chart->series().first()->figures();
    const std::size_t n = figures.size();
    std::size_t k = 0;
    for (auto _ : state) {
        const std::vector<ChartFigures::Group> groups = figures.range(k, n / 2 + k);
        benchmark::DoNotOptimize(groups.front().figures.m2);
        k = (k + 1) % (n / 2);
    }
}

// A new point while following the last ten minutes, its repaint, and the figures of the
// readings in view as the panel asks for them after it.
void followStepWithFigures(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    f.chart->setDrawAllVertices(false);
    f.chart->followNewest(ChartNavigator::Span::TenMinutes);
    f.chart->repaint();
    for (auto _ : state) {
        f.chart->addPoint(makePoint(f.rng, f.v, f.added++), 0);
        f.chart->repaint();
        const std::vector<ChartFigures::Group> groups = f.chart->viewFigures();
        benchmark::DoNotOptimize(groups.front().figures.m2);
    }
    f.chart->showAll();
}

// ---- several meters ----

// The own series (a reading every 500 ms, V) and three other meters: one of the same unit
// every 200 ms, one in A every 700 ms (the right axis), one in °C every 1,300 ms (a range of
// its own); each of n readings, so that they cover different spans of time. With six series
// two further ones, as calculated values are added: one in W every 500 ms, one in V every
// 700 ms. Several series put the chart on the clock axis.
constexpr int mostSeries = 6;
struct MetersFixture {
    std::unique_ptr<DMMChart> chart;
    QRandomGenerator rng{7};
    double v[mostSeries] = {};
    qint64 added[mostSeries] = {};
    int ids[mostSeries - 1] = {};
    int series = 4;
    qint64 size = 0;
    double bytesPerPoint = 0.0;
};
std::unique_ptr<MetersFixture> metersFixture;

constexpr qint64 meterSpacing[mostSeries] = {500, 200, 700, 1300, 500, 700};

ChartPoint *makeMeterPoint(MetersFixture &f, int meter)
{
    static const qint64 t0 = QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    static const QVariant function(QStringLiteral("DC"));
    static const QString units[mostSeries] = {QStringLiteral("V"), QStringLiteral("V"),
                                              QStringLiteral("A"), QStringLiteral("°C"),
                                              QStringLiteral("W"), QStringLiteral("V")};
    double &v = f.v[meter];
    v += f.rng.generateDouble() - 0.5;
    auto *p =
        new ChartPoint(LocalClock::at(t0 + meterSpacing[meter] * f.added[meter]++), v,
                       QString::number(v, 'f', 3) + QLatin1Char(' ') + units[meter], function);
    p->unit = units[meter];
    return p;
}

void addToEachMeter(MetersFixture &f)
{
    f.chart->addPoint(makeMeterPoint(f, 0), 0);
    for (int m = 1; m < f.series; ++m)
        f.chart->addMeterPoint(f.ids[m - 1], makeMeterPoint(f, m));
}

MetersFixture &metersFixtureOf(qint64 n, int series = 4)
{
    if (metersFixture && metersFixture->size == n && metersFixture->series == series)
        return *metersFixture;
    fixtures.clear(); // one large chart at a time
    metersFixture.reset();
    metersFixture = std::make_unique<MetersFixture>();
    MetersFixture &f = *metersFixture;
    f.size = n;
    f.series = series;
    const size_t before = mallinfo2().uordblks;
    f.chart = std::make_unique<DMMChart>();
    f.chart->setSeriesName(QStringLiteral("KVA"));
    f.ids[0] = f.chart->addMeterSeries(QStringLiteral("KVB"), Qt::blue);
    f.ids[1] = f.chart->addMeterSeries(QStringLiteral("KVC"), Qt::darkGreen);
    f.ids[2] = f.chart->addMeterSeries(QStringLiteral("KVD"), Qt::magenta);
    if (series > 4) {
        f.ids[3] = f.chart->addMeterSeries(QStringLiteral("P"), Qt::darkCyan);
        f.ids[4] = f.chart->addMeterSeries(QStringLiteral("U"), Qt::darkYellow);
    }
    for (qint64 i = 0; i < n; ++i)
        addToEachMeter(f);
    f.bytesPerPoint = double(mallinfo2().uordblks - before) / double(series * n);
    f.chart->resize(680, 460);
    f.chart->show();
    QApplication::processEvents();
    f.chart->repaint();
    return f;
}

// A new reading of each of the four meters (and, with six series, of the two further ones),
// and the repaint.
void metersAddAndRepaint(benchmark::State &state, int series)
{
    MetersFixture &f = metersFixtureOf(state.range(0), series);
    f.chart->showAll();
    f.chart->repaint();
    for (auto _ : state) {
        addToEachMeter(f);
        f.chart->repaint();
    }
    state.counters["bytes/point"] = f.bytesPerPoint;
}

// A middle-button drag over half the own readings, ten pixels a step, to and fro: every
// meter series is found again on the moved time axis.
void metersPanStep(benchmark::State &state, int series)
{
    panToAndFro(state, *metersFixtureOf(state.range(0), series).chart);
}

// ---- calculated values ----

// Four meters, a reading every 500 ms each (50 ms apart from one another): KVA in V, KVB in
// V, KVC in A, KVD in °C; and two values calculated from them, P [W] = KVA * KVC and
// E [Wh] = integral(P) / 3600. Each series holds n readings from the start (put on the chart
// directly); the readings of the benchmark then go as in the window: each meter's reading
// into its recording session, whose arrival CalcFeed evaluates on the readings' clock, the
// calculated readings into the values' own sessions, and every session's recorded readings
// onto the chart.
constexpr int calcMeters = 4;
constexpr int calcValues = 2;
constexpr qint64 calcSpacing = 500;
struct CalcFixture {
    std::unique_ptr<DMMChart> chart;
    // The meters' sessions, then the calculated values'.
    std::vector<std::unique_ptr<RecordingSession>> sessions;
    std::unique_ptr<CalcFeed> feed;
    int ids[calcMeters + calcValues - 1] = {};
    QRandomGenerator rng{11};
    double v[calcMeters] = {5.0, 5.0, 1.0, 20.0};
    qint64 added = 0; // readings of each meter so far
    qint64 size = 0;
};
std::unique_ptr<CalcFixture> calcFixture;

const QString &calcUnit(int series)
{
    static const QString units[calcMeters + calcValues] = {
        QStringLiteral("V"),  QStringLiteral("V"), QStringLiteral("A"),
        QStringLiteral("°C"), QStringLiteral("W"), QStringLiteral("Wh")};
    return units[series];
}

qint64 calcTime(int meter, qint64 i)
{
    static const qint64 t0 = QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    return t0 + calcSpacing * i + 50 * meter;
}

double nextValue(CalcFixture &f, int meter)
{
    double &v = f.v[meter];
    v += (f.rng.generateDouble() - 0.5) * 0.01;
    return v;
}

// The readings every session recorded, onto the chart (the first meter's as the own series).
void chartRecorded(CalcFixture &f)
{
    for (std::size_t s = 0; s < f.sessions.size(); ++s) {
        const QList<DMMData *> taken = f.sessions[s]->takeRecorded();
        for (DMMData *reading : taken) {
            if (s == 0)
                f.chart->addPoint(new ChartPoint(*reading), 0);
            else
                f.chart->addMeterPoint(f.ids[s - 1], new ChartPoint(*reading));
        }
        qDeleteAll(taken);
    }
}

// A new reading of each meter through its session and the calculation.
void calcStep(CalcFixture &f)
{
    static const QString function = QStringLiteral("DC");
    const qint64 i = f.added++;
    for (int m = 0; m < calcMeters; ++m) {
        auto *reading = new DMMData;
        reading->setCode(4);
        reading->setFunction(function);
        reading->setUnit(calcUnit(m));
        reading->setRange(20);
        reading->setValueText(QString::number(nextValue(f, m), 'f', 3));
        reading->setTime(LocalClock::at(calcTime(m, i)));
        f.sessions[std::size_t(m)]->takeReading(reading);
    }
    chartRecorded(f);
}

CalcFixture &calcFixtureOf(qint64 n)
{
    if (calcFixture && calcFixture->size == n)
        return *calcFixture;
    fixtures.clear(); // one large chart at a time
    metersFixture.reset();
    calcFixture.reset();
    calcFixture = std::make_unique<CalcFixture>();
    CalcFixture &f = *calcFixture;
    f.size = n;
    f.chart = std::make_unique<DMMChart>();
    const QString names[calcMeters + calcValues] = {QStringLiteral("KVA"), QStringLiteral("KVB"),
                                                    QStringLiteral("KVC"), QStringLiteral("KVD"),
                                                    QStringLiteral("P"),   QStringLiteral("E")};
    const QColor colors[calcMeters + calcValues - 1] = {Qt::blue, Qt::darkGreen, Qt::magenta,
                                                        Qt::darkCyan, Qt::darkYellow};
    f.chart->setSeriesName(names[0]);
    for (int s = 1; s < calcMeters + calcValues; ++s)
        f.ids[s - 1] = f.chart->addMeterSeries(names[s], colors[s - 1]);

    // The readings of before, straight onto the chart.
    static const QVariant function(QStringLiteral("DC"));
    double energy = 0;
    for (qint64 i = 0; i < n; ++i) {
        double value[calcMeters];
        for (int m = 0; m < calcMeters; ++m) {
            value[m] = nextValue(f, m);
            auto *p = new ChartPoint(
                LocalClock::at(calcTime(m, i)), value[m],
                QString::number(value[m], 'f', 3) + QLatin1Char(' ') + calcUnit(m), function);
            p->unit = calcUnit(m);
            if (m == 0)
                f.chart->addPoint(p, 0);
            else
                f.chart->addMeterPoint(f.ids[m - 1], p);
        }
        const double power = value[0] * value[2];
        energy += power * double(calcSpacing) / 3.6e6;
        const double calculated[calcValues] = {power, energy};
        for (int c = 0; c < calcValues; ++c) {
            auto *p = new ChartPoint(LocalClock::at(calcTime(2, i)), calculated[c],
                                     CalcFeed::valueText(calculated[c]) + QLatin1Char(' ') +
                                         calcUnit(calcMeters + c),
                                     CalcFeed::function());
            p->unit = calcUnit(calcMeters + c);
            f.chart->addMeterPoint(f.ids[calcMeters - 1 + c], p);
        }
    }
    f.added = n;

    // The sessions and the calculation, as the window has them.
    f.feed = std::make_unique<CalcFeed>();
    RecordingSession::Options options;
    options.sampleIntervalMs = 0;
    options.samplePoints = std::numeric_limits<qint64>::max();
    for (int s = 0; s < calcMeters + calcValues; ++s) {
        auto session = std::make_unique<RecordingSession>([](quint8) { return nullptr; });
        session->setOptions(options);
        session->setKeepsRecorded(true);
        session->linkOpened(names[s]);
        f.sessions.push_back(std::move(session));
    }
    for (int m = 0; m < calcMeters; ++m)
        f.feed->addMeter(names[m], f.sessions[std::size_t(m)].get());
    f.feed->addCalc(QStringLiteral("P [W] = KVA * KVC"), f.sessions[calcMeters].get());
    f.feed->addCalc(QStringLiteral("E [Wh] = integral(P) / 3600"),
                    f.sessions[calcMeters + 1].get());
    // The calculation learns each meter's usual interval from its first readings.
    for (int i = 0; i < 20; ++i)
        calcStep(f);

    f.chart->resize(680, 460);
    f.chart->show();
    QApplication::processEvents();
    f.chart->repaint();
    return f;
}

// A new reading of each of the four meters through its session and the calculation, the
// calculated readings through theirs, all onto the chart, and the repaint.
void calcAddAndRepaint(benchmark::State &state)
{
    CalcFixture &f = calcFixtureOf(state.range(0));
    f.chart->showAll();
    f.chart->repaint();
    qint64 calculated = 0;
    for (auto _ : state) {
        const qint64 before = f.sessions[calcMeters]->recordedCount();
        calcStep(f);
        f.chart->repaint();
        calculated += f.sessions[calcMeters]->recordedCount() - before;
    }
    // P is evaluated at each reading of KVA and of KVC: two values a step.
    if (calculated == 0)
        state.SkipWithError("no value was calculated");
    state.counters["P values/step"] = double(calculated) / double(state.iterations());
}

void calcPanStep(benchmark::State &state)
{
    panToAndFro(state, *calcFixtureOf(state.range(0)).chart);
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

// QCustomPlot's own wheel zoom and range drag on the time axis, with the chart's zoom
// factor per notch, starting from half the data around the middle as the chart does.
QcpFixture &qcpZoomedToHalf(qint64 n)
{
    QcpFixture &f = qcpFixture(n);
    f.plot->setInteractions(QCP::iRangeZoom | QCP::iRangeDrag);
    f.plot->axisRect()->setRangeZoom(Qt::Horizontal);
    f.plot->axisRect()->setRangeDrag(Qt::Horizontal);
    f.plot->axisRect()->setRangeZoomFactor(0.8);
    f.plot->rescaleAxes();
    f.plot->xAxis->scaleRange(0.5);
    f.plot->replot(QCustomPlot::rpImmediateRefresh);
    return f;
}

// Its replots after an interaction may be queued: run them within the step.
void qcpFlush()
{
    QCoreApplication::sendPostedEvents();
}

void qcpWheelStep(benchmark::State &state)
{
    QcpFixture &f = qcpZoomedToHalf(state.range(0));
    const QPoint centre = f.plot->axisRect()->rect().center();
    int delta = 120;
    int replots = 0;
    const QMetaObject::Connection counting =
        QObject::connect(f.plot.get(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
    for (auto _ : state) {
        sendWheel(f.plot.get(), centre, delta);
        delta = -delta;
        qcpFlush();
    }
    QObject::disconnect(counting);
    state.counters["replots/step"] = double(replots) / double(state.iterations());
}

void qcpPanStep(benchmark::State &state)
{
    QcpFixture &f = qcpZoomedToHalf(state.range(0));
    const QPoint centre = f.plot->axisRect()->rect().center();
    int replots = 0;
    const QMetaObject::Connection counting =
        QObject::connect(f.plot.get(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
    sendMouse(f.plot.get(), QEvent::MouseButtonPress, centre, Qt::LeftButton);
    qcpFlush();
    replots = 0;
    int dx = 5;
    for (auto _ : state) {
        sendMouse(f.plot.get(), QEvent::MouseMove, centre + QPoint(dx, 0), Qt::LeftButton);
        dx = -dx;
        qcpFlush();
    }
    sendMouse(f.plot.get(), QEvent::MouseButtonRelease, centre, Qt::LeftButton);
    qcpFlush();
    QObject::disconnect(counting);
    state.counters["replots/step"] = double(replots) / double(state.iterations());
}

// QCustomPlot has no following mode; its examples slide the time axis with the newest key
// and fit the value axis to the data in range, as here.
void qcpFollowStep(benchmark::State &state)
{
    QcpFixture &f = qcpFixture(state.range(0));
    f.plot->rescaleAxes();
    for (auto _ : state) {
        f.v += f.rng.generateDouble() - 0.5;
        const double key = qcpKey(f.added++);
        f.plot->graph(0)->addData(key, f.v);
        f.plot->xAxis->setRange(key, 600.0, Qt::AlignRight);
        f.plot->graph(0)->rescaleValueAxis(false, true);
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
        std::printf("\nThe figures of the readings in view, ms of CPU: of a view of half"
                    " the readings; a following view's new point with its repaint, without and"
                    " with them:\n");
        std::printf("%12s %12s %12s %12s\n", "points", "figures", "follow", "follow+figures");
        for (const auto &row : table) {
            auto cell = [&row](const char *family, int decimals) {
                const auto it = row.second.find(family);
                return it == row.second.end()
                           ? std::string("-")
                           : QString::number(it->second, 'f', decimals).toStdString();
            };
            std::printf("%12lld %12s %12s %12s\n", row.first, cell("ViewFigures/half", 5).c_str(),
                        cell("FollowNewPoint/chart", 3).c_str(),
                        cell("FollowNewPoint/chart+figures", 3).c_str());
        }
        std::printf("\nMoving around a 680x460 chart, one step with its repaint, ms of CPU"
                    " (QCustomPlot: its own wheel zoom and range drag):\n");
        std::printf("%12s %10s %10s %10s %10s %10s %10s\n", "points", "wheel", "QCP wheel", "pan",
                    "QCP pan", "follow", "QCP follow");
        for (const auto &row : table) {
            auto cell = [&row](const char *family) {
                const auto it = row.second.find(family);
                return it == row.second.end() ? std::string("-")
                                              : QString::number(it->second, 'f', 3).toStdString();
            };
            std::printf("%12lld %10s %10s %10s %10s %10s %10s\n", row.first,
                        cell("WheelStep/chart").c_str(), cell("WheelStep/qcustomplot").c_str(),
                        cell("PanStep/chart").c_str(), cell("PanStep/qcustomplot").c_str(),
                        cell("FollowNewPoint/chart").c_str(),
                        cell("FollowNewPoint/qcustomplot").c_str());
        }
        std::printf("\nFour meters on one chart (the own series and three others of as many"
                    " readings each), ms of CPU:\n");
        std::printf("%12s %16s %10s %16s %10s\n", "per series", "4 new + repaint", "pan",
                    "6 new + repaint", "pan (6)");
        for (const auto &row : table) {
            const auto add = row.second.find("Meters/AddPointRepaint");
            const auto pan = row.second.find("Meters/PanStep");
            const auto add6 = row.second.find("Clock6/AddPointRepaint");
            const auto pan6 = row.second.find("Clock6/PanStep");
            if (add == row.second.end() && pan == row.second.end() && add6 == row.second.end() &&
                pan6 == row.second.end())
                continue;
            auto text = [&row](std::map<std::string, double>::const_iterator it) {
                return it == row.second.end() ? std::string("-")
                                              : QString::number(it->second, 'f', 3).toStdString();
            };
            std::printf("%12lld %16s %10s %16s %10s\n", row.first, text(add).c_str(),
                        text(pan).c_str(), text(add6).c_str(), text(pan6).c_str());
        }
        std::printf("\nFour meters and two values calculated from them through the recording"
                    " sessions and the calculation, ms of CPU:\n");
        std::printf("%12s %16s %10s\n", "per series", "4 new + repaint", "pan");
        for (const auto &row : table) {
            const auto add = row.second.find("Calc/AddPointRepaint");
            const auto pan = row.second.find("Calc/PanStep");
            if (add == row.second.end() && pan == row.second.end())
                continue;
            auto text = [&row](std::map<std::string, double>::const_iterator it) {
                return it == row.second.end() ? std::string("-")
                                              : QString::number(it->second, 'f', 3).toStdString();
            };
            std::printf("%12lld %16s %10s\n", row.first, text(add).c_str(), text(pan).c_str());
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
        benchmark::RegisterBenchmark("WheelStep/chart", wheelStep)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("PanStep/chart", panStep)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("FollowNewPoint/chart", followStep)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("FollowNewPoint/chart+figures", followStepWithFigures)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("ViewFigures/half", viewFiguresStep)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
#ifdef KV4410_WITH_QCUSTOMPLOT
        benchmark::RegisterBenchmark("AddPointRepaint/qcustomplot", qcpAddAndRepaint)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("WheelStep/qcustomplot", qcpWheelStep)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("PanStep/qcustomplot", qcpPanStep)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("FollowNewPoint/qcustomplot", qcpFollowStep)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
#endif
    }
    // Last: the four meters' chart replaces the charts of one series.
    for (qint64 n : {10000LL, 1000000LL}) {
        benchmark::RegisterBenchmark("Meters/AddPointRepaint", metersAddAndRepaint, 4)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("Meters/PanStep", metersPanStep, 4)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    // Four meters and two further series on the clock axis.
    for (qint64 n : {10000LL, 1000000LL}) {
        benchmark::RegisterBenchmark("Clock6/AddPointRepaint", metersAddAndRepaint, 6)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("Clock6/PanStep", metersPanStep, 6)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    // Four meters and two values calculated from them, through the sessions and CalcFeed.
    for (qint64 n : {10000LL, 1000000LL}) {
        benchmark::RegisterBenchmark("Calc/AddPointRepaint", calcAddAndRepaint)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("Calc/PanStep", calcPanStep)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    std::fflush(stdout);
    fixtures.clear();
    metersFixture.reset();
    calcFixture.reset();
#ifdef KV4410_WITH_QCUSTOMPLOT
    qcpFixtures.clear();
#endif
    benchmark::Shutdown();
    return 0;
}
