// The chart's dotted grid lines set into the pixels must look exactly as Qt draws them with a
// dotted pen, wherever they go and on whatever the chart paints.

#include "dottedlines.h"

#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QtTest>

// Each data row runs the same 150 seeded rounds of random image sizes, grid lines and colours.
// Each round draws once with drawDottedLines and once by QPainter with a one-pixel dotted pen, and
// the two results must match pixel for pixel.
class TstChartDottedLines : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQt_data();
    void sameAsQt();
};

namespace
{

// The surface painted on: one of three QImage formats, or a QPixmap turned into an image
// afterwards. The data column holds it as an int and sameAsQt casts it back.
enum class Target { Rgb32, Premultiplied, Argb32, Pixmap };

// Grid lines as the chart makes them: vertical ones from the top to the bottom of a plot,
// horizontal ones across it, some of no length, some along the image's edges; with `wild`
// also lines reaching out of the image, drawn backwards or slanted.
QVector<QLine> randomLines(QRandomGenerator &random, QSize size, bool wild)
{
    QVector<QLine> lines;
    const int n = 1 + random.bounded(14);
    // Top lies in the upper half and bottom between top and the last row. With a height of 20, top
    // is 0..9 and bottom is top..19. Bottom may equal top, which gives lines of no length. Sizes
    // are at least 20, so bounded never gets a zero bound here.
    const int top = random.bounded(size.height() / 2);
    const int bottom = top + random.bounded(size.height() - top);
    const int left = random.bounded(size.width() / 2);
    const int right = left + random.bounded(size.width() - left);
    // All lines of one call share one orientation and the plot's span; only their x or y varies,
    // and it may fall on the first or last column or row.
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
    if (wild) {
        // Exactly one extra line: across row 3 from x = -5 to width + 7, along the top from right
        // to left, or diagonal from (left, top) to (right, bottom).
        switch (random.bounded(3)) {
        case 0:
            lines.append(QLine(-5, 3, size.width() + 7, 3));
            break;
        case 1:
            lines.append(QLine(right, top, left, top));
            break;
        default:
            lines.append(QLine(left, top, right, bottom));
            break;
        }
    }
    return lines;
}

QImage blank(QSize size, QImage::Format format)
{
    QImage image(size, format);
    // The same light fill the pixmaps get, so both images start out equal.
    image.fill(QColor(255, 255, 224));
    return image;
}

} // namespace

void TstChartDottedLines::sameAsQt_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QPoint>("shift");
    QTest::addColumn<bool>("clipped");
    QTest::addColumn<bool>("wild");

    // A default QPoint is (0, 0), so these rows paint without translation.
    const QPoint none;
    QTest::newRow("RGB32") << int(Target::Rgb32) << none << false << false;
    QTest::newRow("premultiplied ARGB32") << int(Target::Premultiplied) << none << false << false;
    QTest::newRow("plain ARGB32 (drawn by the painter)")
        << int(Target::Argb32) << none << false << false;
    QTest::newRow("pixmap, as the chart's background") << int(Target::Pixmap) << none << false
                                                       << false;
    QTest::newRow("painter shifted by whole pixels") << int(Target::Rgb32) << QPoint(7, -3)
                                                     << false << false;
    QTest::newRow("clipped painter") << int(Target::Rgb32) << none << true << false;
    QTest::newRow("lines out of the image, backwards, slanted")
        << int(Target::Rgb32) << none << false << true;
}

void TstChartDottedLines::sameAsQt()
{
    QFETCH(int, target);
    QFETCH(QPoint, shift);
    QFETCH(bool, clipped);
    QFETCH(bool, wild);
    // A fixed seed makes every run draw the same sizes and lines, so a reported round can be
    // reproduced.
    QRandomGenerator random(4410);
    // The half-transparent blue checks blending over the background, not just writing the colour.
    const QColor colors[] = {Qt::black, QColor(200, 30, 90), QColor(0, 0, 255, 128)};
    for (int round = 0; round < 150; ++round) {
        const QSize size(20 + random.bounded(700), 20 + random.bounded(500));
        const QVector<QLine> lines = randomLines(random, size, wild);
        const QColor color = colors[round % 3];
        const auto paint = [&](QPainter &p, bool ours) {
            p.translate(shift);
            if (clipped)
                p.setClipRect(QRect(QPoint(5, 5), size / 2));
            if (ours) {
                // The wide green pen, set before and compared after, checks that drawDottedLines
                // leaves the painter's pen as it found it.
                p.setPen(QPen(Qt::green, 3));
                drawDottedLines(p, lines, color);
                QCOMPARE(p.pen(), QPen(Qt::green, 3));
            } else {
                p.setPen(QPen(color, 1, Qt::DotLine));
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
            const QImage::Format format = Target(target) == Target::Rgb32
                                              ? QImage::Format_RGB32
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
        // The whole-image comparison is quick. Only on a mismatch are the pixels walked, to name
        // the first differing one, where QVERIFY2 stops the test.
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

QTEST_MAIN(TstChartDottedLines)
#include "tst_chartdottedlines.moc"
