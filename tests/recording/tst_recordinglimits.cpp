// The limits and the trigger of a recording over short streams of readings: alarms that start
// and end with their hysteresis, overloads and error displays, readings of another function or
// unit; starts on a rising or falling edge, the pre-trigger's readings, the stop conditions;
// and the recording session that judges every reading by them and records what the trigger
// lets through.

#include "dmmdata.h"
#include "levelunit.h"
#include "readingscope.h"
#include "recordinglimits.h"
#include "recordingsession.h"
#include "recordingtrigger.h"
#include "watchsettings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

// Drives RecordingLimits, RecordingTrigger and RecordingSession with short text streams that
// reading() turns into DMMData readings, each stamped with a time counted from kStart, and
// compares what they report with the rows of each _data table. tokenOf() turns a reading's time
// back into its seconds after kStart, so recorded readings and events can be matched to stream
// positions. level(), edge() and triggerSettings() turn table text into limit and trigger
// settings. The session tests connect to the session's signals, and they set options, limits and
// trigger and call linkOpened() before offering any reading. Other slots check ReadingScope's
// level parsing, unit conversion and level texts, and that WatchSettings comes back unchanged
// after a save to an INI file and a load.
const QDateTime kStart(QDate(2026, 12, 13), QTime(14, 0, 0));

// One reading of a stream: "[FUNCTION/UNIT:]VALUE[@SECONDS]". VALUE is a display text, "OL"
// or "-OL" for an overload, "ERR" for an error display. Without a function and unit the
// reading is "DC" in "V"; without a time it comes `position` seconds after the start.
std::unique_ptr<DMMData> reading(const QString &token, int position)
{
    QString text = token;
    QString function = QStringLiteral("DC");
    QString unit = QStringLiteral("V");
    // A token without '@' takes its stream position as its seconds, so the readings of a plain
    // stream are one second apart.
    double seconds = position;
    if (text.contains(QLatin1Char('@'))) {
        seconds = text.section(QLatin1Char('@'), 1).toDouble();
        text = text.section(QLatin1Char('@'), 0, 0);
    }
    // For "AC/V:5" the scope is "AC/V", which gives function "AC", unit "V" and value text "5";
    // "RES/kΩ:1.6" gives function "RES" and unit "kΩ".
    if (text.contains(QLatin1Char(':'))) {
        const QString scope = text.section(QLatin1Char(':'), 0, 0);
        function = scope.section(QLatin1Char('/'), 0, 0);
        unit = scope.section(QLatin1Char('/'), 1);
        text = text.section(QLatin1Char(':'), 1);
    }
    // Status bits as this helper sets them: 0x040 for an overload, 0x080 for a minus sign and
    // 0x100 for an error display. "-OL" gets both the overload and the minus bit, and a plain
    // number with a leading '-' gets only the minus bit.
    quint16 status = 0;
    if (text == QLatin1String("OL"))
        status = 0x040;
    else if (text == QLatin1String("-OL"))
        status = 0x040 | 0x080;
    else if (text == QLatin1String("ERR"))
        status = 0x100;
    else if (text.startsWith(QLatin1Char('-')))
        status = 0x080;
    auto r = std::make_unique<DMMData>();
    // The codes of the function table, so that the recording rules see a change of function.
    if (function == QLatin1String("AC"))
        r->setCode(0x0A);
    else if (unit == QLatin1String("mV"))
        r->setCode(0x01);
    else
        r->setCode(0x04);
    // The function and unit texts go in as given, while the code above only differs between AC, mV
    // and all other readings, so RES, Cap and Freq share a code with DC in V.
    r->setFunction(function);
    r->setUnit(unit);
    // Every reading gets the same range value, so the range never tells two readings apart in
    // these tests.
    r->setRange(20);
    r->setStatus(status);
    // Overloads and error displays alike get the text ".OL", because the mask 0x140 covers both
    // the overload and the error bit, so only the status tells them apart; a minus sign alone
    // keeps the typed text, such as "-2".
    r->setValueText(status & 0x140 ? QStringLiteral(".OL") : text);
    r->setTime(kStart.addMSecs(qint64(seconds * 1000)));
    return r;
}

// Splits on single spaces and drops empty parts, so an empty stream gives no readings and doubled
// spaces add none.
QStringList tokens(const QString &stream)
{
    return stream.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A level of a table: "-" for none.
std::optional<double> level(const QString &text)
{
    if (text == QLatin1String("-"))
        return std::nullopt;
    return text.toDouble();
}

// Turns ">4.5" into Above with *levelOut set to 4.5, and "<3" into Below with 3. For "-" it
// returns None and leaves *levelOut as it was, so the default level of Settings stays.
RecordingTrigger::Edge edge(const QString &text, double *levelOut)
{
    if (text == QLatin1String("-"))
        return RecordingTrigger::Edge::None;
    *levelOut = text.mid(1).toDouble();
    return text.startsWith(QLatin1Char('>')) ? RecordingTrigger::Edge::Above
                                             : RecordingTrigger::Edge::Below;
}

// Trigger settings of a table: START and STOP as ">4.5", "<3" or "-"; AFTER as "N" readings,
// "Ns" seconds or "-"; the pre-trigger in seconds.
RecordingTrigger::Settings triggerSettings(const QString &start, const QString &stop,
                                           const QString &after, double preSeconds,
                                           const QString &unit)
{
    // Fields not written here keep the defaults of Settings; with "-" for AFTER, neither a stop
    // count nor a stop time is set.
    RecordingTrigger::Settings settings;
    settings.start = edge(start, &settings.startLevel);
    settings.stop = edge(stop, &settings.stopLevel);
    // "2s" becomes stopAfterMs 2000 and "0.5s" becomes 500, while "3" becomes stopAfterReadings 3.
    if (after.endsWith(QLatin1Char('s')))
        settings.stopAfterMs = qint64(after.chopped(1).toDouble() * 1000);
    else if (after != QLatin1String("-"))
        settings.stopAfterReadings = after.toLongLong();
    // Pre-trigger seconds become milliseconds: 1.5 gives 1500.
    settings.preTriggerMs = qint64(preSeconds * 1000);
    // One unit serves both the start level and the stop level.
    settings.unit = unit;
    return settings;
}

// The token of a reading made by reading(): its seconds after the start, which is its
// position in the stream unless the token gave a time.
QString tokenOf(const DMMData &r)
{
    // QString::number(double) drops trailing zeros, so 3000 ms reads "3" and 3200 ms reads "3.2",
    // the same as the tokens the tables write.
    return QString::number(kStart.msecsTo(r.time()) / 1000.0);
}

} // namespace

// Each test slot has a _data slot that fills the table of rows; QtTest runs the test slot once per
// row, and the row's columns are read with QFETCH.
class TestRecordingLimits : public QObject
{
    Q_OBJECT

private slots:
    void limits_data();
    void limits();
    void limitProblems_data();
    void limitProblems();
    void levels_data();
    void levels();
    void units_data();
    void units();
    void levelTexts_data();
    void levelTexts();
    void trigger_data();
    void trigger();
    void preTriggerIsBounded();
    void triggerProblems_data();
    void triggerProblems();
    void session_data();
    void session();
    void levelsOfAnotherQuantity_data();
    void levelsOfAnotherQuantity();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
};

// Rows give the upper and lower limit ("-" for none), the hysteresis band, the unit of the limits
// ("" for the base unit of the reading), a stream, the alarm changes, and alarmText() after the
// last reading ("" when no alarm is on).
void TestRecordingLimits::limits_data()
{
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<double>("hysteresis");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("stream");
    // What each reading started (+) or ended (-), by its position: "1+above 8.000 V".
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("alarmAtEnd");

    // With upper limit 8 and no band, 8 at position 1 raises nothing. 8.1 at position 2 starts the
    // alarm and 8 at position 4 ends it, so a value equal to the limit counts as inside.
    QTest::newRow("crossing up and down")
        << "8"
        << "-" << 0.0 << ""
        << "7 8 8.1 9 8 7" << QStringList{"2+above 8.000 V", "4-back at or below 8.000 V"} << "";
    // With a 0.2 band the alarm starts at 8.05 (position 1). It stays on through 7.95, 8.02 and
    // 7.85, which are all above 8 - 0.2 = 7.8. Only 7.79 at position 6 ends it, and the end text
    // names 7.800 V.
    QTest::newRow("noise inside the band starts one alarm")
        << "8"
        << "-" << 0.2 << ""
        << "7.9 8.05 7.95 8.02 7.85 8.01 7.79 7.7"
        << QStringList{"1+above 8.000 V", "6-back at or below 7.800 V"} << "";
    // 9 starts the alarm and 7.5, which is exactly 8 - 0.5, ends it: a value on the edge of the
    // band counts as back inside.
    QTest::newRow("back exactly at the band's edge")
        << "8"
        << "-" << 0.5 << ""
        << "9 7.5" << QStringList{"0+above 8.000 V", "1-back at or below 7.500 V"} << "";
    // The same as the upper band, turned round: 2.99 starts the lower alarm, 3.05 is still below 3
    // + 0.1 and keeps it on, and 3.1 ends it.
    QTest::newRow("lower limit with its band")
        << "-"
        << "3" << 0.1 << ""
        << "3.5 3 2.99 3.05 3.1" << QStringList{"2+below 3.000 V", "4-back at or above 3.100 V"}
        << "";
    // Readings equal to either limit (8, 3 and 8.000) raise nothing; only values beyond a limit
    // alarm.
    QTest::newRow("a limit itself is inside") << "8"
                                              << "3" << 0.0 << ""
                                              << "8 3 8.000" << QStringList{} << "";
    // Going from 9 to 2 in one reading gives two changes at position 1, with the end of the upper
    // alarm listed before the start of the lower one. 5 is then at or above 3 + 0.5 and ends the
    // lower alarm.
    QTest::newRow("from above to below at once")
        << "8"
        << "3" << 0.5 << ""
        << "9 2 5"
        << QStringList{"0+above 8.000 V", "1-back at or below 7.500 V", "1+below 3.000 V",
                       "2-back at or above 3.500 V"}
        << "";
    // With negative limits, -0.5 is above -1 and -6 is below -5. The lower alarm is still on at
    // the end, so alarmText() names it.
    QTest::newRow("negative values")
        << "-1"
        << "-5" << 0.0 << ""
        << "-2 -0.5 -6"
        << QStringList{"1+above -1.000 V", "2-back at or below -1.000 V", "2+below -5.000 V"}
        << "below -5.000 V";
    // An overload's alarm says what the meter shows, not a limit the value is not beyond.
    QTest::newRow("overload is above the upper limit")
        << "8"
        << "3" << 0.0 << ""
        << "5 OL 5" << QStringList{"1+overload", "2-back at or below 8.000 V"} << "";
    // A negative overload also reports "overload" rather than a lower-limit text. It is still on
    // at the end because no reading follows.
    QTest::newRow("negative overload is below the lower limit")
        << "8"
        << "3" << 0.0 << ""
        << "5 -OL" << QStringList{"1+overload"} << "overload";
    // An overload starts an alarm even when only a lower limit is set.
    QTest::newRow("overload with only a lower limit")
        << "-"
        << "3" << 0.0 << ""
        << "5 OL" << QStringList{"1+overload"} << "overload";
    // An OL during an upper alarm ends nothing. 7.5 is still above 8 - 1 = 7, so only 6 at
    // position 3 ends the alarm.
    QTest::newRow("overload keeps an alarm inside the band")
        << "8"
        << "-" << 1.0 << ""
        << "9 OL 7.5 6" << QStringList{"0+above 8.000 V", "3-back at or below 7.000 V"} << "";
    // The change list holds only the start: the 9 after OL carries the alarm on without a new
    // change, but alarmText() turns to "above 8.000 V".
    QTest::newRow("an overload alarm goes on as a value above")
        << "8"
        << "-" << 0.0 << ""
        << "OL 9" << QStringList{"0+overload"} << "above 8.000 V";
    // The same the other way round: OL carries on the alarm started by 9 and only changes the text
    // to "overload".
    QTest::newRow("an alarm above goes on through an overload")
        << "8"
        << "-" << 0.0 << ""
        << "9 OL" << QStringList{"0+above 8.000 V"} << "overload";
    // A reading of another function ends the alarm and adds the reason to the text of the change;
    // the AC reading itself starts no alarm.
    QTest::newRow("an overload alarm ended by another function")
        << "8"
        << "-" << 0.0 << ""
        << "OL AC/V:1" << QStringList{"0+overload", "1-overload over: function changed"} << "";
    // ERR readings start nothing and end nothing. The alarm from 9 lasts through both ERRs until 5
    // at position 3, and the last ERR leaves the state as it was.
    QTest::newRow("an error display changes nothing")
        << "8"
        << "3" << 0.0 << ""
        << "9 ERR ERR 5 ERR" << QStringList{"0+above 8.000 V", "3-back at or below 8.000 V"} << "";
    // 5 after an ERR lies inside both limits, so the row gives no change at all.
    QTest::newRow("an error display does not start an alarm") << "8"
                                                              << "3" << 0.0 << ""
                                                              << "ERR 5" << QStringList{} << "";
    // The AC reading 9 at position 1 is not judged, though it is above 8, because the first
    // reading, DC, fixed the function the limits apply to. The DC 9 after it does alarm.
    QTest::newRow("the first reading's function holds")
        << "8"
        << "-" << 0.0 << ""
        << "5 AC/V:9 9" << QStringList{"2+above 8.000 V"} << "above 8.000 V";
    // An alarm ended by a change of function starts again when the first function comes back with
    // a value that is still above the limit.
    QTest::newRow("another function ends the alarm")
        << "8"
        << "-" << 0.0 << ""
        << "9 AC/V:1 9"
        << QStringList{"0+above 8.000 V", "1-above 8.000 V over: function changed",
                       "2+above 8.000 V"}
        << "above 8.000 V";
    // Levels and readings are compared in the base unit, whichever range the meter shows.
    QTest::newRow("a level in volts holds on the millivolt range")
        << "-"
        << "0.5" << 0.0 << ""
        << "5 DC/mV:100 DC/mV:600 0.4"
        << QStringList{"1+below 0.500 V", "2-back at or above 0.500 V", "3+below 0.500 V"}
        << "below 0.500 V";
    // 900 mV is 0.9 V, which is below 8 V. The 9 V reading alarms, and 100 mV at position 3 (0.1
    // V) ends the alarm.
    QTest::newRow("another range's reading is judged in volts")
        << "8"
        << "-" << 0.0 << ""
        << "5 DC/mV:900 9 DC/mV:100" << QStringList{"2+above 8.000 V", "3-back at or below 8.000 V"}
        << "";
    // Limits in mV: 0.05 V is 50 mV, and 150 mV starts the alarm. 0.2 V (200 mV) keeps it on, and
    // 0.09 V (90 mV) ends it. The texts keep the unit of the limit.
    QTest::newRow("limits in mV hold on the volt range")
        << "100"
        << "-" << 0.0 << "mV"
        << "0.05 DC/mV:50 DC/mV:150 0.2 0.09"
        << QStringList{"2+above 100.000 mV", "4-back at or below 100.000 mV"} << "";
    // The band is 50 mV, so the alarm started by 0.6 V (600 mV) holds at 460 mV and ends at 440
    // mV, which is at or below 450 mV.
    QTest::newRow("a band in mV, readings in V and mV")
        << "500"
        << "-" << 50.0 << "mV"
        << "0.4 0.6 DC/mV:460 DC/mV:440"
        << QStringList{"1+above 500.000 mV", "3-back at or below 450.000 mV"} << "";
    // 0.2 mA is 200 uA, above 180 uA; 0.15 mA is 150 uA, back inside.
    QTest::newRow("microamperes and milliamperes")
        << "180"
        << "-" << 0.0 << "uA"
        << "DC/uA:150 DC/mA:0.2 DC/mA:0.15"
        << QStringList{"1+above 180.000 uA", "2-back at or below 180.000 uA"} << "";
    // 10.1 mA is 0.0101 A, above 0.01 A, while 9.9 mA is not.
    QTest::newRow("a level in amperes on the milliampere range")
        << "0.01"
        << "-" << 0.0 << "A"
        << "DC/mA:9.9 DC/mA:10.1" << QStringList{"1+above 0.010 A"} << "above 0.010 A";
    // In kΩ, 1.6 MΩ is 1600 kΩ, above 1500. 180 Ω is 0.18 kΩ, below 100, so position 2 both ends
    // the upper alarm and starts the lower one; 150 kΩ then ends the lower alarm.
    QTest::newRow("ohms, kiloohms and megaohms")
        << "1500"
        << "100" << 0.0 << "k\u03A9"
        << "RES/k\u03A9:120 RES/M\u03A9:1.6 RES/\u03A9:180 RES/k\u03A9:150"
        << QStringList{"1+above 1500.000 k\u03A9", "2-back at or below 1500.000 k\u03A9",
                       "2+below 100.000 k\u03A9", "3-back at or above 100.000 k\u03A9"}
        << "";
    // 500 nF is 0.5 uF, below 1 uF, so the very first reading alarms. 2 uF ends the alarm, and
    // 0.0005 mF (0.5 uF) starts it again.
    QTest::newRow("nanofarads, microfarads and millifarads")
        << "-"
        << "1" << 0.0 << "uF"
        << "Cap/nF:500 Cap/uF:2 Cap/mF:0.0005"
        << QStringList{"0+below 1.000 uF", "1-back at or above 1.000 uF", "2+below 1.000 uF"}
        << "below 1.000 uF";
    // 999 Hz is below 1.5 kHz and 1.6 kHz is above it; 0.001 MHz is 1 kHz, back inside. The texts
    // keep the spelling KHz.
    QTest::newRow("hertz, kilohertz and megahertz")
        << "1.5"
        << "-" << 0.0 << "KHz"
        << "Freq/Hz:999 Freq/KHz:1.6 Freq/MHz:0.001"
        << QStringList{"1+above 1.500 KHz", "2-back at or below 1.500 KHz"} << "";
    // With no unit, the level 2000 is taken in the base unit of the reading, Ω: 1.9 kΩ is 1900 Ω
    // and 2.1 kΩ is 2100 Ω.
    QTest::newRow("a level without a unit is in the base unit, ohms")
        << "2000"
        << "-" << 0.0 << ""
        << "RES/k\u03A9:1.9 RES/k\u03A9:2.1" << QStringList{"1+above 2000.000 \u03A9"}
        << "above 2000.000 \u03A9";
    // The unit "k" takes the quantity of the readings, here giving kΩ: 1900 Ω is 1.9 k and does
    // not alarm, while 2.1 kΩ does.
    QTest::newRow("a prefix alone, of the quantity shown")
        << "2"
        << "-" << 0.0 << "k"
        << "RES/\u03A9:1900 RES/k\u03A9:2.1" << QStringList{"1+above 2.000 k\u03A9"}
        << "above 2.000 k\u03A9";
    // Readings in V are not judged against a level in A; the reading of 1500 mA (1.5 A) alarms.
    QTest::newRow("a level in amperes waits while the meter shows volts")
        << "1"
        << "-" << 0.0 << "A"
        << "5 9 DC/mA:1500" << QStringList{"2+above 1.000 A"} << "above 1.000 A";
    // DC/A:9 is not judged by limits in V, though 9 is above 8.
    QTest::newRow("another quantity is not judged")
        << "8"
        << "-" << 0.0 << ""
        << "5 DC/A:9 9" << QStringList{"2+above 8.000 V"} << "above 8.000 V";
    // With both limits unset, even overloads raise nothing.
    QTest::newRow("without limits nothing") << "-"
                                            << "-" << 0.0 << ""
                                            << "9 OL -OL 1" << QStringList{} << "";
}

void TestRecordingLimits::limits()
{
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(double, hysteresis);
    QFETCH(QString, unit);
    QFETCH(QString, stream);
    QFETCH(QStringList, changes);
    QFETCH(QString, alarmAtEnd);

    RecordingLimits::Settings settings;
    settings.upper = level(upper);
    settings.lower = level(lower);
    settings.hysteresis = hysteresis;
    settings.unit = unit;
    // Every row of the table must hold valid settings before limits are built from them.
    QVERIFY(settings.problem().isEmpty());
    RecordingLimits limits(settings);
    QStringList seen;
    const QStringList items = tokens(stream);
    // Each reading goes to judge() in stream order, and each change it returns is written as
    // position, '+' for entered or '-' for left, and its text.
    for (int i = 0; i < items.size(); ++i) {
        const auto r = reading(items[i], i);
        for (const RecordingLimits::Change &change : limits.judge(*r))
            seen << QString::number(i) + (change.entered ? '+' : '-') + change.text();
    }
    QCOMPARE(seen, changes);
    QCOMPARE(limits.alarmText(), alarmAtEnd);
    // isInAlarm() must agree with alarmText(): the text is empty exactly when no alarm is on.
    QCOMPARE(limits.isInAlarm(), !alarmAtEnd.isEmpty());

    // After reset() no alarm is on and the scope is not bound any more, whatever the stream left
    // behind.
    limits.reset();
    QVERIFY(!limits.isInAlarm());
    QVERIFY(!limits.scope().isBound());
}

// Each row sets both limits and the hysteresis and gives the text problem() should return, "" for
// none.
void TestRecordingLimits::limitProblems_data()
{
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("hysteresis");
    QTest::addColumn<QString>("problem");

    QTest::newRow("fine") << 8.0 << 3.0 << 0.5 << "";
    // Equal limits are allowed; the lower limit need not lie strictly below the upper one.
    QTest::newRow("equal limits") << 3.0 << 3.0 << 0.0 << "";
    // The message writes both limits with three decimals and the unit V that limitProblems() sets.
    QTest::newRow("lower above upper")
        << 3.0 << 8.0 << 0.0 << "the lower limit 8.000 V is above the upper limit 3.000 V";
    QTest::newRow("negative hysteresis")
        << 8.0 << 3.0 << -0.1 << "the hysteresis must not be negative";
    QTest::newRow("infinite") << qInf() << 3.0 << 0.0 << "a limit must be a finite number";
    QTest::newRow("not a number") << 8.0 << qQNaN() << 0.0 << "a limit must be a finite number";
    // A NaN hysteresis is reported with the same message as a limit that is not finite.
    QTest::newRow("hysteresis not a number")
        << 8.0 << 3.0 << qQNaN() << "a limit must be a finite number";
}

void TestRecordingLimits::limitProblems()
{
    QFETCH(double, upper);
    QFETCH(double, lower);
    QFETCH(double, hysteresis);
    QFETCH(QString, problem);
    RecordingLimits::Settings settings;
    settings.upper = upper;
    settings.lower = lower;
    settings.hysteresis = hysteresis;
    // The unit is set so that the messages carry it, as in "8.000 V".
    settings.unit = QStringLiteral("V");
    QCOMPARE(settings.problem(), problem);
}

// Rows give a level text as a user would type it, whether ReadingScope::parseLevel accepts it, and
// the value and canonical unit it should give. Other spellings are brought to one form: "10kohm"
// gives kΩ, "1.5kHz" gives KHz and "20µA" gives uA.
void TestRecordingLimits::levels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");

    QTest::newRow("number") << "4.5" << true << 4.5 << "";
    QTest::newRow("with unit") << "4.5V" << true << 4.5 << "V";
    // Blanks around the number and between the number and the unit are accepted.
    QTest::newRow("blank before unit") << " 200 mV " << true << 200.0 << "mV";
    QTest::newRow("exponent and sign") << "-1e-3A" << true << -0.001 << "A";
    QTest::newRow("plus sign, leading point") << "+.5 uA" << true << 0.5 << "uA";
    QTest::newRow("ohm in words") << "10kohm" << true << 10.0 << "k\u03A9";
    QTest::newRow("ohm sign") << "10 k\u03A9" << true << 10.0 << "k\u03A9";
    QTest::newRow("megaohm in words") << "2 MOhm" << true << 2.0 << "M\u03A9";
    QTest::newRow("volts stuck to the number") << "0.5V" << true << 0.5 << "V";
    QTest::newRow("millivolts stuck to the number") << "500mV" << true << 500.0 << "mV";
    QTest::newRow("kHz as the meter writes it") << "1.5kHz" << true << 1.5 << "KHz";
    QTest::newRow("KHz") << "1.5 KHz" << true << 1.5 << "KHz";
    QTest::newRow("micro sign") << "20\u00B5A" << true << 20.0 << "uA";
    QTest::newRow("Greek mu") << "20 \u03BCF" << true << 20.0 << "uF";
    QTest::newRow("u for micro") << "20uA" << true << 20.0 << "uA";
    QTest::newRow("a prefix alone") << "10k" << true << 10.0 << "k";
    // kV is accepted as a unit even though no range of the meter uses it.
    QTest::newRow("kilovolts, no range of the meter") << "1.2 kV" << true << 1.2 << "kV";
    QTest::newRow("farads") << "0.001F" << true << 0.001 << "F";
    QTest::newRow("percent") << "50%" << true << 50.0 << "%";
    // A prefix must stand alone or be followed by a known unit: "kkV", "mm" and "k%" are all
    // refused.
    QTest::newRow("two prefixes") << "5 kkV" << false << 0.0 << "";
    QTest::newRow("a prefix of nothing") << "5 mm" << false << 0.0 << "";
    QTest::newRow("a prefix before percent") << "5 k%" << false << 0.0 << "";
    QTest::newRow("empty") << "" << false << 0.0 << "";
    QTest::newRow("blank") << "  " << false << 0.0 << "";
    QTest::newRow("word") << "high" << false << 0.0 << "";
    QTest::newRow("unit alone") << "V" << false << 0.0 << "";
    QTest::newRow("two numbers") << "4.5 5" << false << 0.0 << "";
    QTest::newRow("unknown unit") << "4.5 furlong" << false << 0.0 << "";
    // Units are case-sensitive: "v" is refused although "V" is accepted.
    QTest::newRow("wrong case unit") << "4.5 v" << false << 0.0 << "";
    // A comma is not taken as a decimal point.
    QTest::newRow("comma") << "4,5" << false << 0.0 << "";
    // "nan", "inf" and a value beyond the range of double, such as 1e999, are all refused.
    QTest::newRow("nan") << "nan" << false << 0.0 << "";
    QTest::newRow("inf") << "inf" << false << 0.0 << "";
    QTest::newRow("too large") << "1e999" << false << 0.0 << "";
    QTest::newRow("hex") << "0x10" << false << 0.0 << "";
    QTest::newRow("control character") << QString::fromUtf8("4.5\x01V") << false << 0.0 << "";
    QTest::newRow("very long") << QString(100000, QLatin1Char('9')) << false << 0.0 << "";
}

void TestRecordingLimits::levels()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QFETCH(QString, unit);
    // Sentinel values: when a text is refused, the value must still be -7, so parseLevel leaves it
    // unwritten; the unit is only checked on success.
    double parsed = -7;
    QString parsedUnit = QStringLiteral("?");
    QString error;
    QCOMPARE(ReadingScope::parseLevel(text, &parsed, &parsedUnit, &error), ok);
    if (ok) {
        QCOMPARE(parsed, value);
        QCOMPARE(parsedUnit, unit);
        QVERIFY(error.isEmpty());
    } else {
        // Every refusal comes with an error text, and every success with none.
        QVERIFY(!error.isEmpty());
        QCOMPARE(parsed, -7.0);
    }
}

// Rows give a unit text, whether levelUnit() knows it, its quantity and power-of-ten exponent, its
// canonical spelling, and a value in the unit with the same value in the base unit. For an unknown
// unit the conversion leaves the value as it is.
void TestRecordingLimits::units_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<QString>("text");  // as messages and options.ini write it
    QTest::addColumn<double>("value");  // a value in the unit
    QTest::addColumn<double>("inBase"); // the same in the base unit

    // Every unit of the meter's function table, and the usual other spellings.
    QTest::newRow("mV") << "mV" << true << "V" << -3 << "mV" << 100.0 << 0.1;
    QTest::newRow("V") << "V" << true << "V" << 0 << "V" << 0.5 << 0.5;
    QTest::newRow("uA") << "uA" << true << "A" << -6 << "uA" << 150.0 << 0.00015;
    QTest::newRow("\u00B5A") << "\u00B5A" << true << "A" << -6 << "uA" << 150.0 << 0.00015;
    QTest::newRow("mA") << "mA" << true << "A" << -3 << "mA" << 2.0 << 0.002;
    QTest::newRow("A") << "A" << true << "A" << 0 << "A" << 20.0 << 20.0;
    QTest::newRow("ohm sign") << "\u03A9" << true << "\u03A9" << 0 << "\u03A9" << 200.0 << 200.0;
    // U+2126, the ohm sign, and U+03A9, the Greek capital omega, both read as Ω.
    QTest::newRow("ohm, the other sign")
        << "\u2126" << true << "\u03A9" << 0 << "\u03A9" << 1.0 << 1.0;
    QTest::newRow("kilo-ohm sign")
        << "k\u03A9" << true << "\u03A9" << 3 << "k\u03A9" << 2.0 << 2000.0;
    // The word spellings "kohm" and "Ohms" turn into kΩ and Ω.
    QTest::newRow("kohm") << "kohm" << true << "\u03A9" << 3 << "k\u03A9" << 2.5 << 2500.0;
    QTest::newRow("Ohms") << "Ohms" << true << "\u03A9" << 0 << "\u03A9" << 3.0 << 3.0;
    QTest::newRow("M\u03A9") << "M\u03A9" << true << "\u03A9" << 6 << "M\u03A9" << 2.0 << 2e6;
    QTest::newRow("nF") << "nF" << true << "F" << -9 << "nF" << 470.0 << 4.7e-7;
    QTest::newRow("uF") << "uF" << true << "F" << -6 << "uF" << 10.0 << 1e-5;
    QTest::newRow("mF") << "mF" << true << "F" << -3 << "mF" << 100.0 << 0.1;
    QTest::newRow("Hz") << "Hz" << true << "Hz" << 0 << "Hz" << 50.0 << 50.0;
    // Lower-case "kHz" is read, but written back as KHz.
    QTest::newRow("kHz") << "kHz" << true << "Hz" << 3 << "KHz" << 1.5 << 1500.0;
    QTest::newRow("KHz") << "KHz" << true << "Hz" << 3 << "KHz" << 1.5 << 1500.0;
    QTest::newRow("MHz") << "MHz" << true << "Hz" << 6 << "MHz" << 2.0 << 2e6;
    QTest::newRow("GHz") << "GHz" << true << "Hz" << 9 << "GHz" << 1.0 << 1e9;
    QTest::newRow("pF") << "pF" << true << "F" << -12 << "pF" << 100.0 << 1e-10;
    QTest::newRow("%") << "%" << true << "%" << 0 << "%" << 50.0 << 50.0;
    QTest::newRow("\u03B2") << "\u03B2" << true << "\u03B2" << 0 << "\u03B2" << 120.0 << 120.0;
    QTest::newRow("none") << "" << true << "" << 0 << "" << 4.5 << 4.5;
    // A prefix alone has no quantity but still scales: 10 k is 10000 in base units.
    QTest::newRow("a prefix alone") << "k" << true << "" << 3 << "k" << 10.0 << 10000.0;
    QTest::newRow("milli alone") << "m" << true << "" << -3 << "m" << 5.0 << 0.005;
    // A refused unit gives no LevelUnit, an empty canonical text and a conversion that returns the
    // value unchanged, so 1.0 stays 1.0.
    QTest::newRow("lower-case v") << "v" << false << "" << 0 << "" << 1.0 << 1.0;
    QTest::newRow("unknown") << "furlong" << false << "" << 0 << "" << 1.0 << 1.0;
    QTest::newRow("two prefixes") << "kkV" << false << "" << 0 << "" << 1.0 << 1.0;
    QTest::newRow("a blank in it") << "k V" << false << "" << 0 << "" << 1.0 << 1.0;
}

void TestRecordingLimits::units()
{
    QFETCH(QString, unit);
    QFETCH(bool, ok);
    QFETCH(QString, quantity);
    QFETCH(int, exponent);
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(double, inBase);

    const std::optional<LevelUnit> read = levelUnit(unit);
    QCOMPARE(read.has_value(), ok);
    // The conversion the window and kv4410-cli compare by: a unit that is none changes nothing.
    QCOMPARE(inBaseUnit(value, unit), inBase);
    // canonicalUnit() must agree with LevelUnit::text() for known units and give "" for all
    // others.
    QCOMPARE(ReadingScope::canonicalUnit(unit), text);
    // A refused unit has no LevelUnit to check further.
    if (!ok)
        return;
    QCOMPARE(read->quantity, quantity);
    QCOMPARE(read->exponent, exponent);
    QCOMPARE(read->text(), text);
    // toBase and fromBase must undo each other: 2 kΩ gives 2000 Ω and back gives 2. QCOMPARE
    // compares doubles fuzzily, so a value such as 4.7e-7 need not match to the last bit.
    QCOMPARE(read->toBase(value), inBase);
    QCOMPARE(read->fromBase(inBase), value);
    // A level given in base units equals the reading of the same size in the unit.
    QCOMPARE(ReadingScope(text).levelInBase(value), inBase);
}

// Rows give a level, the unit it is in, and the text ReadingScope::levelText() should make of it.
void TestRecordingLimits::levelTexts_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");

    QTest::newRow("three decimals") << 4.5 << "V"
                                    << "4.500 V";
    // More digits are shown when three decimals would lose part of the value, so 8.0001 keeps its
    // fourth decimal.
    QTest::newRow("finer than thousandths") << 8.0001 << "V"
                                            << "8.0001 V";
    QTest::newRow("no unit") << 20.0 << ""
                             << "20.000";
    QTest::newRow("negative") << -5.0 << "mV"
                              << "-5.000 mV";
    QTest::newRow("zero") << 0.0 << "V"
                          << "0.000 V";
    // A value too large for any prefix is written in exponent notation, with a unit or without
    // one.
    QTest::newRow("the smallest double's neighbour") << -1e308 << "V"
                                                     << "-1e+308 V";
    QTest::newRow("very large without unit") << -1e308 << ""
                                             << "-1e+308";
    // A large value of a unit that takes prefixes moves to a larger prefix: 2e6 Ω is shown as
    // 2.000 MΩ.
    QTest::newRow("a million ohms") << 2e6 << "\u03A9"
                                    << "2.000 M\u03A9";
    // The level is read in the unit given, so 1.5e6 kΩ is 1.5e9 Ω and is shown as 1.500 GΩ.
    QTest::newRow("kiloohms from a million") << 1500.0 * 1000 << "k\u03A9"
                                             << "1.500 G\u03A9";
    // A small value moves to a smaller prefix: 0.0005 V is shown as 500.000 uV.
    QTest::newRow("below a thousandth of a volt") << 0.0005 << "V"
                                                  << "500.000 uV";
    // 5e-13 V is smaller than any prefix reaches and is written in exponent form.
    QTest::newRow("below any prefix") << 5e-13 << "V"
                                      << "5e-13 V";
    // % takes no prefix, so 1e7 % stays in exponent form.
    QTest::newRow("large percent keeps its unit") << 1e7 << "%"
                                                  << "1e+07 %";
    // Without a unit, a tiny value uses exponent form, while a large one such as 1234567.5 keeps
    // all its digits.
    QTest::newRow("tiny without unit") << 1e-5 << ""
                                       << "1e-05";
    QTest::newRow("large, all its digits") << 1234567.5 << ""
                                           << "1234567.5";
}

void TestRecordingLimits::levelTexts()
{
    QFETCH(double, level);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QCOMPARE(ReadingScope::levelText(level, unit), text);
}

// Rows give START and STOP, AFTER, the pre-trigger in seconds, the unit of the levels, a stream,
// the tokens recorded, the events with the token of the reading that caused each, and
// waitingText() after the last reading.
void TestRecordingLimits::trigger_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("preTrigger");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("stream");
    // The readings recorded (by tokenOf()), in the order they were.
    QTest::addColumn<QString>("recorded");
    // Where it started and stopped, and why: "start 3", "stop 6 below 3.000 V".
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("waitingAtEnd");

    // With nothing set, every reading is recorded and no event happens.
    QTest::newRow("off") << "-"
                         << "-"
                         << "-" << 0.0 << ""
                         << "1 2 3"
                         << "0 1 2" << QStringList{} << "";
    // 4.5 is not above 4.5, so 4.6 at position 3 starts. From then on every reading is recorded,
    // the later 3 included, and without a pre-trigger the earlier readings are lost.
    QTest::newRow("rising above") << ">4.5"
                                  << "-"
                                  << "-" << 0.0 << ""
                                  << "3 4 4.5 4.6 3 5"
                                  << "3 4 5" << QStringList{"start 3"} << "";
    // 3 is not below 3, so 2.9 at position 3 starts, and the 5 after it is recorded.
    QTest::newRow("falling below") << "<3"
                                   << "-"
                                   << "-" << 0.0 << ""
                                   << "4 3.5 3 2.9 5"
                                   << "3 4" << QStringList{"start 3"} << "";
    // A stream that begins above the level does not start: 5 and 6 are skipped, 4 makes a rise
    // possible again, and 5 at position 3 starts.
    QTest::newRow("above already waits for a rise") << ">4.5"
                                                    << "-"
                                                    << "-" << 0.0 << ""
                                                    << "5 6 4 5"
                                                    << "3" << QStringList{"start 3"} << "";
    // 4.5 never passes the strict level, so nothing is recorded and waitingText() still names the
    // level.
    QTest::newRow("never crossing keeps waiting")
        << ">4.5"
        << "-"
        << "-" << 0.0 << ""
        << "1 2 3 4.5"
        << "" << QStringList{} << "waiting: above 4.500 V";
    // 3 is not below 3 and does not stop the recording; 2.5 at position 4 stops it and is the last
    // reading recorded.
    QTest::newRow("stop falling below, its reading recorded")
        << ">4.5"
        << "<3"
        << "-" << 0.0 << ""
        << "4 5 4 3 2.5 5 1"
        << "1 2 3 4" << QStringList{"start 1", "stop 4 below 3.000 V"} << "";
    // With STOP >4, the start's own 5 does not stop the recording; 3 follows, and then 4.2 at
    // position 3 stops it.
    QTest::newRow("stop level not judged on the start's reading")
        << ">4.5"
        << ">4"
        << "-" << 0.0 << ""
        << "4 5 3 4.2 6"
        << "1 2 3" << QStringList{"start 1", "stop 3 above 4.000 V"} << "";
    // Without START the trigger records from the first reading, and STOP still applies.
    QTest::newRow("stop without start") << "-"
                                        << ">8"
                                        << "-" << 0.0 << ""
                                        << "1 2 9 3"
                                        << "0 1 2" << QStringList{"stop 2 above 8.000 V"} << "";
    // The count begins with the start's reading: positions 1, 2 and 3 make three, and the third is
    // still recorded.
    QTest::newRow("stop after readings")
        << ">4.5"
        << "-"
        << "3" << 0.0 << ""
        << "4 5 6 7 8 9"
        << "1 2 3" << QStringList{"start 1", "stop 3 after 3 readings"} << "";
    // A count of 1 without START stops on the very first reading and records it; the text uses the
    // singular "reading".
    QTest::newRow("stop after one reading") << "-"
                                            << "-"
                                            << "1" << 0.0 << ""
                                            << "4 5"
                                            << "0" << QStringList{"stop 0 after 1 reading"} << "";
    // A time stop counts from the start's time, 1 s. At 3 s two seconds have passed, and that
    // reading stops the recording without being recorded.
    QTest::newRow("stop after seconds, from the start's reading")
        << ">4.5"
        << "-"
        << "2s" << 0.0 << ""
        << "4 5 6 7 8"
        << "1 2" << QStringList{"start 1", "stop 3 after 2 s"} << "";
    // The start's reading is at 4 s and a 2 s pre-trigger reaches back to 2 s, that time included,
    // so positions 2 and 3 go before it and position 1 is dropped.
    QTest::newRow("pre-trigger keeps the last seconds")
        << ">4.5"
        << "-"
        << "-" << 2.0 << ""
        << "1 2 3 4 5 6"
        << "2 3 4 5" << QStringList{"start 4"} << "";
    // A pre-trigger longer than the stream keeps every held reading, here positions 0 and 1.
    QTest::newRow("pre-trigger longer than the history")
        << ">4.5"
        << "-"
        << "-" << 60.0 << ""
        << "1 2 5 6"
        << "0 1 2 3" << QStringList{"start 2"} << "";
    // The start is at 3.2 s, and 1.5 s back from it is 1.7 s, so only the reading at 3 s is kept
    // and the one at 1.5 s is dropped: the window is measured back from the start's reading.
    QTest::newRow("pre-trigger counts back from the start's reading")
        << ">4.5"
        << "-"
        << "-" << 1.5 << ""
        << "1@0 2@0.5 3@1 4@1.5 4@3 5@3.2"
        << "3 3.2" << QStringList{"start 3.2"} << "";
    // The held readings 0 and 1 do not count towards AFTER 2. The start at position 2 and position
    // 3 make the two, so 7 is not recorded.
    QTest::newRow("pre-trigger readings precede the stop count")
        << ">4.5"
        << "-"
        << "2" << 10.0 << ""
        << "1 2 5 6 7"
        << "0 1 2 3" << QStringList{"start 2", "stop 3 after 2 readings"} << "";
    // The AC readings 5 and 6 start nothing; the rise is taken from DC 3 to DC 5 at position 3.
    QTest::newRow("function change while waiting is not an edge")
        << ">4.5"
        << "-"
        << "-" << 0.0 << ""
        << "3 AC/V:5 AC/V:6 5"
        << "3" << QStringList{"start 3"} << "";
    // While waiting, readings of another function are still held for the pre-trigger and recorded
    // with the start.
    QTest::newRow("pre-trigger keeps other functions' readings")
        << ">4.5"
        << "-"
        << "-" << 10.0 << ""
        << "3 AC/V:5 5"
        << "0 1 2" << QStringList{"start 2"} << "";
    // DC/mV:900 is 0.9 V, so readings on the mV range stay below 4.5 V.
    QTest::newRow("the millivolt range below the level never starts it")
        << ">4.5"
        << "-"
        << "-" << 0.0 << ""
        << "3 DC/mV:3 DC/mV:900"
        << "" << QStringList{} << "waiting: above 4.500 V";
    // 120 mV is 0.12 V; 180 mV is 0.18 V and rises above 0.15 V at position 2.
    QTest::newRow("a level in volts rises on the millivolt range")
        << ">0.15"
        << "-"
        << "-" << 0.0 << ""
        << "0.1 DC/mV:120 DC/mV:180"
        << "2" << QStringList{"start 2"} << "";
    // The level is 100 mV. 3 V is above it but is the first reading, 0.05 V and 50 mV are below,
    // and 0.2 V (200 mV) starts at position 3.
    QTest::newRow("a level in mV judges the volt range too") << ">100"
                                                             << "-"
                                                             << "-" << 0.0 << "mV"
                                                             << "3 0.05 DC/mV:50 0.2"
                                                             << "3" << QStringList{"start 3"} << "";
    // 400 mV is 0.4 V, below the stop level 0.5 V, so position 1 stops the recording and is
    // recorded.
    QTest::newRow("a stop level in volts on the millivolt range")
        << "-"
        << "<0.5"
        << "-" << 0.0 << ""
        << "5 DC/mV:400 1"
        << "0 1" << QStringList{"stop 1 below 0.500 V"} << "";
    // 900 Hz is 0.9 kHz; 1100 Hz is 1.1 kHz, above 1 kHz.
    QTest::newRow("a start in kilohertz on the hertz range") << ">1"
                                                             << "-"
                                                             << "-" << 0.0 << "KHz"
                                                             << "Freq/Hz:900 Freq/Hz:1100"
                                                             << "1" << QStringList{"start 1"} << "";
    // Readings in volts never reach a level in A, whatever their value, and waitingText() names
    // the level in A.
    QTest::newRow("a level in amperes never starts on volts")
        << ">1"
        << "-"
        << "-" << 0.0 << "A"
        << "0 5 9"
        << "" << QStringList{} << "waiting: above 1.000 A";
    // With no reading the quantity is unknown, so waitingText() lists the quantities the level
    // could be in.
    QTest::newRow("waiting before the quantity is known")
        << ">4.5"
        << "-"
        << "-" << 0.0 << ""
        << ""
        << "" << QStringList{} << "waiting: above 4.500 (V, A, \u03A9, F or Hz)";
    // An overload with STOP >8 stops with the text "overload" and is recorded.
    QTest::newRow("an overload stops it as an overload")
        << "-"
        << ">8"
        << "-" << 0.0 << ""
        << "5 OL 1"
        << "0 1" << QStringList{"stop 1 overload"} << "";
    // OL after 3 counts as a rise above 4.5 and is recorded.
    QTest::newRow("overload rises above") << ">4.5"
                                          << "-"
                                          << "-" << 0.0 << ""
                                          << "3 OL"
                                          << "1" << QStringList{"start 1"} << "";
    // -OL after 0 counts as a fall below -1.
    QTest::newRow("negative overload falls below") << "<-1"
                                                   << "-"
                                                   << "-" << 0.0 << ""
                                                   << "0 -OL"
                                                   << "1" << QStringList{"start 1"} << "";
    // ERR readings are skipped for edges. 5 at position 1 is the first reading judged and does not
    // start, 3 makes a rise possible, the ERR at position 3 is passed over, and 5 at position 4
    // starts.
    QTest::newRow("an error display is no edge") << ">4.5"
                                                 << "-"
                                                 << "-" << 0.0 << ""
                                                 << "ERR 5 3 ERR 5"
                                                 << "4" << QStringList{"start 4"} << "";
    // With STOP <3, an ERR does not stop the recording and is recorded like the other readings.
    QTest::newRow("an error display does not stop it") << "-"
                                                       << "<3"
                                                       << "-" << 0.0 << ""
                                                       << "4 ERR 4"
                                                       << "0 1 2" << QStringList{} << "";
}

void TestRecordingLimits::trigger()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, after);
    QFETCH(double, preTrigger);
    QFETCH(QString, unit);
    QFETCH(QString, stream);
    QFETCH(QString, recorded);
    QFETCH(QStringList, events);
    QFETCH(QString, waitingAtEnd);

    const RecordingTrigger::Settings settings =
        triggerSettings(start, stop, after, preTrigger, unit);
    // QVERIFY2 prints the problem text if a row holds settings that are not valid.
    QVERIFY2(settings.problem().isEmpty(), qPrintable(settings.problem()));
    RecordingTrigger trigger(settings);
    QStringList seen;
    QStringList eventsSeen;
    const QStringList items = tokens(stream);
    for (int i = 0; i < items.size(); ++i) {
        auto r = reading(items[i], i);
        // The token is taken before the move, because take() receives the reading itself.
        const QString token = tokenOf(*r);
        // Each take() says whether this reading started and whether it stopped the recording, and
        // gives the readings to record now, the held pre-trigger readings first on a start.
        RecordingTrigger::Outcome outcome = trigger.take(std::move(r));
        if (outcome.started)
            eventsSeen << QStringLiteral("start ") + token;
        if (outcome.stopped)
            eventsSeen << QStringLiteral("stop ") + token + ' ' + trigger.stopText();
        for (const auto &taken : outcome.record)
            seen << tokenOf(*taken);
    }
    QCOMPARE(seen.join(' '), recorded);
    QCOMPARE(eventsSeen, events);
    QCOMPARE(trigger.waitingText(), waitingAtEnd);

    // A fresh recording waits again, with nothing held.
    trigger.rearm();
    QCOMPARE(trigger.heldCount(), 0);
    QCOMPARE(trigger.stopText(), QString());
    QCOMPARE(trigger.state(), !settings.isActive() ? RecordingTrigger::State::Off
                              : start == "-"       ? RecordingTrigger::State::Running
                                                   : RecordingTrigger::State::Waiting);
}

// Checks that the pre-trigger is capped by a count as well as by time: the 3600 s pre-trigger
// would keep every reading, so only longestPreTrigger can drop any, and the value 1 never starts.
void TestRecordingLimits::preTriggerIsBounded()
{
    // Readings a millisecond apart, more than the pre-trigger holds, well within its time.
    RecordingTrigger trigger(triggerSettings(">4.5", "-", "-", 3600, QString()));
    // 500 more readings than the cap, so the first 500 must be dropped.
    const int total = RecordingTrigger::longestPreTrigger + 500;
    for (int i = 0; i < total; ++i) {
        auto r = reading(QStringLiteral("1@%1").arg(i / 1000.0, 0, 'f', 3), 0);
        QVERIFY(trigger.take(std::move(r)).record.empty());
        QVERIFY(trigger.heldCount() <= RecordingTrigger::longestPreTrigger);
    }
    QCOMPARE(trigger.heldCount(), RecordingTrigger::longestPreTrigger);
    RecordingTrigger::Outcome outcome =
        trigger.take(reading(QStringLiteral("5@%1").arg(total / 1000.0, 0, 'f', 3), 0));
    QVERIFY(outcome.started);
    // What is recorded is every held reading up to the cap, plus the start's reading.
    QCOMPARE(int(outcome.record.size()), RecordingTrigger::longestPreTrigger + 1);
    // The newest were kept, in order.
    QCOMPARE(kStart.msecsTo(outcome.record.front()->time()),
             qint64(total - RecordingTrigger::longestPreTrigger));
    QCOMPARE(kStart.msecsTo(outcome.record.back()->time()), qint64(total));
}

// Rows set the stop count, stop time and pre-trigger directly, on settings made from START alone.
// Any negative value, or a pre-trigger without START, must make problem() non-empty.
void TestRecordingLimits::triggerProblems_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<qint64>("afterReadings");
    QTest::addColumn<qint64>("afterMs");
    QTest::addColumn<qint64>("preTriggerMs");
    QTest::addColumn<bool>("ok");

    QTest::newRow("fine") << ">4.5" << qint64(10) << qint64(1000) << qint64(2000) << true;
    QTest::newRow("negative count") << ">4.5" << qint64(-1) << qint64(0) << qint64(0) << false;
    QTest::newRow("negative time") << ">4.5" << qint64(0) << qint64(-1) << qint64(0) << false;
    QTest::newRow("negative pre-trigger")
        << ">4.5" << qint64(0) << qint64(0) << qint64(-1) << false;
    // A pre-trigger is refused when no START edge is set.
    QTest::newRow("pre-trigger without start")
        << "-" << qint64(0) << qint64(0) << qint64(1000) << false;
}

void TestRecordingLimits::triggerProblems()
{
    QFETCH(QString, start);
    QFETCH(qint64, afterReadings);
    QFETCH(qint64, afterMs);
    QFETCH(qint64, preTriggerMs);
    QFETCH(bool, ok);
    // The helper sets START only; the fetched fields then overwrite the stop and pre-trigger
    // values it set.
    RecordingTrigger::Settings settings = triggerSettings(start, "-", "-", 0, QString());
    settings.stopAfterReadings = afterReadings;
    settings.stopAfterMs = afterMs;
    settings.preTriggerMs = preTriggerMs;
    QCOMPARE(settings.problem().isEmpty(), ok);
}

// Rows give whether a change of function starts a fresh recording, the sample points of a
// recording, a stream, the readings recorded, recordedCount() at the end, the session's messages
// in order, and whether it finished. session() uses the same limits and trigger for every row:
// upper 8 with band 0.5, START >4.5, STOP <3 and a 10 s pre-trigger.
void TestRecordingLimits::session_data()
{
    QTest::addColumn<bool>("newOnFunctionChange");
    QTest::addColumn<qint64>("points");
    QTest::addColumn<QString>("stream");
    // Every reading recorded, those of recordings thrown away since included.
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<qint64>("count");
    // What the session told, in order.
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("finished");

    // 5 at position 2 starts with positions 0 and 1 held. 9 alarms, and 6, at or below 7.5, ends
    // the alarm. 2.5 stops the recording and finishes the session, so 7 is never offered and six
    // readings are recorded.
    QTest::newRow("alarm, trigger with pre-trigger, stop finishes")
        << false << qint64(1000) << "1 2 5 9 6 2.5 7"
        << "0 1 2 3 4 5" << qint64(6)
        << QStringList{"waiting: above 4.500 V", "started 2 held 2",
                       "alarm 3 above 8.000 V",  "over 4 back at or below 7.500 V",
                       "stopped below 3.000 V",  "finished"}
        << true;
    // With room for two points, the start at 3 holds three readings, but only the oldest two, 0
    // and 1, are recorded before the session finishes.
    QTest::newRow("a full recording takes only part of the pre-trigger")
        << false << qint64(2) << "1 2 3 5 6"
        << "0 1" << qint64(2)
        << QStringList{"waiting: above 4.500 V", "started 3 held 3", "finished"} << true;
    // 5 at position 1 starts with 0 held, and each change of function clears the recording and
    // waits again. AC/V:1 clears, the AC readings start nothing, DC 3 clears again, and 5 at
    // position 5 starts with 4 held. The recorded list keeps all four readings, while
    // recordedCount() counts the last recording's two.
    QTest::newRow("a fresh recording for another function waits again")
        << true << qint64(1000) << "1 5 AC/V:1 AC/V:6 3 5"
        << "0 1 4 5" << qint64(2) << QStringList{"cleared",
                                                 "waiting: above 4.500 V",
                                                 "started 1 held 1",
                                                 "cleared",
                                                 "waiting: above 4.500 V",
                                                 "cleared",
                                                 "waiting: above 4.500 V",
                                                 "started 5 held 1"}
        << false;
}

void TestRecordingLimits::session()
{
    QFETCH(bool, newOnFunctionChange);
    QFETCH(qint64, points);
    QFETCH(QString, stream);
    QFETCH(QString, recorded);
    QFETCH(qint64, count);
    QFETCH(QStringList, told);
    QFETCH(bool, finished);

    // The constructor takes a callable of quint8; the one given here returns nullptr for every
    // argument.
    RecordingSession session([](quint8) { return nullptr; });
    RecordingSession::Options options;
    options.samplePoints = points;
    options.newRecordingOnFunctionChange = newOnFunctionChange;
    // limitFinishes is always the opposite of newRecordingOnFunctionChange, so the first two rows
    // have it on and the last has it off.
    options.limitFinishes = !newOnFunctionChange;
    session.setOptions(options);
    QStringList seen;
    QStringList tells;
    // The handlers append in the order the session emits, so the comparison of told also checks
    // the order.
    connect(&session, &RecordingSession::recorded, this,
            [&](const DMMData &r) { seen << tokenOf(r); });
    connect(&session, &RecordingSession::alarmEntered, this,
            [&](const RecordingLimits::Change &change, const DMMData &r) {
                tells << QStringLiteral("alarm ") + tokenOf(r) + ' ' + change.text();
            });
    connect(&session, &RecordingSession::alarmLeft, this,
            [&](const RecordingLimits::Change &change, const DMMData &r) {
                tells << QStringLiteral("over ") + tokenOf(r) + ' ' + change.text();
            });
    connect(&session, &RecordingSession::triggerWaiting, this,
            [&](const QString &text) { tells << text; });
    connect(&session, &RecordingSession::triggerStarted, this, [&](const DMMData &r, int held) {
        tells << QStringLiteral("started %1 held %2").arg(tokenOf(r)).arg(held);
    });
    connect(&session, &RecordingSession::triggerStopped, this,
            [&](const QString &why) { tells << QStringLiteral("stopped ") + why; });
    connect(&session, &RecordingSession::cleared, this,
            [&] { tells << QStringLiteral("cleared"); });
    connect(&session, &RecordingSession::finished, this,
            [&] { tells << QStringLiteral("finished"); });

    // Only the upper limit is set; with a band of 0.5, the alarm from 9 ends at or below 7.5.
    RecordingLimits::Settings limits;
    limits.upper = 8;
    limits.hysteresis = 0.5;
    session.setLimits(limits);
    session.setTrigger(triggerSettings(">4.5", "<3", "-", 10, QString()));
    // linkOpened() is called once, before any reading is offered.
    session.linkOpened();
    const QStringList items = tokens(stream);
    // The loop stops as soon as the session finishes, so readings after the finish are never
    // offered; release() hands over the raw pointer, and the unique_ptr no longer owns it.
    for (int i = 0; i < items.size() && !session.isFinished(); ++i)
        session.takeReading(reading(items[i], i).release());
    QCOMPARE(seen.join(' '), recorded);
    QCOMPARE(tells, told);
    QCOMPARE(session.isFinished(), finished);
    // recordedCount() counts only the current recording, while seen also holds readings of
    // recordings cleared since.
    QCOMPARE(session.recordedCount(), count);
}

// Rows give the unit of the limits and of the trigger levels ("-" for not set), a stream, and the
// texts of levelsNotShown and triggerWaiting. A setting whose unit is of another quantity than the
// meter shows is told once.
void TestRecordingLimits::levelsOfAnotherQuantity_data()
{
    QTest::addColumn<QString>("limitUnit");   // "-": no limits
    QTest::addColumn<QString>("triggerUnit"); // "-": no trigger
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QStringList>("told");

    // The limits in A are told once, though three volt readings and one mV reading follow.
    QTest::newRow("limits in amperes on a voltmeter, said once")
        << "A"
        << "-"
        << "5 6 DC/mV:100 7"
        << QStringList{"limits in A, but the meter shows V: they wait for a reading in A"};
    // The waiting text comes first, then the note that the KHz levels wait for a reading in Hz;
    // the frequency reading after that adds nothing.
    QTest::newRow("the trigger's levels in hertz on a voltmeter")
        << "-"
        << "KHz"
        << "5 Freq/KHz:1"
        << QStringList{"waiting: above 4.500 KHz",
                       "trigger levels in KHz, but the meter shows V: they wait for a reading "
                       "in Hz"};
    // Both settings are told, the limits before the trigger, each naming its own unit and the base
    // quantity A.
    QTest::newRow("both, each once")
        << "mA"
        << "uA"
        << "5 5"
        << QStringList{"waiting: above 4.500 uA",
                       "limits in mA, but the meter shows V: they wait for a reading in A",
                       "trigger levels in uA, but the meter shows V: they wait for a reading in "
                       "A"};
    // When the first reading is already in A, nothing is said, not even for the volt reading after
    // it.
    QTest::newRow("the quantity asked for first: nothing to say")
        << "A"
        << "A"
        << "DC/A:1 5" << QStringList{"waiting: above 4.500 A"};
    // mV is another range of volts, so no message is given.
    QTest::newRow("another range of the quantity: nothing to say") << "V"
                                                                   << "-"
                                                                   << "DC/mV:1 5" << QStringList{};
    // The trigger unit is "", so the waiting text takes Hz from the first reading, and the later
    // KHz reading adds nothing.
    QTest::newRow("without a unit, waiting is told with the first reading's")
        << "-"
        << ""
        << "Freq/Hz:1 Freq/KHz:3" << QStringList{"waiting: above 4.500 Hz"};
    // "k" joins the first reading's Ω to make kΩ.
    QTest::newRow("a prefix alone takes the quantity of the first reading")
        << "-"
        << "k"
        << "RES/\u03A9:1" << QStringList{"waiting: above 4.500 k\u03A9"};
}

void TestRecordingLimits::levelsOfAnotherQuantity()
{
    QFETCH(QString, limitUnit);
    QFETCH(QString, triggerUnit);
    QFETCH(QString, stream);
    QFETCH(QStringList, told);

    RecordingSession session([](quint8) { return nullptr; });
    RecordingSession::Options options;
    options.samplePoints = 1000;
    options.newRecordingOnFunctionChange = false;
    session.setOptions(options);
    QStringList tells;
    connect(&session, &RecordingSession::levelsNotShown, this,
            [&](const QString &text) { tells << text; });
    connect(&session, &RecordingSession::triggerWaiting, this,
            [&](const QString &text) { tells << text; });
    // The limits get only an upper level, 4.5, in the row's unit.
    if (limitUnit != "-") {
        RecordingLimits::Settings limits;
        limits.upper = 4.5;
        limits.unit = limitUnit;
        session.setLimits(limits);
    }
    // The trigger gets only START >4.5, in the row's unit.
    if (triggerUnit != "-")
        session.setTrigger(triggerSettings(">4.5", "-", "-", 0, triggerUnit));
    session.linkOpened();
    const QStringList items = tokens(stream);
    for (int i = 0; i < items.size(); ++i)
        session.takeReading(reading(items[i], i).release());
    QCOMPARE(tells, told);
}

// Rows give limit and trigger settings as table text and whether the LimitsAndTrigger group should
// be written; with nothing set, no group is written.
void TestRecordingLimits::settingsRoundTrip_data()
{
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("preTrigger");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("writesGroup");

    QTest::newRow("nothing set writes nothing") << "-"
                                                << "-"
                                                << "-"
                                                << "-"
                                                << "-" << 0.0 << "" << false;
    // Values such as 100.25 and -3e-5 must come back equal after the trip through the file.
    QTest::newRow("limits in mV") << "100.25"
                                  << "-3e-5"
                                  << "-"
                                  << "-"
                                  << "-" << 0.0 << "mV" << true;
    QTest::newRow("falling start, rising stop") << "-"
                                                << "-"
                                                << "<0.1"
                                                << ">12.75"
                                                << "-" << 1.5 << "V" << true;
    QTest::newRow("stop after readings") << "-"
                                         << "-"
                                         << ">1"
                                         << "-"
                                         << "250" << 0.0 << "" << true;
    // One unit serves both the limits and the trigger; the time stop of 0.5 s is stored as 500 ms.
    QTest::newRow("stop after seconds, ohms") << "8"
                                              << "-"
                                              << "-"
                                              << "-"
                                              << "0.5s" << 0.0 << "k\u03A9" << true;
}

void TestRecordingLimits::settingsRoundTrip()
{
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, after);
    QFETCH(double, preTrigger);
    QFETCH(QString, unit);
    QFETCH(bool, writesGroup);

    WatchSettings watch;
    watch.limits.upper = level(upper);
    watch.limits.lower = level(lower);
    // A band is set only when a limit is; 0.125 is exact in binary.
    watch.limits.hysteresis = watch.limits.isActive() ? 0.125 : 0;
    watch.limits.unit = unit;
    // bell follows whether limits are active, so the round trip covers it both on and off.
    watch.bell = watch.limits.isActive();
    watch.trigger = triggerSettings(start, stop, after, preTrigger, unit);
    // Only valid settings are saved.
    QVERIFY(watch.limits.problem().isEmpty() && watch.trigger.problem().isEmpty());

    // QTemporaryDir removes the directory and the file when it goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.ini"));
    {
        // The writing QSettings lives in its own block, so its destructor writes the file before
        // the second QSettings reads it.
        QSettings settings(path, QSettings::IniFormat);
        watch.save(settings);
    }
    QSettings settings(path, QSettings::IniFormat);
    // childGroups() shows whether save() wrote the group at all.
    QCOMPARE(settings.childGroups().contains(QStringLiteral("LimitsAndTrigger")), writesGroup);
    QStringList problems;
    // load() reports problems through the list; a round trip must report none and give a
    // WatchSettings equal to the one saved.
    const WatchSettings read = WatchSettings::load(settings, &problems);
    QCOMPARE(problems, QStringList());
    QVERIFY(read == watch);
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRecordingLimits)
#include "tst_recordinglimits.moc"
