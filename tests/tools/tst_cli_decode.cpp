// kv4410-cli decode and the other commands' output, run as a process the way a user runs it.

#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <cstring>

// Each test starts the kv4410-cli binary as a child process and checks its exit code and both
// output streams, either exactly or by substring. Each _data function supplies the rows for the
// test of the same name.
class TstCliDecode : public QObject
{
    Q_OBJECT

private slots:
    void decodesCapture_data();
    void decodesCapture();
    void errors_data();
    void errors();
    void help_data();
    void help();
    void version();
    void checksumErrorAcrossBlocks();
    void countsOfOne_data();
    void countsOfOne();
    void inputWithoutFrames_data();
    void inputWithoutFrames();
    void readError_data();
    void readError();
    void fullOutput_data();
    void fullOutput();

private:
    // What run returns. A process that did not start, did not finish within 60 s or did not exit
    // normally leaves the defaults: exitCode -1 and empty streams. Any comparison with exit code 0
    // or 2 then fails.
    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    // How the process's standard streams are set up, beyond the defaults.
    struct Streams {
        QString inputFile;  // standard input read from this file instead of input
        QString outputFile; // standard output written to this file
        QString simulated;  // KV4410_SIM for the bridge commands
    };
    // Starts the tool with args and supplies standard input, either the bytes of input or the file
    // in streams.inputFile. It waits up to 60 seconds, then collects both output streams.
    static Result run(const QStringList &args, const QByteArray &input = QByteArray(),
                      const Streams &streams = Streams())
    {
        QProcess p;
        if (!streams.inputFile.isEmpty())
            p.setStandardInputFile(streams.inputFile);
        if (!streams.outputFile.isEmpty())
            p.setStandardOutputFile(streams.outputFile);
        // The environment is replaced only when a simulation is asked for, and then with a copy of
        // the test's own plus KV4410_SIM. Otherwise the child inherits the test's environment
        // unchanged.
        if (!streams.simulated.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KV4410_SIM"), streams.simulated);
            p.setProcessEnvironment(env);
        }
        // The tool is looked up in the test executable's own folder, so both must be built into
        // the same directory.
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"), args);
        if (!p.waitForStarted())
            return {};
        // Without an input file, input is written and the write channel is closed, so the tool
        // sees end of file. An empty input still closes it, so a command that reads standard input
        // ends instead of waiting.
        if (streams.inputFile.isEmpty()) {
            p.write(input);
            p.closeWriteChannel();
        }
        // A timeout or an abnormal exit returns the default Result rather than partial output.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Reads a fixture from the folder named by KV4410_TEST_DATA. A file that cannot be opened
    // gives an empty array, which decodesCapture rejects before comparing anything.
    static QByteArray dataFile(const char *name)
    {
        QFile f(qEnvironmentVariable("KV4410_TEST_DATA") + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The same capture is named three ways: by its path, by "-" for standard input, and by no argument
// at all. In the two standard input rows, run passes the file's bytes through the pipe.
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
    // In the file row nothing is written, but standard input is still closed. The tool therefore
    // cannot hang on it even if it reads it.
    const Result r = run(args, viaStdin ? dataFile("sample.bin") : QByteArray());
    // All three rows must give identical bytes on both streams, so decoding from a path and from a
    // pipe behave alike.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
    // Two checksum failures in the capture, one line each with the byte where the frame
    // starts and the sums (0xac+0x05+0x10+0x02 = 0xc3, and 0xac+0xac+0x19+0x23+0x01 =
    // 0x195, seven bits of each), then the counts.
    QCOMPARE(r.err, QByteArray("Check Sum error at byte 33: expected 0x43, found 0x42\n"
                               "Check Sum error at byte 41: expected 0x15, found 0x03\n"
                               "88 bytes, 7 readings, 2 checksum errors\n"));
}

// Every misuse must exit with 2, print nothing on standard output and name the offending argument
// or show a usage text. The check is case-sensitive, so "usage" and "Usage" pin two different
// messages.
void TstCliDecode::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("missing file") << QStringList{"decode", "/nonexistent/capture.bin"}
                                  << "/nonexistent/capture.bin";
    // "/" exists but is a folder, so opening it must be reported as an error rather than decoded
    // as empty input.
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

void TstCliDecode::help_data()
{
    // Each command's help, however asked for, on standard output with exit code 0; the
    // command does not run (no bridge is needed, no file is read).
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("mentions");
    // Each row pairs the exact first line of the help, which must be followed by a newline, with a
    // piece of text from further down.
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: kv4410-cli COMMAND [ARGS]"
                            << "COMMAND --help";
    QTest::newRow("-h") << QStringList{"-h"} << "Usage: kv4410-cli COMMAND [ARGS]"
                        << "decode";
    QTest::newRow("help") << QStringList{"help"} << "Usage: kv4410-cli COMMAND [ARGS]"
                          << "recordings";
    QTest::newRow("--help names join")
        << QStringList{"--help"} << "Usage: kv4410-cli COMMAND [ARGS]"
        << "  join        join recordings";
    QTest::newRow("decode --help")
        << QStringList{"decode", "--help"} << "Usage: kv4410-cli decode [FILE]"
        << "no meter frames: is this a raw capture?";
    QTest::newRow("list -h") << QStringList{"list", "-h"} << "Usage: kv4410-cli list"
                             << "\\xHH";
    // The file does not exist, so any attempt to open it would print an error and exit 2. The help
    // must win even though it comes after the file.
    QTest::newRow("capture --help after its file")
        << QStringList{"capture", "/nonexistent/x.bin", "--help"}
        << "Usage: kv4410-cli capture [--seconds N] FILE"
        << "--seconds N";
    // "--interval" consumes "5" as its value, and the "--help" that follows still ends parsing
    // with the help.
    QTest::newRow("record --help among options")
        << QStringList{"record", "--interval", "5", "--help"}
        << "Usage: kv4410-cli record [OPTIONS] [FILE|-]"
        << "one reading per interval: the first that arrives after each\n"
           "                  tick";
    // The expected text spans a line break and indentation, so the help's wrapping is pinned
    // exactly.
    QTest::newRow("help record: calculated values and the exit code of a refusal")
        << QStringList{"help", "record"} << "Usage: kv4410-cli record [OPTIONS] [FILE|-]"
        << "3 all\n  was recorded, but a destination refused readings or gave some up.\n";
    QTest::newRow("join --help among its files")
        << QStringList{"join", "/nonexistent/a.csv", "--help", "b.csv"}
        << "Usage: kv4410-cli join [--tolerance MS] [--calc DEFINITION]... [-o FILE] FILE..."
        << "  --tolerance MS  how much later than a row's time a reading may come and";
    QTest::newRow("help join")
        << QStringList{"help", "join"}
        << "Usage: kv4410-cli join [--tolerance MS] [--calc DEFINITION]... [-o FILE] FILE..."
        << "nothing is repeated or made up";
    QTest::newRow("help recordings")
        << QStringList{"help", "recordings"} << "Usage: kv4410-cli recordings [FOLDER]"
        << "ended cleanly";
}

void TstCliDecode::help()
{
    QFETCH(QStringList, args);
    QFETCH(QString, starts);
    QFETCH(QString, mentions);
    const Result r = run(args);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(starts.toUtf8() + '\n'), r.out.constData());
    QVERIFY2(r.out.contains(mentions.toUtf8()), r.out.constData());
    // Standard error must stay empty: help written there, or a warning beside it, fails.
    QVERIFY2(r.err.isEmpty(), r.err.constData());
}

void TstCliDecode::version()
{
    // Checks the shape of the banner with a regular expression, which requires at least two
    // dot-separated numbers, and checks two licence lines as exact substrings.
    const Result r = run({QStringLiteral("--version")});
    QCOMPARE(r.exitCode, 0);
    // The name and version on the first line, then the licence as GNU programs state it.
    QVERIFY2(QRegularExpression(QStringLiteral("^kv4410-cli \\d+\\.\\d+(\\.\\d+)*\n"))
                 .match(QString::fromUtf8(r.out))
                 .hasMatch(),
             r.out.constData());
    QVERIFY2(r.out.contains("\nLicense GPLv3+: GNU GPL version 3 or later "
                            "<https://gnu.org/licenses/gpl.html>.\n"),
             r.out.constData());
    QVERIFY2(r.out.contains("\nThere is NO WARRANTY, to the extent permitted by law.\n"),
             r.out.constData());
    QVERIFY(r.err.isEmpty());
}

void TstCliDecode::checksumErrorAcrossBlocks()
{
    // The decoder reads 64 KiB at a time: a damaged frame that starts three bytes before
    // the second block is counted from the start of the input all the same.
    QByteArray input(65536 - 3, '\x55');
    // The last byte is 0x1d, one above the 0x1c the frame sums to, so the frame fails its check.
    // Its start is reported as 65536 - 3 = 65533, counted from the first byte of the input, and
    // the total is 65533 + 8 = 65541 bytes.
    const QByteArray damaged = QByteArray::fromHex("AC0345230104001D"); // sums to 0x1c
    input += damaged;
    const Result r = run({QStringLiteral("decode")}, input);
    QCOMPARE(r.exitCode, 0);
    // When no frame decodes, only the CSV header is written, ending in CRLF.
    QCOMPARE(r.out, QByteArray("index,code,function,range,value_text,value,unit,status,aux\r\n"));
    QCOMPARE(r.err, QByteArray("Check Sum error at byte 65533: expected 0x1c, found 0x1d\n"
                               "65541 bytes, 0 readings, 1 checksum error\n"));
}

// Each of these inputs still exits with 0. Only the first three end with the warning after the
// counts line.
void TstCliDecode::inputWithoutFrames_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("err");
    const QByteArray warning = "kv4410-cli: no meter frames: is this a raw capture?\n";
    // "index,code\n" is 11 bytes and "0,3\n" is 4, which gives 15.
    QTest::newRow("a text") << QByteArray("index,code\n0,3\n")
                            << "15 bytes, 0 readings, 0 checksum errors\n" + warning;
    QTest::newRow("nothing") << QByteArray()
                             << "0 bytes, 0 readings, 0 checksum errors\n" + warning;
    // Three bytes are too few for a whole frame, so they count neither as a reading nor as a
    // checksum error.
    QTest::newRow("a sync byte without its frame")
        << QByteArray("\xAC\x03\x45") << "3 bytes, 0 readings, 0 checksum errors\n" + warning;
    // A frame of a code the table lacks is a frame all the same.
    QTest::newRow("an unknown code") << QByteArray::fromHex("AC2E11110100007D")
                                     << QByteArray("8 bytes, 0 readings, 0 checksum errors\n");
}

// A count of one must take the singular: "byte", "reading", "checksum error".
void TstCliDecode::countsOfOne_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("counts"); // the last line of standard error
    QTest::newRow("one byte") << QByteArray("\xAC", 1)
                              << QByteArray("1 byte, 0 readings, 0 checksum errors");
    QTest::newRow("one reading") << QByteArray::fromHex("AC0345230104001C")
                                 << QByteArray("8 bytes, 1 reading, 0 checksum errors");
    // Same bytes as the "one reading" row with the last byte one higher, so the frame moves from
    // readings to checksum errors.
    QTest::newRow("one checksum error") << QByteArray::fromHex("AC0345230104001D")
                                        << QByteArray("8 bytes, 0 readings, 1 checksum error");
}

void TstCliDecode::countsOfOne()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, counts);
    const Result r = run({QStringLiteral("decode")}, input);
    QCOMPARE(r.exitCode, 0);
    // Splitting on '\n' leaves an empty last entry, which does no harm. Only membership of the
    // counts line is checked, because the checksum row prints an error line before it.
    const QList<QByteArray> lines = r.err.split('\n');
    QVERIFY2(lines.contains(counts), r.err.constData());
}

void TstCliDecode::inputWithoutFrames()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, err);
    const Result r = run({QStringLiteral("decode")}, input);
    QCOMPARE(r.exitCode, 0);
    // Here standard error is compared whole, so both the counts line and whether the warning
    // appears are pinned.
    QCOMPARE(r.err, err);
}

// A read that fails ends the decode with exit code 2 and the cause, also on a stream whose
// size is unknown, which always looks as if it were at its end.
void TstCliDecode::readError_data()
{
    // An empty inputFile means the file is given as an argument instead of as standard input.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("inputFile");
    QTest::addColumn<QString>("cause");
    // Memory of a process reads as a file without size whose first page fails with EIO.
    QTest::newRow("file without size") << QStringList{"decode", "/proc/self/mem"} << QString()
                                       << QString::fromLocal8Bit(std::strerror(EIO));
    QTest::newRow("standard input without size")
        << QStringList{"decode"} << QStringLiteral("/proc/self/mem")
        << QString::fromLocal8Bit(std::strerror(EIO));
    // A folder as standard input must fail with EISDIR rather than read as empty input.
    QTest::newRow("standard input on a folder") << QStringList{"decode", "-"} << QStringLiteral("/")
                                                << QString::fromLocal8Bit(std::strerror(EISDIR));
}

void TstCliDecode::readError()
{
    QFETCH(QStringList, args);
    QFETCH(QString, inputFile);
    QFETCH(QString, cause);
    // The whole test is skipped without /proc, including the folder row, which does not need it.
    if (!QFile::exists(QStringLiteral("/proc/self/mem")))
        QSKIP("No /proc on this system");
    Streams streams;
    streams.inputFile = inputFile;
    const Result r = run(args, QByteArray(), streams);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("kv4410-cli: error reading"), r.err.constData());
    // The expected cause is strerror's text, converted back to the local 8-bit encoding before
    // searching standard error.
    QVERIFY2(r.err.contains(cause.toLocal8Bit()), r.err.constData());
}

// Output that cannot be written is an error with its cause, whatever the command.
void TstCliDecode::fullOutput_data()
{
    QTest::addColumn<QStringList>("args");
    // Only the list row sets a simulation, so that list has a bridge to print.
    QTest::addColumn<QString>("simulated");
    QTest::addColumn<QString>("mentions");
    const QString sample = qEnvironmentVariable("KV4410_TEST_DATA") + QStringLiteral("/sample.bin");
    // Each command names what it failed to write: the help, the output or the list.
    QTest::newRow("--help") << QStringList{"--help"} << QString() << "cannot write the help";
    QTest::newRow("-h") << QStringList{"-h"} << QString() << "cannot write the help";
    QTest::newRow("decode") << QStringList{"decode", sample} << QString()
                            << "cannot write the output";
    QTest::newRow("list") << QStringList{"list"} << QStringLiteral("demo")
                          << "cannot write the list";
}

void TstCliDecode::fullOutput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, simulated);
    QFETCH(QString, mentions);
    // Writes to /dev/full fail with ENOSPC. The tool must notice the failed write and exit 2 with
    // that cause.
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("No /dev/full on this system");
    Streams streams;
    streams.outputFile = QStringLiteral("/dev/full");
    streams.simulated = simulated;
    const Result r = run(args, QByteArray(), streams);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(mentions.toUtf8()), r.err.constData());
    QVERIFY2(r.err.contains(std::strerror(ENOSPC)), r.err.constData());
}

QTEST_GUILESS_MAIN(TstCliDecode)
#include "tst_cli_decode.moc"
