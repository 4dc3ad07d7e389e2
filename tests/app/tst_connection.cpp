// Connecting and disconnecting through the real driver, our bridge library and its
// simulated meter: the check mark, the sample gate, "Option" while connected, closing
// the window, and "Clear" while readings stream in.

#include "mainwindowprobe.h"
#include "optiondialog.h"
#include "testframes.h"

#include "dmm.h"
#include "dmmdata.h"
#include "recordingcsv.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

QString optionsPath()
{
    return settingsFilePath();
}

// The intervals of the coarse timers the window runs (none: the sample gate reads a clock).
QList<int> windowTimers(MainWindow &w)
{
    QList<int> intervals;
    for (const QAbstractEventDispatcher::TimerInfo &t :
         QAbstractEventDispatcher::instance()->registeredTimers(&w)) {
        if (t.timerType == Qt::CoarseTimer)
            intervals << t.interval;
    }
    return intervals;
}

// Whether the window records a reading the meter sends when the session's clock shows `ms`.
// (Counted as the session tells it: a reading of another function than the simulated
// meter's, recorded while the dialog was up, would start a fresh recording.)
bool recordedAt(MainWindow &w, qint64 &now, qint64 ms)
{
    now = ms;
    int recorded = 0;
    const QMetaObject::Connection counting = QObject::connect(
        w.recordingSession(), &RecordingSession::recorded, [&recorded] { ++recorded; });
    QByteArray chunk = TestFrames::frame(0x04, "01234", 3);
    w.slotRead(chunk);
    QObject::disconnect(counting);
    return recorded == 1;
}

// Accepts the options dialog with a new sample rate once it is up.
void acceptOptionsWithRate(int rate)
{
    QTimer::singleShot(0, [rate] {
        if (auto *d = qobject_cast<OptionDialog *>(QApplication::activeModalWidget())) {
            d->spinRate->setValue(rate);
            d->btnOk->click();
        }
    });
}

// Counts the events of one type that reach the objects it filters.
class EventCounter : public QObject
{
public:
    EventCounter(QEvent::Type type, int *count) : type(type), count(count) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type)
            ++*count;
        return false;
    }

private:
    QEvent::Type type;
    int *count;
};

} // namespace

class TstConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void checkMarkFollowsTheLink_data();
    void checkMarkFollowsTheLink();
    void sampleTimerRunsWhileConnected();
    void optionsRestartTheRunningTimer();
    void noIntervalRecordsEveryReadingWithoutATimer_data();
    void noIntervalRecordsEveryReadingWithoutATimer();
    void shortIntervalIsKeptByTheClock();
    void closingTheWindowClosesTheLinkFirst();
    void clearWhileConnected();
    void titleNamesWhatTheWindowShows_data();
    void titleNamesWhatTheWindowShows();
};

void TstConnection::init()
{
    QFile::remove(optionsPath());
}

void TstConnection::cleanup()
{
    QFile::remove(optionsPath());
}

void TstConnection::checkMarkFollowsTheLink_data()
{
    QTest::addColumn<QByteArray>("sim");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a meter streaming") << QByteArray("demo") << true;
    QTest::newRow("a bridge without a meter") << QByteArray("silent") << true;
    QTest::newRow("open fails") << QByteArray("demo,openfail") << false;
    QTest::newRow("open gives no handle") << QByteArray("demo,nullhandle") << false;
}

void TstConnection::checkMarkFollowsTheLink()
{
    QFETCH(QByteArray, sim);
    QFETCH(bool, opens);
    qputenv("KV4410_SIM", sim);
    MainWindow w;
    MainWindowProbe p(w);
    QVERIFY(p.actConnect()->isEnabled());

    // Each change of the check mark, with whether the link was open at that moment.
    QList<QPair<bool, bool>> marks;
    connect(p.actConnect(), &QAction::toggled, &w, [&](bool on) {
        marks.append({on, p.dmm()->isOpen()});
    });
    QSignalSpy opened(p.dmm(), SIGNAL(opened()));

    p.actConnect()->trigger();
    QCOMPARE(opened.count(), opens ? 1 : 0);
    QCOMPARE(p.actConnect()->isChecked(), opens);
    QCOMPARE(p.dmm()->isOpen(), opens);
    // Qt's own toggle is taken back at once; only an open link puts the mark on again.
    QVERIFY(marks.size() >= 2);
    QCOMPARE(marks.at(0).first, true);
    QCOMPARE(marks.at(1), qMakePair(false, false));
    QCOMPARE(marks.size(), opens ? 3 : 2);
    if (opens)
        QCOMPARE(marks.at(2), qMakePair(true, true));

    // A second trigger closes an open link, or tries the failed open again.
    QSignalSpy closed(p.dmm(), SIGNAL(closed()));
    p.actConnect()->trigger();
    QCOMPARE(closed.count(), opens ? 1 : 0);
    QVERIFY(!p.actConnect()->isChecked());
    QVERIFY(!p.dmm()->isOpen());
    QCOMPARE(opened.count(), opens ? 1 : 0);
}

// The sample gate opens at every whole SampleRate since the link opened, read off the
// session's clock as the meter's bytes come: no timer wakes the window for it, and no tick
// falls while the link is closed.
void TstConnection::sampleTimerRunsWhileConnected()
{
    qputenv("KV4410_SIM", "demo");
    MainWindow w;
    MainWindowProbe p(w);
    qint64 now = 0;
    p.session()->setClock([&now] { return now; });
    p.samplePoints() = 1000;
    p.sampleRate() = 700;
    p.sampleDue() = false;
    QVERIFY(!recordedAt(w, now, 5000));
    QVERIFY(windowTimers(w).isEmpty());

    p.actConnect()->trigger(); // the ticks count from 5000
    QVERIFY(p.session()->isLinkOpen());
    QVERIFY(windowTimers(w).isEmpty());
    QVERIFY(!recordedAt(w, now, 5699));
    QVERIFY(recordedAt(w, now, 5700));
    QVERIFY(!recordedAt(w, now, 6399));
    QVERIFY(recordedAt(w, now, 7500)); // the ticks at 6400 and 7100, seen as one
    QVERIFY(!recordedAt(w, now, 7799));

    p.actConnect()->trigger();
    QVERIFY(!p.session()->isLinkOpen());
    QVERIFY(!recordedAt(w, now, 9000));

    // The next connection uses the rate of its time.
    p.sampleRate() = 900;
    p.actConnect()->trigger(); // at 9000
    QVERIFY(!recordedAt(w, now, 9899));
    QVERIFY(recordedAt(w, now, 9900));
    QVERIFY(windowTimers(w).isEmpty());
}

void TstConnection::optionsRestartTheRunningTimer()
{
    qputenv("KV4410_SIM", "demo");
    MainWindow w;
    MainWindowProbe p(w);
    qint64 now = 0;
    p.session()->setClock([&now] { return now; });
    p.samplePoints() = 1000;
    p.sampleRate() = 700;

    acceptOptionsWithRate(1200); // disconnected: only the value changes
    p.actOption()->trigger();
    QCOMPARE(p.sampleRate(), 1200);
    QCOMPARE(p.session()->options().sampleIntervalMs, qint64(1200));

    p.actConnect()->trigger(); // ticks of 1200 from 0
    now = 1000;
    acceptOptionsWithRate(800); // ticks of 800 from 1000
    p.actOption()->trigger();
    p.sampleDue() = false;
    QVERIFY(!recordedAt(w, now, 1200)); // the tick of before is gone
    QVERIFY(!recordedAt(w, now, 1799));
    QVERIFY(recordedAt(w, now, 1800));

    // A hand-edited negative rate makes every reading due while connected; accepting the
    // dialog while connected brings ticks again, from then on.
    p.actConnect()->trigger();
    p.sampleRate() = -5;
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());
    p.sampleDue() = false;
    QVERIFY(recordedAt(w, now, 2000));
    QVERIFY(recordedAt(w, now, 2000));
    acceptOptionsWithRate(600);
    p.actOption()->trigger();
    p.sampleDue() = false;
    QVERIFY(!recordedAt(w, now, 2599));
    QVERIFY(recordedAt(w, now, 2600));
    QVERIFY(windowTimers(w).isEmpty());
}

void TstConnection::noIntervalRecordsEveryReadingWithoutATimer_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("first start, rate 0") << 0;
    QTest::newRow("hand-edited negative rate") << -5;
}

void TstConnection::noIntervalRecordsEveryReadingWithoutATimer()
{
    QFETCH(int, rate);
    qputenv("KV4410_SIM", "demo,period=30");
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    p.sampleRate() = rate;
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());
    QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(&w).isEmpty());

    // Every frame of a chunk is recorded, not only the first one after a tick.
    QByteArray chunk = TestFrames::frame(0x03, "01234", 4) + TestFrames::frame(0x03, "01235", 4) +
                       TestFrames::frame(0x03, "01236", 4);
    p.sampleDue() = false;
    w.slotRead(chunk);
    QCOMPARE(w.recordedCount(), 3);

    // The window sleeps between the meter's readings: no timer event reaches it, and the
    // streaming meter goes on being recorded.
    int timerEvents = 0;
    EventCounter counter(QEvent::Timer, &timerEvents);
    w.installEventFilter(&counter);
    QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= 6, 10000);
    QCOMPARE(timerEvents, 0);

    // Once the link is closed nothing is due any more without a tick.
    p.actConnect()->trigger();
    QVERIFY(!p.dmm()->isOpen());
    const int recorded = w.recordedCount();
    p.sampleDue() = false;
    QByteArray late = TestFrames::frame(0x03, "01237", 4);
    w.slotRead(late);
    QCOMPARE(w.recordedCount(), recorded);
}

// An interval shorter than the meter's pace wakes nothing up: its ticks are read off a
// clock when a chunk arrives, one due reading per tick however many frames the chunk holds.
void TstConnection::shortIntervalIsKeptByTheClock()
{
    qputenv("KV4410_SIM", "demo,period=30");
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    p.sampleRate() = 5;
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());
    QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(&w).isEmpty());

    auto chunk = [](int first) {
        QByteArray bytes;
        for (int i = first; i < first + 3; ++i)
            bytes += TestFrames::frame(0x03, QStringLiteral("0%1").arg(i), 4);
        return bytes;
    };
    for (int first : {2000, 2100}) {
        p.sampleDue() = false;
        QTest::qSleep(12); // at least two ticks, seen as one
        const int before = w.recordedCount();
        QByteArray bytes = chunk(first);
        w.slotRead(bytes);
        QCOMPARE(w.recordedCount(), before + 1);
    }

    int timerEvents = 0;
    EventCounter counter(QEvent::Timer, &timerEvents);
    w.installEventFilter(&counter);
    const int streamed = w.recordedCount();
    QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= streamed + 3, 10000);
    QCOMPARE(timerEvents, 0);

    // Closed, the clock stops: no tick makes a reading due any more.
    p.actConnect()->trigger();
    QVERIFY(!p.dmm()->isOpen());
    p.sampleDue() = false;
    QTest::qSleep(12);
    const int recorded = w.recordedCount();
    QByteArray late = chunk(2200);
    w.slotRead(late);
    QCOMPARE(w.recordedCount(), recorded);
}

void TstConnection::closingTheWindowClosesTheLinkFirst()
{
    qputenv("KV4410_SIM", "demo");
    auto *w = new MainWindow;
    MainWindowProbe p(*w);
    w->show();
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());

    bool checkedWhenClosed = true;
    QList<int> timersWhenClosed{-1};
    connect(p.dmm(), &DMM::closed, w, [&] {
        checkedWhenClosed = p.actConnect()->isChecked();
        timersWhenClosed = windowTimers(*w);
    });
    QVERIFY(w->close());
    QVERIFY(!p.dmm()->isOpen());
    QVERIFY(!p.actConnect()->isChecked());
    QVERIFY(!checkedWhenClosed); // the window's own slot ran first
    QVERIFY(timersWhenClosed.isEmpty());
    QVERIFY(!w->isVisible());
    delete w;
    QVERIFY(QFile::exists(optionsPath()));
}

void TstConnection::clearWhileConnected()
{
    qputenv("KV4410_SIM", "demo,period=30");
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    p.sampleRate() = 0; // every reading is due
    p.actConnect()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= 3, 10000);

    p.actClear()->trigger();
    QCOMPARE(w.recordedCount(), 0);
    const QString shown = p.lblValue()->text();
    QVERIFY(shown != QStringLiteral("0000")); // the panel keeps the last reading

    DMMModel *model = p.tableModels().last();
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() >= 1, 10000); // on screen with its frame
    QCOMPARE(model->data(model->index(0, 0)).toInt(), 1);
    QVERIFY(p.dmm()->isOpen());
    QVERIFY(p.actConnect()->isChecked());
}

void TstConnection::titleNamesWhatTheWindowShows_data()
{
    QTest::addColumn<QByteArray>("sim");
    QTest::addColumn<QString>("meter"); // as the title names it
    QTest::newRow("a meter") << QByteArray("demo,serial=KVTITLE") << "KVTITLE";
    QTest::newRow("a bridge without a serial: its path")
        << QByteArray("demo,noserial,path=/dev/hidraw7") << "/dev/hidraw7";
    QTest::newRow("a serial with a line break") << QByteArray("demo,serial=A\nB") << "A\\nB";
}

void TstConnection::titleNamesWhatTheWindowShows()
{
    QFETCH(QByteArray, sim);
    QFETCH(QString, meter);
    qputenv("KV4410_SIM", sim);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("2026-12-13_14-03-07.125_DC.csv"));
    {
        DMMData reading;
        reading.setCode(3);
        reading.setFunction(QStringLiteral("DC"));
        reading.setUnit(QStringLiteral("V"));
        reading.setRange(2);
        reading.setValueText(QStringLiteral("1.2345"));
        reading.setTime(QDateTime::currentDateTime());
        RecordingCsvWriter csv;
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(RecordingCsvWriter::header() + csv.row(0, reading));
    }

    MainWindow w;
    MainWindowProbe p(w);
    QCOMPARE(w.windowTitle(), QStringLiteral("KV4410"));
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());
    QCOMPARE(w.windowTitle(), meter + QStringLiteral(" \u2014 KV4410"));
    p.actConnect()->trigger();
    QCOMPARE(w.windowTitle(), QStringLiteral("KV4410"));

    // An opened recording is named until the table is cleared; the meter while connected.
    QCOMPARE(w.openRecording(file), QString());
    QCOMPARE(w.windowTitle(), QStringLiteral("2026-12-13_14-03-07.125_DC.csv \u2014 KV4410"));
    p.actConnect()->trigger();
    QCOMPARE(w.windowTitle(), meter + QStringLiteral(" \u2014 KV4410"));
    p.actConnect()->trigger();
    QCOMPARE(w.windowTitle(), QStringLiteral("2026-12-13_14-03-07.125_DC.csv \u2014 KV4410"));
    p.actClear()->trigger();
    QCOMPARE(w.windowTitle(), QStringLiteral("KV4410"));
}

QTEST_MAIN(TstConnection)
#include "tst_connection.moc"
