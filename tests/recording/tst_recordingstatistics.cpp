// The figures of a recording: count, extremes, mean and sample standard deviation, exact
// for small series and stable for millions of values far from zero; groups per function
// and unit with overloads and error displays apart.

#include "dmmdata.h"
#include "recordingstatistics.h"

#include <QtTest>

#include <cmath>
#include <memory>

namespace
{

// Folds the values through add in list order; an empty list leaves a default ValueFigures, which
// the "no value" row expects to report a count of 0 and min, max, mean and deviation of 0.
ValueFigures figuresOf(const QList<double> &values)
{
    ValueFigures figures;
    for (double v : values)
        figures.add(v);
    return figures;
}

// The tolerance is relative to b once |b| exceeds 1 and absolute below that. For example, b = 1e9
// with relative 1e-15 allows a difference of 1e-6, while b = 0 allows 1e-15.
bool near(double a, double b, double relative)
{
    return std::abs(a - b) <= relative * std::max(1.0, std::abs(b));
}

// Every reading gets range 20 and the given status bits, so a test only chooses function, unit,
// display text and flags.
std::unique_ptr<DMMData> reading(const QString &function, const QString &unit, const QString &text,
                                 quint16 status = 0)
{
    auto r = std::make_unique<DMMData>();
    r->setFunction(function);
    r->setUnit(unit);
    r->setRange(20);
    r->setStatus(status);
    r->setValueText(text);
    return r;
}

// Status flags that groups() expects to be counted as an overload and as an error display.
constexpr quint16 kOverload = 0x040;
constexpr quint16 kError = 0x100;

} // namespace

class TstRecordingStatistics : public QObject
{
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void millionValuesFarFromZero();
    void mergeEqualsOneSeries_data();
    void mergeEqualsOneSeries();
    void groups();
};

void TstRecordingStatistics::figures_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("sd");

    QTest::newRow("no value") << QList<double>{} << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("one value has no spread") << QList<double>{5.0} << 5.0 << 5.0 << 5.0 << 0.0;
    QTest::newRow("equal values") << QList<double>{2.5, 2.5, 2.5, 2.5} << 2.5 << 2.5 << 2.5 << 0.0;
    // Mean 40 / 8 = 5; squared deviations 9+1+1+1+0+0+4+16 = 32, divided by n - 1 = 7, not by n =
    // 8.
    QTest::newRow("sample deviation divides by n - 1")
        << QList<double>{2, 4, 4, 4, 5, 5, 7, 9} << 2.0 << 9.0 << 5.0 << std::sqrt(32.0 / 7.0);
    QTest::newRow("around zero") << QList<double>{-1.0, 1.0} << -1.0 << 1.0 << 0.0
                                 << std::sqrt(2.0);
    // Sum 8 over 4 values gives mean 2; squared deviations 1+81+100+4 = 186, and 186 / 3 = 62.
    QTest::newRow("extremes anywhere in the series")
        << QList<double>{3, -7, 12, 0} << -7.0 << 12.0 << 2.0 << std::sqrt(62.0);
    // Deviations are -0.25, 0 and 0.25, so 0.125 / 2 = 0.0625 and the square root is 0.25; all
    // three values are exact in a double.
    QTest::newRow("far from zero") << QList<double>{1e9 + 0.25, 1e9 + 0.5, 1e9 + 0.75} << 1e9 + 0.25
                                   << 1e9 + 0.75 << 1e9 + 0.5 << 0.25;
}

void TstRecordingStatistics::figures()
{
    QFETCH(QList<double>, values);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, mean);
    QFETCH(double, sd);

    const ValueFigures f = figuresOf(values);
    QCOMPARE(f.count, qint64(values.size()));
    QCOMPARE(f.min, min);
    QCOMPARE(f.max, max);
    QVERIFY2(near(f.mean(), mean, 1e-15), qPrintable(QString::number(f.mean(), 'g', 17)));
    QVERIFY2(near(f.standardDeviation(), sd, 1e-12),
             qPrintable(QString::number(f.standardDeviation(), 'g', 17)));
    // A spread of exactly zero must give a variance of exactly 0, not a rounding residue, and a
    // real spread must never give 0.
    QCOMPARE(f.variance() == 0.0, sd == 0.0);
}

// A million readings a billion away from zero that differ by one: sums of the values and
// of their squares (1e24, with a rounding step of 1e8) would leave nothing of a spread of
// 0.5; running figures keep it to many digits.
void TstRecordingStatistics::millionValuesFarFromZero()
{
    const qint64 n = 1000000;
    const double offset = 1e9;
    ValueFigures f;
    for (qint64 i = 0; i < n; ++i)
        f.add(offset + (i % 2 ? 0.5 : -0.5));
    QCOMPARE(f.count, n);
    QCOMPARE(f.min, offset - 0.5);
    QCOMPARE(f.max, offset + 0.5);
    QVERIFY2(near(f.mean(), offset, 1e-15), qPrintable(QString::number(f.mean(), 'g', 17)));
    // Each value is 0.5 from the mean, so the population variance is 0.25; the sample form scales
    // it by n / (n - 1).
    const double sd = std::sqrt(0.25 * double(n) / double(n - 1));
    QVERIFY2(std::abs(f.standardDeviation() - sd) < 1e-7 * sd,
             qPrintable(QString::number(f.standardDeviation(), 'g', 17)));

    // A drifting meter: a slow ramp over the same offset, against the exact figures.
    ValueFigures ramp;
    for (qint64 i = 0; i < n; ++i)
        ramp.add(offset + double(i) * 1e-3);
    // Values run 0, 1e-3, ..., (n-1)·1e-3 above the offset, so the mean is 1e9 + 499.9995.
    const double rampMean = offset + double(n - 1) * 1e-3 / 2;
    // For n equally spaced values with step h, the sample variance is h²·n(n+1)/12.
    const double rampSd = 1e-3 * std::sqrt(double(n) * double(n + 1) / 12.0);
    QVERIFY2(near(ramp.mean(), rampMean, 1e-15), qPrintable(QString::number(ramp.mean(), 'g', 17)));
    QVERIFY2(std::abs(ramp.standardDeviation() - rampSd) < 1e-7 * rampSd,
             qPrintable(QString::number(ramp.standardDeviation(), 'g', 17)));
}

void TstRecordingStatistics::mergeEqualsOneSeries_data()
{
    QTest::addColumn<QList<double>>("first");
    QTest::addColumn<QList<double>>("second");
    QTest::newRow("two halves") << QList<double>{1, 2, 3} << QList<double>{10, 20};
    QTest::newRow("into nothing") << QList<double>{} << QList<double>{4, 6};
    QTest::newRow("nothing in") << QList<double>{4, 6} << QList<double>{};
    QTest::newRow("one value each") << QList<double>{-3} << QList<double>{3};
    QTest::newRow("far from zero")
        << QList<double>{1e9 + 0.1, 1e9 + 0.3} << QList<double>{1e9 - 0.2, 1e9 + 0.6, 1e9};
}

void TstRecordingStatistics::mergeEqualsOneSeries()
{
    QFETCH(QList<double>, first);
    QFETCH(QList<double>, second);
    ValueFigures merged = figuresOf(first);
    // Merging the figures of two parts must give what adding first + second one by one gives:
    // count, min and max exactly, mean and deviation within tolerance.
    merged.merge(figuresOf(second));
    const ValueFigures whole = figuresOf(first + second);
    QCOMPARE(merged.count, whole.count);
    QCOMPARE(merged.min, whole.min);
    QCOMPARE(merged.max, whole.max);
    QVERIFY(near(merged.mean(), whole.mean(), 1e-15));
    // The deviation tolerance is 1e-9, absolute while the deviation is below 1.
    QVERIFY(std::abs(merged.standardDeviation() - whole.standardDeviation()) <=
            1e-9 * std::max(1.0, whole.standardDeviation()));
}

// Groups per function and unit, in the order they first appeared; overloads, error
// displays and values no display shows are counted apart from the figures.
void TstRecordingStatistics::groups()
{
    RecordingStatistics stats;
    // Only a change of revision is checked, not by how much it moves.
    const quint64 start = stats.revision();
    stats.add(*reading("DC", "V", "1.5"));
    // With status 0x080 the text "- 0.5" still enters the figures, as -0.5, which is the group's
    // minimum below.
    stats.add(*reading("DC", "V", "- 0.5", 0x080));
    stats.add(*reading("DC", "V", "  OL ", kOverload)); // its value (the range) stays out
    stats.add(*reading("RES", "k\u03A9", "0.1"));
    // The DC V figures are 1.5, -0.5 and 2.0: mean 1.0, squared deviations 0.25+2.25+1 = 3.5, and
    // 3.5 / 2 = 1.75.
    stats.add(*reading("DC", "V", "2.0"));
    // Both the "Err" display and "inf" go to errors in the DC mV group, leaving its figures empty.
    stats.add(*reading("DC", "mV", "  Err", kError));
    stats.add(*reading("DC", "mV", "inf"));
    QVERIFY(stats.revision() != start);
    // readings() counts every add, overloads and errors included.
    QCOMPARE(stats.readings(), qint64(7));
    QCOMPARE(int(stats.groups().size()), 3);

    const RecordingStatistics::Group &dc = stats.groups()[0];
    QCOMPARE(dc.function, QStringLiteral("DC"));
    QCOMPARE(dc.unit, QStringLiteral("V"));
    QCOMPARE(dc.figures.count, qint64(3));
    QCOMPARE(dc.overloads, qint64(1));
    // The group's readings are its 3 figured values plus 1 overload.
    QCOMPARE(dc.readings(), qint64(4));
    QCOMPARE(dc.figures.min, -0.5);
    QCOMPARE(dc.figures.max, 2.0);
    QCOMPARE(dc.figures.mean(), 1.0);
    QCOMPARE(dc.figures.standardDeviation(), std::sqrt(1.75));
    QCOMPARE(stats.groups()[1].function, QStringLiteral("RES"));
    // group() returns a pointer into groups(), or null for a pair never added.
    const RecordingStatistics::Group *mV = stats.group("DC", "mV");
    QVERIFY(mV == &stats.groups()[2]);
    QCOMPARE(mV->figures.count, qint64(0));
    QCOMPARE(mV->errors, qint64(2));
    QVERIFY(!stats.group("AC", "V"));

    const quint64 beforeClear = stats.revision();
    // clear drops every group and the reading count and moves the revision; the next add starts a
    // fresh group.
    stats.clear();
    QVERIFY(stats.revision() != beforeClear);
    QCOMPARE(stats.readings(), qint64(0));
    QVERIFY(stats.groups().empty());
    stats.add(*reading("AC", "V", "3.0"));
    QCOMPARE(stats.groups()[0].figures.count, qint64(1));
}

QTEST_GUILESS_MAIN(TstRecordingStatistics)
#include "tst_recordingstatistics.moc"
