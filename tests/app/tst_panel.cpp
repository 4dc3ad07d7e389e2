// The live panel fed with frames through slotRead: value under HOLD, indicators, the
// large function icon and the small symbol.

#include "mainwindowprobe.h"
#include "testframes.h"

#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using TestFrames::frame;

namespace
{

QImage labelImage(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

QImage iconImage(const QString &path)
{
    if (path.isEmpty())
        return QImage();
    return QPixmap(path).scaled(64, 64, Qt::KeepAspectRatio, Qt::FastTransformation).toImage();
}

} // namespace

class TstPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Must stay first: the HOLD exception holds only for the first reading of the process.
    void holdFreezesValueAfterFirstReading();
    void indicators_data();
    void indicators();
    void iconAndSymbol_data();
    void iconAndSymbol();
    void switchingFunctionClearsPictures();
    void frameShowsLastOfSeveralReadings();
    void unchangedPicturesStay();
    void newValueRepaintsOnlyItsLabel();

private:
    MainWindow *window = nullptr;
};

void TstPanel::initTestCase()
{
    QFile::remove(settingsFilePath());
    qputenv("KV4410_SIM", "");
    window = new MainWindow;
    // The function pictures must differ, or the icon rows below could not tell them apart.
    const QImage d1 = iconImage(":/image/dio1.ico"), d2 = iconImage(":/image/dio2.ico"),
                 d3 = iconImage(":/image/dio3.ico");
    QVERIFY(!d1.isNull() && !d2.isNull() && !d3.isNull());
    QVERIFY(d1 != d2 && d2 != d3 && d1 != d3);
    QCOMPARE(d1.size(), QSize(64, 64));
}

void TstPanel::cleanupTestCase()
{
    delete window;
    QFile::remove(settingsFilePath());
}

void TstPanel::holdFreezesValueAfterFirstReading()
{
    MainWindowProbe p(*window);
    QCOMPARE(p.lblValue()->text(), QStringLiteral("0000"));

    p.read(frame(0x03, "12345", 4, 0, TestFrames::kHold)); // first reading: shown anyway
    QCOMPARE(p.lblValue()->text(), QStringLiteral("1.2345"));
    QVERIFY(!p.lblHold()->isHidden());

    p.read(frame(0x04, "05678", 3, 0, TestFrames::kHold)); // frozen, the rest follows
    QCOMPARE(p.lblValue()->text(), QStringLiteral("1.2345"));
    QCOMPARE(p.lblFunction()->text(), QStringLiteral("DC"));
    QCOMPARE(p.lblUnit()->text(), QStringLiteral("V"));
    QVERIFY(!p.lblHold()->isHidden());

    p.read(frame(0x04, "05679", 3));
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" 5.679"));
    QVERIFY(p.lblHold()->isHidden());

    p.read(frame(0x04, "05680", 3, 0, TestFrames::kHold));
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" 5.679"));
}

void TstPanel::indicators_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown"); // the indicators visible afterwards
    QTest::newRow("none") << 0 << "";
    QTest::newRow("MIN") << int(TestFrames::kMin) << "MIN";
    QTest::newRow("MAX") << int(TestFrames::kMax) << "MAX";
    QTest::newRow("REL") << int(TestFrames::kRel) << "REL";
    QTest::newRow("HV") << int(TestFrames::kHV) << "HV";
    QTest::newRow("HOLD, REL and HV")
        << int(TestFrames::kHold | TestFrames::kRel | TestFrames::kHV) << "HOLD REL HV";
    QTest::newRow("bit 2 shows nothing, not even MANUAL") << 0x04 << "";
}

void TstPanel::indicators()
{
    QFETCH(int, status);
    QFETCH(QString, shown);
    MainWindowProbe p(*window);
    // Every indicator on first, so that each row shows which ones the reading hides.
    p.read(frame(0x03, "11111", 4, 0, 0x3B));
    p.read(frame(0x03, "22222", 4, 0, quint8(status)));
    const QStringList expected = shown.split(' ', Qt::SkipEmptyParts);
    const QList<QPair<QString, QLabel *>> labels = {{"MIN", p.lblMin()}, {"MAX", p.lblMax()},
                                                    {"REL", p.lblRel()}, {"HOLD", p.lblHold()},
                                                    {"HV", p.lblHV()},   {"MANUAL", p.lblManual()}};
    for (const auto &l : labels)
        QVERIFY2(l.second->isHidden() != expected.contains(l.first), qPrintable(l.first));
}

void TstPanel::iconAndSymbol_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("aux");
    QTest::addColumn<QString>("icon");   // resource shown large, empty for none
    QTest::addColumn<QString>("symbol"); // resource of the symbol picture, empty for text
    QTest::addColumn<QString>("text");   // the symbol's text when it has no picture

    QTest::newRow("Diode aux 0") << 0x23 << 0 << ":/image/dio3.ico"
                                 << ":/image/dio.png"
                                 << "";
    QTest::newRow("Diode aux 1") << 0x23 << 1 << ":/image/dio1.ico"
                                 << ":/image/dio.png"
                                 << "";
    QTest::newRow("Diode aux 2") << 0x23 << 2 << ":/image/dio2.ico"
                                 << ":/image/dio.png"
                                 << "";
    QTest::newRow("Diode aux 3: no icon") << 0x23 << 3 << ""
                                          << ":/image/dio.png"
                                          << "";
    QTest::newRow("SCR aux 0: no icon, text") << 0x2A << 0 << ""
                                              << ""
                                              << "SCR";
    QTest::newRow("SCR aux 1") << 0x2A << 1 << ":/image/dio2.ico"
                               << ""
                               << "SCR";
    QTest::newRow("SCR aux 2: no icon") << 0x2A << 2 << ""
                                        << ""
                                        << "SCR";
    QTest::newRow("SCR aux 3") << 0x2A << 3 << ":/image/dio1.ico"
                               << ""
                               << "SCR";
    QTest::newRow("hFE") << 0x25 << 0 << ""
                         << ":/image/b.ico"
                         << "";
    QTest::newRow("Short-Circuit") << 0x24 << 1 << ""
                                   << ":/image/sct2.png"
                                   << "";
    QTest::newRow("DC aux 1: two spaces") << 0x03 << 1 << ""
                                          << ""
                                          << "  ";
    QTest::newRow("empty entry 0x00") << 0x00 << 0 << ""
                                      << ""
                                      << "  ";
}

void TstPanel::iconAndSymbol()
{
    QFETCH(int, code);
    QFETCH(int, aux);
    QFETCH(QString, icon);
    QFETCH(QString, symbol);
    QFETCH(QString, text);
    MainWindowProbe p(*window);
    // Start from a state that differs from every row: an SCR with its large icon.
    p.read(frame(0x2A, "00100", 0, 3));
    p.read(frame(quint8(code), "00100", 0, quint8(aux)));

    QCOMPARE(labelImage(p.lblIcon()), iconImage(icon));
    if (symbol.isEmpty()) {
        QVERIFY(labelImage(p.lblSymbol()).isNull());
        QCOMPARE(p.lblSymbol()->text(), text);
    } else {
        QCOMPARE(labelImage(p.lblSymbol()), QPixmap(symbol).toImage());
        QVERIFY(!labelImage(p.lblSymbol()).isNull());
    }
    if (code == 0x00) {
        QCOMPARE(p.lblFunction()->text(), QString());
        QCOMPARE(p.lblUnit()->text(), QString());
    }
}

void TstPanel::switchingFunctionClearsPictures()
{
    MainWindowProbe p(*window);
    p.read(frame(0x23, "00512", 3, 0));
    QVERIFY(!labelImage(p.lblIcon()).isNull());
    QVERIFY(!labelImage(p.lblSymbol()).isNull());
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" 0.512"));
    p.read(frame(0x03, "00512", 4));
    QVERIFY(labelImage(p.lblIcon()).isNull());
    QVERIFY(labelImage(p.lblSymbol()).isNull());
    QCOMPARE(p.lblSymbol()->text(), QStringLiteral("  "));
    QCOMPARE(p.lblFunction()->text(), QStringLiteral("DC"));
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" .0512"));
}

// Readings between two screen frames: the frame shows the last one, and HOLD keeps the
// value of the last reading that was not held, as if each had been shown.
void TstPanel::frameShowsLastOfSeveralReadings()
{
    MainWindowProbe p(*window);
    p.read(frame(0x03, "01000", 4));
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" .1000"));

    p.readOnly(frame(0x03, "03001", 4, 0, TestFrames::kMin));
    p.readOnly(frame(0x23, "03002", 3, 0, TestFrames::kHold));
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" .1000")); // not before the frame
    QVERIFY(labelImage(p.lblIcon()).isNull());
    p.frame();
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" .3001"));
    QCOMPARE(p.lblFunction()->text(), QStringLiteral("Diode"));
    QVERIFY(p.lblMin()->isHidden());
    QVERIFY(!p.lblHold()->isHidden());
    QCOMPARE(labelImage(p.lblIcon()), iconImage(":/image/dio3.ico"));
    QCOMPARE(labelImage(p.lblSymbol()), QPixmap(":/image/dio.png").toImage());

    p.readOnly(frame(0x03, "03003", 4));
    p.readOnly(frame(0x03, "03004", 4, 0, TestFrames::kRel));
    p.frame();
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" .3004"));
    QCOMPARE(p.lblFunction()->text(), QStringLiteral("DC"));
    QVERIFY(!p.lblRel()->isHidden());
    QVERIFY(labelImage(p.lblIcon()).isNull());
    QCOMPARE(p.lblSymbol()->text(), QStringLiteral("  "));
}

// A reading that shows what the panel already shows leaves its pictures and texts alone:
// nothing is set again, so nothing is repainted.
void TstPanel::unchangedPicturesStay()
{
    MainWindowProbe p(*window);
    p.read(frame(0x23, "00700", 3, 1));
    const qint64 icon = p.lblIcon()->pixmap(Qt::ReturnByValue).cacheKey();
    const qint64 symbol = p.lblSymbol()->pixmap(Qt::ReturnByValue).cacheKey();
    QVERIFY(icon != 0 && symbol != 0);
    p.read(frame(0x23, "00701", 3, 1));
    QCOMPARE(p.lblValue()->text(), QStringLiteral(" 0.701"));
    QCOMPARE(p.lblIcon()->pixmap(Qt::ReturnByValue).cacheKey(), icon);
    QCOMPARE(p.lblSymbol()->pixmap(Qt::ReturnByValue).cacheKey(), symbol);
    p.read(frame(0x23, "00702", 3, 2)); // another diode state: another icon
    QVERIFY(p.lblIcon()->pixmap(Qt::ReturnByValue).cacheKey() != icon);
    QCOMPARE(labelImage(p.lblIcon()), iconImage(":/image/dio2.ico"));
    QCOMPARE(p.lblSymbol()->pixmap(Qt::ReturnByValue).cacheKey(), symbol);
}

// The value changes several times a second: a new text repaints its label, and neither
// lays out the window again nor paints what lies below the label. What the screen shows
// is what a full repaint draws.
void TstPanel::newValueRepaintsOnlyItsLabel()
{
    MainWindowProbe p(*window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    p.read(frame(0x03, "01000", 4));
    p.sampleDue() = false; // shown, not recorded: the table and the chart stay as they are
    QCoreApplication::processEvents();

    struct Counter : QObject {
        QObject *box = nullptr; // holds the label: it may take the label's layout request
        int layouts = 0;
        int paints = 0;
        bool eventFilter(QObject *receiver, QEvent *event) override
        {
            layouts += event->type() == QEvent::LayoutRequest && receiver != box;
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } below;
    below.box = p.lblValue()->parentWidget();
    for (QWidget *w = p.lblValue()->parentWidget(); w; w = w->parentWidget())
        w->installEventFilter(&below);
    auto onScreen = [&] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        return window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
    };
    onScreen(); // whatever showing the window left to lay out and paint
    below.layouts = below.paints = 0;
    const QRect place(p.lblValue()->mapTo(window, QPoint(0, 0)), p.lblValue()->size());

    // Wide and narrow texts after each other, negative, overload.
    const char *digits[] = {"18888", "00001", "10000", "02345", "11111"};
    const quint8 statuses[] = {0, 0x80, 0x40, 0, 0};
    for (int i = 0; i < 5; ++i) {
        p.read(frame(0x03, digits[i], 4, 0, statuses[i]));
        const QImage shown = onScreen();
        QVERIFY(p.lblValue()->text() != QStringLiteral(" .1000"));
        QCOMPARE(QRect(p.lblValue()->mapTo(window, QPoint(0, 0)), p.lblValue()->size()), place);
        QVERIFY(p.lblValue()->width() >= p.lblValue()->sizeHint().width());
        QCOMPARE(below.layouts, 0);
        QCOMPARE(below.paints, 0);
        window->repaint();
        QCOMPARE(shown, onScreen());
        // The text alone on the style sheet's white, nothing left of the text before.
        QLabel alone(p.lblValue()->text());
        alone.setAlignment(p.lblValue()->alignment());
        alone.setStyleSheet(p.lblValue()->styleSheet());
        alone.setFont(p.lblValue()->font());
        alone.resize(place.size());
        QCOMPARE(shown.copy(place), alone.grab().toImage().convertToFormat(shown.format()));
        below.paints = 0;
    }
    window->hide();
}

QTEST_MAIN(TstPanel)
#include "tst_panel.moc"
