#pragma once

// Charts filled and shown for the chart tests.

#include "chartpoint.h"
#include "dmmchart.h"

#include <QDateTime>
#include <QImage>
#include <QtTest>

namespace ChartFixture
{

inline const QDateTime t0{QDate(2024, 3, 1), QTime(10, 0, 0)};

// A reading i seconds after t0, "value V".
inline ChartPoint *point(int i, double value, const QString &function = QStringLiteral("DC"))
{
    return new ChartPoint(t0.addSecs(i), value, QString::number(value) + QStringLiteral(" V"),
                          function);
}

// n values rising evenly from 0 to top (100 from 0 to 2.5 by default).
inline void fillRamp(DMMChart &chart, int n = 100, double top = 2.5)
{
    for (int i = 0; i < n; ++i)
        chart.addPoint(point(i, top * i / (n - 1)), 0);
}

inline void showChart(DMMChart &chart, int w = 680, int h = 460)
{
    chart.resize(w, h);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.repaint();
}

// What the chart shows after a repaint, as RGB32.
inline QImage picture(DMMChart &chart)
{
    chart.repaint();
    return chart.picture().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace ChartFixture
