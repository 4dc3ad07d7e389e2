// kv4410-cli needs no display: the bridge commands run with a platform plugin
// asked for that cannot start (xcb without DISPLAY), as on a headless machine
// whose session sets QT_QPA_PLATFORM.

#include <QtTest>

class TstCliNoDisplay : public QObject
{
    Q_OBJECT

private slots:
    // Each row runs one command with the simulated bridge named by KV4410_SIM; "out" must match
    // standard output exactly, while "err" only has to occur somewhere in standard error, so an
    // empty "err" accepts any error text.
    void runsWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("sim");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("list") << QStringList{"list"} << QByteArray("demo") << 0
                              << QByteArray("0\tKVSIM0001\t/dev/hidraw-sim0\n") << QByteArray();
        QTest::newRow("capture from a bridge that refuses the open")
            << QStringList{"capture", "--seconds", "1", "@/never.bin"}
            << QByteArray("demo,openfail") << 2 << QByteArray() << QByteArray("permission denied");
        QTest::newRow("capture") << QStringList{"capture", "--seconds", "0.5", "@/capture.bin"}
                                 << QByteArray("demo,fast") << 0 << QByteArray()
                                 << QByteArray("bytes captured in");
    }
    void runsWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, sim);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QTemporaryDir dir;
        // "@" stands for the temporary folder, so the capture file lands in a fresh directory that
        // is removed when dir goes out of scope.
        for (QString &arg : args)
            arg.replace(QLatin1Char('@'), dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Asking for xcb while both display variables are removed leaves the GUI platform unable
        // to start, so any command that still loads a platform plugin fails or complains here.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("KV4410_SIM"), QString::fromLatin1(sim));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"), args);
        // Thirty seconds bounds a hang; a timeout fails the row instead of blocking the suite.
        QVERIFY(p.waitForFinished(30000));
        const QByteArray stdErr = p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, stdErr.constData());
        QCOMPARE(p.readAllStandardOutput(), out);
        QVERIFY2(stdErr.contains(err), stdErr.constData());
        // A message about the platform plugin would show one was still loaded, even when the exit
        // code and output look right.
        QVERIFY2(!stdErr.contains("platform plugin"), stdErr.constData());
    }
};

// The test itself needs no display either, so its main builds only a core application.
QTEST_GUILESS_MAIN(TstCliNoDisplay)
#include "tst_cli_nodisplay.moc"
