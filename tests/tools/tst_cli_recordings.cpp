// kv4410-cli recordings, run as a process the way a user runs it.

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

const QByteArray kHeader = "time,index,code,function,range,value_text,value,unit,status,aux\r\n";

QByteArray row(int index, const char *time, const char *function = "DC")
{
    return QByteArray(time) + ',' + QByteArray::number(index) + ",4," + function +
           ",20,\"12.500\",12.5,V,0,0\r\n";
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

} // namespace

class TstCliRecordings : public QObject
{
    Q_OBJECT

private slots:
    void listsFolder();
    void defaultFolderIsTheProgramsOne();
    void errors_data();
    void errors();

private:
    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    static Result run(const QStringList &args, const QString &dataHome = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        if (!dataHome.isEmpty())
            env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"),
                QStringList{QStringLiteral("recordings")} + args);
        if (!p.waitForStarted() || !p.waitForFinished(60000) ||
            p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
};

void TstCliRecordings::listsFolder()
{
    QTemporaryDir dir;
    // Ended cleanly; not closed and cut mid-row; being written by a program; not a
    // recording; not of the recordings' names at all.
    writeFile(dir.filePath("2026-12-13_09-05-07.250_DC.csv"),
              kHeader + row(0, "2026-12-13T09:05:07.250+01:00") +
                  row(1, "2026-12-13T09:05:08.250+01:00"));
    writeFile(dir.filePath("2026-12-13_10-00-00.000_Cap-nF.open.csv"),
              kHeader + row(0, "2026-12-13T10:00:00.000+01:00", "Cap nF") + "2026-12-1");
    const QString live = dir.filePath("2026-12-13_11-00-00.000_AC.open.csv");
    writeFile(live, kHeader + row(0, "2026-12-13T11:00:00.000+01:00", "AC"));
    writeFile(dir.filePath("2026-12-13_12-00-00.000_DC.csv"), "garbage\r\n");
    writeFile(dir.filePath("notes.csv"), kHeader);

    const int fd = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    const Result r = run({dir.path()});
    ::close(fd);

    QCOMPARE(r.exitCode, 0);
    // Start and end as the recording wrote them, whatever the zone of the machine listing.
    QCOMPARE(r.out,
             QByteArray("2026-12-13_09-05-07.250_DC.csv\tDC\t2026-12-13T09:05:07.250+01:00"
                        "\t2026-12-13T09:05:08.250+01:00\t2\tyes\n"
                        "2026-12-13_10-00-00.000_Cap-nF.open.csv\tCap nF\t"
                        "2026-12-13T10:00:00.000+01:00\t2026-12-13T10:00:00.000+01:00\t1\tno\n"
                        "2026-12-13_11-00-00.000_AC.open.csv\tAC\t2026-12-13T11:00:00.000+01:00"
                        "\t2026-12-13T11:00:00.000+01:00\t1\trecording\n"));
    QVERIFY2(r.err.startsWith("kv4410-cli: 2026-12-13_12-00-00.000_DC.csv: line 1: "), r.err);
    QCOMPARE(r.err.count('\n'), 1);
}

void TstCliRecordings::defaultFolderIsTheProgramsOne()
{
    QTemporaryDir home;
    const QString folder = home.filePath("Korvane/KV4410 1.00/recordings");
    QVERIFY(QDir().mkpath(folder));
    writeFile(folder + "/2026-12-13_09-05-07.250_DC.csv",
              kHeader + row(0, "2026-12-13T09:05:07.250+00:00"));
    const Result r = run({}, home.path());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("2026-12-13_09-05-07.250_DC.csv\tDC\t"), r.out);
    QCOMPARE(r.out.count('\n'), 1);

    // No folder yet: no recording, no line.
    QTemporaryDir empty;
    const Result none = run({}, empty.path());
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.out, QByteArray());
}

void TstCliRecordings::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("a file, not a folder") << QStringList{"/etc/hostname"} << "not a folder";
    QTest::newRow("missing folder") << QStringList{"/nonexistent/recordings"} << "not a folder";
    QTest::newRow("an option") << QStringList{"--all"} << "usage";
    QTest::newRow("two folders") << QStringList{"/tmp", "/tmp"} << "usage";
}

void TstCliRecordings::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const Result r = run(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.contains(mentions.toUtf8()), r.err);
}

QTEST_GUILESS_MAIN(TstCliRecordings)
#include "tst_cli_recordings.moc"
