// The limits and the trigger in the window, set through the options dialog as a user does:
// the panel and the status bar while the trigger waits, the readings it records, the value in
// red during an alarm, the bell, and the settings in options.ini beside the recording options.

#include "dmmdata.h"
#include "dmmmodel.h"
#include "limitspage.h"
#include "mainwindowprobe.h"
#include "optiondialog.h"
#include "testframes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

// Lets WatchSettings travel through a QVariant, so pageShowsWhatItIsGiven_data can use it as a
// QTest column and pageShowsWhatItIsGiven can take it back out with QFETCH.
Q_DECLARE_METATYPE(WatchSettings)

namespace
{

QString optionsPath()
{
    // This is the file QSettings opens in IniFormat throughout these tests. init() and cleanup()
    // delete it, so each window starts from defaults and nothing one test saves reaches the next.
    return settingsFilePath();
}

// A DC reading on the 20 V range: "05000" shows 5.000 V.
QByteArray volts(const char *digits)
{
    // The value shows in the table through QString::number, with trailing zeros dropped: "01000"
    // becomes "1", "07600" becomes "7.6" and "02500" becomes "2.5".
    return TestFrames::frame(0x04, QString::fromLatin1(digits), 3);
}

// Runs `fill` on the options dialog once it is up, then presses "Ok".
void acceptOptions(const std::function<void(OptionDialog *)> &fill)
{
    // A zero-delay single shot runs only once control is back in an event loop. Here that is the
    // options dialog's own modal loop, started by actOption()->trigger(). So acceptOptions must be
    // called just before the trigger. If no OptionDialog is the active modal widget, the lambda
    // does nothing.
    QTimer::singleShot(0, [fill] {
        if (auto *d = qobject_cast<OptionDialog *>(QApplication::activeModalWidget())) {
            fill(d);
            d->btnOk->click();
            // A page that says no keeps the dialog up: close it as the user would.
            if (d->isVisible())
                d->btnCancel->click();
        }
    });
}

QStringList tableValues(MainWindowProbe &p)
{
    // Reads only the last table model, the one the newest readings went into. Values go through
    // QString::number, so 7.600 compares as "7.6".
    DMMModel *model = p.tableModels().last();
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values << QString::number(model->reading(row)->value());
    return values;
}

} // namespace

// Every slot runs between the removals in init() and cleanup(). So every window reads either
// defaults or only the keys the slot itself wrote into options.ini.
class TstLimits : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(optionsPath()); }
    void cleanup() { QFile::remove(optionsPath()); }
    void throughTheOptions();
    void impossibleSettingsAreNotTaken_data();
    void impossibleSettingsAreNotTaken();
    void handEditedSettings_data();
    void handEditedSettings();
    void keptValueGoesOnceTheFieldIsSet();
    void levelsAcrossRanges_data();
    void levelsAcrossRanges();
    void pageShowsWhatItIsGiven_data();
    void pageShowsWhatItIsGiven();
};

void TstLimits::throughTheOptions()
{
    {
        // The window lives in its own block. Its destruction writes the settings, and that must
        // happen before QSettings reads the file further down.
        MainWindow w;
        MainWindowProbe p(w);
        // Set straight through the probe rather than the dialog. The file check below then shows
        // that accepting the limits page leaves these recording options as they were.
        p.samplePoints() = 100;
        p.sampleRate() = 500;
        QVERIFY(p.lblWatch()->text().isEmpty());

        acceptOptions([](OptionDialog *d) {
            LimitsPage *page = d->limitsPage;
            QCOMPARE(d->tabs->tabText(d->tabs->indexOf(page)),
                     QStringLiteral("Limits and trigger"));
            page->chkAbove->setChecked(true);
            page->spinAbove->setValue(8);
            page->spinHysteresis->setValue(0.5);
            page->chkBell->setChecked(true);
            // The combo entries are found by their shown text and the unit by its item data. A
            // missing entry would give index -1 and leave the combo with no selection.
            page->cmbStart->setCurrentIndex(page->cmbStart->findText("rises above"));
            page->spinStart->setValue(4.5);
            page->spinPreTrigger->setValue(10);
            page->cmbStop->setCurrentIndex(page->cmbStop->findText("falls below"));
            page->spinStop->setValue(3);
            page->cmbTriggerUnit->setCurrentIndex(page->cmbTriggerUnit->findData("V"));
        });
        p.actOption()->trigger();
        // The waiting text uses three decimals and the trigger unit: a start level of 4.5 with
        // unit V reads "above 4.500 V".
        QCOMPARE(p.lblWatch()->text(), QStringLiteral("waiting: above 4.500 V"));

        // Held back until the value rises above 4.5 V, then recorded with those before it.
        for (const char *digits : {"01000", "02000"}) {
            p.tick();
            p.read(volts(digits));
        }
        QCOMPARE(tableValues(p), QStringList());
        p.tick();
        p.read(volts("05000"));
        QCOMPARE(tableValues(p), (QStringList{"1", "2", "5"}));
        QCOMPARE(p.lblWatch()->text(), QString());
        QVERIFY(p.mainStatusBar()->currentMessage().startsWith("Recording started at "));
        QVERIFY(!p.lblValue()->styleSheet().contains("red"));

        // Above the upper limit: red value, the limit under it and in the status bar.
        p.tick();
        // 9 V is above the upper limit of 8, so the alarm starts: red value, the watch label and
        // the status-bar text.
        p.read(volts("09000"));
        QVERIFY(p.lblValue()->styleSheet().contains("color: red"));
        QCOMPARE(p.lblWatch()->text(), QStringLiteral("alarm: above 8.000 V"));
        QVERIFY2(p.mainStatusBar()->currentMessage().contains(", above 8.000 V"),
                 qPrintable(p.mainStatusBar()->currentMessage()));
        // Inside the band the alarm goes on; below it the alarm ends.
        p.tick();
        // With a hysteresis of 0.5 the alarm ends only below 8 − 0.5 = 7.5. So 7.6 V keeps it on,
        // and 6 V ends it.
        p.read(volts("07600"));
        QVERIFY(p.lblValue()->styleSheet().contains("color: red"));
        p.tick();
        p.read(volts("06000"));
        QVERIFY(!p.lblValue()->styleSheet().contains("red"));
        QCOMPARE(p.lblWatch()->text(), QString());
        QVERIFY(p.mainStatusBar()->currentMessage().startsWith("Alarm over at "));

        // Below the stop level: recorded, then nothing more until "Clear".
        p.tick();
        // 2.5 V is below the stop level of 3, so it is still recorded as the last row. The 7 V
        // after it is not recorded, and the table ends at 2.5 until Clear re-arms the trigger.
        p.read(volts("02500"));
        p.tick();
        p.read(volts("07000"));
        QCOMPARE(tableValues(p), (QStringList{"1", "2", "5", "9", "7.6", "6", "2.5"}));
        QCOMPARE(p.lblWatch()->text(), QStringLiteral("stopped: below 3.000 V"));
        p.actClear()->trigger();
        QCOMPARE(p.lblWatch()->text(), QStringLiteral("waiting: above 4.500 V"));
    }

    // Saved under keys of their own; the recording options as they were.
    QSettings settings(optionsPath(), QSettings::IniFormat);
    // The checks read the file the first window wrote. The unchecked lower limit is stored as an
    // empty AlarmBelow. The pre-trigger is stored in seconds (10), while the session holds
    // milliseconds.
    QCOMPARE(settings.value("Options/SamplePoints").toInt(), 100);
    QCOMPARE(settings.value("Options/SampleRate").toInt(), 500);
    QCOMPARE(settings.value("LimitsAndTrigger/AlarmAbove").toDouble(), 8.0);
    QCOMPARE(settings.value("LimitsAndTrigger/AlarmBelow").toString(), QString());
    QCOMPARE(settings.value("LimitsAndTrigger/Hysteresis").toDouble(), 0.5);
    QCOMPARE(settings.value("LimitsAndTrigger/Bell").toBool(), true);
    QCOMPARE(settings.value("LimitsAndTrigger/StartAbove").toDouble(), 4.5);
    QCOMPARE(settings.value("LimitsAndTrigger/StopBelow").toDouble(), 3.0);
    QCOMPARE(settings.value("LimitsAndTrigger/PreTriggerSeconds").toDouble(), 10.0);
    QCOMPARE(settings.value("LimitsAndTrigger/TriggerUnit").toString(), QStringLiteral("V"));

    // A new window takes them back, and waits from the start.
    MainWindow again;
    MainWindowProbe p(again);
    // The values come back from the file alone: 10 seconds of pre-trigger become 10 × 1000 = 10000
    // ms. The trigger waits again from the start.
    QCOMPARE(p.session()->limits().settings().upper, std::optional<double>(8));
    QCOMPARE(p.session()->limits().settings().hysteresis, 0.5);
    QCOMPARE(p.session()->trigger().settings().preTriggerMs, qint64(10000));
    QCOMPARE(p.lblWatch()->text(), QStringLiteral("waiting: above 4.500 V"));
}

void TstLimits::impossibleSettingsAreNotTaken_data()
{
    QTest::addColumn<double>("above");
    QTest::addColumn<double>("below");
    QTest::addColumn<QString>("problem");
    // An upper limit of 3 with a lower limit of 8 must be refused with this text. Equal limits of
    // 3 and 3 must be taken.
    QTest::newRow("lower limit above the upper")
        << 3.0 << 8.0 << "the lower limit 8.000 is above the upper limit 3.000";
    QTest::newRow("equal limits are fine") << 3.0 << 3.0 << "";
}

void TstLimits::impossibleSettingsAreNotTaken()
{
    QFETCH(double, above);
    QFETCH(double, below);
    QFETCH(QString, problem);
    MainWindow w;
    MainWindowProbe p(w);
    QString shown;
    bool keptOpen = false;
    bool showsLimitsPage = false;
    // The dialog starts on tab 0, so a refused Ok can be seen to switch to the limits page. The
    // problem label is read before Ok; visibility and the current tab are read after it. A dialog
    // kept open is cancelled, so trigger() returns.
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<OptionDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        d->tabs->setCurrentIndex(0);
        d->limitsPage->chkAbove->setChecked(true);
        d->limitsPage->spinAbove->setValue(above);
        d->limitsPage->chkBelow->setChecked(true);
        d->limitsPage->spinBelow->setValue(below);
        shown = d->limitsPage->lblProblem->text();
        d->btnOk->click();
        keptOpen = d->isVisible();
        showsLimitsPage = d->tabs->currentWidget() == d->limitsPage;
        if (keptOpen)
            d->btnCancel->click();
    });
    p.actOption()->trigger();
    // The dialog stays up, on the limits page, only when a problem is shown. In that case the
    // session's limits stay inactive.
    QCOMPARE(keptOpen, !problem.isEmpty());
    QCOMPARE(showsLimitsPage, !problem.isEmpty());
    QCOMPARE(shown, problem);
    QCOMPARE(p.session()->limits().isActive(), problem.isEmpty());
    if (problem.isEmpty())
        QCOMPARE(p.session()->limits().settings().lower, std::optional<double>(below));
}

void TstLimits::handEditedSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("limitsOn");
    QTest::addColumn<bool>("triggerOn");
    QTest::addColumn<qint64>("preTriggerMs");
    // What the status bar says (a part of it); empty: nothing about the settings.
    QTest::addColumn<QString>("said");

    // A value that cannot be taken leaves its setting off, the rest as they were.
    QTest::newRow("fine") << "StartBelow"
                          << "1.5" << true << true << qint64(3000) << "";
    // Each row writes one key on top of the baseline in handEditedSettings. A value that cannot be
    // taken drops only the setting it belongs to, and the status bar names the key and its value.
    QTest::newRow("a level that is no number") << "AlarmBelow"
                                               << "low" << true << true << qint64(3000)
                                               << "AlarmBelow \"low\" is no number: no lower limit";
    // AlarmBelow 20 against the baseline AlarmAbove 8 turns the limits off. The trigger stays on
    // with its baseline 3 s pre-trigger.
    QTest::newRow("lower above upper")
        << "AlarmBelow"
        << "20" << false << true << qint64(3000)
        << "limits left off: the lower limit 20.000 V is above the upper limit 8.000 V";
    QTest::newRow("negative hysteresis") << "Hysteresis"
                                         << "-1" << true << true << qint64(3000)
                                         << "Hysteresis \"-1\" is not a band from 0: left off";
    // An unknown LimitUnit turns the limits off, but not the trigger.
    QTest::newRow("unknown unit") << "LimitUnit"
                                  << "furlong" << false << true << qint64(3000)
                                  << "LimitUnit \"furlong\" is no unit: limits left off";
    // The stop after 60 s goes on without the start.
    QTest::newRow("two start levels")
        << "StartAbove"
        << "2" << true << true << qint64(0)
        << "StartAbove and StartBelow: one start level at most: no start level";
    // Without a usable pre-trigger the session holds 0 ms, while the start level and the stop
    // after 60 s stay.
    QTest::newRow("negative pre-trigger")
        << "PreTriggerSeconds"
        << "-5" << true << true << qint64(0)
        << "PreTriggerSeconds \"-5\" is not a number from 0: left off";
    // Emptying StartBelow leaves no start level, so the baseline PreTriggerSeconds of 3 is dropped
    // to 0 ms.
    QTest::newRow("pre-trigger without a start")
        << "StartBelow"
        << "" << true << true << qint64(0)
        << "PreTriggerSeconds \"3\" without a start level: left off";
    // Counts of readings must be whole numbers, and times must be finite: "2.5" readings and "inf"
    // seconds are refused.
    QTest::newRow("fractional count")
        << "StopAfterReadings"
        << "2.5" << true << true << qint64(3000)
        << "StopAfterReadings \"2.5\" is not a whole number from 0: left off";
    QTest::newRow("infinite time") << "StopAfterSeconds"
                                   << "inf" << true << true << qint64(3000)
                                   << "StopAfterSeconds \"inf\" is not a number from 0: left off";
}

void TstLimits::handEditedSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, limitsOn);
    QFETCH(bool, triggerOn);
    QFETCH(qint64, preTriggerMs);
    QFETCH(QString, said);
    // The baseline of options.ini, all valid. Writing the row's key after the loop replaces a
    // baseline value or adds a key, such as StartAbove or StopAfterReadings, that the baseline
    // lacks.
    const QMap<QString, QString> written = {{"AlarmAbove", "8"},       {"AlarmBelow", "1"},
                                            {"Hysteresis", "0.2"},     {"LimitUnit", "V"},
                                            {"StartBelow", "1.5"},     {"PreTriggerSeconds", "3"},
                                            {"StopAfterSeconds", "60"}};
    {
        QSettings settings(optionsPath(), QSettings::IniFormat);
        settings.beginGroup("LimitsAndTrigger");
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.setValue(key, value);
        settings.endGroup();
    }
    {
        MainWindow w;
        MainWindowProbe p(w);
        QCOMPARE(p.session()->limits().isActive(), limitsOn);
        QCOMPARE(p.session()->trigger().settings().isActive(), triggerOn);
        if (limitsOn) {
            QCOMPARE(p.session()->limits().settings().unit, QStringLiteral("V"));
            QCOMPARE(p.session()->limits().settings().upper, std::optional<double>(8));
        }
        if (triggerOn) {
            QCOMPARE(p.session()->trigger().settings().preTriggerMs, preTriggerMs);
            // The "infinite time" row changes StopAfterSeconds itself, so only the other rows can
            // expect the baseline 60 s, that is 60000 ms.
            if (key != "StopAfterSeconds")
                QCOMPARE(p.session()->trigger().settings().stopAfterMs, qint64(60000));
        }
        // Said in the window, not only on standard error.
        const QString message = p.mainStatusBar()->currentMessage();
        if (said.isEmpty()) {
            // Without an expected text, the status bar must not mention options.ini at all.
            QVERIFY2(!message.contains("options.ini"), qPrintable(message));
        } else {
            QVERIFY2(message.startsWith("Limits and trigger in options.ini: "),
                     qPrintable(message));
            QVERIFY2(message.contains(said), qPrintable(message));
        }
    }
    // The window wrote its settings at the end: what the file held is still there as it was,
    // the value that could not be taken included.
    QSettings settings(optionsPath(), QSettings::IniFormat);
    settings.beginGroup("LimitsAndTrigger");
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        QCOMPARE(settings.value(it.key()).toString(), it.key() == key ? value : it.value());
    QCOMPARE(settings.value(key).toString(), value);
}

void TstLimits::keptValueGoesOnceTheFieldIsSet()
{
    {
        QSettings settings(optionsPath(), QSettings::IniFormat);
        settings.beginGroup("LimitsAndTrigger");
        settings.setValue("AlarmAbove", "8");
        // AlarmBelow "low" cannot be used and StopAfterSeconds "-3" is negative. The test shows
        // that only the field the user sets in the dialog replaces its stored value.
        settings.setValue("AlarmBelow", "low");
        settings.setValue("StopAfterSeconds", "-3");
        settings.endGroup();
    }
    {
        MainWindow w;
        MainWindowProbe p(w);
        // The lower limit is set in Option; the time to stop after is left as it is.
        acceptOptions([](OptionDialog *d) {
            d->limitsPage->chkBelow->setChecked(true);
            d->limitsPage->spinBelow->setValue(2.5);
        });
        p.actOption()->trigger();
        QCOMPARE(p.session()->limits().settings().lower, std::optional<double>(2.5));
    }
    QSettings settings(optionsPath(), QSettings::IniFormat);
    QCOMPARE(settings.value("LimitsAndTrigger/AlarmAbove").toDouble(), 8.0);
    QCOMPARE(settings.value("LimitsAndTrigger/AlarmBelow").toDouble(), 2.5);
    // The untouched invalid time is written back as the same text, "-3", not as a number or a
    // default.
    QCOMPARE(settings.value("LimitsAndTrigger/StopAfterSeconds").toString(), QStringLiteral("-3"));
}

void TstLimits::levelsAcrossRanges_data()
{
    // An empty unit is the first row's case. Its expected texts compare a limit of 0.5 V against a
    // reading of 100 mV.
    QTest::addColumn<QString>("unit");  // of the limits, as the page offers it
    QTest::addColumn<double>("below");  // the lower limit
    QTest::addColumn<QString>("watch"); // under the value after the readings
    // A wildcard pattern, in which * stands for the time of the alarm.
    QTest::addColumn<QString>("status");

    // 5 V on the 20 V range, then 100 mV on the 200 mV range.
    QTest::newRow("a lower limit in volts alarms on the millivolt range")
        << "" << 0.5 << "alarm: below 0.500 V"
        << "Alarm at *: 100.00 mV, below 0.500 V";
    // 100 mV is below 500 mV, so the alarm shows in the unit the limit was set in.
    QTest::newRow("a lower limit in mV alarms on the millivolt range")
        << "mV" << 500.0 << "alarm: below 500.000 mV"
        << "Alarm at *: 100.00 mV, below 500.000 mV";
    // A limit in amperes is not applied to a reading in volts: the watch label stays empty, the
    // value is not red, and the status bar says the limits wait.
    QTest::newRow("a limit in amperes on a voltmeter")
        << "A" << 0.5 << ""
        << "Limits in A, but the meter shows V: they wait for a reading in A.";
}

void TstLimits::levelsAcrossRanges()
{
    QFETCH(QString, unit);
    QFETCH(double, below);
    QFETCH(QString, watch);
    QFETCH(QString, status);
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 100;
    acceptOptions([unit, below](OptionDialog *d) {
        LimitsPage *page = d->limitsPage;
        page->chkBelow->setChecked(true);
        page->spinBelow->setValue(below);
        // findData matches the item data, so "" selects the entry whose data is an empty string.
        page->cmbLimitUnit->setCurrentIndex(page->cmbLimitUnit->findData(unit));
    });
    p.actOption()->trigger();
    QCOMPARE(p.session()->limits().settings().unit, unit);
    p.tick();
    // 5 V is above every lower limit in the rows (0.5 V, 500 mV), so no alarm starts yet.
    p.read(volts("05000"));
    QCOMPARE(p.lblWatch()->text(), QString());
    p.tick();
    p.read(TestFrames::frame(0x01, QStringLiteral("10000"), 2));
    QCOMPARE(p.lblWatch()->text(), watch);
    QCOMPARE(p.lblValue()->styleSheet().contains("color: red"), !watch.isEmpty());
    const QString message = p.mainStatusBar()->currentMessage();
    // The wildcard pattern is turned into a regular expression and must match the current message.
    QVERIFY2(QRegularExpression(QRegularExpression::wildcardToRegularExpression(status))
                 .match(message)
                 .hasMatch(),
             qPrintable(message));
}

void TstLimits::pageShowsWhatItIsGiven_data()
{
    QTest::addColumn<WatchSettings>("watch");

    // The rows run from nothing set, to limits only with the bell, to triggers with a falling
    // start and a time stop, to a rising start and stop with a count of readings.
    QTest::newRow("nothing") << WatchSettings();
    WatchSettings limits;
    limits.limits.upper = 12.5;
    limits.limits.lower = -0.25;
    limits.limits.hysteresis = 0.05;
    limits.limits.unit = QStringLiteral("mA");
    limits.bell = true;
    QTest::newRow("limits in mA with the bell") << limits;
    WatchSettings falling;
    falling.trigger.start = RecordingTrigger::Edge::Below;
    falling.trigger.startLevel = 3.3;
    falling.trigger.preTriggerMs = 60000;
    falling.trigger.stopAfterMs = 600000;
    falling.trigger.unit = QStringLiteral("V");
    QTest::newRow("falling start, stop after seconds") << falling;
    WatchSettings rising;
    rising.limits.lower = 1;
    rising.trigger.start = RecordingTrigger::Edge::Above;
    rising.trigger.startLevel = -2;
    rising.trigger.stop = RecordingTrigger::Edge::Above;
    rising.trigger.stopLevel = 7.125;
    rising.trigger.stopAfterReadings = 5000;
    QTest::newRow("rising start and stop, readings") << rising;
}

void TstLimits::pageShowsWhatItIsGiven()
{
    QFETCH(WatchSettings, watch);
    LimitsPage page;
    // The round trip must give back settings equal to the ones given, with no problem text. A spin
    // box is enabled only when its setting is present: the upper limit has a value, or the start
    // edge is not None.
    page.setSettings(watch);
    QVERIFY(page.settings() == watch);
    QCOMPARE(page.problem(), QString());
    QCOMPARE(page.spinAbove->isEnabled(), watch.limits.upper.has_value());
    QCOMPARE(page.spinPreTrigger->isEnabled(), watch.trigger.start != RecordingTrigger::Edge::None);
}

QTEST_MAIN(TstLimits)
#include "tst_limits.moc"
