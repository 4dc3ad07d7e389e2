// The reading dispatch of the window, fed with frames through slotRead: what reaches the
// table and the chart under HOLD, the sample ticks, function changes, skip-repeat, "Clear"
// and the sample-points limit.

#include "chartline.h"
#include "chartpoint.h"
#include "dmm.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "mainwindowprobe.h"
#include "optiondialog.h"
#include "recordingfolder.h"
#include "testframes.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using TestFrames::frame;

namespace
{

// One thing that happens to the window: a chunk of bytes from the meter, a tick of the
// sample timer, the "Clear" action, or a new sample-points limit.
struct Step {
    enum Kind { Chunk, Tick, Clear, Limit } kind = Chunk;
    QByteArray bytes;
    int limit = 0;
};

Step chunk(std::initializer_list<QByteArray> frames)
{
    Step s;
    for (const QByteArray &f : frames)
        s.bytes += f;
    return s;
}
Step tick()
{
    Step s;
    s.kind = Step::Tick;
    return s;
}
Step clearAction()
{
    Step s;
    s.kind = Step::Clear;
    return s;
}
Step limit(int n)
{
    Step s;
    s.kind = Step::Limit;
    s.limit = n;
    return s;
}

// DC volts on the 2 V range (code 0x03) or the 20 V range (0x04), AC volts (0x09).
QByteArray dc2(const char *digits, quint8 status = 0)
{
    return frame(0x03, digits, 4, 0, status);
}
QByteArray dc20(const char *digits)
{
    return frame(0x04, digits, 3);
}
QByteArray ac2(const char *digits)
{
    return frame(0x09, digits, 4);
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TstRecording : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scenarios_data();
    void scenarios();
    void clearWhileRecordingKeepsPanelAndStartsAtRowOne();
    void burstRecordsLikeOneByOne_data();
    void burstRecordsLikeOneByOne();
    void saysWhenRecordingIsOffOrFull_data();
    void saysWhenRecordingIsOffOrFull();
    void samplePointsSetFromTheStatusBar_data();
    void samplePointsSetFromTheStatusBar();
};

void TstRecording::init()
{
    QFile::remove(settingsFilePath());
    qputenv("KV4410_SIM", "");
}

void TstRecording::cleanup()
{
    QFile::remove(settingsFilePath());
    // The windows journal what they record: no run leaves recordings to the next.
    QDir(RecordingFolder::defaultPath()).removeRecursively();
}

// The rules remember the last code and the last non-repeat for the whole process, so
// every row uses value digits of its own.
void TstRecording::scenarios_data()
{
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<bool>("skipRepeat");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("recorded"); // "Value" column of the table, top down
    QTest::addColumn<QString>("panel");        // the large value afterwards

    const quint8 hold = TestFrames::kHold;
    QTest::newRow("HOLD shown but not recorded, the tick left for the next reading")
        << 10 << false
        << QList<Step>{chunk({dc2("10001")}), tick(), chunk({dc2("10002", hold)}),
                       chunk({dc2("10003", hold)}), chunk({dc2("10004")})}
        << QStringList{"1.0001", "1.0004"} << "1.0004";
    QTest::newRow("one reading per tick, several frames per chunk")
        << 10 << false
        << QList<Step>{chunk({dc2("11001"), dc2("11002"), dc2("11003")}),
                       tick(),
                       chunk({dc2("11004"), dc2("11005")}),
                       tick(),
                       tick(),
                       chunk({dc2("11006")})}
        << QStringList{"1.1001", "1.1004", "1.1006"} << "1.1006";
    QTest::newRow("a new function code empties table and chart")
        << 10 << false << QList<Step>{chunk({dc2("12001")}),  tick(), chunk({dc2("12002")}), tick(),
                                      chunk({dc20("12003")}), tick(), chunk({dc20("12004")})}
        << QStringList{"12.003", "12.004"} << "12.004";
    QTest::newRow("leading zero repaired in the table, not on the panel")
        << 10 << false << QList<Step>{chunk({ac2("01301")})} << QStringList{"0.1301"} << " .1301";
    QTest::newRow("skip repeat across a clear")
        << 10 << true << QList<Step>{chunk({dc2("14001")}), clearAction(), tick(),
                                     chunk({dc2("14001")}), tick(),        chunk({dc2("14002")})}
        << QStringList{"1.4002"} << "1.4002";
    QTest::newRow("skip repeat across a function-change clear")
        << 10 << true
        << QList<Step>{chunk({dc2("15001")}), tick(), chunk({frame(0x01, "15001", 4)})}
        << QStringList{} << "1.5001";
    QTest::newRow("skip repeat: an equal reading in the same chunk and the next tick")
        << 10 << true
        << QList<Step>{chunk({dc2("16001"), dc2("16001")}), tick(), chunk({dc2("16001")}), tick(),
                       chunk({dc2("16002"), dc2("16001")})}
        << QStringList{"1.6001", "1.6002"} << "1.6001";
    QTest::newRow("the limit: still shown, ticks still used up")
        << 2 << false << QList<Step>{chunk({dc2("17001")}), tick(),   chunk({dc2("17002")}), tick(),
                                     chunk({dc2("17003")}), limit(3), chunk({dc2("17004")}), tick(),
                                     chunk({dc2("17005")})}
        << QStringList{"1.7001", "1.7002", "1.7005"} << "1.7005";
    QTest::newRow("zero sample points records nothing")
        << 0 << false
        << QList<Step>{chunk({dc2("18001")}), tick(), chunk({dc2("18002")}), tick(),
                       chunk({ac2("18003")})}
        << QStringList{} << "1.8003";
    QTest::newRow("frames cut across chunks and a bad checksum")
        << 10 << false
        << QList<Step>{chunk({dc2("19001").left(3)}),
                       chunk({dc2("19001").mid(3)}),
                       tick(),
                       chunk({QByteArray("\xAC\x03\x01\x02\x03\x04\x05\x06", 8)}),
                       tick(),
                       chunk({dc2("19002")})}
        << QStringList{"1.9001", "1.9002"} << "1.9002";
}

void TstRecording::scenarios()
{
    QFETCH(int, samplePoints);
    QFETCH(bool, skipRepeat);
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, recorded);
    QFETCH(QString, panel);

    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = samplePoints;
    p.skipRepeat() = skipRepeat;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Chunk:
            p.read(step.bytes);
            break;
        case Step::Tick:
            p.tick();
            break;
        case Step::Clear:
            p.actClear()->trigger();
            break;
        case Step::Limit:
            p.samplePoints() = step.limit;
            break;
        }
    }

    QCOMPARE(p.tableModels().size(), 1);
    DMMModel *model = p.tableModels().last();
    QStringList table;
    for (int row = 0; row < model->rowCount(); ++row)
        table << model->data(model->index(row, 4)).toString();
    QCOMPARE(table, recorded);
    QCOMPARE(w.recordedCount(), recorded.size());

    const QList<ChartPoint *> points = p.chart()->series().first()->points();
    QCOMPARE(points.size(), recorded.size());
    for (int i = 0; i < points.size(); ++i)
        QCOMPARE(points.at(i)->text,
                 model->reading(i)->valueText() + " " + model->reading(i)->unit());
    QCOMPARE(p.lblValue()->text(), panel);
}

void TstRecording::clearWhileRecordingKeepsPanelAndStartsAtRowOne()
{
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 100;
    p.read(dc2("20001"));
    p.tick();
    p.read(dc2("20002"));
    QCOMPARE(w.recordedCount(), 2);
    DMMModel *before = p.tableModels().first();
    QSignalSpy removed(before, &QAbstractItemModel::rowsRemoved);

    p.actClear()->trigger();
    QCOMPARE(removed.count(), 1); // the readings went through clearReadings()
    QCOMPARE(p.tableModels().size(), 1);
    QCOMPARE(p.tableViews().size(), 1);
    QCOMPARE(p.tableViews().first()->model(),
             static_cast<QAbstractItemModel *>(p.tableModels().first()));
    QCOMPARE(w.recordedCount(), 0);
    QVERIFY(!p.chart()->hasData());
    QCOMPARE(p.lblValue()->text(), QStringLiteral("2.0002"));
    QCOMPARE(p.tableLayout()->count(), 2); // the tool bar and the one fresh view

    p.tick();
    p.read(dc2("20003"));
    DMMModel *model = p.tableModels().first();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->data(model->index(0, 0)).toInt(), 1);
    QVERIFY(p.chart()->hasData());
}

void TstRecording::saysWhenRecordingIsOffOrFull_data()
{
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<int>("readings"); // due readings the meter sends
    QTest::addColumn<QString>("said"); // on the status bar while connected; empty: nothing
    const QString off = QStringLiteral("Not recording: Sample points is 0. Set it in Option.");
    QTest::newRow("first start, no reading yet") << 0 << 0 << off;
    QTest::newRow("first start, readings come") << 0 << 3 << off;
    QTest::newRow("hand-edited below 0")
        << -5 << 2 << QStringLiteral("Not recording: Sample points is -5. Set it in Option.");
    QTest::newRow("recording") << 5 << 3 << QString();
    QTest::newRow("one point, full")
        << 1 << 3 << QStringLiteral("Recording full: 1 reading; Sample points in Option");
    QTest::newRow("three points, full")
        << 3 << 4 << QStringLiteral("Recording full: 3 readings; Sample points in Option");
}

void TstRecording::saysWhenRecordingIsOffOrFull()
{
    QFETCH(int, samplePoints);
    QFETCH(int, readings);
    QFETCH(QString, said);
    MainWindow w;
    MainWindowProbe p(w);
    auto *state = w.findChild<QLabel *>(QStringLiteral("recordingState"));
    QVERIFY(state);
    auto *button = w.findChild<QToolButton *>(QStringLiteral("setSamplePoints"));
    QVERIFY(button);
    QCOMPARE(button->parentWidget(), w.statusBar());
    p.samplePoints() = samplePoints;
    // Disconnected, nothing is said: no reading is coming.
    QVERIFY(state->isHidden());
    QVERIFY(button->isHidden());

    emit p.dmm()->opened();
    // What the status bar says about the link stays beside it: neither replaces the other.
    w.statusBar()->showMessage(QStringLiteral("Link back at 10:00:00."));
    const char *const values[] = {"10001", "10002", "10003", "10004"};
    for (int i = 0; i < readings; ++i) {
        p.tick();
        p.read(dc2(values[i]));
    }
    QCOMPARE(state->text(), said);
    QCOMPARE(state->isHidden(), said.isEmpty());
    // Both texts name Sample points: a click opens the options with it.
    QCOMPARE(button->isHidden(), said.isEmpty());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Link back at 10:00:00."));
    QCOMPARE(w.recordedCount(), qBound(0, samplePoints, readings));

    // "Clear" makes room again; a lost link ends what is said.
    p.actClear()->trigger();
    QCOMPARE(state->isHidden(), samplePoints > 0);
    emit p.dmm()->closed();
    QVERIFY(state->isHidden());
    QVERIFY(button->isHidden());
}

// The status bar's offer opens the options with "Sample points" focused and its text
// selected: the number typed and Enter make the window record.
void TstRecording::samplePointsSetFromTheStatusBar_data()
{
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<int>("readings");  // due readings before the click
    QTest::addColumn<QString>("shown"); // what the field shows, selected
    QTest::newRow("first start, nothing recorded") << 0 << 2 << QStringLiteral("1");
    QTest::newRow("recording full") << 2 << 3 << QStringLiteral("2");
}

void TstRecording::samplePointsSetFromTheStatusBar()
{
    QFETCH(int, samplePoints);
    QFETCH(int, readings);
    QFETCH(QString, shown);
    MainWindow w;
    MainWindowProbe p(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    p.samplePoints() = samplePoints;
    p.sampleRate() = 0;
    emit p.dmm()->opened();
    const char *const values[] = {"11001", "11002", "11003", "11004", "11005", "11006", "11007"};
    int sent = 0;
    for (; sent < readings; ++sent) {
        p.tick();
        p.read(dc2(values[sent]));
    }
    QCOMPARE(w.recordedCount(), qMax(0, samplePoints));
    auto *button = w.findChild<QToolButton *>(QStringLiteral("setSamplePoints"));
    QVERIFY(button && button->isVisible());

    bool pointsFocused = false;
    QString selected;
    bool recordingPage = false;
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<OptionDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        QWidget *focused = d->focusWidget();
        pointsFocused = focused == d->spinPoints;
        selected = d->spinPoints->findChild<QLineEdit *>()->selectedText();
        recordingPage = d->tabs->currentIndex() == 0;
        // What the user types replaces the selected text; Enter is "Ok".
        QTest::keyClicks(focused, QStringLiteral("250"));
        QTest::keyClick(focused, Qt::Key_Return);
        if (d->isVisible())
            d->reject(); // not accepted by Enter: the check below fails
    });
    QTest::mouseClick(button, Qt::LeftButton);

    QVERIFY(pointsFocused);
    QCOMPARE(selected, shown);
    QVERIFY(recordingPage);
    QCOMPARE(p.samplePoints(), 250);
    QVERIFY(button->isHidden());
    const int before = w.recordedCount();
    for (int i = 0; i < 3; ++i, ++sent) {
        p.tick();
        p.read(dc2(values[sent]));
    }
    QCOMPARE(w.recordedCount(), before + 3);
}

QTEST_MAIN(TstRecording)
#include "tst_recording.moc"

// The window shows readings once per screen frame. A thousand readings between two frames,
// or a few per frame, must leave the same table, chart and panel as the same readings shown
// one by one: HOLD, a function change that clears, and the sample-points limit, which
// counts the readings not shown yet.
void TstRecording::burstRecordsLikeOneByOne_data()
{
    QTest::addColumn<int>("perFrame"); // readings between two frames
    QTest::newRow("a thousand readings in one frame") << 1000;
    QTest::newRow("seven readings a frame") << 7;
}

void TstRecording::burstRecordsLikeOneByOne()
{
    QFETCH(int, perFrame);

    // Values of their own for this row (the rules remember the last reading per process).
    static int run = 0;
    ++run;
    QList<QByteArray> frames;
    for (int i = 0; i < 1000; ++i) {
        const QString digits =
            QStringLiteral("%1").arg((run * 7919 + i * 37) % 100000, 5, 10, QLatin1Char('0'));
        const quint8 code = i < 400 ? 0x03 : 0x04; // a function change after 400
        const quint8 status = i % 13 == 5 ? TestFrames::kHold : 0;
        frames << frame(code, digits, code == 0x03 ? 4 : 3, 0, status);
    }

    auto rows = [](MainWindowProbe &p) {
        QStringList out;
        for (const DMMModel *model : p.tableModels())
            for (int row = 0; row < model->rowCount(); ++row) {
                QStringList cells;
                for (int column : {0, 2, 3, 4, 5}) // all but the time of day
                    cells << model->data(model->index(row, column)).toString();
                out << cells.join('|');
            }
        return out;
    };
    auto points = [](MainWindowProbe &p) {
        QStringList out;
        for (const ChartPoint *point : p.chart()->series().first()->points())
            out << point->text + '|' + QString::number(point->value);
        return out;
    };

    MainWindow one, burst;
    MainWindowProbe p1(one), pb(burst);
    for (MainWindowProbe *p : {&p1, &pb})
        p->samplePoints() = 500; // 554 readings after the change: the limit is reached
    for (const QByteArray &f : frames) {
        p1.tick();
        p1.read(f);
    }
    int mostInOneFrame = 0;
    for (int i = 0; i < frames.size(); ++i) {
        pb.tick();
        pb.readOnly(frames.at(i));
        if ((i + 1) % perFrame == 0) {
            mostInOneFrame = qMax(mostInOneFrame, pb.pendingCount());
            pb.frame();
        }
    }
    pb.frame();
    // Frames that showed many at once. The function change ends one journal (synced to the
    // disk) and starts another: on a busy machine that read can outlast a frame, which then
    // shows the new recording's first reading by itself.
    QVERIFY(mostInOneFrame >= qMin(perFrame - 1, 499));
    QCOMPARE(pb.pendingCount(), 0);

    QCOMPARE(one.recordedCount(), 500);
    QCOMPARE(burst.recordedCount(), 500);
    const QStringList table = rows(p1);
    QCOMPARE(table.size(), 500);
    QVERIFY2(table.first().startsWith("1|DC|"), qPrintable(table.first()));
    QCOMPARE(rows(pb), table);
    QCOMPARE(points(pb), points(p1));
    QCOMPARE(pb.lblValue()->text(), p1.lblValue()->text());
    QCOMPARE(pb.lblHold()->isHidden(), p1.lblHold()->isHidden());
    QCOMPARE(pb.lblFunction()->text(), p1.lblFunction()->text());
}
