// kv4410-cli decode, run as a process the way a user runs it.

#include <QtTest>

class TstCliDecode : public QObject
{
    Q_OBJECT

private slots:
    void decodesCapture_data();
    void decodesCapture();
    void errors_data();
    void errors();
    void help();

private:
    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    static Result run(const QStringList &args, const QByteArray &input = QByteArray())
    {
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"), args);
        if (!p.waitForStarted())
            return {};
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    static QByteArray dataFile(const char *name)
    {
        QFile f(qEnvironmentVariable("KV4410_TEST_DATA") + QLatin1Char('/') +
                QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

void TstCliDecode::decodesCapture_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("viaStdin");
    const QString sample = qEnvironmentVariable("KV4410_TEST_DATA") + QStringLiteral("/sample.bin");
    QTest::newRow("file") << QStringList{"decode", sample} << false;
    QTest::newRow("stdin, dash") << QStringList{"decode", "-"} << true;
    QTest::newRow("stdin, no file") << QStringList{"decode"} << true;
}

void TstCliDecode::decodesCapture()
{
    QFETCH(QStringList, args);
    QFETCH(bool, viaStdin);
    const QByteArray expected = dataFile("sample.csv");
    QVERIFY(!expected.isEmpty());
    const Result r = run(args, viaStdin ? dataFile("sample.bin") : QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
    // Two checksum failures in the capture, one line each, then the counts.
    const QList<QByteArray> lines = r.err.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("Check Sum error."));
    QVERIFY(lines[1].startsWith("Check Sum error."));
    QCOMPARE(lines[2], QByteArray("88 bytes, 7 readings, 2 checksum errors"));
}

void TstCliDecode::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("missing file") << QStringList{"decode", "/nonexistent/capture.bin"}
                                  << "/nonexistent/capture.bin";
    QTest::newRow("folder instead of file") << QStringList{"decode", "/"} << "/";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "frobnicate";
    QTest::newRow("unknown option") << QStringList{"--frob"} << "--frob";
    QTest::newRow("unknown decode option") << QStringList{"decode", "--frob"} << "usage";
    QTest::newRow("two files") << QStringList{"decode", "a", "b"} << "usage";
    QTest::newRow("no command") << QStringList{} << "Usage";
}

void TstCliDecode::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const Result r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(mentions.toUtf8()), r.err.constData());
}

void TstCliDecode::help()
{
    const Result r = run({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("decode [FILE]"));
    QVERIFY(r.err.isEmpty());
}

QTEST_GUILESS_MAIN(TstCliDecode)
#include "tst_cli_decode.moc"
