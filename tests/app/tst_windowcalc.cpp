// Calculated values in the window, through the real window, driver and bridge library with two
// simulated meters: a power calculated from the first meter and an added one is drawn on the
// chart, counted in its figures, alarms on its own limits (and on nothing else), fills its
// column of the wide table "Save" writes, journals under its name, and is defined again from
// options.ini at the next start. The dialog refuses what cannot be calculated, saying where.

#include "mainwindowprobe.h"
#include "modaldriver.h"
#include "servers.h"
#include "simlibrary.h"
#include "testframes.h"

#include "addedmeter.h"
#include "calcdialog.h"
#include "calcvalue.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "limitspage.h"
#include "meterpanel.h"
#include "meterstation.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"
#include "recordingpublisher.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace
{

// A silent simulated meter per serial: the test hands each its frames.
QByteArray silent(const QStringList &serials)
{
    QByteArrayList config;
    for (const QString &serial : serials)
        config << "silent,serial=" + serial.toLatin1() + ",path=/dev/" +
                      serial.toLower().toLatin1();
    return config.join(';');
}

QByteArray dc2(const QString &digits)
{
    return TestFrames::frame(0x03, digits, 4); // DC volts, 2 V range: "12345" reads 1.2345
}

void send(AddedMeter *meter, QByteArray chunk)
{
    emit meter->dmm()->read(chunk);
}

QStringList valuesOf(const QList<DMMData *> &readings)
{
    QStringList values;
    for (const DMMData *reading : readings)
        values << reading->valueText();
    return values;
}

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the calculated value's dialog once it is shown, as a user types, and accepts it.
class CalcAnswer : public QObject
{
public:
    CalcAnswer(const QString &name, const QString &unit, const QString &expression)
    {
        connect(&timer, &QTimer::timeout, this, [=] {
            auto *dialog = qobject_cast<CalcDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++shown;
            QTest::keyClicks(dialog->nameEdit, name);
            QTest::keyClicks(dialog->unitEdit, unit);
            QTest::keyClicks(dialog->expressionEdit, expression);
            problem = dialog->lblProblem->text();
            okEnabled = dialog->btnOk->isEnabled();
            if (okEnabled)
                dialog->btnOk->click();
            else
                dialog->reject();
        });
        timer.start(10);
    }
    int shown = 0;
    QString problem;
    bool okEnabled = false;

private:
    QTimer timer;
};

} // namespace

class TstWindowCalc : public QObject
{
    Q_OBJECT

private:
    SimLibrary sim;

    // The first meter on KVA, KVB added beside it (or opened with it, remembered from the
    // last time).
    static AddedMeter *openTwo(MainWindow &w, MainWindowProbe &p)
    {
        p.samplePoints() = 100000;
        p.sampleRate() = 0;
        if (w.addMeter("KVA") != QString() || !p.dmm()->isOpen())
            return nullptr;
        if (w.addedMeters().isEmpty() && w.addMeter("KVB") != QString())
            return nullptr;
        AddedMeter *kvb = w.addedMeters().value(0);
        return kvb && kvb->serial() == "KVB" && kvb->isOpen() ? kvb : nullptr;
    }

    // KVA reads `a`, then KVB reads `b`: the power is calculated at KVB's reading.
    static void readBoth(MainWindowProbe &p, AddedMeter *kvb, const QString &a, const QString &b)
    {
        p.readOnly(dc2(a));
        send(kvb, dc2(b));
        p.frame();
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

    // With no calculated value the window has none of their widgets and options.ini no group.
    void noValueNoTrace()
    {
        sim.use(silent({"KVA", "KVB"}));
        {
            MainWindow w;
            MainWindowProbe p(w);
            QVERIFY(openTwo(w, p));
            QVERIFY(w.calcValues().isEmpty());
            QVERIFY(!w.findChild<QWidget *>("calcPanels"));
            QCOMPARE(p.chart()->meterSeriesIds().size(), 1); // KVB's
        }
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QVERIFY(!settings.childGroups().contains("Calc"));
    }

    // The power of two meters: its readings on its own series (drawn on the chart), on its
    // panel with its figures, in its journal under its name, and in the wide table.
    void powerOfTwoMeters()
    {
        sim.use(silent({"KVA", "KVB"}));
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        MainWindowProbe p(w);
        AddedMeter *kvb = openTwo(w, p);
        QVERIFY(kvb);
        QCOMPARE(w.addCalc("P [W] = KVA * KVB"), QString());
        QCOMPARE(w.calcValues().size(), 1);
        CalcValue *power = w.calcValues().first();
        QCOMPARE(power->problem(), QString());
        p.actStatistics()->setChecked(true);

        readBoth(p, kvb, "20000", "15000"); // 2 V, 1.5 V
        readBoth(p, kvb, "10000", "05000"); // 1 V, 0.5 V
        // Each reading of either meter evaluates it with the other's latest: KVA's second
        // reading meets KVB's first (1 V * 1.5 V).
        QCOMPARE(valuesOf(power->readings()), (QStringList{"3", "1.5", "0.5"}));
        QCOMPARE(power->readings().first()->function(), QStringLiteral("Calc"));
        QCOMPARE(power->readings().first()->unit(), QStringLiteral("W"));

        // On the chart, on the clock, in its own colour.
        QVERIFY(p.chart()->meterSeriesIds().contains(power->seriesId()));
        QCOMPARE(p.chart()->meterPointCount(power->seriesId()), 3);
        p.chart()->grab();
        QVERIFY(p.chart()->isOnClock());
        QCOMPARE(p.chart()->meterPolylineShown(power->seriesId()).size(), 3);

        // Its panel: value, unit, count and figures.
        const MeterPanel::Contents shown = power->panel()->contents();
        QCOMPARE(shown.value, QStringLiteral("0.5"));
        QCOMPARE(shown.unit, QStringLiteral("W"));
        QCOMPARE(shown.recorded, QStringLiteral("3 recorded"));
        QVERIFY2(shown.figures.contains("count 3"), qPrintable(shown.figures));
        QVERIFY2(shown.figures.contains("max 3"), qPrintable(shown.figures));
        QVERIFY2(shown.figures.contains("min 0.5"), qPrintable(shown.figures));
        QVERIFY(!shown.alarm);

        // Its journal, beside the meters' and named by it, its rows carrying its name.
        QStringList journals;
        const QFileInfoList files =
            QDir(RecordingFolder::defaultPath()).entryInfoList({"*.csv"}, QDir::Files, QDir::Name);
        for (const QFileInfo &file : files)
            journals << file.fileName();
        const QStringList named = journals.filter("_Calc_P.");
        QVERIFY2(named.size() == 1, qPrintable(journals.join(' ')));
        const QByteArray journal =
            fileText(QDir(RecordingFolder::defaultPath()).filePath(named.first()));
        const QList<QByteArray> rows = journal.trimmed().split('\n');
        QCOMPARE(rows.size(), 4); // the header and three readings
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY2(rows.at(i).trimmed().endsWith(",W,0,0,P"), rows.at(i).constData());
        QVERIFY2(rows.last().contains("\"0.5\""), rows.last().constData());

        // The wide table has its column, with its values on the rows of its readings.
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.csv");
        ModalDriver driver(path);
        driver.nameFilter = "CSV file (*.csv)";
        w.slotSaveToXls();
        const QList<QByteArray> lines = fileText(path).split('\n');
        QVERIFY2(lines.size() > 3, fileText(path).constData());
        const QList<QByteArray> header = lines.first().trimmed().split(',');
        const int column = int(header.indexOf("P Calc W"));
        QVERIFY2(column > 0, lines.first().constData());
        QStringList cells;
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).trimmed().split(',');
            if (fields.size() > column && !fields.at(column).isEmpty())
                cells << QString::fromLatin1(fields.at(column));
        }
        QCOMPARE(cells, (QStringList{"3", "1.5", "0.5"})); // the table's numbers

        // "Clear" clears it with the meters: off the chart and its panel, and it goes on.
        p.actClear()->trigger();
        p.frame();
        QVERIFY(power->readings().isEmpty());
        QCOMPARE(p.chart()->meterPointCount(power->seriesId()), 0);
        QCOMPARE(power->panel()->contents().recorded, QStringLiteral("0 recorded"));
        readBoth(p, kvb, "10000", "20000");
        QCOMPARE(valuesOf(power->readings()), QStringList{"2"});
    }

    // A value of many digits: its panel and figures show six significant digits, while its
    // recording, journal and publishing keep every digit of the number computed.
    void panelRoundsTheRecordingKeepsEveryDigit()
    {
        sim.use(silent({"KVA", "KVB"}));
        MainWindow w;
        MainWindowProbe p(w);
        AddedMeter *kvb = openTwo(w, p);
        QVERIFY(kvb);
        QCOMPARE(w.addCalc("Q [W] = KVA / 3 + KVB"), QString());
        CalcValue *value = w.calcValues().first();
        p.actStatistics()->setChecked(true);

        readBoth(p, kvb, "10000", "00000"); // 1 V, 0 V
        QVERIFY(!value->readings().isEmpty());
        QCOMPARE(value->readings().last()->valueText(), QStringLiteral("0.3333333333333333"));
        const MeterPanel::Contents shown = value->panel()->contents();
        QCOMPARE(shown.value, QStringLiteral("0.333333"));
        QVERIFY2(shown.figures.contains("max 0.333333,"), qPrintable(shown.figures));
        QVERIFY2(!shown.figures.contains("0.3333333333"), qPrintable(shown.figures));
    }

    // An alarm on the calculated value's own limits: its panel and the status bar say so, the
    // meters' panels do not; back under the limit it is over.
    void alarmOnTheValueOnly()
    {
        sim.use(silent({"KVA", "KVB"}));
        MainWindow w;
        MainWindowProbe p(w);
        AddedMeter *kvb = openTwo(w, p);
        QVERIFY(kvb);
        WatchSettings watch;
        watch.limits.upper = 2.0;
        QCOMPARE(w.addCalc("P [W] = KVA * KVB", watch), QString());
        CalcValue *power = w.calcValues().first();

        readBoth(p, kvb, "10000", "15000"); // 1.5 W
        QVERIFY(!power->session()->limits().isInAlarm());
        QVERIFY(!power->panel()->contents().alarm);
        readBoth(p, kvb, "20000", "15000"); // 3 W
        QVERIFY(power->session()->limits().isInAlarm());
        QVERIFY(power->panel()->contents().alarm);
        QVERIFY2(power->panel()->contents().state.startsWith("alarm:"),
                 qPrintable(power->panel()->contents().state));
        QVERIFY2(p.mainStatusBar()->currentMessage().contains("Alarm of the calculated value P"),
                 qPrintable(p.mainStatusBar()->currentMessage()));
        // The meters themselves have no limits: no alarm on them.
        QVERIFY(!kvb->panel()->contents().alarm);
        QVERIFY(!p.w.recordingSession()->limits().isInAlarm());
        QVERIFY(!kvb->session()->limits().isInAlarm());

        readBoth(p, kvb, "10000", "10000"); // 1 W
        QVERIFY(!power->session()->limits().isInAlarm());
        QVERIFY(!power->panel()->contents().alarm);
        QVERIFY2(p.mainStatusBar()->currentMessage().contains("over"),
                 qPrintable(p.mainStatusBar()->currentMessage()));
    }

    // Other limits change only the value's limits: its recording goes on. Another expression
    // is another value: a fresh recording, in a journal of its own; a name no other value or
    // meter has is taken, one they have is refused and changes nothing.
    void editingKeepsOrRestartsTheRecording()
    {
        sim.use(silent({"KVA", "KVB"}));
        MainWindow w;
        MainWindowProbe p(w);
        AddedMeter *kvb = openTwo(w, p);
        QVERIFY(kvb);
        QCOMPARE(w.addCalc("P [W] = KVA * KVB"), QString());
        QCOMPARE(w.addCalc("Q = KVB"), QString());
        readBoth(p, kvb, "20000", "15000");
        CalcValue *power = w.calcValues().first();
        QCOMPARE(power->readings().size(), 1);
        const QString firstJournal = power->session()->journal()->filePath();

        WatchSettings watch;
        watch.limits.upper = 1.0;
        QCOMPARE(w.editCalc("P", "P [W] = KVA * KVB", watch), QString());
        QCOMPARE(w.calcValues().first(), power);
        QCOMPARE(power->readings().size(), 1);
        readBoth(p, kvb, "20000", "15000");
        QCOMPARE(power->readings().size(), 3);
        QVERIFY(power->session()->limits().isInAlarm());

        QVERIFY(!w.editCalc("P", "Q [W] = KVA", watch).isEmpty());
        QVERIFY(!w.editCalc("P", "KVB [W] = KVA", watch).isEmpty());
        QCOMPARE(w.calcValues().first()->definition().text(), QStringLiteral("P [W] = KVA * KVB"));

        QCOMPARE(w.editCalc("P", "R [mW] = KVA * KVB * 1000", watch), QString());
        QCOMPARE(w.calcValues().size(), 2);
        CalcValue *edited = w.calcValues().first(); // in its place, before Q
        QCOMPARE(edited->name(), QStringLiteral("R"));
        QVERIFY(edited->readings().isEmpty());
        QCOMPARE(edited->watch().limits.upper, std::optional<double>(1.0));
        readBoth(p, kvb, "10000", "10000");
        QCOMPARE(valuesOf(edited->readings()), QStringList{"1000"}); // fed afresh
        QVERIFY(edited->session()->journal()->filePath() != firstJournal);
        QVERIFY(QFile::exists(firstJournal.left(firstJournal.size() - int(qstrlen(".open.csv"))) +
                              ".csv"));
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value("Calc/Definitions").toStringList(),
                 (QStringList{"R [mW] = KVA * KVB * 1000", "Q = KVB"}));
    }

    // The definitions and their limits are kept in options.ini and defined again at the next
    // start, fed as soon as their meters record; a value removed is gone from the file.
    void definitionSurvivesARestart()
    {
        sim.use(silent({"KVA", "KVB"}));
        {
            MainWindow w;
            MainWindowProbe p(w);
            QVERIFY(openTwo(w, p));
            WatchSettings watch;
            watch.limits.upper = 5.0;
            QCOMPARE(w.addCalc("P [W] = KVA * KVB", watch), QString());
            QCOMPARE(w.addCalc("I [A] = KVA / 0.1"), QString());
            // A name taken is refused.
            QVERIFY(!w.addCalc("P [W] = KVA").isEmpty());
            QVERIFY(!w.addCalc("KVB = KVA").isEmpty());
            QCOMPARE(w.calcValues().size(), 2);
        }
        {
            MainWindow w;
            MainWindowProbe p(w);
            QCOMPARE(w.calcValues().size(), 2);
            CalcValue *power = w.calcValues().at(0);
            QCOMPARE(power->definition().text(), QStringLiteral("P [W] = KVA * KVB"));
            QCOMPARE(power->watch().limits.upper, std::optional<double>(5.0));
            QCOMPARE(w.calcValues().at(1)->definition().text(),
                     QStringLiteral("I [A] = KVA / 0.1"));
            // The "Meter" menu edits and removes it, with no meter added.
            QVERIFY(w.findChild<QAction *>("meterMenuAction")->isVisible());
            // Its meters are not open yet: it says it waits for them.
            QCOMPARE(power->panel()->contents().state, QStringLiteral("waiting for KVA, KVB"));
            QCOMPARE(w.calcValues().at(1)->panel()->contents().state,
                     QStringLiteral("waiting for KVA"));
            AddedMeter *kvb = openTwo(w, p);
            QVERIFY(kvb);
            QCOMPARE(power->problem(), QString());
            readBoth(p, kvb, "20000", "15000");
            QCOMPARE(valuesOf(power->readings()), QStringList{"3"});
            QCOMPARE(valuesOf(w.calcValues().at(1)->readings()), QStringList{"20"});
            w.removeCalc("I");
            QCOMPARE(w.calcValues().size(), 1);
        }
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value("Calc/Definitions").toStringList(),
                 QStringList{"P [W] = KVA * KVB"});
        QVERIFY(!settings.childGroups().contains("Calc-I"));
        QCOMPARE(settings.value("Calc-P/LimitsAndTrigger/AlarmAbove").toDouble(), 5.0);
    }

    // The journals of a killed run: the calculated value's goes on in the value (its readings
    // kept and on its series, its journal written on), not in a meter of its name.
    void killedRunIsRestoredIntoTheValue()
    {
        {
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            settings.setValue("Calc/Definitions", QStringList{"P [W] = KVA * KVB"});
        }
        const QString folder = RecordingFolder::defaultPath();
        QVERIFY(QDir().mkpath(folder));
        const QDateTime start(QDate(2026, 12, 14), QTime(9, 5, 7, 250));
        const auto journal = [&](const QString &serial, const QString &function, int count) {
            RecordingColumns columns;
            columns.serial = true;
            RecordingCsvWriter writer(columns);
            QByteArray data = RecordingCsvWriter::header(columns);
            for (int i = 0; i < count; ++i) {
                DMMData reading;
                reading.setCode(function == "Calc" ? 255 : 0x03);
                reading.setFunction(function);
                reading.setUnit(function == "Calc" ? "W" : "V");
                reading.setRange(function == "Calc" ? 0 : 4);
                reading.setValueText(QStringLiteral("1.%1").arg(i, 3, 10, QLatin1Char('0')));
                reading.setTime(start.addMSecs(500 * i));
                data += writer.row(i, reading, serial);
            }
            const QString path =
                folder + QLatin1Char('/') + RecordingFolder::openFileName(start, function, serial);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
                return QString();
            return path;
        };
        const QString kvb = journal("KVB", "DC", 3);
        const QString power = journal("P", "Calc", 2);
        QVERIFY(!kvb.isEmpty() && !power.isEmpty());

        sim.use(silent({"KVA", "KVB"}));
        MainWindow w;
        MainWindowProbe p(w);
        QCOMPARE(w.calcValues().size(), 1);
        CalcValue *value = w.calcValues().first();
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
        QCOMPARE(w.addedMeters().size(), 1); // KVB's; none of the name P
        QCOMPARE(w.addedMeters().first()->serial(), QStringLiteral("KVB"));
        QCOMPARE(valuesOf(value->readings()), (QStringList{"1.000", "1.001"}));
        QCOMPARE(p.chart()->meterPointCount(value->seriesId()), 2);
        QCOMPARE(value->session()->journal()->filePath(), power);

        // The meters open: the value goes on after what was restored, in the same journal.
        AddedMeter *b = openTwo(w, p);
        QVERIFY(b);
        readBoth(p, b, "20000", "15000");
        QCOMPARE(valuesOf(value->readings()), (QStringList{"1.000", "1.001", "3"}));
        QCOMPARE(value->session()->journal()->filePath(), power);
        QCOMPARE(value->session()->journal()->count(), 3);
    }

    // While the first meter publishes, the value publishes to its destinations under its
    // own name; the meters go on under their serials.
    void publishedUnderItsName()
    {
        if (!MosquittoServer::installed())
            QSKIP("mosquitto is not installed");
        MosquittoServer broker;
        QVERIFY(broker.start());
        MqttSubscriber subscriber(broker.port(), "bench/#", "tst-windowcalc");
        QVERIFY(subscriber.waitSubscribed(10000));
        {
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            settings.setValue("Publish/Enabled", true);
            settings.setValue("Publish/BrokerUrl",
                              QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
            settings.setValue("Publish/Prefix", "bench");
        }
        sim.use(silent({"KVA", "KVB"}));
        MainWindow w;
        MainWindowProbe p(w);
        QCOMPARE(w.addCalc("P [W] = KVA * KVB"), QString());
        CalcValue *power = w.calcValues().first();
        QVERIFY(!power->publisher()->isActive()); // nothing before the first meter publishes
        AddedMeter *kvb = openTwo(w, p);
        QVERIFY(kvb);
        QVERIFY(power->publisher()->isActive());
        readBoth(p, kvb, "20000", "15000");
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("bench/calc/P/reading").size(), 1, 20000);
        const QJsonObject reading =
            QJsonDocument::fromJson(subscriber.payloads("bench/calc/P/reading").first()).object();
        QCOMPARE(reading.value("function").toString(), QStringLiteral("Calc"));
        QCOMPARE(reading.value("unit").toString(), QStringLiteral("W"));
        QCOMPARE(reading.value("value").toDouble(), 3.0);
        QVERIFY2(reading.value("id").toString().startsWith("calc/P/"),
                 qPrintable(reading.value("id").toString()));
        QTRY_VERIFY_WITH_TIMEOUT(!subscriber.payloads("bench/KVA/reading").isEmpty(), 20000);
    }

    // Ctrl+Shift+E opens the dialog; what is typed there defines the value; a click on its
    // panel edits it; its "Remove" takes it out, off the chart too.
    void dialogFromTheKeys()
    {
        sim.use(silent({"KVA", "KVB"}));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        MainWindowProbe p(w);
        AddedMeter *kvb = openTwo(w, p);
        QVERIFY(kvb);
        {
            CalcAnswer answer("P", "W", "KVA * KVB");
            QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(answer.shown, 1);
            QCOMPARE(answer.problem, QString());
        }
        QCOMPARE(w.calcValues().size(), 1);
        CalcValue *power = w.calcValues().first();
        QCOMPARE(power->definition().text(), QStringLiteral("P [W] = KVA * KVB"));
        const int series = power->seriesId();
        {
            // Its panel opens the dialog with its definition; the name typed after it makes
            // "PX", a name the expression refuses to take from "KVC".
            CalcAnswer answer("X", "", " + KVC");
            QTest::mouseClick(power->panel(), Qt::LeftButton, {}, QPoint(4, 4));
            QCOMPARE(answer.shown, 1);
            QVERIFY(!answer.okEnabled);
            QVERIFY2(answer.problem.contains("KVC") &&
                         answer.problem.contains("position 13 of the expression"),
                     qPrintable(answer.problem));
        }
        QCOMPARE(w.calcValues().first()->definition().text(), QStringLiteral("P [W] = KVA * KVB"));
        // The "Meter" menu lists it with its entries.
        QMenu *menu = w.findChild<QMenu *>(QStringLiteral("meterMenu"));
        emit menu->aboutToShow();
        QStringList entries;
        for (const QAction *action : menu->actions())
            entries << action->text();
        QVERIFY2(entries.contains("Calculated value...") && entries.contains("Edit P...") &&
                     entries.contains("Remove P"),
                 qPrintable(entries.join('|')));
        power->panel()->removeButton()->click();
        QVERIFY(w.calcValues().isEmpty());
        QVERIFY(!p.chart()->meterSeriesIds().contains(series));
    }

    // What the dialog refuses, and where it says the fault is.
    void dialogRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("says");
        const auto row = [](const char *tag, const QString &name, const QString &unit,
                            const QString &expression, const QString &field, int position,
                            const QString &says) {
            QTest::newRow(tag) << name << unit << expression << field << position << says;
        };
        row("an unknown name", "P", "W", "KVA * KVC", "expression", 7, "KVC");
        row("a syntax error", "P", "W", "KVA * * KVB", "expression", 7, "");
        row("a parenthesis not closed", "P", "W", "(KVA * KVB", "expression", 11, "");
        row("no expression", "P", "W", "", "expression", 1, "missing");
        row("an expression of 1,001 characters", "P", "W", QString(1001, QLatin1Char('1')),
            "expression", 1001, "1000");
        row("an assignment", "P", "", "KVA = 3", "expression", 5, "");
        row("a meter's serial as the name", "KVA", "W", "KVB * 2", "name", 1, "taken");
        row("the name of another value", "E", "", "KVA", "name", 1, "taken");
        row("a function's name", "sin", "", "KVA", "name", 1, "taken");
        row("a name starting with a digit", "2P", "W", "KVA", "name", 1, "name");
        row("a space in the name", "P Q", "W", "KVA", "name", 3, "");
        row("a space in the name, after spaces", " P Q", "", "KVA", "name", 4, "");
        row("no name", "", "W", "KVA", "name", 1, "name");
        row("a unit of 33 characters, after a space", "P", " " + QString(33, QLatin1Char('W')),
            "KVA", "unit", 2, "longer than 32");
        row("a bracket in the unit", "P", "W]", "KVA", "unit", 2, "bracket");
        row("a control character in the unit, after spaces", "P", "  W\x01", "KVA", "unit", 4,
            "control");
    }
    void dialogRefuses()
    {
        QFETCH(QString, name);
        QFETCH(QString, unit);
        QFETCH(QString, expression);
        QFETCH(QString, field);
        QFETCH(int, position);
        QFETCH(QString, says);
        const QStringList known{"KVA", "KVB", "E"};
        const QStringList taken{"KVA", "KVB", "E"};
        const CalcDialog::Check checked = CalcDialog::check(name, unit, expression, known, taken);
        QVERIFY2(!checked.message.isEmpty(), "taken");
        QCOMPARE(checked.field, field);
        QCOMPARE(checked.position, position);
        QVERIFY2(checked.message.contains(
                     QStringLiteral("at position %1 of the %2").arg(position).arg(field)),
                 qPrintable(checked.message));
        QVERIFY2(checked.message.contains(says), qPrintable(checked.message));

        // The dialog shows it as it is typed and keeps "OK" off.
        CalcDialog dialog(known, taken);
        dialog.nameEdit->setText(name);
        dialog.unitEdit->setText(unit);
        dialog.expressionEdit->setText(expression);
        QCOMPARE(dialog.lblProblem->text(), checked.message);
        QVERIFY(!dialog.btnOk->isEnabled());
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Made right, it is taken.
        dialog.nameEdit->setText("P");
        dialog.unitEdit->setText("W");
        dialog.expressionEdit->setText("KVA * KVB + E");
        QCOMPARE(dialog.lblProblem->text(), QString());
        QVERIFY(dialog.btnOk->isEnabled());
        QCOMPARE(dialog.definition().text(), QStringLiteral("P [W] = KVA * KVB + E"));
    }
};

QTEST_MAIN(TstWindowCalc)
#include "tst_windowcalc.moc"
