// The axes' labels copied from pictures against drawing them with drawText.

#include "chartlabels.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtTest>

#include <functional>

namespace
{
constexpr int flags = Qt::AlignHCenter | Qt::AlignVCenter;

struct Placed {
    QString text;
    QPoint at; // top left of the text's rect, which is as wide as the text
};

// The labels of one scene: on a plain background, over a line, on top of
// each other, off the edges, and the same text again elsewhere.
QVector<Placed> scene()
{
    return {{QStringLiteral("10:00:00"), {40, 20}},   {QStringLiteral("10:00:15"), {140, 20}},
            {QStringLiteral("-12.50"), {30, 70}},     {QStringLiteral("10:00:00"), {220, 120}},
            {QStringLiteral("0.00"), {35, 100}},      {QStringLiteral("0.00"), {35, 100}},
            {QStringLiteral("0.00"), {40, 104}},      {QStringLiteral("10:00:15"), {-20, 150}},
            {QStringLiteral("-0.25"), {260, 185}},    {QStringLiteral("jW|g"), {150, 80}},
            {QStringLiteral("10:00:30"), {100, 140}}, {QStringLiteral("-10.00"), {-9, 170}},
            {QStringLiteral("10:00:45"), {200, -7}}};
}

// A white image with black lines, one through the label at (100, 140).
template <class Device>
void drawScene(Device &device, const QFont &font, const QPoint &shift,
               const std::function<void(QPainter &, const QRect &, const QString &)> &label)
{
    QPainter p(&device);
    p.translate(shift);
    p.fillRect(QRect(-shift, device.size()), Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(0, 150, 300, 150);
    p.drawLine(120, 0, 120, 60);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawLine(0, 60, 300, 60);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(p.font());
    for (const Placed &placed : scene())
        label(p, QRect(placed.at, QSize(fm.horizontalAdvance(placed.text), fm.height())),
              placed.text);
}
} // namespace

class TstChartLabels : public QObject
{
    Q_OBJECT

private slots:
    void copiedLabelsEqualDrawnText_data();
    void copiedLabelsEqualDrawnText();
    void clippedPainterDrawsText();
};

void TstChartLabels::copiedLabelsEqualDrawnText_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("target"); // -1: a QPixmap, else a QImage format
    QTest::addColumn<QPoint>("shift");

    QFont bold;
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 5);
    QFont italic;
    italic.setItalic(true);
    QTest::newRow("pixmap") << QFont() << -1 << QPoint();
    QTest::newRow("pixmap, shifted") << QFont() << -1 << QPoint(3, -2);
    QTest::newRow("pixmap, large bold") << bold << -1 << QPoint();
    QTest::newRow("pixmap, italic") << italic << -1 << QPoint();
    QTest::newRow("RGB32 image") << QFont() << int(QImage::Format_RGB32) << QPoint();
    QTest::newRow("premultiplied image, italic")
        << italic << int(QImage::Format_ARGB32_Premultiplied) << QPoint(1, 1);
}

void TstChartLabels::copiedLabelsEqualDrawnText()
{
    QFETCH(QFont, font);
    QFETCH(int, target);
    QFETCH(QPoint, shift);
    const QSize size(300, 200);
    ChartLabels labels;
    int drawn = 0;
    auto viaLabels = [&](QPainter &p, const QRect &rect, const QString &text) {
        labels.draw(p, rect, flags, text, Qt::white);
        ++drawn;
    };
    auto viaText = [](QPainter &p, const QRect &rect, const QString &text) {
        p.drawText(rect, flags, text);
    };
    QImage copied;
    QImage expected;
    // Twice over: the second scene draws from pictures made in the first.
    for (int round = 0; round < 2; ++round) {
        if (target < 0) {
            QPixmap a(size);
            QPixmap b(size);
            drawScene(a, font, shift, viaLabels);
            drawScene(b, font, shift, viaText);
            copied = a.toImage();
            expected = b.toImage();
        } else {
            copied = QImage(size, QImage::Format(target));
            expected = QImage(size, QImage::Format(target));
            drawScene(copied, font, shift, viaLabels);
            drawScene(expected, font, shift, viaText);
        }
        QCOMPARE(copied, expected);
    }
    // Both ways were taken: labels on plain ground copied, the others drawn.
    QVERIFY(labels.copiedCount() > 0);
    QVERIFY(labels.copiedCount() < drawn);
}

void TstChartLabels::clippedPainterDrawsText()
{
    // A clip would cut a copied picture differently than the text: the
    // labels are drawn as text then.
    QImage copied(200, 100, QImage::Format_RGB32);
    QImage expected(200, 100, QImage::Format_RGB32);
    ChartLabels labels;
    for (QImage *image : {&copied, &expected}) {
        image->fill(Qt::white);
        QPainter p(image);
        p.setClipRect(QRect(0, 0, 60, 100));
        const QString text = QStringLiteral("10:00:00");
        const QRect rect(30, 30, p.fontMetrics().horizontalAdvance(text), p.fontMetrics().height());
        if (image == &copied)
            labels.draw(p, rect, flags, text, Qt::white);
        else
            p.drawText(rect, flags, text);
    }
    QCOMPARE(copied, expected);
    QCOMPARE(labels.copiedCount(), 0);
}

QTEST_MAIN(TstChartLabels)
#include "tst_chartlabels.moc"
