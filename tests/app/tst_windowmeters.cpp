// Every meter of the window a full meter, through the real window, driver and bridge library
// with three simulated bridges: the meter chosen (keys, a click on its panel, the "Meter"
// menu) is the one Ctrl+M marks; each added meter has its own limits and publishing from
// options.ini's group of its serial; "Add meter" with no meter open opens the first meter; the
// meters of the window are remembered and opened again with the first one; every action has
// its key.

#include "bridgeplugging.h"
#include "mainwindowprobe.h"
#include "modaldriver.h"
#include "servers.h"
#include "simlibrary.h"
#include "testframes.h"

#include "addedmeter.h"
#include "chartline.h"
#include "chartnavigator.h"
#include "chartviewbar.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "limitspage.h"
#include "markerfile.h"
#include "markerstore.h"
#include "meterpanel.h"
#include "meterstation.h"
#include "optiondialog.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"
#include "sessionmarkers.h"
#include "statisticspanel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace
{

// A simulated meter of `source` ("demo", "silent") per serial, each on a path of its own, with
// the bridge's `options` ("period=30").
QByteArray simulated(const QStringList &serials, const QByteArray &source,
                     const QByteArray &options = QByteArray())
{
    QByteArrayList config;
    for (const QString &serial : serials) {
        QByteArray bridge =
            source + ",serial=" + serial.toLatin1() + ",path=/dev/" + serial.toLower().toLatin1();
        if (!options.isEmpty())
            bridge += ',' + options;
        config << bridge;
    }
    return config.join(';');
}

QByteArray dc2(const QString &digits)
{
    return TestFrames::frame(0x03, digits, 4); // DC volts, 2 V range: "1.0000"
}

void send(WindowMeter *meter, QByteArray chunk)
{
    emit meter->dmm()->read(chunk);
}

AddedMeter *meterOf(MainWindow &w, const QString &serial)
{
    for (AddedMeter *meter : w.addedMeters())
        if (meter->serial() == serial)
            return meter;
    return nullptr;
}

QList<Marker> markersOf(const MarkerStore &store, Marker::Kind kind)
{
    QList<Marker> found;
    for (const Marker &marker : store.markers())
        if (marker.kind == kind)
            found << marker;
    return found;
}

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A recording file at `path` of DC readings "1.000", "1.001", ... one per serial of
// `serials`, with a `serial` column when `column`.
bool writeRecording(const QString &path, const QStringList &serials, bool column)
{
    RecordingColumns columns;
    columns.serial = column;
    RecordingCsvWriter writer(columns);
    QByteArray data = RecordingCsvWriter::header(columns);
    const QDateTime start(QDate(2026, 12, 14), QTime(9, 0));
    for (int i = 0; i < serials.size(); ++i) {
        DMMData reading;
        reading.setCode(0x03);
        reading.setFunction(QStringLiteral("DC"));
        reading.setUnit(QStringLiteral("V"));
        reading.setRange(4);
        reading.setValueText(QStringLiteral("1.%1").arg(i, 3, 10, QLatin1Char('0')));
        reading.setTime(start.addMSecs(100 * i));
        data += writer.row(i, reading, column ? serials[i] : QString());
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QStringList valuesOf(const AddedMeter *meter)
{
    QStringList values;
    if (meter)
        for (const DMMData *reading : meter->readings())
            values << reading->valueText();
    return values;
}

// Answers the note dialog of a marker with `note`, as a user would.
class NoteAnswer : public QObject
{
public:
    explicit NoteAnswer(const QString &note) : note(note)
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QLatin1String("markerNote"))
                return;
            ++asked;
            dialog->setTextValue(this->note);
            dialog->accept();
        });
        timer.start(10);
    }
    QString note;
    int asked = 0;

private:
    QTimer timer;
};

// The meters' own settings in options.ini, as the options dialog writes them.
void setMeterValue(const QString &serial, const QString &key, const QVariant &value)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(meterSettingsGroup(serial) + QLatin1Char('/') + key, value);
}

} // namespace

class TstWindowMeters : public QObject
{
    Q_OBJECT

private:
    SimLibrary sim;

    // The first meter on KVA (added into a window with none), KVB and KVC beside it.
    static void openThree(MainWindow &w, MainWindowProbe &p)
    {
        p.samplePoints() = 100000;
        p.sampleRate() = 0;
        QCOMPARE(w.addMeter("KVA"), QString());
        QVERIFY(p.dmm()->isOpen());
        QCOMPARE(w.addMeter("KVB"), QString());
        QCOMPARE(w.addMeter("KVC"), QString());
        QCOMPARE(w.addedMeters().size(), 2);
    }

private slots:
    void init()
    {
        QFile::remove(settingsFilePath());
        QDir(RecordingFolder::defaultPath()).removeRecursively();
    }
    void cleanup()
    {
        QFile::remove(settingsFilePath());
        QDir(RecordingFolder::defaultPath()).removeRecursively();
        sim.use(QByteArray());
    }

    // "Add meter" in a window with no meter opens that meter as the first one: its readings
    // go to the large panel, the table and the chart, and Connect closes it as any first
    // meter.
    void addingBeforeConnectingOpensTheFirstMeter_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the window's function") << "call";
        QTest::newRow("Ctrl+Shift+A, Enter in its menu") << "keys";
    }
    void addingBeforeConnectingOpensTheFirstMeter()
    {
        QFETCH(QString, how);
        sim.use(simulated({"KVA", "KVB"}, "demo", "period=30"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        MainWindowProbe p(w);
        p.samplePoints() = 100000;
        p.sampleRate() = 0;
        if (how == "call") {
            QCOMPARE(w.addMeter("KVB"), QString());
        } else {
            QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
            QMenu *menu = p.addMeterMenu();
            QTRY_VERIFY(menu->isVisible());
            QCOMPARE(menu->activeAction(), menu->actions().value(0));
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QVERIFY(p.dmm()->isOpen());
        QCOMPARE(p.cp2110()->openedDevice().serial, how == "call" ? "KVB" : "KVA");
        QVERIFY(p.actConnect()->isChecked());
        QCOMPARE(w.addedMeters().size(), 0);
        QTRY_VERIFY(p.tableModels().last()->rowCount() >= 3);
        QVERIFY(p.chart()->series().first()->points().size() >= 3);
        QVERIFY(p.lblValue()->text() != QStringLiteral("0000"));
        // Connect takes it as the first meter: it closes it, with no word of refusal.
        p.actConnect()->trigger();
        QVERIFY(!p.dmm()->isOpen());
        QCOMPARE(p.mainStatusBar()->currentMessage(), QString());
    }

    // The keys choose the meter round the window's meters, as a click on a panel and the
    // "Meter" menu do; Ctrl+M then marks the chosen meter's newest reading, in its markers
    // file, and no other meter's.
    void ctrlMMarksTheChosenMeter()
    {
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        MainWindowProbe p(w);
        openThree(w, p);
        AddedMeter *kvb = meterOf(w, "KVB");
        AddedMeter *kvc = meterOf(w, "KVC");
        p.read(dc2("10001") + dc2("10002"));
        send(kvb, dc2("20001") + dc2("20002") + dc2("20003"));
        send(kvc, dc2("30001"));
        p.frame();

        QCOMPARE(w.chosenMeter(), 0);
        const QList<QPair<Qt::Key, int>> steps = {
            {Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 0},
            {Qt::Key_PageUp, 2},   {Qt::Key_PageUp, 1},
        };
        for (const auto &step : steps) {
            QTest::keyClick(&w, step.first, Qt::ControlModifier);
            QCOMPARE(w.chosenMeter(), step.second);
            QCOMPARE(kvb->panel()->isChosen(), step.second == 1);
            QCOMPARE(kvc->panel()->isChosen(), step.second == 2);
        }
        // A click on a panel, and the menu's entry.
        QTest::mouseClick(kvc->panel(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(w.chosenMeter(), 2);
        QMenu *menu = w.findChild<QMenu *>(QStringLiteral("meterMenu"));
        emit menu->aboutToShow();
        QStringList entries;
        for (QAction *entry : menu->actions())
            if (!entry->isSeparator())
                entries << entry->text() + (entry->isChecked() ? "*" : "");
        QCOMPARE(entries, QStringList({"KVA", "KVB", "KVC*", "Next meter", "Previous meter",
                                       "Remove meter", "Calculated value..."}));
        menu->actions().at(1)->trigger();
        QCOMPARE(w.chosenMeter(), 1);

        NoteAnswer answer(QStringLiteral("on the second meter"));
        QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(answer.asked, 1);
        const QList<Marker> marked = markersOf(kvb->markers()->store(), Marker::Kind::User);
        QCOMPARE(marked.size(), 1);
        QCOMPARE(marked.first().index, qint64(2)); // its newest reading
        QCOMPARE(marked.first().note, QStringLiteral("on the second meter"));
        QVERIFY(markersOf(p.markers()->store(), Marker::Kind::User).isEmpty());
        QVERIFY(markersOf(kvc->markers()->store(), Marker::Kind::User).isEmpty());
        QVERIFY(fileText(kvb->markers()->store().filePath()).contains("on the second meter"));
        QVERIFY(!fileText(p.markers()->store().filePath()).contains("on the second meter"));
        QVERIFY(!fileText(kvc->markers()->store().filePath()).contains("on the second meter"));

        // The first meter chosen again: Ctrl+M marks its reading as it always did.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(w.chosenMeter(), 0);
        answer.note = QStringLiteral("on the first meter");
        QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(answer.asked, 2);
        const QList<Marker> first = markersOf(p.markers()->store(), Marker::Kind::User);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().index, qint64(1));
        QCOMPARE(markersOf(kvb->markers()->store(), Marker::Kind::User).size(), 1);

        // Removing the chosen meter leaves the first one chosen; one before it shifts it.
        w.chooseMeter(2);
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.addedMeters().size(), 1);
        QCOMPARE(w.chosenMeter(), 0);
        QVERIFY(!meterOf(w, "KVC"));
    }

    // The window's meters are one list, the first meter first: each gives the readings a marker
    // goes on as the window shows them (the first meter's those of its table), up to a "Clear".
    void metersAreOneListFirstMeterFirst()
    {
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        openThree(w, p);
        const QList<WindowMeter *> all = w.windowMeters();
        QCOMPARE(all.size(), 3);
        QVERIFY(all[0]->isFirst() && !all[1]->isFirst());
        QCOMPARE(all[0]->session(), p.session());
        QCOMPARE(all[0]->markers(), p.markers());
        QCOMPARE(all[1], meterOf(w, "KVB"));
        QCOMPARE(all[2], meterOf(w, "KVC"));

        p.read(dc2("10001") + dc2("10002"));
        send(meterOf(w, "KVB"), dc2("20001"));
        p.frame();
        const auto values = [](const WindowMeter *meter) {
            QStringList shown;
            for (qint64 i = 0; i < meter->readingCount(); ++i)
                shown << meter->readingAt(i)->valueText();
            return shown;
        };
        QCOMPARE(values(all[0]), (QStringList{"1.0001", "1.0002"}));
        QCOMPARE(values(all[1]), QStringList{"2.0001"});
        QCOMPARE(values(all[2]), QStringList());
        for (const WindowMeter *meter : all) {
            QVERIFY(!meter->readingAt(-1));
            QVERIFY(!meter->readingAt(meter->readingCount()));
        }
        p.actClear()->trigger();
        p.frame();
        QCOMPARE(all[0]->readingCount(), qint64(0));
        QCOMPARE(all[1]->readingCount(), qint64(0));
        QVERIFY(!all[0]->readingAt(0));
    }

    // The table pane shows the chosen meter's readings: an added meter's table follows its
    // recording (new rows, "Clear", its markers), and the first meter's tables come back
    // as they were when it is chosen again or the chosen meter is removed.
    void tableShowsTheChosenMeter()
    {
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        MainWindowProbe p(w);
        openThree(w, p);
        AddedMeter *kvb = meterOf(w, "KVB");
        p.read(dc2("10001") + dc2("10002"));
        send(kvb, dc2("20001") + dc2("20002") + dc2("20003"));
        send(meterOf(w, "KVC"), dc2("30001"));
        QVERIFY(!w.findChild<QTableView *>(QStringLiteral("meterTable")));

        w.chooseMeter(1);
        auto *table = w.findChild<QTableView *>(QStringLiteral("meterTable"));
        QVERIFY(table && table->isVisible());
        QVERIFY(p.tableViews().last()->isHidden());
        const auto values = [table] {
            QStringList shown;
            for (int row = 0; row < table->model()->rowCount(); ++row)
                shown << table->model()->index(row, 4).data().toString();
            return shown;
        };
        QCOMPARE(values(), QStringList({"2.0001", "2.0002", "2.0003"}));
        send(kvb, dc2("20004"));
        p.frame();
        QCOMPARE(values().size(), 4);
        QCOMPARE(values().last(), QStringLiteral("2.0004"));
        kvb->markers()->store().add(1, kvb->readings().at(1)->time(), Marker::Kind::User,
                                    QStringLiteral("looked at"));
        QCOMPARE(table->model()->index(1, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("looked at"));
        QCOMPARE(kvb->readings().size(), 4); // the table shows copies

        w.chooseMeter(2);
        QCOMPARE(values(), QStringList{"3.0001"});
        QVERIFY(!kvb->tableModel()); // the table goes with the meter no longer shown
        w.chooseMeter(0);
        QVERIFY(table->isHidden());
        QVERIFY(!p.tableViews().last()->isHidden());
        QCOMPARE(p.tableModels().last()->rowCount(), 2);

        w.chooseMeter(1);
        p.actClear()->trigger();
        p.frame();
        QCOMPARE(values(), QStringList());
        w.chooseMeter(1);
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!meterOf(w, "KVB"));
        QCOMPARE(w.chosenMeter(), 0);
        QVERIFY(table->isHidden());
        QVERIFY(!p.tableViews().last()->isHidden());
    }

    // The large panel shows the chosen meter (its value, function, unit and alarm); the first
    // meter shows in a compact panel of its own meanwhile, which a click chooses again.
    void largePanelShowsTheChosenMeter()
    {
        setMeterValue("KVB", "LimitsAndTrigger/AlarmAbove", "1.5");
        setMeterValue("KVB", "LimitsAndTrigger/LimitUnit", "V");
        sim.use(simulated({"KVA", "KVB"}, "silent"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        MainWindowProbe p(w);
        p.samplePoints() = 1000;
        p.sampleRate() = 0;
        QCOMPARE(w.addMeter("KVA"), QString());
        QCOMPARE(w.addMeter("KVB"), QString());
        AddedMeter *kvb = meterOf(w, "KVB");
        p.read(dc2("10001"));
        send(kvb, dc2("18000"));
        p.frame();
        QCOMPARE(p.lblValue()->text().trimmed(), QStringLiteral("1.0001"));
        QVERIFY(!w.findChild<MeterPanel *>(QStringLiteral("firstMeterPanel")));
        QVERIFY(p.lblWatch()->text().isEmpty());

        w.chooseMeter(1);
        QCOMPARE(p.lblValue()->text().trimmed(), QStringLiteral("1.8000"));
        QCOMPARE(p.lblWatch()->text(), kvb->watchText());
        QVERIFY(p.lblWatch()->text().startsWith(QStringLiteral("alarm: ")));
        QVERIFY(p.lblValue()->styleSheet().contains(QStringLiteral("red")));
        auto *first = w.findChild<MeterPanel *>(QStringLiteral("firstMeterPanel"));
        QVERIFY(first);
        QTRY_VERIFY(first->isVisible());
        QCOMPARE(first->contents().value, QStringLiteral("1.0001"));
        p.read(dc2("10002"));
        send(kvb, dc2("17000"));
        p.frame();
        QCOMPARE(first->contents().value, QStringLiteral("1.0002"));
        QCOMPARE(p.lblValue()->text().trimmed(), QStringLiteral("1.7000"));

        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(w.chosenMeter(), 0);
        QCOMPARE(p.lblValue()->text().trimmed(), QStringLiteral("1.0002"));
        QVERIFY(p.lblWatch()->text().isEmpty());
        QVERIFY(!p.lblValue()->styleSheet().contains(QStringLiteral("red")));
        QTRY_VERIFY(!w.findChild<MeterPanel *>(QStringLiteral("firstMeterPanel")));
    }

    // The figures panel shows the chosen meter's figures, of its recording and of its readings
    // in view, and follows its readings; the first meter's come back when it is chosen again.
    void figuresShowTheChosenMeter()
    {
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        MainWindowProbe p(w);
        openThree(w, p);
        p.actStatistics()->setChecked(true);
        AddedMeter *kvb = meterOf(w, "KVB");
        p.read(dc2("10001") + dc2("10002"));
        send(kvb, dc2("20001") + dc2("20002") + dc2("20003"));
        send(meterOf(w, "KVC"), dc2("30001"));
        p.frame();
        // The recording's line and the view's, each: count, min, max.
        const auto figures = [&p](int line) {
            const QVector<StatisticsTexts::Line> shown = p.statisticsPanel()->shown();
            return line < shown.size() ? shown.at(line).cells.mid(0, 3) : QStringList();
        };
        QTRY_COMPARE(figures(0), (QStringList{"2", "1.0001", "1.0002"}));
        QTRY_COMPARE(figures(1), (QStringList{"2", "1.0001", "1.0002"}));

        w.chooseMeter(1);
        QCOMPARE(figures(0), (QStringList{"3", "2.0001", "2.0003"}));
        QCOMPARE(figures(1), (QStringList{"3", "2.0001", "2.0003"}));
        send(kvb, dc2("19000"));
        p.read(dc2("10003"));
        p.frame();
        QTRY_COMPARE(figures(0), (QStringList{"4", "1.9", "2.0003"}));
        QTRY_COMPARE(figures(1), (QStringList{"4", "1.9", "2.0003"}));
        QTest::keyClick(&w, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(figures(0), (QStringList{"1", "3.0001", "3.0001"}));

        // Its "Clear" empties its figures.
        w.chooseMeter(1);
        kvb->session()->clear();
        QTRY_VERIFY(p.statisticsPanel()->shown().isEmpty());

        w.chooseMeter(0);
        QCOMPARE(figures(0), (QStringList{"3", "1.0001", "1.0003"}));
    }

    // The view bar's state (following, fitting, what the chart shows) is the chosen meter's:
    // each meter keeps the view it left, a meter chosen for the first time takes the view as
    // it is, and removing the chosen meter gives the first meter its own view back.
    void viewBarKeepsAViewPerMeter()
    {
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        MainWindowProbe p(w);
        openThree(w, p);
        p.read(dc2("10001") + dc2("10002"));
        send(meterOf(w, "KVB"), dc2("20001") + dc2("20002"));
        send(meterOf(w, "KVC"), dc2("30001") + dc2("30002"));
        p.frame();
        auto *bar = w.findChild<ChartViewBar *>();
        QVERIFY(bar);
        // Fitted, following: what the chart's view is and what the bar shows of it.
        const auto state = [&p, bar] {
            const ChartNavigator &view = p.chart()->navigator();
            const bool fitted = view.values() == ChartNavigator::Values::Fitted;
            const bool following = view.time() == ChartNavigator::Time::Following;
            if (bar->fitAction()->isChecked() != fitted ||
                bar->followAction()->isChecked() != following)
                return QStringLiteral("the bar does not show the view");
            return QStringLiteral("%1 %2").arg(fitted ? "fitted" : "full",
                                               following ? "following" : "still");
        };
        QCOMPARE(state(), QStringLiteral("full still"));

        bar->fitAction()->trigger(); // the first meter's view: fitted
        QCOMPARE(state(), QStringLiteral("fitted still"));
        w.chooseMeter(1); // never chosen: the view as it is
        QCOMPARE(state(), QStringLiteral("fitted still"));
        bar->fitAction()->trigger();
        bar->followAction()->trigger(); // KVB's view: full, following
        QCOMPARE(state(), QStringLiteral("full following"));

        w.chooseMeter(0);
        QCOMPARE(state(), QStringLiteral("fitted still"));
        w.chooseMeter(2);
        QCOMPARE(state(), QStringLiteral("fitted still"));
        bar->followAction()->trigger(); // KVC's view: fitted, following
        w.chooseMeter(1);
        QCOMPARE(state(), QStringLiteral("full following"));
        QTest::keyClick(&w, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(w.chosenMeter(), 2);
        QCOMPARE(state(), QStringLiteral("fitted following"));

        // KVC removed while chosen: the first meter with its own view.
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.chosenMeter(), 0);
        QCOMPARE(state(), QStringLiteral("fitted still"));
        w.chooseMeter(1);
        QCOMPARE(state(), QStringLiteral("full following"));
    }

    // "Print" prints the chosen meter's readings: an added meter's with the first meter's table
    // empty, and the first meter's "The data is empty." as before.
    void printActsOnTheChosenMeter()
    {
        sim.use(simulated({"KVA", "KVB"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 1000;
        p.sampleRate() = 0;
        QCOMPARE(w.addMeter("KVA"), QString());
        QCOMPARE(w.addMeter("KVB"), QString());
        send(meterOf(w, "KVB"), dc2("20001") + dc2("20002") + dc2("20003"));
        p.frame();
        {
            ModalDriver driver;
            p.actPrint()->trigger();
            QCOMPARE(driver.boxes, QStringList{QStringLiteral("warning: The data is empty.")});
            QCOMPARE(driver.previews, 0);
        }
        w.chooseMeter(1);
        ModalDriver driver;
        p.actPrint()->trigger();
        QCOMPARE(driver.boxes, QStringList());
        QCOMPARE(driver.previews, 1);
        QCOMPARE(meterOf(w, "KVB")->readings().size(), 3); // printed from copies
    }

    // Limits set for the second meter (its group in options.ini) alarm on its readings only:
    // its panel shows the alarm, its markers file holds it, the other meters' none.
    void limitsOfTheSecondMeterAlarmOnItsReadingsOnly()
    {
        setMeterValue("KVB", "LimitsAndTrigger/AlarmAbove", "1.5");
        setMeterValue("KVB", "LimitsAndTrigger/LimitUnit", "V");
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        openThree(w, p);
        AddedMeter *kvb = meterOf(w, "KVB");
        AddedMeter *kvc = meterOf(w, "KVC");
        QCOMPARE(kvb->session()->limits().settings().upper, std::optional<double>(1.5));
        QVERIFY(!p.session()->limits().settings().upper);
        QVERIFY(!kvc->session()->limits().settings().upper);

        const QByteArray readings = dc2("10000") + dc2("17000") + dc2("19000") + dc2("10000");
        p.read(readings);
        send(kvb, readings);
        send(kvc, readings);
        p.frame();
        QCOMPARE(markersOf(kvb->markers()->store(), Marker::Kind::AlarmEntered).size(), 1);
        QCOMPARE(markersOf(kvb->markers()->store(), Marker::Kind::AlarmLeft).size(), 1);
        for (const MarkerStore *store : {&p.markers()->store(), &kvc->markers()->store()}) {
            QVERIFY(markersOf(*store, Marker::Kind::AlarmEntered).isEmpty());
            QVERIFY(!fileText(store->filePath()).contains("alarm"));
        }
        QVERIFY(fileText(kvb->markers()->store().filePath()).contains("alarm"));
        QVERIFY(p.lblWatch()->text().isEmpty());

        // While it lasts, its panel says so in red.
        send(kvb, dc2("18000"));
        p.frame();
        QVERIFY(kvb->panel()->contents().alarm);
        QVERIFY(kvb->panel()->contents().state.startsWith(QStringLiteral("alarm: ")));
        QVERIFY(!kvc->panel()->contents().alarm);
        QVERIFY(p.mainStatusBar()->currentMessage().startsWith(
            QStringLiteral("Alarm of the meter KVB at ")));
    }

    // A meter's trigger stops its recording only: the status bar says so (naming an added
    // meter), the large panel says why while it is chosen, until its next recording starts
    // (here at once: no start level to wait for).
    void triggerStopsItsMetersRecordingOnly_data()
    {
        QTest::addColumn<int>("meter");
        QTest::addColumn<QString>("said");
        QTest::newRow("first meter") << 0 << "Recording stopped: below 1.500 V";
        QTest::newRow("second meter") << 1 << "Recording of the meter KVB stopped: below 1.500 V";
    }
    void triggerStopsItsMetersRecordingOnly()
    {
        QFETCH(int, meter);
        QFETCH(QString, said);
        const QString group = meter == 0 ? QString() : meterSettingsGroup("KVB") + '/';
        {
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            settings.setValue(group + "LimitsAndTrigger/StopBelow", "1.5");
            settings.setValue(group + "LimitsAndTrigger/TriggerUnit", "V");
        }
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        openThree(w, p);
        WindowMeter *stopped = w.windowMeters().at(meter);
        WindowMeter *other = w.windowMeters().at(1 - meter);
        const QByteArray readings = dc2("18000") + dc2("10000") + dc2("19000");
        send(stopped, readings);
        send(other, readings);
        p.frame();
        QCOMPARE(stopped->readingCount(), qint64(2));
        QCOMPARE(other->readingCount(), qint64(3));
        QCOMPARE(p.mainStatusBar()->currentMessage(), said);

        w.chooseMeter(meter);
        QCOMPARE(p.lblWatch()->text(), QStringLiteral("stopped: below 1.500 V"));
        w.chooseMeter(1 - meter);
        QVERIFY(p.lblWatch()->text().isEmpty());
        // Its compact panel says so too (the first meter's while another meter is chosen).
        const auto panelState = [&w, meter] {
            // A panel the first meter had before it was chosen again goes.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            auto *panel = meter == 0 ? w.findChild<MeterPanel *>(QStringLiteral("firstMeterPanel"))
                                     : meterOf(w, "KVB")->panel();
            return panel ? panel->contents().state : QStringLiteral("no panel");
        };
        QCOMPARE(panelState(), QStringLiteral("stopped: below 1.500 V"));

        // Its next recording forgets the stop.
        w.chooseMeter(meter);
        stopped->session()->clear();
        QVERIFY(p.lblWatch()->text().isEmpty());
        send(stopped, dc2("19000"));
        p.frame();
        QCOMPARE(stopped->readingCount(), qint64(1));
        QVERIFY(p.lblWatch()->text().isEmpty());
        QVERIFY(!p.lblRecordingState()->text().contains("stopped"));
        w.chooseMeter(1 - meter);
        QVERIFY(!panelState().startsWith("stopped"));
    }

    // Option with meters added: the limits page shows the chosen meter's; limits given there to
    // the second meter are its own (its group in options.ini, its alarms), the first meter's stay.
    void optionsEditTheChosenMetersLimits()
    {
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        openThree(w, p);
        w.chooseMeter(1); // KVB
        bool shown = false;
        QTimer::singleShot(0, [&shown] {
            auto *d = qobject_cast<OptionDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            shown = !d->cmbLimitsMeter->isHidden() &&
                    d->cmbLimitsMeter->currentText() == QLatin1String("KVB");
            d->limitsPage->chkAbove->setChecked(true);
            d->limitsPage->spinAbove->setValue(1.5);
            d->limitsPage->cmbLimitUnit->setCurrentIndex(
                d->limitsPage->cmbLimitUnit->findData("V"));
            d->btnOk->click();
            if (d->isVisible())
                d->btnCancel->click();
        });
        p.actOption()->trigger();
        QVERIFY(shown);
        AddedMeter *kvb = meterOf(w, "KVB");
        QCOMPARE(kvb->session()->limits().settings().upper, std::optional<double>(1.5));
        QVERIFY(!p.session()->limits().settings().upper);
        QVERIFY(!meterOf(w, "KVC")->session()->limits().settings().upper);
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(
            settings.value(meterSettingsGroup("KVB") + "/LimitsAndTrigger/AlarmAbove").toDouble(),
            1.5);
        QVERIFY(!settings.contains("LimitsAndTrigger/AlarmAbove"));

        send(kvb, dc2("19000"));
        p.frame();
        QCOMPARE(markersOf(kvb->markers()->store(), Marker::Kind::AlarmEntered).size(), 1);
    }

    // The journals of one run of three meters that was killed: offered together, each restored
    // into its own meter (the first meter's table, the others' readings and series), and each
    // meter goes on in its own journal once Connect opens it.
    void killedRunIsRestoredIntoItsMeters()
    {
        const QString folder = RecordingFolder::defaultPath();
        QVERIFY(QDir().mkpath(folder));
        const QDateTime start(QDate(2026, 12, 14), QTime(9, 5, 7, 250));
        const auto journal = [&](const QString &serial, int count, int offsetMs) {
            RecordingColumns columns;
            columns.serial = !serial.isEmpty();
            RecordingCsvWriter writer(columns);
            QByteArray data = RecordingCsvWriter::header(columns);
            for (int i = 0; i < count; ++i) {
                DMMData reading;
                reading.setCode(0x03); // the function of dc2()'s frames
                reading.setFunction(QStringLiteral("DC"));
                reading.setUnit(QStringLiteral("V"));
                reading.setRange(4);
                reading.setValueText(QStringLiteral("1.%1").arg(i, 3, 10, QLatin1Char('0')));
                reading.setTime(start.addMSecs(offsetMs + 500 * i));
                data += writer.row(i, reading, serial);
            }
            const QString path = folder + QLatin1Char('/') +
                                 RecordingFolder::openFileName(start.addMSecs(offsetMs),
                                                               QStringLiteral("DC"), serial);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
                return QString();
            return path;
        };
        const QString first = journal(QString(), 4, 0);
        const QString kvb = journal("KVB", 3, 100);
        const QString kvc = journal("KVC", 5, 200);
        QVERIFY(!first.isEmpty() && !kvb.isEmpty() && !kvc.isEmpty());

        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 100000;
        p.sampleRate() = 0;
        QStringList questions;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            questions << box->text();
            box->button(QMessageBox::Yes)->click();
        });
        answer.start(10);
        w.offerRestore();
        answer.stop();
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains("KVB") && questions[0].contains("KVC") &&
                     questions[0].contains("12 readings"),
                 qPrintable(questions[0]));

        QCOMPARE(w.recordedCount(), 4);
        QCOMPARE(w.addedMeters().size(), 2);
        AddedMeter *b = meterOf(w, "KVB");
        AddedMeter *c = meterOf(w, "KVC");
        QVERIFY(b && c);
        QCOMPARE(b->readings().size(), 3);
        QCOMPARE(c->readings().size(), 5);
        QCOMPARE(b->readings().last()->valueText(), QStringLiteral("1.002"));
        QVERIFY(!b->isOpen());

        // Connect: the first meter opens, the restored ones with it, each going on in its own
        // journal.
        QCOMPARE(w.addMeter("KVA"), QString());
        QTRY_VERIFY(b->isOpen() && c->isOpen());
        QCOMPARE(b->session()->journal()->filePath(), kvb);
        QCOMPARE(c->session()->journal()->filePath(), kvc);
        QCOMPARE(p.session()->journal()->filePath(), first);
        send(b, dc2("12000"));
        p.frame();
        QCOMPARE(b->readings().size(), 4);
        QCOMPARE(b->session()->journal()->count(), 4);
    }

    // "Open recording..." of a file of two meters: the first meter shows its own readings, the
    // other meter's go to a meter of their own in the window.
    void openedFileOfTwoMetersGoesToBoth()
    {
        QTemporaryDir dir;
        RecordingColumns columns;
        columns.serial = true;
        RecordingCsvWriter writer(columns);
        QByteArray data = RecordingCsvWriter::header(columns);
        const QDateTime start(QDate(2026, 12, 14), QTime(9, 0));
        const QStringList serials{"KVA", "KVB", "KVA", "KVB", "KVB"};
        for (int i = 0; i < serials.size(); ++i) {
            DMMData reading;
            reading.setCode(0x03);
            reading.setFunction(QStringLiteral("DC"));
            reading.setUnit(QStringLiteral("V"));
            reading.setRange(4);
            reading.setValueText(QStringLiteral("1.%1").arg(i, 3, 10, QLatin1Char('0')));
            reading.setTime(start.addMSecs(100 * i));
            data += writer.row(i, reading, serials[i]);
        }
        const QString path = dir.filePath("bench.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), qint64(data.size()));
        file.close();

        sim.use(simulated({"KVA", "KVB"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 100000;
        QCOMPARE(w.openRecording(path), QString());
        QCOMPARE(w.recordedCount(), 2);
        QCOMPARE(p.tableModels().last()->rowCount(), 2);
        AddedMeter *b = meterOf(w, "KVB");
        QVERIFY(b);
        QStringList values;
        for (const DMMData *reading : b->readings())
            values << reading->valueText();
        QCOMPARE(values, (QStringList{"1.001", "1.003", "1.004"}));
    }

    // "Open recording..." of several files: the first file is the first meter's, every other
    // file's readings go to a meter of their own, named by the serial of a journal's name, by
    // the file's `serial` column (a meter each), or else by the file's name; a file that is no
    // recording is said and leaves the others opened.
    void openedFilesGoToAMeterEach()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("first.csv");
        const QString journal = dir.filePath("2026-12-14_09-00-00.000_DC_KVB.csv");
        const QString bench = dir.filePath("bench.csv");
        const QString pair = dir.filePath("pair.csv");
        const QString broken = dir.filePath("broken.csv");
        QVERIFY(writeRecording(first, {"", "", "", ""}, false));
        QVERIFY(writeRecording(journal, {"", "", ""}, false));
        QVERIFY(writeRecording(bench, {"", ""}, false));
        QVERIFY(writeRecording(pair, {"KVC", "KVD", "KVC"}, true));
        {
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("no recording here\n");
        }
        {
            // The bench file's marker comes with it.
            Marker marker;
            marker.id = 1;
            marker.index = 1;
            marker.time = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0, 100));
            marker.note = QStringLiteral("bench note");
            QFile file(MarkerFile::pathFor(bench));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(MarkerFile::header() + MarkerFile::addLine(marker));
        }

        sim.use(simulated({"KVA"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 100000;
        const auto quoted = [](const QStringList &paths) {
            QStringList names;
            for (const QString &path : paths)
                names << QLatin1Char('"') + path + QLatin1Char('"');
            return names.join(QLatin1Char(' '));
        };
        ModalDriver driver(quoted({first, journal, bench, pair, broken}));
        p.actOpenRecording()->trigger();
        QCOMPARE(driver.fileDialogs, 1);
        QCOMPARE(driver.boxes.size(), 1);
        QVERIFY2(driver.boxes.first().contains("broken.csv"), qPrintable(driver.boxes.first()));

        QCOMPARE(w.recordedCount(), 4);
        QCOMPARE(p.tableModels().last()->rowCount(), 4);
        QStringList names;
        for (const AddedMeter *meter : w.addedMeters())
            names << meter->serial();
        QCOMPARE(names, (QStringList{"KVB", "bench", "KVC", "KVD"}));
        QCOMPARE(valuesOf(meterOf(w, "KVB")), (QStringList{"1.000", "1.001", "1.002"}));
        QCOMPARE(valuesOf(meterOf(w, "bench")), (QStringList{"1.000", "1.001"}));
        QCOMPARE(valuesOf(meterOf(w, "KVC")), (QStringList{"1.000", "1.002"}));
        QCOMPARE(valuesOf(meterOf(w, "KVD")), QStringList{"1.001"});
        QCOMPARE(meterOf(w, "bench")->markers()->store().markers().size(), 1);
        QCOMPARE(meterOf(w, "bench")->markers()->store().markers().first().note,
                 QStringLiteral("bench note"));
        // The meters of serials open with the first meter; a file's name is no bridge's.
        QCOMPARE(w.waitingMeters(), (QStringList{"KVB", "KVC", "KVD"}));
    }

    // Files of one name (from two folders, or two journals of one meter) are a meter each, only
    // the first of them the meter of that bridge; opening them again puts their readings in
    // place of what those meters showed. The journal of the first meter's own bridge among the
    // files is its, whichever place it has.
    void openedFilesOfOneNameAreAMeterEach()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
        const QString first = dir.filePath("first.csv");
        const QString a = dir.filePath("a/bench.csv");
        const QString b = dir.filePath("b/bench.csv");
        const QString early = dir.filePath("2026-12-14_09-00-00.000_DC_KVB.csv");
        const QString late = dir.filePath("2026-12-14_10-00-00.000_DC_KVB.open.csv");
        const QString own = dir.filePath("2026-12-14_10-00-00.000_DC_KVA.csv");
        QVERIFY(writeRecording(first, {"", ""}, false));
        QVERIFY(writeRecording(a, {"", "", ""}, false));
        QVERIFY(writeRecording(b, {""}, false));
        QVERIFY(writeRecording(early, {"", "", "", ""}, false));
        QVERIFY(writeRecording(late, {"", "", "", "", ""}, false));
        QVERIFY(writeRecording(own, {"", "", "", "", "", ""}, false));
        sim.use(simulated({"KVA"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 100000;
        QCOMPARE(w.openRecordings({first, a, b, early, late}), QString());
        QCOMPARE(w.recordedCount(), 2);
        QCOMPARE(valuesOf(meterOf(w, "bench")).size(), 3);
        QCOMPARE(valuesOf(meterOf(w, "bench-2")).size(), 1);
        QCOMPARE(valuesOf(meterOf(w, "KVB")).size(), 4);
        QCOMPARE(valuesOf(meterOf(w, "KVB-2")).size(), 5);
        QCOMPARE(w.waitingMeters(), QStringList{"KVB"});
        QCOMPARE(w.openRecordings({first, b, a}), QString());
        QCOMPARE(w.addedMeters().size(), 4);
        QCOMPARE(valuesOf(meterOf(w, "bench")).size(), 1);
        QCOMPARE(valuesOf(meterOf(w, "bench-2")).size(), 3);

        // The first meter was KVA's last: KVA's journal is its, the first file an added meter.
        QCOMPARE(w.addMeter("KVA"), QString());
        p.actConnect()->trigger();
        QVERIFY(!p.dmm()->isOpen());
        QCOMPARE(w.openRecordings({first, own}), QString());
        QCOMPARE(w.recordedCount(), 6);
        QCOMPARE(valuesOf(meterOf(w, "first")).size(), 2);
        QVERIFY(!meterOf(w, "KVA"));
    }

    // The meter a file of one meter is named after.
    void recordingName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("serial");
        QTest::newRow("journal") << "/r/2026-12-13_14-03-07.125_DC_KVB.csv"
                                 << "KVB" << true;
        QTest::newRow("open journal") << "2026-12-13_14-03-07.125_DC_KVB.open.csv"
                                      << "KVB" << true;
        QTest::newRow("same millisecond") << "2026-12-13_14-03-07.125-2_AC-mV_K-V-1.csv"
                                          << "K-V-1" << true;
        QTest::newRow("journal of no serial") << "2026-12-13_14-03-07.125_DC.csv"
                                              << "2026-12-13_14-03-07.125_DC" << false;
        QTest::newRow("empty serial") << "2026-12-13_14-03-07.125_DC_.csv"
                                      << "2026-12-13_14-03-07.125_DC_" << false;
        QTest::newRow("three parts after the time") << "2026-12-13_14-03-07.125_DC_KVB_x.csv"
                                                    << "2026-12-13_14-03-07.125_DC_KVB_x" << false;
        QTest::newRow("not a csv") << "2026-12-13_14-03-07.125_DC_KVB.txt"
                                   << "2026-12-13_14-03-07.125_DC_KVB" << false;
        QTest::newRow("any file") << "/home/u/bench 2.csv"
                                  << "bench 2" << false;
        QTest::newRow("open file") << "bench.open.csv"
                                   << "bench" << false;
        QTest::newRow("no extension") << "/x_y/bench"
                                      << "bench" << false;
        QTest::newRow("only an extension") << "/tmp/.csv"
                                           << "recording" << false;
        QTest::newRow("blank") << "/tmp/  .csv"
                               << "recording" << false;
        QTest::newRow("nothing") << ""
                                 << "recording" << false;
    }
    void recordingName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, serial);
        bool isSerial = !serial;
        QCOMPARE(AddedMeter::recordingName(path, &isSerial), name);
        QCOMPARE(isSerial, serial);
    }

    // The third meter publishes under its serial to the broker of its own group; the meters
    // without publishing send nothing.
    void thirdMeterPublishesUnderItsSerial()
    {
        if (!MosquittoServer::installed())
            QSKIP("mosquitto is not installed");
        MosquittoServer broker;
        QVERIFY(broker.start());
        MqttSubscriber subscriber(broker.port(), "bench/#", "tst-windowmeters");
        QVERIFY(subscriber.waitSubscribed(10000));
        setMeterValue("KVC", "Publish/Enabled", true);
        setMeterValue("KVC", "Publish/BrokerUrl",
                      QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        setMeterValue("KVC", "Publish/Prefix", "bench");
        sim.use(simulated({"KVA", "KVB", "KVC"}, "demo", "period=30"));
        {
            MainWindow w;
            MainWindowProbe p(w);
            openThree(w, p);
            AddedMeter *kvc = meterOf(w, "KVC");
            QVERIFY(kvc->station()->publisher()->isActive());
            QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads("bench/KVC/reading").size() >= 10, 20000);
        }
        for (const auto &message : subscriber.messages())
            QVERIFY2(message.topic.startsWith("bench/KVC/"), message.topic.constData());
    }

    // The first meter publishes as every meter does: a reading goes out with the markers the
    // program left on it as it was recorded (its alarm's, the alarm's end) as its note, the
    // same note its row has; none of them goes out again as a marker of its own.
    void firstMeterPublishesItsReadingsWithTheirNotes()
    {
        if (!MosquittoServer::installed())
            QSKIP("mosquitto is not installed");
        MosquittoServer broker;
        QVERIFY(broker.start());
        MqttSubscriber subscriber(broker.port(), "bench/#", "tst-windowmeters-first");
        QVERIFY(subscriber.waitSubscribed(10000));
        {
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            settings.setValue("Publish/Enabled", true);
            settings.setValue("Publish/BrokerUrl",
                              QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
            settings.setValue("Publish/Prefix", "bench");
            settings.setValue("LimitsAndTrigger/AlarmAbove", 1.5);
            settings.setValue("LimitsAndTrigger/LimitUnit", "V");
        }
        sim.use(simulated({"KVA"}, "silent"));
        QStringList notes; // the rows' notes
        {
            MainWindow w;
            MainWindowProbe p(w);
            p.samplePoints() = 1000;
            p.sampleRate() = 0;
            p.actConnect()->trigger();
            QVERIFY(p.dmm()->isOpen());
            QVERIFY(p.firstMeter()->station()->publisher()->isActive());
            p.read(dc2("10000") + dc2("18000") + dc2("19000") + dc2("10001") + dc2("10002"));
            p.frame();
            QCOMPARE(p.session()->recordedCount(), qint64(5));
            for (qint64 i = 0; i < 5; ++i)
                notes << Marker::rowNote(p.markers()->store().on(i));
            QVERIFY2(!notes.at(1).isEmpty() && !notes.at(3).isEmpty(),
                     qPrintable(notes.join(QLatin1Char('|'))));
            QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("bench/KVA/reading").size(), 5, 20000);
        }
        QStringList published;
        for (const QByteArray &payload : subscriber.payloads("bench/KVA/reading"))
            published << QJsonDocument::fromJson(payload).object().value("note").toString();
        QCOMPARE(published, notes);
        QCOMPARE(subscriber.payloads("bench/KVA/marker"), QList<QByteArray>());
    }

    // A broker options.ini names that cannot be used (edited by hand) publishes nothing: the
    // status bar says why as the first meter's link opens, and the meter records on.
    void firstMeterWithAnUnusableBrokerSaysWhy()
    {
        {
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            settings.setValue("Publish/Enabled", true);
            settings.setValue("Publish/BrokerUrl", "ftp://127.0.0.1:1");
        }
        sim.use(simulated({"KVA"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 1000;
        p.sampleRate() = 0;
        p.actConnect()->trigger();
        QVERIFY(p.dmm()->isOpen());
        const QString message = p.mainStatusBar()->currentMessage();
        QVERIFY2(message.startsWith(QStringLiteral("Not published: ")) && message.size() > 15,
                 qPrintable(message));
        QVERIFY(!p.firstMeter()->station()->publisher()->isActive());
        p.read(dc2("10000") + dc2("10001"));
        p.frame();
        QCOMPARE(p.session()->recordedCount(), qint64(2));
    }

    // The meters in the window at exit are opened again with the first meter the next time
    // Connect opens it, each recording into a fresh journal; one whose bridge is not plugged
    // in yet is opened as soon as it is. A window with one meter remembers none.
    void metersAreRememberedAndOpenedWithTheFirst()
    {
        sim.use(simulated({"KVA", "KVB", "KVC"}, "demo", "period=30"));
        QStringList journals;
        {
            MainWindow w;
            MainWindowProbe p(w);
            openThree(w, p);
            QTRY_VERIFY(meterOf(w, "KVC")->session()->recordedCount() > 0);
            journals << p.journal()->filePath();
            for (AddedMeter *meter : w.addedMeters())
                journals << meter->session()->journal()->filePath();
        }
        {
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            QCOMPARE(settings.value("Options/Meters").toStringList(), QStringList({"KVB", "KVC"}));
        }

        // KVC is not plugged in when Connect opens the first meter.
        sim.use(simulated({"KVA", "KVB"}, "demo", "period=30"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 100000;
        p.sampleRate() = 0;
        QCOMPARE(w.addedMeters().size(), 0); // nothing opens before Connect
        QCOMPARE(w.waitingMeters(), QStringList({"KVB", "KVC"}));
        p.actConnect()->trigger();
        if (!p.dmm()->isOpen()) {
            QMenu *menu = w.findChild<QMenu *>(QStringLiteral("bridgeMenu"));
            QVERIFY(menu && menu->isVisible());
            menu->actions().at(0)->trigger();
        }
        QVERIFY(p.dmm()->isOpen());
        QCOMPARE(p.cp2110()->openedDevice().serial, QStringLiteral("KVA"));
        QCOMPARE(w.addedMeters().size(), 1);
        QVERIFY(meterOf(w, "KVB")->isOpen());
        QCOMPARE(w.waitingMeters(), QStringList{"KVC"});
        // KVC plugged in.
        qputenv("KV4410_SIM", simulated({"KVA", "KVB", "KVC"}, "demo", "period=30"));
        emit p.bridgeLister()->notification()->arrival();
        QTRY_VERIFY(meterOf(w, "KVC") && meterOf(w, "KVC")->isOpen());
        QVERIFY(w.waitingMeters().isEmpty());
        for (AddedMeter *meter : w.addedMeters()) {
            QTRY_VERIFY(meter->session()->recordedCount() > 0);
            QVERIFY(!journals.contains(meter->session()->journal()->filePath()));
        }
    }

    // Every action of the window has its key, and no two share one.
    void everyActionHasItsKey()
    {
        MainWindow w;
        QStringList keys;
        for (QAction *action : w.findChildren<QAction *>()) {
            if (action->isSeparator() || action->menu() || action->text().isEmpty() ||
                action->parent() != &w)
                continue;
            QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
            keys << action->shortcut().toString();
        }
        const QStringList expected = {
            "Ctrl+Q",       "Ctrl+K",      "Ctrl+S",    "Ctrl+Shift+S", "Ctrl+Shift+Del",
            "Ctrl+P",       "Ctrl+,",      "Ctrl+O",    "Ctrl+M",       "Ctrl+Shift+F",
            "Ctrl+Shift+A", "Ctrl+PgDown", "Ctrl+PgUp", "Ctrl+Shift+R"};
        for (const QString &key : expected)
            QVERIFY2(keys.contains(key), qPrintable(key));
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
    }
};

QTEST_MAIN(TstWindowMeters)
#include "tst_windowmeters.moc"
