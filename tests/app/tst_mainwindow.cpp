// The main window as built: actions, menu and tool bars, panel, splitters, table view,
// title and first-start geometry, and the Connect action following the bridge list.

#include "mainwindowprobe.h"

#include "testframes.h"

#include "chartviewbar.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "statuslabel.h"

#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace
{

QString optionsPath()
{
    return settingsFilePath();
}

// The tool bar holding `action` besides the main one: the table's or the chart's.
QList<QToolBar *> toolBarsWith(MainWindow &w, QAction *action)
{
    QList<QToolBar *> bars;
    for (QToolBar *bar : w.findChildren<QToolBar *>())
        if (bar->actions().contains(action))
            bars.append(bar);
    return bars;
}

// A recorded reading with the given texts, taken at `time`.
DMMData *reading(const QString &function, const QString &unit, const QString &value,
                 const QTime &time)
{
    auto *d = new DMMData;
    d->setFunction(function);
    d->setUnit(unit);
    d->setValueText(value);
    d->setRange(1000);
    d->setTime(QDateTime(QDate(2024, 3, 1), time));
    return d;
}

// Lets the window lay out what changed.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

} // namespace

class TstMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void actions();
    void menuAndToolBars();
    void widgetsGoWithTheWindow();
    void panel();
    void splittersAndTable();
    void firstStartGeometry();
    void tableColumnsShowTextsWhole();
    void firstStartShowsEveryColumn();
    void panelKeepsTextsWholeAndWidthSteady();
    void tableFollowsNewestRowOnlyAtTheBottom();
    void tableKeepsFollowingWhenItsHeightChanges_data();
    void tableKeepsFollowingWhenItsHeightChanges();
    void statusBarMessageKeepsItsRoom_data();
    void statusBarMessageKeepsItsRoom();
    void connectFollowsBridges_data();
    void connectFollowsBridges();
    void exitEndsTheRun();
    void chartViewBar();
    void chartViewBarShowsItsStateWhole_data();
    void chartViewBarShowsItsStateWhole();
};

void TstMainWindow::init()
{
    QFile::remove(optionsPath());
    qputenv("KV4410_SIM", "");
}

void TstMainWindow::cleanup()
{
    QFile::remove(optionsPath());
}

void TstMainWindow::actions()
{
    MainWindow w;
    MainWindowProbe p(w);
    const QList<QAction *> all = {p.actExit(),        p.actConnect(), p.actSaveXls(), p.actClear(),
                                  p.actSavePicture(), p.actOption(),  p.actPrint()};
    const QStringList texts = {"Exit", "Connect", "Save", "Clear", "Save", "Option", "Print"};
    // Each has its key, and no two the same.
    const QStringList keys = {"Ctrl+Q",       "Ctrl+K", "Ctrl+S", "Ctrl+Shift+Del",
                              "Ctrl+Shift+S", "Ctrl+,", "Ctrl+P"};
    for (int i = 0; i < all.size(); ++i) {
        QAction *a = all.at(i);
        QCOMPARE(a->text(), texts.at(i));
        QCOMPARE(a->parent(), &w);
        QVERIFY2(!a->icon().pixmap(16, 16).isNull(), qPrintable(texts.at(i) + " has no icon"));
        QCOMPARE(a->isCheckable(), a == p.actConnect());
        QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), keys.at(i));
    }
    QVERIFY(!p.actConnect()->isChecked());
    // The two "Save" actions differ by icon.
    QVERIFY(p.actSaveXls()->icon().pixmap(16, 16).toImage() !=
            p.actSavePicture()->icon().pixmap(16, 16).toImage());
}

void TstMainWindow::menuAndToolBars()
{
    MainWindow w;
    MainWindowProbe p(w);

    const QList<QAction *> menus = w.menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.at(0)->menu(), p.fileMenu());
    QCOMPARE(p.fileMenu()->title(), QStringLiteral("File"));

    for (QWidget *list :
         {static_cast<QWidget *>(p.fileMenu()), static_cast<QWidget *>(p.mainToolBar())}) {
        QList<QAction *> a = list->actions();
        // The File menu alone has "Open recording..." below Connect.
        if (list == p.fileMenu()) {
            QCOMPARE(a.size(), 6);
            QCOMPARE(a.takeAt(1), p.actOpenRecording());
            QCOMPARE(p.actOpenRecording()->text(), QStringLiteral("Open recording..."));
        }
        QCOMPARE(a.size(), 5);
        QCOMPARE(a.at(0), p.actConnect());
        QVERIFY(a.at(1)->isSeparator());
        QCOMPARE(a.at(2), p.actOption());
        QVERIFY(a.at(3)->isSeparator());
        QCOMPARE(a.at(4), p.actExit());
    }
    QCOMPARE(w.toolBarArea(p.mainToolBar()), Qt::TopToolBarArea);
    QCOMPARE(p.mainToolBar()->windowTitle(), QString());

    const QList<QToolBar *> saveXls = toolBarsWith(w, p.actSaveXls());
    const QList<QToolBar *> savePicture = toolBarsWith(w, p.actSavePicture());
    QCOMPARE(saveXls.size(), 1);
    QCOMPARE(savePicture.size(), 1);
    QVERIFY(saveXls.at(0) != savePicture.at(0));
    QCOMPARE(saveXls.at(0)->actions(),
             (QList<QAction *>{p.actClear(), p.actSaveXls(), p.actPrint()}));
    QCOMPARE(savePicture.at(0)->actions(), (QList<QAction *>{p.actClear(), p.actSavePicture()}));
    QVERIFY(p.tableLayout()->indexOf(saveXls.at(0)) == 0);
    QCOMPARE(savePicture.at(0)->parentWidget(), p.chart()->parentWidget());

    QVERIFY(w.statusBar());
    QVERIFY(w.statusBar()->currentMessage().isEmpty());
}

// Everything the window builds goes with it.
void TstMainWindow::widgetsGoWithTheWindow()
{
    auto *w = new MainWindow;
    MainWindowProbe p(*w);
    QPointer<QMenu> menu = p.fileMenu();
    QPointer<QToolBar> bar = p.mainToolBar();
    QPointer<QTableView> view = p.tableViews().first();
    QPointer<DMMChart> chart = p.chart();
    delete w;
    QVERIFY(!menu);
    QVERIFY(!bar);
    QVERIFY(!view);
    QVERIFY(!chart);
}

void TstMainWindow::panel()
{
    MainWindow w;
    MainWindowProbe p(w);
    QCOMPARE(p.lblValue()->text(), QStringLiteral("0000"));
    QCOMPARE(p.lblValue()->alignment(), Qt::AlignCenter);
    QCOMPARE(p.lblValue()->font().pixelSize(), 50);
    QCOMPARE(p.lblValue()->styleSheet(), QStringLiteral("background-color: white"));
    QCOMPARE(p.lblFunction()->text(), QString());
    QVERIFY(p.lblFunction()->minimumWidth() >= 26);
    QVERIFY(p.lblUnit()->minimumWidth() >= 26);
    QCOMPARE(p.lblUnit()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QVERIFY(!p.lblHV()->pixmap(Qt::ReturnByValue).isNull());
    const QList<QLabel *> hidden = {p.lblHV(),     p.lblHold(), p.lblRel(),
                                    p.lblManual(), p.lblMin(),  p.lblMax()};
    const QStringList texts = {QString(), "HOLD", "REL", "MANUAL", "MIN", "MAX"};
    for (int i = 0; i < hidden.size(); ++i) {
        QVERIFY(hidden.at(i)->isHidden());
        QCOMPARE(hidden.at(i)->text(), texts.at(i));
    }
    QVERIFY(!p.lblSymbol()->isHidden());
    QCOMPARE(p.lblIcon()->minimumSize(), QSize(64, 64));
    QCOMPARE(p.lblIcon()->maximumSize(), QSize(64, 64));
    // No other label than the value has a font of its own.
    QCOMPARE(p.lblFunction()->font(), QApplication::font(p.lblFunction()));
    QCOMPARE(w.windowTitle(), QStringLiteral("KV4410")); // the program; no meter, no file
}

void TstMainWindow::splittersAndTable()
{
    MainWindow w;
    MainWindowProbe p(w);
    QCOMPARE(w.centralWidget(), p.mainSplitter());
    QCOMPARE(p.mainSplitter()->orientation(), Qt::Horizontal);
    QCOMPARE(p.leftSplitter()->orientation(), Qt::Vertical);
    QCOMPARE(p.mainSplitter()->widget(0), p.leftSplitter());
    QVERIFY(!p.leftSplitter()->handle(1)->isEnabled());
    QVERIFY(p.mainSplitter()->handle(1)->isEnabled());
    QCOMPARE(p.mainSplitter()->contentsMargins(), QMargins(2, 2, 2, 2));

    QCOMPARE(p.tableModels().size(), 1);
    QCOMPARE(p.tableViews().size(), 1);
    QTableView *view = p.tableViews().at(0);
    QCOMPARE(view->model(), static_cast<QAbstractItemModel *>(p.tableModels().at(0)));
    // At least these widths; wider where the font needs it.
    const int widths[] = {50, 60, 80, 60, 80, 40};
    for (int c = 0; c < 6; ++c)
        QVERIFY(view->columnWidth(c) >= widths[c]);
    QVERIFY(!view->horizontalHeader()->sectionsClickable());
    QCOMPARE(view->horizontalHeader()->defaultAlignment(), Qt::AlignCenter);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(p.tableLayout()->indexOf(view), 1);
    QCOMPARE(w.recordedCount(), 0);
}

void TstMainWindow::firstStartGeometry()
{
    MainWindow w;
    QCOMPARE(w.size(), QSize(1000, 600));
    const QRect desktop = QApplication::desktop()->geometry();
    QCOMPARE(w.pos(), QPoint((desktop.width() - 1000) / 2, (desktop.height() - 600) / 2));
}

// Every column is as wide as its view asks for its header and its widest cells.
void TstMainWindow::tableColumnsShowTextsWhole()
{
    MainWindow w;
    MainWindowProbe p(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 3; ++i)
        w.slotToTable(reading(QStringLiteral("Short-Circuit"), QStringLiteral("M\u03A9"),
                              QStringLiteral("-1.9999"), QTime(15, 34, 7 + i)));
    w.slotToTable(reading(QStringLiteral("Diode"), QStringLiteral("KHz"), QStringLiteral("  OL "),
                          QTime(23, 58, 58)));
    settle();
    QTableView *view = p.tableViews().last();
    const QFontMetrics fm(view->font());
    QVERIFY(view->columnWidth(1) > fm.horizontalAdvance(QStringLiteral("15:34:07")));
    for (int c = 0; c < 6; ++c) {
        const QString column = QStringLiteral("column %1").arg(c);
        QVERIFY2(static_cast<QAbstractItemView *>(view)->sizeHintForColumn(c) <=
                     view->columnWidth(c),
                 qPrintable(column));
        QVERIFY2(view->horizontalHeader()->sectionSizeHint(c) <= view->columnWidth(c),
                 qPrintable(column));
    }
}

// Without options.ini the left pane shows all six columns, also once the rows need a
// vertical scroll bar.
void TstMainWindow::firstStartShowsEveryColumn()
{
    MainWindow w;
    MainWindowProbe p(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 60; ++i)
        w.slotToTable(reading(QStringLiteral("DC"), QStringLiteral("V"), QStringLiteral("1.234"),
                              QTime(10, 0, 0).addSecs(i)));
    settle();
    QTableView *view = p.tableViews().last();
    QVERIFY(view->verticalScrollBar()->isVisible());
    QVERIFY2(view->horizontalHeader()->length() <= view->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2")
                            .arg(view->horizontalHeader()->length())
                            .arg(view->viewport()->width())));
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    // The chart keeps the rest of the width.
    QVERIFY(p.mainSplitter()->sizes().at(1) > p.mainSplitter()->sizes().at(0));
}

// Readings of every function and every indicator: the panel's labels show their texts
// whole, the HV sign stays off the function name, and the left pane keeps its width.
void TstMainWindow::panelKeepsTextsWholeAndWidthSteady()
{
    qputenv("KV4410_SIM", "demo");
    MainWindow w;
    MainWindowProbe p(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    settle();
    const int paneWidth = p.mainSplitter()->sizes().at(0);

    using namespace TestFrames;
    const quint8 statuses[] = {0, kHV, quint8(kHV | kHold | kRel | kMin | kMax), 0x80, 0x40};
    for (quint8 code = 0x01; code <= 0x2D; ++code) {
        for (quint8 status : statuses) {
            QByteArray chunk = frame(code, "18888", quint8(code % 5), quint8(code % 4), status);
            w.slotRead(chunk);
            settle();
            const QString at = QStringLiteral("code %1, status %2, value %3: ")
                                   .arg(code, 0, 16)
                                   .arg(status, 0, 16)
                                   .arg(p.lblValue()->text());
            QCOMPARE(p.mainSplitter()->sizes().at(0), paneWidth);
            for (QLabel *label : {p.lblFunction(), p.lblUnit(), p.lblValue()}) {
                QVERIFY2(label->width() >= label->sizeHint().width(),
                         qPrintable(at + label->text()));
            }
            if (p.lblHV()->isVisible() && !p.lblFunction()->text().isEmpty()) {
                QVERIFY2(!p.lblHV()->geometry().intersects(p.lblFunction()->geometry()),
                         qPrintable(at));
            }
        }
    }
}

void TstMainWindow::tableFollowsNewestRowOnlyAtTheBottom()
{
    MainWindow w;
    MainWindowProbe p(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableView *view = p.tableViews().last();
    QScrollBar *bar = view->verticalScrollBar();
    int n = 0;
    auto add = [&](int count) {
        for (int i = 0; i < count; ++i)
            w.slotToTable(reading(QStringLiteral("DC"), QStringLiteral("V"),
                                  QStringLiteral("1.234"), QTime(10, 0, 0).addSecs(n++)));
        settle();
    };

    add(80);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum()); // followed from the start

    // A user reading older rows is not scrolled away.
    bar->setValue(bar->maximum() / 3);
    const int reading = bar->value();
    const int rowShown = view->rowAt(0);
    add(5);
    QCOMPARE(bar->value(), reading);
    QCOMPARE(view->rowAt(0), rowShown);

    // Back at the bottom, the view follows again.
    bar->setValue(bar->maximum());
    const int before = bar->maximum();
    add(5);
    QVERIFY(bar->maximum() > before);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->rowAt(view->viewport()->height() - 1), p.tableModels().last()->rowCount() - 1);
}

void TstMainWindow::tableKeepsFollowingWhenItsHeightChanges_data()
{
    QTest::addColumn<QString>("change"); // what makes the table lower
    QTest::addColumn<bool>("follow");    // the view showed the newest row before
    QTest::newRow("figures panel shown") << "figures" << true;
    QTest::newRow("meter added") << "meter" << true;
    QTest::newRow("window made lower") << "window" << true;
    QTest::newRow("figures panel shown while reading older rows") << "figures" << false;
    QTest::newRow("window made lower while reading older rows") << "window" << false;
}

void TstMainWindow::tableKeepsFollowingWhenItsHeightChanges()
{
    QFETCH(QString, change);
    QFETCH(bool, follow);
    qputenv("KV4410_SIM", "silent,serial=KVA;silent,serial=KVB");
    MainWindow w;
    MainWindowProbe p(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableView *view = p.tableViews().last();
    QScrollBar *bar = view->verticalScrollBar();
    int n = 0;
    auto add = [&](int count) {
        for (int i = 0; i < count; ++i)
            w.slotToTable(reading(QStringLiteral("DC"), QStringLiteral("V"),
                                  QStringLiteral("1.234"), QTime(10, 0, 0).addSecs(n++)));
        settle();
    };
    add(80);
    QCOMPARE(bar->value(), bar->maximum());
    if (!follow)
        bar->setValue(bar->maximum() / 3);
    const int rowShown = view->rowAt(0);

    // Added to a window with its first meter open, beside it.
    if (change == "meter")
        QCOMPARE(w.addMeter(QStringLiteral("KVA")), QString());
    settle();
    const int height = view->height();
    if (change == "figures")
        p.actStatistics()->trigger();
    else if (change == "meter")
        QCOMPARE(w.addMeter(QStringLiteral("KVB")), QString());
    else
        w.resize(w.width(), w.height() - 150);
    settle();
    QVERIFY2(view->height() < height, qPrintable(QString::number(view->height())));

    for (int round = 0; round < 2; ++round) {
        if (follow) {
            // The newest row shows at the bottom at once, and with the rows that follow.
            QCOMPARE(bar->value(), bar->maximum());
            QCOMPARE(view->rowAt(view->viewport()->height() - 1),
                     p.tableModels().last()->rowCount() - 1);
        } else {
            QCOMPARE(view->rowAt(0), rowShown);
        }
        add(5);
    }
}

// The status bar's message (an alarm, a lost link) is read whole beside the lasting texts
// of the meter and of publishing, which make room and show their whole text again once the
// message is gone.
void TstMainWindow::statusBarMessageKeepsItsRoom_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("alarm") << "Alarm at 10:00:00: 8.512 V, above 8.000 V";
    QTest::newRow("lost link")
        << "Link lost at 10:00:00. The bridge was unplugged. Plug it in again to go on.";
}

void TstMainWindow::statusBarMessageKeepsItsRoom()
{
    QFETCH(QString, message);
    MainWindow w;
    MainWindowProbe p(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStatusBar *statusBar = p.mainStatusBar();
    auto *publish = w.findChild<QLabel *>(QStringLiteral("publishState"));
    QVERIFY(publish);
    const QString meterText = QStringLiteral("Meter KVSIM0001 (/dev/hidraw-sim0)");
    const QString publishText = QStringLiteral("MQTT retrying (connection refused), 120 queued; "
                                               "InfluxDB retrying (host not found), 120 queued");
    p.lblMeter()->setText(meterText);
    p.lblMeter()->show();
    publish->setText(publishText);
    publish->show();
    settle();
    const QList<QLabel *> lasting = {p.lblMeter(), publish};
    const int messageWidth = statusBar->fontMetrics().horizontalAdvance(message);
    const int wanted = p.lblMeter()->sizeHint().width() + publish->sizeHint().width();
    // A window just wide enough for the two without a message.
    w.resize(wanted + 80, 600);
    settle();
    QVERIFY2(wanted + messageWidth > statusBar->width(), "the texts fit side by side anyway");
    for (QLabel *label : lasting)
        QCOMPARE(label->width(), label->sizeHint().width()); // whole without a message

    statusBar->showMessage(message);
    settle();
    int left = statusBar->width();
    for (QLabel *label : lasting)
        left = qMin(left, label->x());
    // QStatusBar paints its message from 6 px to 2 px before its first lasting widget.
    QVERIFY2(
        messageWidth <= left - 8,
        qPrintable(QStringLiteral("message %1 px, room %2 px").arg(messageWidth).arg(left - 8)));
    for (QLabel *label : lasting) {
        QVERIFY(label->isVisible());
        QVERIFY(label->width() > 0);
        QVERIFY(label->geometry().right() < statusBar->width());
        QCOMPARE(label->text(), label == publish ? publishText : meterText);
    }
    // What is cut says so with "…"; its tool tip holds the whole text.
    auto *publishLabel = qobject_cast<StatusLabel *>(publish);
    QVERIFY(publishLabel);
    QVERIFY(publishLabel->shownText().endsWith(QChar(0x2026)));
    QVERIFY(publishLabel->shownText().size() < publishText.size());

    statusBar->clearMessage();
    settle();
    for (QLabel *label : lasting)
        QCOMPARE(label->width(), label->sizeHint().width());
}

void TstMainWindow::connectFollowsBridges_data()
{
    QTest::addColumn<QByteArray>("sim");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no simulated bridge") << QByteArray() << false;
    QTest::newRow("one bridge") << QByteArray("demo") << true;
    QTest::newRow("two bridges") << QByteArray("silent;demo") << true;
    QTest::newRow("only a bridge without serial string") << QByteArray("demo,serial=") << false;
    QTest::newRow("a bridge whose open fails is still listed")
        << QByteArray("demo,openfail") << true;
}

void TstMainWindow::connectFollowsBridges()
{
    QFETCH(QByteArray, sim);
    QFETCH(bool, enabled);
    qputenv("KV4410_SIM", sim);
    MainWindow w;
    MainWindowProbe p(w);
    QCOMPARE(p.actConnect()->isEnabled(), enabled);
    QVERIFY(!p.actConnect()->isChecked());
}

// "Exit" closes the window, which closes the link and ends the event loop like the title
// bar does; options.ini is written only when the window is destroyed afterwards.
void TstMainWindow::exitEndsTheRun()
{
    qputenv("KV4410_SIM", "demo");
    auto *w = new MainWindow;
    MainWindowProbe p(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());

    QTimer::singleShot(0, p.actExit(), &QAction::trigger);
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); }); // the loop did not end
    const int result = QApplication::exec();
    QCOMPARE(result, 0);
    QVERIFY(!w->isVisible());
    QVERIFY(!p.dmm()->isOpen());
    QVERIFY(!p.actConnect()->isChecked());
    QVERIFY(!QFile::exists(optionsPath()));
    delete w;
    QVERIFY(QFile::exists(optionsPath()));
}

// Beside the chart's tool bar, the bar of the chart's view works on the window's chart.
void TstMainWindow::chartViewBar()
{
    MainWindow w;
    MainWindowProbe p(w);
    const QList<ChartViewBar *> viewBars = w.findChildren<ChartViewBar *>();
    QCOMPARE(viewBars.size(), 1);
    ChartViewBar *bar = viewBars.first();
    QCOMPARE(bar->parentWidget(), p.chart()->parentWidget());
    QCOMPARE(bar->statusLabel()->text(), QStringLiteral("all"));
    bar->fitAction()->trigger();
    QCOMPARE(p.chart()->navigator().values(), ChartNavigator::Values::Fitted);
    QCOMPARE(bar->statusLabel()->text(), QStringLiteral("all, values fitted"));
    QTest::keyClick(p.chart(), Qt::Key_End);
    QVERIFY(bar->followAction()->isChecked());
    QCOMPARE(bar->statusLabel()->text(), QStringLiteral("following, last 10 min, values fitted"));
}

// The view bar's state in words is never hidden behind a tool bar's "»": at the first start's
// width the bar goes below the chart's other tool bars, in a wide window it stands beside them.
void TstMainWindow::chartViewBarShowsItsStateWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("following"); // End and F: the longest state
    QTest::addColumn<bool>("oneRow");    // beside the other tool bars
    QTest::newRow("first start's width") << 1000 << false << false;
    QTest::newRow("first start's width, following, values fitted") << 1000 << true << false;
    QTest::newRow("wide window, following, values fitted") << 3000 << true << true;
}

void TstMainWindow::chartViewBarShowsItsStateWhole()
{
    QFETCH(int, width);
    QFETCH(bool, following);
    QFETCH(bool, oneRow);
    MainWindow w;
    MainWindowProbe p(w);
    w.resize(width, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *viewBar = w.findChild<ChartViewBar *>();
    QVERIFY(viewBar);
    if (following) {
        QTest::keyClick(p.chart(), Qt::Key_End);
        QTest::keyClick(p.chart(), Qt::Key_F);
        QCOMPARE(viewBar->statusLabel()->text(),
                 QStringLiteral("following, last 10 min, values fitted"));
    }
    settle();
    settle();
    QLabel *state = viewBar->statusLabel();
    QVERIFY(state->isVisible());
    QCOMPARE(state->parentWidget(), viewBar);
    QVERIFY2(state->geometry().right() < viewBar->width(),
             qPrintable(
                 QStringLiteral("%1 of %2").arg(state->geometry().right()).arg(viewBar->width())));
    QVERIFY(state->width() >= state->sizeHint().width());
    for (QToolBar *bar : w.findChildren<QToolBar *>()) {
        if (bar == p.mainToolBar())
            continue;
        auto *extension = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY2(!extension || !extension->isVisible(), qPrintable(bar->objectName()));
    }
    auto *chartBar = toolBarsWith(w, p.actSavePicture()).value(0);
    QVERIFY(chartBar);
    // Side by side, the two share a row; else the view bar is below.
    QCOMPARE(viewBar->y() <= chartBar->geometry().bottom(), oneRow);
    QCOMPARE(viewBar->x() > chartBar->geometry().right(), oneRow);
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
