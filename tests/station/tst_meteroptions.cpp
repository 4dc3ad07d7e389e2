// Each meter's own limits, trigger and publishing in options.ini: the first meter's keys where
// they always were, a group per serial for the others, whatever characters the serial holds,
// and hand-edited values that cannot work.

#include "meteroptions.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Sets every limit, trigger and publish field, with values derived from level (level 5 gives
// broker port 1005, a start level of -5 and database "m5"), so two meters built with different
// levels differ in every part that is written.
MeterOptions sample(const QString &serial, double level)
{
    MeterOptions options;
    options.serial = serial;
    options.watch.limits.upper = level;
    options.watch.limits.hysteresis = 0.25;
    options.watch.limits.unit = QStringLiteral("mV");
    options.watch.bell = true;
    options.watch.trigger.start = RecordingTrigger::Edge::Below;
    options.watch.trigger.startLevel = -level;
    options.watch.trigger.preTriggerMs = 1500;
    options.watch.trigger.stopAfterReadings = 40;
    options.watch.trigger.unit = QStringLiteral("V");
    options.publish.enabled = true;
    options.publish.broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(1000 + int(level));
    options.publish.prefix = QStringLiteral("bench/") + serial;
    options.publish.database = QStringLiteral("http://127.0.0.1:8086/write?db=m%1").arg(level);
    options.publish.discovery = true;
    return options;
}

// What a group of the file holds, every key below it with its value.
QMap<QString, QString> contents(QSettings &settings, const QString &group)
{
    // After beginGroup, allKeys lists the keys relative to the group, subgroup paths included,
    // such as "LimitsAndTrigger/AlarmAbove".
    QMap<QString, QString> values;
    settings.beginGroup(group);
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key).toString());
    settings.endGroup();
    return values;
}

// The keys of the first meter's groups and of the recording options, with their values.
QMap<QString, QString> firstMeterKeys(QSettings &settings)
{
    // "Options" is included with the two meter groups, so checks on this map also show that
    // writing meter options leaves the recording options as they were.
    QMap<QString, QString> values;
    for (const QString &group : {QStringLiteral("LimitsAndTrigger"), QStringLiteral("Publish"),
                                 QStringLiteral("Options")}) {
        const QMap<QString, QString> inGroup = contents(settings, group);
        for (auto it = inGroup.cbegin(); it != inGroup.cend(); ++it)
            values.insert(group + QLatin1Char('/') + it.key(), it.value());
    }
    return values;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// An empty array if the file cannot be opened.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstMeterOptions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before each test function; m_dir is one directory for the whole object, so
    // options.ini persists between tests, and each test clears it or overwrites it with writeFile
    // first.
    void init() { QVERIFY(m_dir.isValid()); }
    void roundTrip_data();
    void roundTrip();
    void serialsKeptApart();
    void firstMeterKeysInPlace();
    void nothingSetNoGroup();
    void groupOfAnotherMeterLeftAlone();
    void handEdited_data();
    void handEdited();

private:
    QString path() const { return m_dir.filePath(QStringLiteral("options.ini")); }
    // One temporary directory for every test function; each of them works on the same options.ini
    // inside it.
    QTemporaryDir m_dir;
};

void TstMeterOptions::roundTrip_data()
{
    // Each serial below holds characters that mean something to QSettings keys or to the INI
    // format, or none at all (the empty serial).
    QTest::addColumn<QString>("serial");
    QTest::newRow("plain") << QStringLiteral("KVB00017");
    QTest::newRow("slash") << QStringLiteral("KV/B");
    QTest::newRow("backslash") << QStringLiteral("KV\\B");
    QTest::newRow("space") << QStringLiteral("KV B 2");
    QTest::newRow("equals") << QStringLiteral("KV=B");
    QTest::newRow("non-ASCII") << QStringLiteral("Zähler-Ω-\u6E2C");
    QTest::newRow("percent and escapes") << QStringLiteral("%2F%U00e4%%");
    QTest::newRow("INI syntax") << QStringLiteral("]\n[Publish];#x,\"y\"\r\t");
    QTest::newRow("slashes only") << QStringLiteral("//\\\\/");
    QTest::newRow("named like a group") << QStringLiteral("LimitsAndTrigger");
    QTest::newRow("empty") << QString();
}

void TstMeterOptions::roundTrip()
{
    QFETCH(QString, serial);
    // The first entry passed to writeAll is the first meter, whose keys go in the top-level
    // groups; the other meter's options go in a group of their own.
    const MeterOptions first = sample(QStringLiteral("KVA"), 5);
    const MeterOptions other = sample(serial, 7);
    {
        QSettings settings(path(), QSettings::IniFormat);
        // Clears what earlier tests left in the shared options.ini.
        settings.clear();
        MeterOptions::writeAll(settings, {first, other});
    }
    QSettings settings(path(), QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    QStringList problems;
    // readAll returns one entry per serial asked for, in the order asked, and compares equal to
    // what was written.
    const QVector<MeterOptions> read =
        MeterOptions::readAll(settings, {QStringLiteral("KVA"), serial}, &problems);
    QCOMPARE(problems, QStringList());
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0), first);
    QCOMPARE(read.at(1), other);

    // One group for the other meter beside the first meter's, holding the same keys as the
    // first meter's groups: no subgroups made of the serial's slashes.
    const QString group = MeterOptions::groupName(serial);
    QVERIFY(group.startsWith(QLatin1String("Meter-")));
    // Three top-level groups: the first meter's LimitsAndTrigger and Publish, plus one for the
    // other meter (sample sets no recording options, so there is no Options group).
    QCOMPARE(settings.childGroups().size(), 3);
    QVERIFY(settings.childGroups().contains(group));
    // The keys outside the other meter's group are the first meter's, such as "Publish/Prefix";
    // sorted, they must equal the other group's relative keys, which QMap already returns sorted.
    QStringList topKeys;
    for (const QString &key : settings.allKeys())
        if (!key.startsWith(group + QLatin1Char('/')))
            topKeys << key;
    topKeys.sort();
    QCOMPARE(contents(settings, group).keys(), topKeys);
    settings.beginGroup(group);
    // Inside the meter's group only the two expected subgroups appear, so a slash in the serial
    // did not nest the group any further.
    QCOMPARE(settings.childGroups(),
             QStringList({QStringLiteral("LimitsAndTrigger"), QStringLiteral("Publish")}));
    settings.endGroup();
}

void TstMeterOptions::serialsKeptApart()
{
    // Serials an escape could take for one another each keep their own options.
    const QStringList serials = {
        QStringLiteral("KVA"),   QStringLiteral("a/b"),   QStringLiteral("a%2Fb"),
        QStringLiteral("a\\b"),  QStringLiteral("a%5Cb"), QStringLiteral("a%b"),
        QStringLiteral("a%25b"), QStringLiteral("a b"),   QStringLiteral("a%20b"),
        QStringLiteral("a//b"),  QStringLiteral("a/"),    QStringLiteral("A/B")};
    QVector<MeterOptions> meters;
    // Level i + 1 gives each serial distinct options, so a mix-up between two groups would fail
    // the comparison.
    for (int i = 0; i < serials.size(); ++i)
        meters << sample(serials.at(i), i + 1);
    {
        QSettings settings(path(), QSettings::IniFormat);
        settings.clear();
        MeterOptions::writeAll(settings, meters);
    }
    QSettings settings(path(), QSettings::IniFormat);
    QCOMPARE(MeterOptions::readAll(settings, serials), meters);
    // Two groups for the first meter (KVA) plus one for each of the other eleven serials: 13.
    QCOMPARE(settings.childGroups().size(), 2 + serials.size() - 1);
}

void TstMeterOptions::firstMeterKeysInPlace()
{
    // A file of a window of one meter, as it was written before there were others.
    const QByteArray before = "[LimitsAndTrigger]\n"
                              "AlarmAbove=12.5\n"
                              "AlarmBelow=\n"
                              "Hysteresis=0.5\n"
                              "LimitUnit=V\n"
                              "Bell=true\n"
                              "StartAbove=3\n"
                              "StartBelow=\n"
                              "StopAbove=\n"
                              "StopBelow=\n"
                              "StopAfterReadings=0\n"
                              "StopAfterSeconds=0\n"
                              "PreTriggerSeconds=0\n"
                              "TriggerUnit=\n"
                              "\n"
                              "[Options]\n"
                              "SamplePoints=500\n"
                              "\n"
                              "[Publish]\n"
                              "BrokerUrl=mqtt://127.0.0.1:1883\n"
                              "DatabaseUrl=\n"
                              "Enabled=true\n"
                              "Prefix=lab\n";
    // writeFile truncates, which replaces whatever options.ini the earlier tests left.
    writeFile(path(), before);

    QVector<MeterOptions> meters;
    QMap<QString, QString> firstKeys;
    {
        QSettings settings(path(), QSettings::IniFormat);
        // KVA comes first in the list, so it takes the top-level keys; KVB has no group yet and
        // gets default options.
        meters = MeterOptions::readAll(settings, {QStringLiteral("KVA"), QStringLiteral("KVB")});
        QCOMPARE(meters.size(), 2);
        QCOMPARE(meters.at(0).watch.limits.upper, std::optional<double>(12.5));
        // StartAbove=3 is read as a start on the upper edge.
        QCOMPARE(meters.at(0).watch.trigger.start, RecordingTrigger::Edge::Above);
        QCOMPARE(meters.at(0).publish.broker, QStringLiteral("mqtt://127.0.0.1:1883"));
        // The other meter has nothing of the first's.
        QCOMPARE(meters.at(1).serial, QStringLiteral("KVB"));
        QCOMPARE(meters.at(1).watch, WatchSettings());
        QCOMPARE(meters.at(1).publish, PublishChoice());
        firstKeys = firstMeterKeys(settings);
        // 13 keys under LimitsAndTrigger, 1 under Options and 4 under Publish, as in the file
        // above.
        QCOMPARE(firstKeys.size(), 13 + 1 + 4);
        // Only the second meter changes before the rewrite; the first meter is written back as it
        // was read.
        meters[1].watch.limits.lower = -2;
        meters[1].publish.enabled = true;
        meters[1].publish.database = QStringLiteral("http://127.0.0.1:8086/write?db=b");
        MeterOptions::writeAll(settings, meters);
    }
    // Written again, the first meter's keys are all where they were with their values.
    QSettings settings(path(), QSettings::IniFormat);
    // Even the keys with empty values, and the recording option, are written back unchanged.
    QCOMPARE(firstMeterKeys(settings), firstKeys);
    // The other meter's in a group of its own, as its serial names it.
    const QByteArray text = fileText(path());
    // In the file, QSettings writes the group as a section header and the subgroup paths with a
    // backslash.
    QVERIFY2(text.contains("\n[Meter-KVB]\n"), text.constData());
    QVERIFY2(text.contains("\nLimitsAndTrigger\\AlarmBelow=-2\n"), text.constData());
    QVERIFY2(text.contains("\nPublish\\DatabaseUrl=\"http://127.0.0.1:8086/write?db=b\"\n"),
             text.constData());
    // read for a single serial; the third argument is true only for the first meter's read, as in
    // each call here.
    QCOMPARE(MeterOptions::read(settings, QStringLiteral("KVB"), false), meters.at(1));
    QCOMPARE(MeterOptions::read(settings, QStringLiteral("KVA"), true), meters.at(0));
}

void TstMeterOptions::nothingSetNoGroup()
{
    writeFile(path(), "[Options]\nSamplePoints=500\n");
    {
        QSettings settings(path(), QSettings::IniFormat);
        // Both meters are read with defaults and written straight back.
        MeterOptions::writeAll(settings, MeterOptions::readAll(settings, {QStringLiteral("KVA"),
                                                                          QStringLiteral("KVB")}));
    }
    // Neither meter set anything: the file keeps to the keys it had.
    QSettings settings(path(), QSettings::IniFormat);
    // Writing defaults adds no group, so only Options remains.
    QCOMPARE(settings.childGroups(), QStringList{QStringLiteral("Options")});
}

// KVC is written in the first pass but left out of the second writeAll; its group must survive
// unchanged, while KVA is overwritten and KVB is added.
void TstMeterOptions::groupOfAnotherMeterLeftAlone()
{
    // A meter not in the window now keeps its options for when it is back.
    {
        QSettings settings(path(), QSettings::IniFormat);
        settings.clear();
        MeterOptions::writeAll(
            settings, {sample(QStringLiteral("KVA"), 1), sample(QStringLiteral("KVC"), 3)});
    }
    {
        QSettings settings(path(), QSettings::IniFormat);
        MeterOptions::writeAll(
            settings, {sample(QStringLiteral("KVA"), 10), sample(QStringLiteral("KVB"), 20)});
    }
    QSettings settings(path(), QSettings::IniFormat);
    QCOMPARE(MeterOptions::read(settings, QStringLiteral("KVC"), false),
             sample(QStringLiteral("KVC"), 3));
    QCOMPARE(MeterOptions::read(settings, QStringLiteral("KVB"), false),
             sample(QStringLiteral("KVB"), 20));
    QCOMPARE(MeterOptions::read(settings, QStringLiteral("KVA"), true),
             sample(QStringLiteral("KVA"), 10));
}

void TstMeterOptions::handEdited_data()
{
    QTest::addColumn<QByteArray>("group");     // the other meter's group as edited by hand
    QTest::addColumn<QStringList>("problems"); // what reading says, in order
    QTest::addColumn<QStringList>("kept");     // its keys left in the file as they are
    // Whether the other meter reads as publishing.
    QTest::addColumn<bool>("publishing");

    // The unreadable AlarmAbove is reported and kept as text; AlarmBelow=1 is still taken.
    QTest::newRow("a level that is no number")
        << QByteArray("LimitsAndTrigger\\AlarmAbove=low\nLimitsAndTrigger\\AlarmBelow=1\n")
        << QStringList{QStringLiteral("[Meter-KVB] AlarmAbove \"low\" is no number: no upper "
                                      "limit")}
        << QStringList{QStringLiteral("AlarmAbove")} << false;
    // 1e999 overflows a double and is reported as no number; a negative hysteresis is reported
    // too; both keys are kept.
    QTest::newRow("an infinite level and a negative band")
        << QByteArray("LimitsAndTrigger\\AlarmBelow=1e999\nLimitsAndTrigger\\Hysteresis=-1\n")
        << QStringList{QStringLiteral("[Meter-KVB] AlarmBelow \"1e999\" is no number: no lower "
                                      "limit"),
                       QStringLiteral("[Meter-KVB] Hysteresis \"-1\" is not a band from 0: left "
                                      "off")}
        << QStringList{QStringLiteral("AlarmBelow"), QStringLiteral("Hysteresis")} << false;
    // Two start levels are kept but neither is used; Publish\Enabled=false reads as not
    // publishing.
    QTest::newRow("a contradiction")
        << QByteArray("LimitsAndTrigger\\StartAbove=1\nLimitsAndTrigger\\StartBelow=2\n"
                      "Publish\\Enabled=false\n")
        << QStringList{QStringLiteral("[Meter-KVB] StartAbove and StartBelow: one start level "
                                      "at most: no start level")}
        << QStringList{QStringLiteral("StartAbove"), QStringLiteral("StartBelow")} << false;
    // Plain values on the names of the subgroups raise no problem and keep nothing, and
    // Publish\Enabled=true is still read below them.
    QTest::newRow("a value where the groups are")
        << QByteArray("LimitsAndTrigger=5\nPublish=@Invalid()\nPublish\\Enabled=true\n")
        << QStringList() << QStringList() << true;
    // A bad unit leaves the limits off, so the valid AlarmAbove=3 is kept with LimitUnit rather
    // than taken.
    QTest::newRow("a unit that is none")
        << QByteArray("LimitsAndTrigger\\AlarmAbove=3\nLimitsAndTrigger\\LimitUnit=parsec\n")
        << QStringList{QStringLiteral("[Meter-KVB] LimitUnit \"parsec\" is no unit: limits left "
                                      "off")}
        << QStringList{QStringLiteral("AlarmAbove"), QStringLiteral("LimitUnit")} << false;
}

void TstMeterOptions::handEdited()
{
    QFETCH(QByteArray, group);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, kept);
    QFETCH(bool, publishing);

    // The first meter's top-level AlarmAbove is bad too, so both meters report a problem; the
    // blank line ends that section before the other meter's group.
    const QByteArray firstLimits = "[LimitsAndTrigger]\nAlarmAbove=oops\n\n";
    writeFile(path(), firstLimits + "[Meter-KVB]\n" + group);
    QMap<QString, QString> keptBefore;
    {
        QSettings settings(path(), QSettings::IniFormat);
        QStringList said;
        const QVector<MeterOptions> meters =
            MeterOptions::readAll(settings, {QStringLiteral("KVA"), QStringLiteral("KVB")}, &said);
        // The first meter's problem as ever (no group named), then the other's, named.
        QCOMPARE(said.value(0), QStringLiteral("AlarmAbove \"oops\" is no number: no upper limit"));
        QCOMPARE(said.mid(1), problems);
        // What was refused is left off the meter's limits and trigger; they report no problem of
        // their own, and the refused keys sit only in kept, a map from each key to its text.
        QCOMPARE(meters.at(1).watch.problems.size(), problems.size());
        QCOMPARE(meters.at(1).watch.kept.keys(), kept);
        QCOMPARE(meters.at(1).publish.enabled, publishing);
        QCOMPARE(meters.at(1).watch.limits.problem(), QString());
        QCOMPARE(meters.at(1).watch.trigger.problem(), QString());
        keptBefore = meters.at(1).watch.kept;
        // Writing back must copy each kept key's text as it was, for both meters.
        MeterOptions::writeAll(settings, meters);
    }
    // What could not be taken is in the file as it was, for both meters.
    QSettings settings(path(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("LimitsAndTrigger/AlarmAbove")).toString(),
             QStringLiteral("oops"));
    settings.beginGroup(QStringLiteral("Meter-KVB/LimitsAndTrigger"));
    for (auto it = keptBefore.cbegin(); it != keptBefore.cend(); ++it)
        QCOMPARE(settings.value(it.key()).toString(), it.value());
    settings.endGroup();
    // Read again, they are still not taken.
    const QMap<QString, QString> keptAfter =
        MeterOptions::read(settings, QStringLiteral("KVB"), false).watch.kept;
    for (auto it = keptBefore.cbegin(); it != keptBefore.cend(); ++it)
        QCOMPARE(keptAfter.value(it.key()), it.value());
}

QTEST_GUILESS_MAIN(TstMeterOptions)
#include "tst_meteroptions.moc"
