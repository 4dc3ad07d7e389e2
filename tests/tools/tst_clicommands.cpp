// kv4410-cli list and capture over simulated bridges.

#include "../outputstream.h"
#include "capturecommand.h"
#include "listcommand.h"
#include "simlibrary.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

} // namespace

class TstCliCommands : public QObject
{
    Q_OBJECT

private:
    // One simulated bridge library shared by every test; cleanup() resets it after each.
    SimLibrary sim;
    // One temporary folder for the whole class, so tests use distinct file names within it.
    QTemporaryDir dir;

    // Bytes are i*13+1 modulo 256: 1, 14, 27 and so on; as 13 is odd the sequence repeats only
    // every 256 bytes, so a dropped or doubled chunk changes the content.
    static QByteArray pattern(int size)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 13 + 1);
        return bytes;
    }

private slots:
    // An empty configuration means no bridge, as the first list row shows.
    void cleanup() { sim.use(QByteArray()); }

    void list_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err"); // the start of standard error
        // With no bridge the list is empty yet exit code 0; the hint goes to standard error only.
        QTest::newRow("no bridge: the hint on standard error")
            << QByteArray() << QStringList() << "" << 0
            << "kv4410-cli: no bridge found: is the meter plugged in? A bridge is listed as soon "
               "as it is plugged in; to open it, the user needs the permission the udev rule "
               "gives (see \"Using a real meter\" in the README).\n";
        // Entries are separated by ';'. A bridge keeps its position in the configuration as its
        // index: the second entry is not printed, yet the third still prints as 2.
        QTest::newRow("two bridges, one unlisted")
            << QByteArray("demo;demo,serial=;silent,serial=AB 12,path=/dev/hidraw3")
            << QStringList() << "0\tKVSIM0001\t/dev/hidraw-sim0\n2\tAB 12\t/dev/hidraw3\n"
            << 0 << "";
        // Tab, newline and CR become \t, \n and \r, a backslash is doubled and other control bytes
        // such as 0x01 and 0x7f become \xNN, so each bridge stays one line of three tab-separated
        // fields.
        QTest::newRow("control characters and backslashes escaped")
            << QByteArray("demo,serial=A\tB\nC\rD\\E\x01"
                          "F\x7f"
                          "G,path=/dev/x\ty")
            << QStringList() << "0\tA\\tB\\nC\\rD\\\\E\\x01F\\x7fG\t/dev/x\\ty\n"
            << 0 << "";
        // A bridge without a serial is still listed, with an empty middle field.
        QTest::newRow("a bridge without serial: an empty field")
            << QByteArray("demo,noserial;demo") << QStringList()
            << "0\t\t/dev/hidraw-sim0\n1\tKVSIM0002\t/dev/hidraw-sim1\n"
            << 0 << "";
        QTest::newRow("stray argument") << QByteArray("demo") << QStringList{"x"} << "" << 2
                                        << "kv4410-cli: usage: kv4410-cli list\n";
    }
    void list()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        QFETCH(int, code);
        QFETCH(QString, err);
        sim.use(config);
        Output stdOut, stdErr;
        QCOMPARE(runList(args, stdOut.file, stdErr.file), code);
        QCOMPARE(stdOut.text(), out);
        QCOMPARE(stdErr.text(), err);
    }

    void listWithoutLibrary()
    {
        Output stdOut, stdErr;
        // A library path that cannot be loaded still ends with exit code 0 and an empty list; only
        // standard error says why.
        QCOMPARE(runList({}, stdOut.file, stdErr.file, "/nonexistent/libslabhidtouart.so"), 0);
        QCOMPARE(stdOut.text(), QString());
        QVERIFY(stdErr.text().contains("cannot be used"));
    }

    void captureWritesWhatArrives()
    {
        const QByteArray bytes = pattern(5000);
        sim.useReplay(bytes, ",fast");
        const QString out = dir.filePath(QStringLiteral("out.bin"));
        Output stdErr;
        // Five polls carry the file; the time limit leaves a wide margin.
        QCOMPARE(runCapture({"--seconds", "2", out}, stdErr.file), 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QVERIFY(stdErr.text().contains("5000 bytes captured"));
        // The bridge is closed exactly once after a successful capture too.
        QCOMPARE(sim.calls("Close").size(), 1);
    }

    void captureKeepsBytesWhenTheBridgeGoes()
    {
        const QByteArray bytes = pattern(700);
        // The 700 bytes replay in a loop and the bridge vanishes after 2000: two full patterns and
        // the first 600 of a third. Without --seconds the capture ends only with the bridge, so
        // exit code 2, yet every byte read is kept.
        sim.useReplay(bytes, ",fast,loop,maxread=64,vanish=2000");
        const QString out = dir.filePath(QStringLiteral("gone.bin"));
        Output stdErr;
        QCOMPARE(runCapture({out}, stdErr.file), 2); // no time limit: ends with the bridge
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes.repeated(3).left(2000));
        QVERIFY(stdErr.text().contains("went away"));
    }

    void captureErrors_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no bridge") << QByteArray() << QStringList{"@/x.bin"} << "no bridge";
        QTest::newRow("unwritable file")
            << QByteArray("demo") << QStringList{"@/missing/dir/x.bin"} << "cannot write";
        QTest::newRow("bridge refuses the open")
            << QByteArray("demo,openfail") << QStringList{"@/x.bin"}
            << "kv4410-cli: Cannot open the meter's bridge KVSIM0001 (/dev/hidraw-sim0): "
               "permission denied. Install the udev rule";
        QTest::newRow("bridge gives no handle")
            << QByteArray("demo,nullhandle") << QStringList{"@/x.bin"} << "gave no handle";
        QTest::newRow("bridge fails every read")
            << QByteArray("demo,fast,readfail") << QStringList{"@/x.bin"}
            << "KVSIM0001 (/dev/hidraw-sim0) failed: read error (status 0x10)";
        QTest::newRow("no file") << QByteArray("demo") << QStringList() << "usage";
        QTest::newRow("bad seconds")
            << QByteArray("demo") << QStringList{"--seconds", "0", "@/x.bin"} << "usage";
        QTest::newRow("two files")
            << QByteArray("demo") << QStringList{"@/x.bin", "@/y.bin"} << "usage";
    }
    void captureErrors()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // "@" stands for the shared temporary folder.
        for (QString &arg : args)
            arg.replace(QLatin1Char('@'), dir.path());
        sim.use(config);
        Output stdErr;
        QCOMPARE(runCapture(args, stdErr.file), 2);
        QVERIFY2(stdErr.text().contains(message), qPrintable(stdErr.text()));
        // No error path may leave x.bin behind, not even one created empty.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.bin"))));
    }

    // FILE is touched only once bytes arrive: whatever ends the capture
    // before that leaves an existing FILE as it was.
    void captureKeepsAnExistingFile_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Failing reads need longer to give up, hence 30 for that row.
        QTest::addColumn<QString>("seconds"); // an upper bound: a failing link ends it sooner
        QTest::newRow("no bridge") << QByteArray() << 2 << "no bridge"
                                   << "0.5";
        QTest::newRow("bridge refuses the open")
            << QByteArray("demo,openfail") << 2 << "permission denied"
            << "0.5";
        QTest::newRow("bridge fails every read")
            << QByteArray("demo,fast,readfail") << 2 << "Nothing was written to"
            << "30";
        // A bridge that answers but has no meter yields 0 bytes and exit code 0, and the old file
        // stays unchanged.
        QTest::newRow("bridge without a meter") << QByteArray("silent") << 0 << "0 bytes captured; "
                                                << "0.5";
    }
    void captureKeepsAnExistingFile()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, seconds);
        const QString out = dir.filePath(QStringLiteral("kept.bin"));
        // 300 known bytes written first; each row must leave them exactly as they were.
        const QByteArray before = pattern(300);
        {
            QFile file(out);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(before), qint64(before.size()));
        }
        sim.use(config);
        Output stdErr;
        QCOMPARE(runCapture({"--seconds", seconds, out}, stdErr.file), code);
        QVERIFY2(stdErr.text().contains(message), qPrintable(stdErr.text()));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void captureOnAFullDiskNamesTheCause()
    {
        // Every write to /dev/full fails with ENOSPC, so the message must carry that error's text.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        sim.useReplay(pattern(2000), ",fast");
        Output stdErr;
        QCOMPARE(runCapture({"--seconds", "2", "/dev/full"}, stdErr.file), 2);
        QVERIFY2(stdErr.text().startsWith(QStringLiteral("kv4410-cli: cannot write /dev/full: ") +
                                          QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(stdErr.text()));
        // The bridge is still closed exactly once when writing fails.
        QCOMPARE(sim.calls("Close").size(), 1);
    }
};

QTEST_MAIN(TstCliCommands)
#include "tst_clicommands.moc"
