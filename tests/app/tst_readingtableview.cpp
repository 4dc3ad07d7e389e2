// The reading table paints only what rows appended at its end change. What it leaves on
// screen must be what a full repaint draws: whether it follows the newest row or not, with
// fewer rows than fit, when the row numbers grow a digit, and after the rows were removed.

#include "dmmdata.h"
#include "dmmmodel.h"
#include "readingtableview.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <QtTest>

namespace
{

QList<DMMData *> readings(int first, int count)
{
    QList<DMMData *> list;
    const QDateTime t0(QDate(2024, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    for (int i = first; i < first + count; ++i) {
        auto *r = new DMMData;
        r->setCode(0x03);
        r->setFunction(QStringLiteral("DC"));
        r->setUnit(QStringLiteral("V"));
        r->setRange(1);
        r->setValueText(QStringLiteral("%1").arg(double(i % 2000) / 1000.0, 6, 'f', 4));
        r->setTime(t0.addMSecs(500 * i));
        list << r;
    }
    return list;
}

// The readings with their numbers in the row header, which the program's table leaves
// empty: texts whose widths change as the rows grow.
class NumberedModel : public DMMModel
{
public:
    NumberedModel() : DMMModel(0, 100000) {}
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return QString::number(section + 1);
        return DMMModel::headerData(section, orientation, role);
    }
};

// What the window holding the view shows now: its backing store, painted piece by piece.
// The area of the viewport painted since the last call.
class PaintedArea : public QObject
{
public:
    int take() { return std::exchange(area, 0); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                area += r.width() * r.height();
        return false;
    }

private:
    int area = 0;
};

QImage onScreen(QWidget &top)
{
    // A delayed layout changes the scroll bar, which asks for a paint of its own.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return top.windowHandle()->screen()->grabWindow(top.winId()).toImage();
}

} // namespace

class TstReadingTableView : public QObject
{
    Q_OBJECT

private slots:
    void appendedRowsLookLikeAFullRepaint_data();
    void appendedRowsLookLikeAFullRepaint();
    void rowNumbersAsWideAsAPlainHeader();
};

void TstReadingTableView::appendedRowsLookLikeAFullRepaint_data()
{
    QTest::addColumn<int>("before");   // rows before the appends
    QTest::addColumn<int>("batch");    // rows per append
    QTest::addColumn<int>("batches");  // appends
    QTest::addColumn<bool>("follow");  // the view scrolls to the newest row
    QTest::addColumn<bool>("cleared"); // the rows are removed first
    QTest::addColumn<int>("painted");  // most of the viewport painted by one append, in %
    QTest::newRow("following, one row at a time") << 40 << 1 << 6 << true << false << 25;
    QTest::newRow("following, three rows at a time") << 40 << 3 << 4 << true << false << 40;
    QTest::newRow("following, more rows than fit") << 40 << 30 << 2 << true << false << 100;
    QTest::newRow("reading older rows") << 40 << 2 << 4 << false << false << 0;
    QTest::newRow("fewer rows than fit") << 2 << 1 << 3 << false << false << 25;
    QTest::newRow("row numbers grow a digit") << 95 << 2 << 4 << true << false << 25;
    QTest::newRow("after the rows were removed") << 40 << 2 << 2 << true << true << 25;
}

void TstReadingTableView::appendedRowsLookLikeAFullRepaint()
{
    QFETCH(int, before);
    QFETCH(int, batch);
    QFETCH(int, batches);
    QFETCH(bool, follow);
    QFETCH(bool, cleared);
    QFETCH(int, painted);

    DMMModel model(0, 10000);
    model.addReadings(readings(0, before));
    QWidget top;
    auto *view = new ReadingTableView(&top);
    view->setModel(&model);
    view->setGeometry(0, 0, 420, 300);
    top.resize(420, 300);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    if (follow)
        view->scrollToBottom();
    onScreen(top);

    int next = before;
    if (cleared) {
        model.clearReadings();
        onScreen(top);
        model.addReadings(readings(0, 3));
        next = 3;
        onScreen(top);
    }
    const int topRow = view->rowAt(0);
    PaintedArea area;
    view->viewport()->installEventFilter(&area);
    const int whole = view->viewport()->width() * view->viewport()->height();
    for (int i = 0; i < batches; ++i) {
        area.take();
        model.addReadings(readings(next, batch));
        next += batch;
        if (follow)
            view->scrollToBottom();
        const QImage shown = onScreen(top);
        QVERIFY2(area.take() * 100 <= painted * whole, "more painted than the new rows");
        view->viewport()->repaint();
        view->verticalHeader()->viewport()->repaint();
        QCOMPARE(shown, onScreen(top));
    }
    QCOMPARE(model.rowCount(), next);
    if (follow) {
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        QVERIFY(view->viewport()->rect().contains(view->visualRect(model.index(next - 1, 0))));
    } else {
        QCOMPARE(view->rowAt(0), topRow);
    }
}

// The row header measures each row number once; its size hint must stay the one a plain
// header computes from its first and last hundred rows, through appends of any size, a
// clear and a new font.
void TstReadingTableView::rowNumbersAsWideAsAPlainHeader()
{
    NumberedModel model;
    ReadingTableView view;
    QTableView plain;
    view.setModel(&model);
    plain.setModel(&model);
    auto same = [&](const char *step) {
        const QSize hint = view.verticalHeader()->sizeHint();
        QVERIFY2(hint == plain.verticalHeader()->sizeHint(), step);
        QVERIFY2(model.rowCount() == 0 || hint.width() > 0, step);
    };
    same("empty");
    int next = 0;
    for (int batch : {1, 8, 1, 90, 5, 1, 95, 3, 700, 95, 1, 9000, 2}) {
        model.addReadings(readings(next, batch));
        next += batch;
        same(qPrintable(QStringLiteral("%1 rows").arg(next)));
    }
    const int wide = view.verticalHeader()->sizeHint().width();
    model.clearReadings();
    same("cleared");
    model.addReadings(readings(0, 12));
    same("12 rows after the clear");
    QVERIFY(view.verticalHeader()->sizeHint().width() < wide);
    QFont font = view.verticalHeader()->font();
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() * 2 : 30);
    view.verticalHeader()->setFont(font);
    plain.verticalHeader()->setFont(font);
    same("a larger font");
}

QTEST_MAIN(TstReadingTableView)
#include "tst_readingtableview.moc"
