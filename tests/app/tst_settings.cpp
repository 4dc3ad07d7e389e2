// options.ini and the options dialog as the window uses them: the six keys written at
// exit, read back on the next start, hand-edited values, and "Option" with Ok or Cancel;
// where the file lives, and a file that cannot be written.

#include "chartviewbar.h"
#include "dmmchart.h"
#include "mainwindowprobe.h"
#include "optiondialog.h"
#include "settingsfile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopWidget>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace
{

QString optionsPath()
{
    return settingsFilePath();
}

void writeOptions(const QMap<QString, QString> &lines)
{
    QFile file(optionsPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text = "[Options]\n";
    for (auto it = lines.begin(); it != lines.end(); ++it)
        text += (it.key() + "=" + it.value() + "\n").toUtf8();
    file.write(text);
}

// Collects what is written to the process's standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved = ::dup(2);
        file.open();
        ::dup2(file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        file.seek(0);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }
    QTemporaryFile file;
    int saved = -1;
};

} // namespace

class TstSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void allSixKeysWrittenAtExit();
    void readBackOnNextStart();
    void handEdited_data();
    void handEdited();
    void optionDialog_data();
    void optionDialog();
    void location_data();
    void location();
    void legacyFileTakenOver_data();
    void legacyFileTakenOver();
    void unwritableFileReported();
    void meterGroupsKeepSerialsApart();
    void timeAxisRemembered();
};

// Runs before every case, so each one starts as a first start with no options.ini, and sets the
// simulator variable to an empty value.
void TstSettings::init()
{
    QFile::remove(optionsPath());
    qputenv("KV4410_SIM", "");
}

// Removes the file again, so what one case left is not read by the next run of this test program.
void TstSettings::cleanup()
{
    QFile::remove(optionsPath());
}

// The window lives in an inner block because its destruction is what writes the file. The reads
// after the closing brace therefore see exactly what it wrote at exit; the first-start values 0, 0
// and false come back as the strings "0", "0" and "false".
void TstSettings::allSixKeysWrittenAtExit()
{
    {
        MainWindow w;
        MainWindowProbe p(w);
        QCOMPARE(p.samplePoints(), 0);
        QCOMPARE(p.sampleRate(), 0);
        QCOMPARE(p.skipRepeat(), false);
        QVERIFY(!QFile::exists(optionsPath())); // read at start, written only at the end
    }
    QSettings s(optionsPath(), QSettings::IniFormat);
    // Exactly one group means that nothing at exit is written outside [Options], not even into the
    // INI General section.
    QCOMPARE(s.childGroups(), QStringList{"Options"});
    s.beginGroup("Options");
    QStringList keys = s.childKeys();
    // Sorting makes the comparison independent of the order QSettings lists the keys.
    keys.sort();
    QCOMPARE(keys, (QStringList{"Geometry", "LeftState", "MainState", "SamplePoints", "SampleRate",
                                "SkipRepeat"}));
    QVERIFY(!s.value("Geometry").toByteArray().isEmpty());
    QVERIFY(!s.value("MainState").toByteArray().isEmpty());
    QCOMPARE(s.value("SamplePoints").toString(), QStringLiteral("0"));
    QCOMPARE(s.value("SampleRate").toString(), QStringLiteral("0"));
    QCOMPARE(s.value("SkipRepeat").toString(), QStringLiteral("false"));
}

// The first window sets geometry, splitter sizes and the three values, then is destroyed to write
// them; the second window must read them all at construction. Its size can be checked before
// show(), while the splitter is compared only once the window is exposed.
void TstSettings::readBackOnNextStart()
{
    QList<int> mainSizes;
    {
        MainWindow w;
        MainWindowProbe p(w);
        w.setGeometry(40, 50, 900, 520);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        p.mainSplitter()->setSizes({300, 590});
        // The sizes the splitter really applied are kept instead of {300, 590}, because a splitter
        // may adjust requested sizes to its handles and its widgets' limits.
        mainSizes = p.mainSplitter()->sizes();
        p.samplePoints() = 250;
        p.sampleRate() = 750;
        p.skipRepeat() = true;
    }
    MainWindow w;
    MainWindowProbe p(w);
    QCOMPARE(p.samplePoints(), 250);
    QCOMPARE(p.sampleRate(), 750);
    QCOMPARE(p.skipRepeat(), true);
    QCOMPARE(w.size(), QSize(900, 520));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(p.mainSplitter()->sizes(), mainSizes);
}

// Each row pairs the raw text of the three keys with what the window must hold. Text beyond int
// range saturates by its sign rather than wrapping: "2147483648" reads INT_MAX, not INT_MIN, and
// the same holds past 64 bits. "many" and "1e3" both read 0, so only plain integer text counts.
void TstSettings::handEdited_data()
{
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("skip");
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<bool>("skipRepeat");
    QTest::newRow("negative values accepted as they are") << "-3"
                                                          << "-100"
                                                          << "true" << -3 << -100 << true;
    QTest::newRow("zero") << "0"
                          << "0"
                          << "false" << 0 << 0 << false;
    QTest::newRow("not a number reads as 0, a word other than false as true")
        << "many"
        << "1e3"
        << "yes" << 0 << 0 << true;
    QTest::newRow("out of the dialog's ranges") << "2147483647"
                                                << "1"
                                                << "1" << 2147483647 << 1 << true;
    QTest::newRow("one past int is taken as the largest int, not wrapped")
        << "2147483648"
        << "-2147483649"
        << "false" << INT_MAX << INT_MIN << false;
    QTest::newRow("past 64 bits is clamped by its sign") << "+99999999999999999999"
                                                         << "-99999999999999999999"
                                                         << "false" << INT_MAX << INT_MIN << false;
    QTest::newRow("64-bit extremes") << "9223372036854775807"
                                     << "-9223372036854775808"
                                     << "false" << INT_MAX << INT_MIN << false;
}

// Every row also writes an unreadable Geometry, so each one checks as well that such a value is
// ignored instead of applied.
void TstSettings::handEdited()
{
    QFETCH(QString, points);
    QFETCH(QString, rate);
    QFETCH(QString, skip);
    QFETCH(int, samplePoints);
    QFETCH(int, sampleRate);
    QFETCH(bool, skipRepeat);
    writeOptions({{"SamplePoints", points},
                  {"SampleRate", rate},
                  {"SkipRepeat", skip},
                  {"Geometry", "not a geometry"}});
    {
        MainWindow w;
        MainWindowProbe p(w);
        QCOMPARE(p.samplePoints(), samplePoints);
        QCOMPARE(p.sampleRate(), sampleRate);
        QCOMPARE(p.skipRepeat(), skipRepeat);
        // A geometry that is not one leaves the first-start size and place.
        QCOMPARE(w.size(), QSize(1000, 600));
        const QRect desktop = QApplication::desktop()->geometry();
        // The first-start place is centred on the desktop: on 1920x1080 that is ((1920-1000)/2,
        // (1080-600)/2) = (460, 240).
        QCOMPARE(w.pos(), QPoint((desktop.width() - 1000) / 2, (desktop.height() - 600) / 2));
    }
    // Rereading after exit shows the values are written back as the window holds them, so
    // "2147483648" comes back as 2147483647.
    QSettings s(optionsPath(), QSettings::IniFormat);
    QCOMPARE(s.value("Options/SamplePoints").toInt(), samplePoints);
    QCOMPARE(s.value("Options/SampleRate").toInt(), sampleRate);
}

// skip is carried as 0 or 1 so that one QList<int> holds all three results. The dialog never shows
// points below 1 or a rate below 0: 0 and -4 points show 1, and a rate of -9 shows 0. Ok stores
// what is shown, while Cancel leaves even out-of-range values untouched. In "edit", the first two
// words are typed as points and rate, and any third word toggles the check box.
void TstSettings::optionDialog_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("edit"); // typed into the spin boxes, "" for none
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("shown");  // points and rate the dialog shows
    QTest::addColumn<QList<int>>("result"); // points, rate and skip afterwards

    // A rate of 0 records every reading: the dialog shows it and Ok keeps it.
    QTest::newRow("first start, Ok stores 1 point and keeps every reading")
        << 0 << 0 << false << "" << true << QList<int>{1, 0} << QList<int>{1, 0, 0};
    QTest::newRow("first start, Cancel keeps 0 and 0")
        << 0 << 0 << false << "" << false << QList<int>{1, 0} << QList<int>{0, 0, 0};
    QTest::newRow("every reading kept through Ok")
        << 100000 << 0 << false << "" << true << QList<int>{100000, 0} << QList<int>{100000, 0, 0};
    QTest::newRow("a short interval kept through Ok")
        << 100 << 200 << false << "" << true << QList<int>{100, 200} << QList<int>{100, 200, 0};
    QTest::newRow("negative values survive Cancel")
        << -4 << -9 << true << "" << false << QList<int>{1, 0} << QList<int>{-4, -9, 1};
    QTest::newRow("a negative rate becomes every reading through Ok")
        << 5 << -9 << false << "" << true << QList<int>{5, 0} << QList<int>{5, 0, 0};
    QTest::newRow("every reading typed") << 10 << 1000 << false << "2000 0" << true
                                         << QList<int>{10, 1000} << QList<int>{2000, 0, 0};
    QTest::newRow("edited and Ok") << 10 << 1000 << false << "2000 750 skip" << true
                                   << QList<int>{10, 1000} << QList<int>{2000, 750, 1};
    QTest::newRow("edited and Cancel") << 10 << 1000 << true << "2000 750 skip" << false
                                       << QList<int>{10, 1000} << QList<int>{10, 1000, 1};
}

// The dialog is modal, so trigger() returns only after it closes. The zero-delay single shot
// queued before it runs inside the dialog's event loop, finds it as the active modal widget,
// records what it shows, types, and clicks Ok or Cancel. dialogSeen stays false if no OptionDialog
// was active when it ran.
void TstSettings::optionDialog()
{
    QFETCH(int, points);
    QFETCH(int, rate);
    QFETCH(bool, skip);
    QFETCH(QString, edit);
    QFETCH(bool, ok);
    QFETCH(QList<int>, shown);
    QFETCH(QList<int>, result);

    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = points;
    p.sampleRate() = rate;
    p.skipRepeat() = skip;

    QList<int> seen;
    bool dialogSeen = false;
    QObject *dialogParent = nullptr;
    bool skipShown = false;
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<OptionDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        dialogSeen = true;
        dialogParent = d->parent();
        seen = {d->spinPoints->value(), d->spinRate->value()};
        skipShown = d->chkSkipRepeat->isChecked();
        // With fewer than two words nothing is typed; with exactly three, the check box flips
        // whatever the third word is.
        const QStringList parts = edit.split(' ', Qt::SkipEmptyParts);
        if (parts.size() >= 2) {
            for (QSpinBox *box : {d->spinPoints, d->spinRate}) {
                // Selecting all first makes the typed digits replace the shown value rather than
                // be appended to it. interpretText() then commits the text to value() without
                // waiting for focus to leave the box.
                box->selectAll();
                QTest::keyClicks(box, parts.at(box == d->spinPoints ? 0 : 1));
                box->interpretText();
            }
            if (parts.size() == 3)
                d->chkSkipRepeat->setChecked(!d->chkSkipRepeat->isChecked());
        }
        QTest::mouseClick(ok ? d->btnOk : d->btnCancel, Qt::LeftButton);
    });
    p.actOption()->trigger();

    QVERIFY(dialogSeen);
    QCOMPARE(dialogParent, &w);
    QCOMPARE(seen, shown);
    QCOMPARE(skipShown, skip);
    QCOMPARE((QList<int>{p.samplePoints(), p.sampleRate(), int(p.skipRepeat())}), result);
    QVERIFY(w.findChildren<OptionDialog *>().isEmpty()); // deleted after use
    // The values changed through Ok reach the file only when the window is destroyed, which
    // happens after this check.
    QVERIFY(!QFile::exists(optionsPath()));              // accepting writes nothing
}

// location() rewrites a leading "tmp" to a fresh temporary folder, so "tmp/lib/kv4410" becomes
// <temp>/lib/kv4410, made before the call. "/dev/null/kv4410" cannot exist because its parent is a
// plain file.
void TstSettings::location_data()
{
    // "tmp" is a fresh folder of this user; "tmp/lib/kv4410" is that folder of an installation
    // prefix made in it.
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<bool>("given");    // KV4410_SETTINGS_DIR names a folder
    QTest::addColumn<QString>("where"); // "beside", "config" or "given"
    QTest::newRow("writable program folder keeps the file beside the program")
        << "tmp" << false << "beside";
    QTest::newRow("program folder that cannot be written")
        << "/nonexistent/kv4410" << false << "config";
    QTest::newRow("program folder under a plain file") << "/dev/null/kv4410" << false << "config";
    QTest::newRow("installed under a prefix the user may write")
        << "tmp/lib/kv4410" << false << "config";
    QTest::newRow("installed under /usr, whoever runs it") << "/usr/bin" << false << "config";
    QTest::newRow("the folder named by the environment") << "tmp" << true << "given";
    QTest::newRow("the folder named by the environment, installed program")
        << "tmp/lib/kv4410" << true << "given";
}

// The organization and application names and the two environment variables are set only around the
// single settingsFilePath() call and put back straight after. The other cases therefore see the
// values read before. The configuration location is XDG_CONFIG_HOME, then the organization name,
// then the application name.
void TstSettings::location()
{
    QFETCH(QString, programDir);
    QFETCH(bool, given);
    QFETCH(QString, where);
    QTemporaryDir tmp;
    QTemporaryDir config;
    QTemporaryDir settingsDir;
    QVERIFY(tmp.isValid() && config.isValid() && settingsDir.isValid());
    if (programDir.startsWith("tmp")) {
        programDir = tmp.path() + programDir.mid(3);
        QVERIFY(QDir().mkpath(programDir));
    }
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldSettings = qgetenv("KV4410_SETTINGS_DIR");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("KV4410_SETTINGS_DIR", given ? settingsDir.path().toLocal8Bit() : QByteArray());
    QCoreApplication::setOrganizationName("Korvane");
    QCoreApplication::setApplicationName("KV4410 1.00");
    const QString path = settingsFilePath(programDir);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("KV4410_SETTINGS_DIR", oldSettings);

    const QString expected = where == "beside" ? programDir + "/options.ini"
                             : where == "given"
                                 ? settingsDir.path() + "/options.ini"
                                 : config.path() + "/Korvane/KV4410 1.00/options.ini";
    QCOMPARE(path, expected);
    // Any folder ending in "/lib/kv4410" counts as installed even when the environment folder
    // wins, which is why the "given" row with an installed program is included here.
    QCOMPARE(isInstalledProgramDir(programDir),
             where == "config" || programDir.endsWith("/lib/kv4410"));

    // Written there, and found there again: the folders are made on the way.
    {
        // This QSettings is destroyed before the next one opens, so the value is read back from
        // disk. For the configuration rows, the organization and application subfolders do not
        // exist before this write.
        QSettings s(path, QSettings::IniFormat);
        s.setValue("Options/SampleRate", 750);
        QVERIFY(writeSettings(s));
    }
    QSettings s(path, QSettings::IniFormat);
    QCOMPARE(s.value("Options/SampleRate").toInt(), 750);
    // Wherever else the file goes, nothing may appear beside the program.
    if (where != "beside")
        QVERIFY(!QFile::exists(programDir + "/options.ini"));
}

// An installed program takes over the options.ini an older version left beside it, once,
// without touching it; a program that keeps its settings beside itself takes nothing over.
void TstSettings::legacyFileTakenOver_data()
{
    QTest::addColumn<QString>("programDir"); // below a fresh folder
    QTest::addColumn<bool>("configBefore");  // the configuration folder has options.ini
    QTest::addColumn<bool>("given");         // KV4410_SETTINGS_DIR names a folder
    QTest::addColumn<bool>("taken");
    QTest::newRow("installed, first start") << "/usr/lib/kv4410" << false << false << true;
    QTest::newRow("installed, settings there already")
        << "/usr/lib/kv4410" << true << false << false;
    QTest::newRow("program of its own keeps its file") << "/build/bin" << false << false << false;
    QTest::newRow("folder named by the environment") << "/usr/lib/kv4410" << false << true << false;
}

// The legacy file holds a second group and is made read-only, so the case checks that every group
// is carried over and that the copy is writable regardless of the source's permissions.
// adoptLegacySettings() is called twice: the first call returns the legacy path only when it takes
// the file, and the second must return empty.
void TstSettings::legacyFileTakenOver()
{
    QFETCH(QString, programDir);
    QFETCH(bool, configBefore);
    QFETCH(bool, given);
    QFETCH(bool, taken);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The row's folder is placed below the temporary folder, so "/usr/lib/kv4410" becomes
    // <temp>/usr/lib/kv4410 and no system folder is touched, while it still ends in "/lib/kv4410".
    programDir = tmp.path() + programDir;
    QVERIFY(QDir().mkpath(programDir));
    const QString legacy = programDir + "/options.ini";
    const QByteArray old = "[Options]\nSamplePoints=123\n\n[Extra]\nKept=1\n";
    {
        QFile f(legacy);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // As a package leaves it: read-only.
    QVERIFY(QFile::setPermissions(legacy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // This is where the configuration file must land, given XDG_CONFIG_HOME set to <temp>/config
    // and the names set below.
    const QString configFile = tmp.path() + "/config/Korvane/KV4410 1.00/options.ini";
    if (configBefore) {
        QVERIFY(QDir().mkpath(QFileInfo(configFile).path()));
        QFile f(configFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Options]\nSamplePoints=7\n");
    }

    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldSettings = qgetenv("KV4410_SETTINGS_DIR");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + "/config"));
    // When the row names no folder, the variable is set to an empty value.
    qputenv("KV4410_SETTINGS_DIR", given ? QFile::encodeName(tmp.path() + "/given") : "");
    QCoreApplication::setOrganizationName("Korvane");
    QCoreApplication::setApplicationName("KV4410 1.00");
    const QString result = adoptLegacySettings(programDir);
    const QString again = adoptLegacySettings(programDir);
    const QString path = settingsFilePath(programDir);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("KV4410_SETTINGS_DIR", oldSettings);

    QCOMPARE(result, taken ? legacy : QString());
    QCOMPARE(again, QString()); // once
    // Comparing byte for byte shows that taking the file over neither moves nor rewrites it.
    QFile before(legacy);
    QVERIFY(before.open(QIODevice::ReadOnly));
    QCOMPARE(before.readAll(), old);
    if (given)
        QVERIFY(!QFile::exists(tmp.path() + "/given/options.ini"));
    // Rows that take nothing must not create the configuration file unless the row made one
    // beforehand.
    if (!taken) {
        if (!configBefore)
            QVERIFY(!QFile::exists(configFile));
        return;
    }
    QCOMPARE(path, configFile);
    // Every group comes along, and the file is the user's to write.
    QSettings s(configFile, QSettings::IniFormat);
    QCOMPARE(s.value("Options/SamplePoints").toInt(), 123);
    QCOMPARE(s.value("Extra/Kept").toInt(), 1);
    // A successful write here shows the copy is writable even though the legacy file was
    // read-only.
    s.setValue("Options/SampleRate", 500);
    QVERIFY(writeSettings(s));
}

void TstSettings::unwritableFileReported()
{
    // A folder where the file should be cannot be replaced by a file, not even by root.
    QVERIFY(QDir().mkdir(optionsPath()));
    QString errors;
    {
        // Only the window's life is captured, and the text is read before the capture ends, so its
        // message at exit is in errors.
        StderrCapture capture;
        {
            MainWindow w;
            MainWindowProbe p(w);
            p.sampleRate() = 750;
        }
        errors = capture.text();
    }
    // The folder is removed before the check, because cleanup() removes only files and a folder
    // left behind would block writing in later cases.
    QDir().rmdir(optionsPath());
    QVERIFY2(errors.contains("kv4410: the settings could not be saved: " + optionsPath() +
                             " cannot be written"),
             qPrintable(errors));

    // A file that was written says nothing.
    StderrCapture capture;
    {
        MainWindow w;
    }
    QVERIFY(QFile::exists(optionsPath()));
    // Calling text() twice is fine: the second restore() returns early, and the file is read from
    // its start again.
    QVERIFY2(!capture.text().contains("could not be saved"), qPrintable(capture.text()));
}

// Each meter's group in options.ini holds that meter's keys only, whatever its serial holds:
// separators of groups and keys, brackets, '=', '%', spaces, non-ASCII and control characters
// neither nest it nor join it to another meter's group, and the file reads back the same.
void TstSettings::meterGroupsKeepSerialsApart()
{
    // Apart from the plain first serial, each entry contains one of the characters that could
    // nest, split or merge an INI group or key.
    const QStringList serials = {QStringLiteral("KVB"),          QStringLiteral("A/B"),
                                 QStringLiteral("A_B"),          QStringLiteral("A\\B"),
                                 QStringLiteral("[Options]"),    QStringLiteral("x=1"),
                                 QStringLiteral("%2F"),          QStringLiteral("two words"),
                                 QStringLiteral("\u00e9\u4e2d"), QStringLiteral("line\nbreak;#")};
    QStringList groups;
    for (const QString &serial : serials) {
        const QString group = meterSettingsGroup(serial);
        QVERIFY2(group.startsWith(QStringLiteral("Meter-")), qPrintable(group));
        QVERIFY2(!group.contains(QLatin1Char('/')) && !group.contains(QLatin1Char('\\')),
                 qPrintable(group));
        groups << group;
    }
    // A set as large as the list means that no two of these serials map to the same group.
    QCOMPARE(QSet<QString>(groups.cbegin(), groups.cend()).size(), serials.size());
    {
        // The writer lives in its own block and syncs when destroyed; the reader below then parses
        // the file anew.
        QSettings settings(optionsPath(), QSettings::IniFormat);
        for (int i = 0; i < serials.size(); ++i)
            settings.setValue(groups.at(i) + QStringLiteral("/LimitsAndTrigger/AlarmAbove"), i);
    }
    QSettings settings(optionsPath(), QSettings::IniFormat);
    // NoError means the file as written parses back without a format error.
    QCOMPARE(settings.status(), QSettings::NoError);
    QStringList read = settings.childGroups();
    std::sort(read.begin(), read.end());
    QStringList written = groups;
    std::sort(written.begin(), written.end());
    QCOMPARE(read, written);
    for (int i = 0; i < serials.size(); ++i) {
        settings.beginGroup(groups.at(i));
        // Exactly one key per group shows that no other meter's key ended up nested in it.
        QCOMPARE(settings.allKeys(), QStringList{QStringLiteral("LimitsAndTrigger/AlarmAbove")});
        QCOMPARE(settings.value(QStringLiteral("LimitsAndTrigger/AlarmAbove")).toInt(), i);
        settings.endGroup();
    }
}

void TstSettings::timeAxisRemembered()
{
    // The choice on the chart's bars is kept from one start to the next; a value the program
    // does not know is the readings axis.
    const auto choose = [](MainWindow &w, DMMChart::TimeAxis axis) {
        QComboBox *box = w.findChild<ChartViewBar *>()->timeAxisBox();
        box->setCurrentIndex(int(axis));
        emit box->activated(int(axis));
    };
    {
        MainWindow w;
        MainWindowProbe p(w);
        QCOMPARE(p.chart()->timeAxisChoice(), DMMChart::TimeAxis::Readings);
        choose(w, DMMChart::TimeAxis::Clock);
        QVERIFY(p.chart()->isOnClock());
    }
    // The choice is stored as the word "clock", not as the box index.
    QCOMPARE(QSettings(optionsPath(), QSettings::IniFormat).value("Options/TimeAxis").toString(),
             QStringLiteral("clock"));
    {
        MainWindow w;
        MainWindowProbe p(w);
        QCOMPARE(p.chart()->timeAxisChoice(), DMMChart::TimeAxis::Clock);
        QCOMPARE(w.findChild<ChartViewBar *>()->timeAxisBox()->currentIndex(), 1);
        choose(w, DMMChart::TimeAxis::Readings);
    }
    QCOMPARE(QSettings(optionsPath(), QSettings::IniFormat).value("Options/TimeAxis").toString(),
             QStringLiteral("readings"));
    // writeOptions() replaces the whole file, so the unknown word is the only value the next
    // window reads.
    writeOptions({{"TimeAxis", "sundial"}});
    MainWindow w;
    MainWindowProbe p(w);
    QCOMPARE(p.chart()->timeAxisChoice(), DMMChart::TimeAxis::Readings);
}

QTEST_MAIN(TstSettings)
#include "tst_settings.moc"
