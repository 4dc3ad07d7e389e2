// The chart's axes and grid lines set into the pixels must look exactly as Qt draws them with
// a solid or dotted pen, wherever they go and on whatever the chart paints.

#include "gridlines.h"

#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QtTest>

// Each data row runs the same 150 seeded rounds. A round picks a random size, lines, colour and a
// solid or dotted style, draws them with drawGridLines and with a one-pixel QPen through
// QPainter::drawLines, and requires identical pixels.
class TstChartGridLines : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQt_data();
    void sameAsQt();
};

namespace
{

// The surface painted on: three QImage formats or a QPixmap converted afterwards. It is kept as an
// int in the data column.
enum class Target { Rgb32, Premultiplied, Argb32, Pixmap };
// What randomLines adds to or changes in the plot's lines after making them. It is also passed as
// an int.
enum class Extra { None, Outside, Backwards, Slanted };

// Grid lines as the chart makes them: vertical ones from the top to the bottom of a plot,
// horizontal ones across it, some of no length, some along the image's edges; and maybe one
// more that reaches out of the image, or some drawn backwards (as the value axis' ticks are),
// or a slanted one.
QVector<QLine> randomLines(QRandomGenerator &random, QSize size, Extra extra)
{
    QVector<QLine> lines;
    const int n = 1 + random.bounded(14);
    // Top is in the upper half and bottom from top to the last row. With a height of 20, top is
    // 0..9 and bottom top..19. Equal values give lines of no length.
    const int top = random.bounded(size.height() / 2);
    const int bottom = top + random.bounded(size.height() - top);
    const int left = random.bounded(size.width() / 2);
    const int right = left + random.bounded(size.width() - left);
    // One call makes only vertical or only horizontal lines, all with the same span, as one axis'
    // grid would be.
    const bool vertical = random.bounded(2) == 0;
    for (int i = 0; i < n; ++i) {
        if (vertical) {
            const int x = random.bounded(size.width());
            lines.append(QLine(x, top, x, bottom));
        } else {
            const int y = random.bounded(size.height());
            lines.append(QLine(left, y, right, y));
        }
    }
    switch (extra) {
    case Extra::None:
        break;
    case Extra::Outside:
        lines.append(QLine(-5, 3, size.width() + 7, 3));
        break;
    case Extra::Backwards:
        for (int i = 0; i < lines.size(); i += 2)
            lines[i] = QLine(lines[i].p2(), lines[i].p1());
        break;
    case Extra::Slanted:
        lines.append(QLine(left, top, right, bottom));
        break;
    }
    return lines;
}

QImage blank(QSize size, QImage::Format format)
{
    QImage image(size, format);
    // The same fill as the pixmaps, so both surfaces start out identical.
    image.fill(QColor(255, 255, 224));
    return image;
}

} // namespace

void TstChartGridLines::sameAsQt_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QPoint>("shift");
    QTest::addColumn<bool>("clipped");
    QTest::addColumn<int>("extra");

    // A default QPoint is (0, 0): no translation for these rows.
    const QPoint none;
    const int plain = int(Extra::None);
    QTest::newRow("RGB32") << int(Target::Rgb32) << none << false << plain;
    QTest::newRow("premultiplied ARGB32") << int(Target::Premultiplied) << none << false << plain;
    QTest::newRow("plain ARGB32 (drawn by the painter)")
        << int(Target::Argb32) << none << false << plain;
    QTest::newRow("pixmap, as the chart's background")
        << int(Target::Pixmap) << none << false << plain;
    QTest::newRow("painter shifted by whole pixels")
        << int(Target::Rgb32) << QPoint(7, -3) << false << plain;
    QTest::newRow("clipped painter") << int(Target::Rgb32) << none << true << plain;
    QTest::newRow("a line out of the image")
        << int(Target::Rgb32) << none << false << int(Extra::Outside);
    QTest::newRow("lines drawn backwards")
        << int(Target::Rgb32) << none << false << int(Extra::Backwards);
    QTest::newRow("a slanted line") << int(Target::Rgb32) << none << false << int(Extra::Slanted);
}

void TstChartGridLines::sameAsQt()
{
    QFETCH(int, target);
    QFETCH(QPoint, shift);
    QFETCH(bool, clipped);
    QFETCH(int, extra);
    // A fixed seed keeps sizes and lines the same on every run, so a failing round can be
    // reproduced.
    QRandomGenerator random(4410);
    // The half-transparent blue checks blending, not only plain writes.
    const QColor colors[] = {Qt::black, QColor(200, 30, 90), QColor(0, 0, 255, 128)};
    for (int round = 0; round < 150; ++round) {
        const QSize size(20 + random.bounded(700), 20 + random.bounded(500));
        const QVector<QLine> lines = randomLines(random, size, Extra(extra));
        const QColor color = colors[round % 3];
        // Odd rounds are dotted and even rounds solid. With three colours, every six rounds pair
        // each colour with each style.
        const Qt::PenStyle style = round % 2 ? Qt::DotLine : Qt::SolidLine;
        const auto paint = [&](QPainter &p, bool ours) {
            p.translate(shift);
            if (clipped)
                p.setClipRect(QRect(QPoint(5, 5), size / 2));
            if (ours) {
                // Setting a wide green pen and comparing it afterwards checks that drawGridLines
                // restores the painter's pen.
                p.setPen(QPen(Qt::green, 3));
                drawGridLines(p, lines, color, style);
                QCOMPARE(p.pen(), QPen(Qt::green, 3));
            } else {
                p.setPen(QPen(color, 1, style));
                p.drawLines(lines);
            }
        };
        QImage expected;
        QImage got;
        if (Target(target) == Target::Pixmap) {
            QPixmap a(size);
            QPixmap b(size);
            a.fill(QColor(255, 255, 224));
            b.fill(QColor(255, 255, 224));
            {
                QPainter p(&a);
                paint(p, false);
            }
            {
                QPainter p(&b);
                paint(p, true);
            }
            expected = a.toImage();
            got = b.toImage();
        } else {
            const QImage::Format format = Target(target) == Target::Rgb32 ? QImage::Format_RGB32
                                          : Target(target) == Target::Premultiplied
                                              ? QImage::Format_ARGB32_Premultiplied
                                              : QImage::Format_ARGB32;
            expected = blank(size, format);
            got = blank(size, format);
            {
                QPainter p(&expected);
                paint(p, false);
            }
            {
                QPainter p(&got);
                paint(p, true);
            }
        }
        // Comparing whole images first is quick. On a mismatch the pixels are walked so QVERIFY2
        // stops at the first differing one and names it.
        if (got != expected) {
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    QVERIFY2(got.pixel(x, y) == expected.pixel(x, y),
                             qPrintable(QStringLiteral("round %1, %2 lines, pixel (%3, %4)")
                                            .arg(round)
                                            .arg(lines.size())
                                            .arg(x)
                                            .arg(y)));
        }
    }
}

QTEST_MAIN(TstChartGridLines)
#include "tst_chartgridlines.moc"
