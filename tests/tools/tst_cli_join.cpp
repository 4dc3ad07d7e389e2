// kv4410-cli join, run as a process the way a user runs it.

#include <QtTest>

#include <unistd.h>

namespace
{

// The header of a one-meter recording. The bench file appends ",serial" to it.
const QByteArray kHeader = "time,index,code,function,range,value_text,value,unit,status,aux";

// A row of DC 20 V (or DC 20 A with `amps`) at a time of 2026-12-13 at UTC+01:00.
QByteArray row(int index, const char *time, const char *value, const char *serial = nullptr,
               bool amps = false)
{
    QByteArray line = QByteArray("2026-12-13T") + time + "+01:00," + QByteArray::number(index) +
                      (amps ? ",22,DC,20,\"" : ",4,DC,20,\"") + value + "\"," +
                      QByteArray::number(QByteArray(value).toDouble()) +
                      (amps ? ",A,0,0" : ",V,0,0");
    // The serial is appended as an extra last column, only for files whose header ends in serial.
    if (serial)
        line += QByteArray(",") + serial;
    return line + "\r\n";
}

// QVERIFY and QCOMPARE inside this helper return from the helper only, so a failed write does not
// stop the calling test.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

} // namespace

// Each test runs "kv4410-cli join" on CSV files that init writes into a temporary folder.
class TstCliJoin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void joinsToStandardOutput();
    void writesFileWholeOrNotAtAll();
    void errors_data();
    void errors();
    void outputThatCannotBeWritten();
    void outputThatIsAnInput_data();
    void outputThatIsAnInput();
    void byteOrderMark();
    void calculatedColumns_data();
    void calculatedColumns();

private:
    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    // Prepends "join" to args. An optional outputFile becomes the child's standard output. Failure
    // to start, a 60 s timeout or an abnormal exit all give exitCode -1.
    static Result run(const QStringList &args, const QString &outputFile = QString())
    {
        QProcess p;
        if (!outputFile.isEmpty())
            p.setStandardOutputFile(outputFile);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"),
                QStringList{QStringLiteral("join")} + args);
        if (!p.waitForStarted() || !p.waitForFinished(60000) ||
            p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // One temporary folder lives as long as the test object and is shared by every test. init
    // rewrites volts and bench before each test, but files that other tests add stay.
    QTemporaryDir dir;
    QString volts, bench;
};

void TstCliJoin::init()
{
    // A voltmeter in a file of its own; a file of `record` with two meters and a serial
    // column, one of which starts late.
    volts = dir.filePath("volts.csv");
    // Three volt readings exactly one second apart. Half that interval, 500 ms, is the default
    // tolerance reported below.
    writeFile(volts, kHeader + "\r\n" + row(0, "10:00:00.000", " 5.000") +
                         row(1, "10:00:01.000", " 5.100") + row(2, "10:00:02.000", " 5.200"));
    bench = dir.filePath("bench.csv");
    // KVSIM0001's readings trail the volts by 120, 90 and 110 ms. KVSIM0002 has a single reading,
    // at 1.900.
    writeFile(bench, kHeader + ",serial\r\n" + row(0, "10:00:00.120", "1.000", "KVSIM0001", true) +
                         row(1, "10:00:01.090", "1.100", "KVSIM0001", true) +
                         row(2, "10:00:01.900", "9.000", "KVSIM0002") +
                         row(3, "10:00:02.110", "1.200", "KVSIM0001", true));
}

void TstCliJoin::joinsToStandardOutput()
{
    // With the default tolerance (half of volts' 1,000 ms), KVSIM0002's reading starts the
    // last row and both others join it; with 150 ms, KVSIM0001's is too far from it.
    Result r = run({volts, bench});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray("3 meters, 3 columns, 7 readings in 3 rows (tolerance 500 ms)\n"));
    QCOMPARE(r.out, QByteArray("time,volts DC V,KVSIM0001 DC A,KVSIM0002 DC V\r\n"
                               "2026-12-13T10:00:00.000+01:00,5,1,\r\n"
                               "2026-12-13T10:00:01.000+01:00,5.1,1.1,\r\n"
                               "2026-12-13T10:00:01.900+01:00,5.2,1.2,9\r\n"));

    // At 150 ms, 2.110 is 210 ms after the 1.900 row, so that amps reading opens a fourth row. The
    // volts at +100 ms still join.
    const QByteArray narrow = "time,volts DC V,KVSIM0001 DC A,KVSIM0002 DC V\r\n"
                              "2026-12-13T10:00:00.000+01:00,5,1,\r\n"
                              "2026-12-13T10:00:01.000+01:00,5.1,1.1,\r\n"
                              "2026-12-13T10:00:01.900+01:00,5.2,,9\r\n"
                              "2026-12-13T10:00:02.110+01:00,,1.2,\r\n";
    r = run({QStringLiteral("--tolerance"), QStringLiteral("150"), volts, bench});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, narrow);
    QCOMPARE(r.err, QByteArray("3 meters, 3 columns, 7 readings in 4 rows (tolerance 150 ms)\n"));
    // The "--tolerance=150" form, given between the files, must give the same table.
    QCOMPARE(run({volts, QStringLiteral("--tolerance=150"), bench}).out, narrow);
}

void TstCliJoin::writesFileWholeOrNotAtAll()
{
    const QString table = dir.filePath("table.csv");
    // With -o, standard output stays empty. The column is named after the file's base name
    // followed by function and unit.
    Result r = run({QStringLiteral("-o"), table, volts});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    QFile written(table);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("time,volts DC V\r\n"
                                           "2026-12-13T10:00:00.000+01:00,5\r\n"
                                           "2026-12-13T10:00:01.000+01:00,5.1\r\n"
                                           "2026-12-13T10:00:02.000+01:00,5.2\r\n"));
    written.close();

    // A join that fails leaves the file it was to replace as it was, and nothing beside it.
    const QString bad = dir.filePath("bad.csv");
    writeFile(bad, kHeader + "\r\n" + row(0, "10:00:00.000", "1.000") + "2026-12-13T10\r\n");
    r = run({QStringLiteral("--output"), table, volts, bad});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err,
             "kv4410-cli: join: " + bad.toUtf8() + ": line 3: 1 fields where 10 are expected\n");
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().startsWith("time,volts DC V\r\n"));
    // Four files: volts, bench, table and bad. A leftover from the failed write would make five.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4);

    // A file named like an option, after "--".
    const QString dashed = dir.filePath("-x.csv");
    QVERIFY(QFile::copy(volts, dashed));
    // The child inherits the working folder, so the relative name resolves inside dir. The folder
    // stays changed for the tests that follow.
    QDir::setCurrent(dir.path());
    // "--" ends the options, so "-x.csv" is read as a file and names its column "-x".
    r = run({QStringLiteral("--"), QStringLiteral("-x.csv")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("time,-x DC V\r\n"));
}

void TstCliJoin::errors_data()
{
    QTest::addColumn<QStringList>("args"); // VOLTS stands for the voltmeter's file
    QTest::addColumn<QString>("error");
    QTest::newRow("no file") << QStringList{}
                             << "kv4410-cli: join: no file to join\n"
                                "kv4410-cli: usage: kv4410-cli join";
    QTest::newRow("unknown option") << QStringList{"--toleranc", "5", "VOLTS"}
                                    << "kv4410-cli: join: unknown option --toleranc\n";
    QTest::newRow("tolerance without value")
        << QStringList{"VOLTS", "--tolerance"} << "kv4410-cli: join: --tolerance needs a value\n";
    // Each value lies outside the whole milliseconds 0 to 86400000: negative, not a number, empty,
    // fractional, or one above the maximum.
    for (const char *value : {"-1", "x", "", "1.5", "86400001"})
        QTest::newRow(qPrintable(QStringLiteral("tolerance \"%1\"").arg(value)))
            << QStringList{"--tolerance", value, "VOLTS"}
            << "kv4410-cli: join: --tolerance wants milliseconds from 0 to 86400000\n";
    QTest::newRow("two outputs") << QStringList{"-o", "a.csv", "-o", "b.csv", "VOLTS"}
                                 << "kv4410-cli: join: -o wants one file name\n";
    QTest::newRow("a file that is not there")
        << QStringList{"VOLTS", "/nonexistent/x.csv"}
        << "kv4410-cli: join: /nonexistent/x.csv: No such file or directory\n";
    // A readable text file whose first line is not a recording header.
    QTest::newRow("not a recording") << QStringList{"VOLTS", "/etc/passwd"}
                                     << "kv4410-cli: join: /etc/passwd: line 1: the header is not";
    // The same path twice. This expected text does not begin with the program name, so only
    // containment is checked.
    QTest::newRow("given twice") << QStringList{"VOLTS", "VOLTS"} << "is given twice (as ";
    // A device rather than a regular file must be refused before anything is read from it.
    QTest::newRow("a device") << QStringList{"/dev/zero"}
                              << "kv4410-cli: join: /dev/zero: not a regular file\n";
    QTest::newRow("output into a missing folder")
        << QStringList{"-o", "/nonexistent/t.csv", "VOLTS"}
        << "kv4410-cli: join: cannot write /nonexistent/t.csv: ";
}

void TstCliJoin::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    args.replaceInStrings(QStringLiteral("VOLTS"), volts);
    const Result r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    // Expected messages that begin with "kv4410-cli" must start standard error. The others only
    // need to appear somewhere in it.
    QVERIFY2(r.err.startsWith(error.toUtf8()) ||
                 (!error.startsWith("kv4410-cli") && r.err.contains(error.toUtf8())),
             r.err.constData());
}

void TstCliJoin::outputThatCannotBeWritten()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    const Result r = run({volts}, QStringLiteral("/dev/full"));
    QCOMPARE(r.exitCode, 2);
    // Compared literally, unlike the decode test, which uses strerror(ENOSPC), so this check
    // assumes English system messages.
    QCOMPARE(r.err, QByteArray("kv4410-cli: join: cannot write the output: No space left on "
                               "device\n"));
}

void TstCliJoin::outputThatIsAnInput_data()
{
    // How -o names a file that is joined: VOLTS and BENCH stand for the inputs; "link" a
    // symbolic link and "hard" a hard link made to the input first named, with that name.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("link"); // "", "link" or "hard"
    QTest::addColumn<QString>("output");
    QTest::newRow("the first input") << QStringList{"VOLTS", "BENCH"} << ""
                                     << "VOLTS";
    QTest::newRow("the second input") << QStringList{"VOLTS", "BENCH"} << ""
                                      << "BENCH";
    // A different string for the same file. It only resolves because the test creates "sub" first.
    QTest::newRow("another spelling") << QStringList{"VOLTS", "BENCH"} << ""
                                      << "DIR/./sub/../volts.csv";
    QTest::newRow("a symbolic link to an input") << QStringList{"VOLTS", "BENCH"} << "link"
                                                 << "DIR/volts-link.csv";
    QTest::newRow("a hard link to an input") << QStringList{"VOLTS", "BENCH"} << "hard"
                                             << "DIR/volts-hard.csv";
    // The input is reached through the symbolic link while -o names the real file, so the outputs
    // are compared with the inputs as resolved files, not as strings.
    QTest::newRow("an input joined through a link, written by its name")
        << QStringList{"DIR/volts-link.csv", "BENCH"} << "link"
        << "VOLTS";
}

void TstCliJoin::outputThatIsAnInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, link);
    QFETCH(QString, output);
    QVERIFY(QDir().mkpath(dir.filePath("sub")));
    // Links from an earlier row are removed first, because dir is shared and both QFile::link and
    // link() fail on an existing name.
    QFile::remove(dir.filePath("volts-link.csv"));
    QFile::remove(dir.filePath("volts-hard.csv"));
    if (link == QLatin1String("link"))
        QVERIFY(QFile::link(volts, dir.filePath("volts-link.csv")));
    else if (link == QLatin1String("hard"))
        QCOMPARE(::link(QFile::encodeName(volts).constData(),
                        QFile::encodeName(dir.filePath("volts-hard.csv")).constData()),
                 0);
    // Turns the row's placeholders into paths in this test's folder.
    const auto named = [this](QString text) {
        return text.replace(QLatin1String("VOLTS"), volts)
            .replace(QLatin1String("BENCH"), bench)
            .replace(QLatin1String("DIR"), dir.path());
    };
    QStringList full{QStringLiteral("-o"), named(output)};
    for (const QString &arg : qAsConst(args))
        full << named(arg);
    QFile voltsFile(volts), benchFile(bench);
    QVERIFY(voltsFile.open(QIODevice::ReadOnly) && benchFile.open(QIODevice::ReadOnly));
    // The contents are kept so the inputs can be shown byte for byte untouched after the refusal.
    const QByteArray voltsBefore = voltsFile.readAll(), benchBefore = benchFile.readAll();
    voltsFile.close();
    benchFile.close();

    // Hidden files are listed too, so a dot-named leftover from the tool would also show as a
    // difference.
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    const Result r = run(full);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    // Both the start and the end of the message are pinned; what lies between names the input and
    // is left free.
    QVERIFY2(r.err.startsWith("kv4410-cli: join: -o " + named(output).toUtf8() + " is the input "),
             r.err.constData());
    QVERIFY2(r.err.endsWith(": the table would overwrite it; write it to another file\n"),
             r.err.constData());
    QVERIFY(voltsFile.open(QIODevice::ReadOnly) && benchFile.open(QIODevice::ReadOnly));
    QCOMPARE(voltsFile.readAll(), voltsBefore);
    QCOMPARE(benchFile.readAll(), benchBefore);
    // In the "link" rows the symbolic link must still be a link and not replaced by a regular
    // file. In the other rows it must not exist.
    QCOMPARE(QFileInfo(dir.filePath("volts-link.csv")).isSymLink(), link == QLatin1String("link"));
    // Nothing was left beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

void TstCliJoin::byteOrderMark()
{
    // A recording saved again by a spreadsheet starts with UTF-8's byte order mark: it joins
    // as it did before, named as it was.
    QFile original(volts);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const QString marked = dir.filePath("marked.csv");
    writeFile(marked, "\xEF\xBB\xBF" + bytes);
    const Result plain = run({volts});
    const Result r = run({marked});
    QCOMPARE(r.exitCode, 0);
    // Only the column name changes, since it comes from the file name. The counts on standard
    // error are equal.
    QCOMPARE(r.out, QByteArray(plain.out).replace("time,volts DC V", "time,marked DC V"));
    QCOMPARE(r.err, plain.err);
    // A mark anywhere else is no recording.
    const QString inside = dir.filePath("inside.csv");
    // The first 10 bytes of the header are "time,index", so the mark lands between two header
    // fields and the header no longer matches.
    writeFile(inside, bytes.left(10) + "\xEF\xBB\xBF" + bytes.mid(10));
    const Result bad = run({inside});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY2(
        bad.err.startsWith("kv4410-cli: join: " + inside.toUtf8() + ": line 1: the header is not"),
        bad.err.constData());
}

void TstCliJoin::calculatedColumns_data()
{
    // Meters "a" (volts) and "b" (amps) in files of their own, b 100 ms after a, a second
    // apart: with the default tolerance each row holds one reading of each.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out"); // with exit code 2: what standard error says
    const QByteArray header = "time,a DC V,b DC A";
    // The three joined rows, with a = 2, 4, 6 and b = 0.5, 0.25, 2. p0 to p2 are the calculated
    // cells appended to each row.
    auto rows = [](const char *p0, const char *p1, const char *p2) {
        return QByteArray("2026-12-13T10:00:00.000+01:00,2,0.5,") + p0 +
               "\r\n2026-12-13T10:00:01.000+01:00,4,0.25," + p1 +
               "\r\n2026-12-13T10:00:02.000+01:00,6,2," + p2 + "\r\n";
    };
    // 2 * 0.5 = 1, 4 * 0.25 = 1, 6 * 2 = 12. The bracketed unit turns into "Calc W" in the header.
    QTest::newRow("power of a row's readings") << QStringList{"--calc", "P [W] = a * b"} << 0
                                               << header + ",P Calc W\r\n" + rows("1", "1", "12");
    // E accumulates P over the row times in seconds, and the numbers follow trapezoids: 0 at the
    // first row, (1 + 1) / 2 * 1 = 1, then 1 + (1 + 12) / 2 * 1 = 7.5.
    QTest::newRow("energy from the power, in watt seconds")
        << QStringList{"--calc", "P[W]=a*b", "--calc", "E [Ws] = integral(P)"} << 0
        << header + ",P Calc W,E Calc Ws\r\n" + rows("1,0", "1,1", "12,7.5");
    // b - 0.5 is 0 in the first row, so that cell stays empty. Then 4 / (0.25 - 0.5) = -16 and 6 /
    // (2 - 0.5) = 4.
    QTest::newRow("division by zero leaves the cell empty")
        << QStringList{"--calc", "I = a / (b - 0.5)"} << 0
        << header + ",I Calc\r\n" + rows("", "-16", "4");
    // At 50 ms, b's readings 100 ms later open rows of their own. P uses each meter's latest
    // value: 2 * 0.5 = 1, 4 * 0.5 = 2, 4 * 0.25 = 1, 6 * 0.25 = 1.5, 6 * 2 = 12. The first row is
    // empty because no b has come yet.
    QTest::newRow("rows of one reading take the other meter's latest")
        << QStringList{"--tolerance", "50", "--calc", "P [W] = a * b"} << 0
        << header + ",P Calc W\r\n"
                    "2026-12-13T10:00:00.000+01:00,2,,\r\n"
                    "2026-12-13T10:00:00.100+01:00,,0.5,1\r\n"
                    "2026-12-13T10:00:01.000+01:00,4,,2\r\n"
                    "2026-12-13T10:00:01.100+01:00,,0.25,1\r\n"
                    "2026-12-13T10:00:02.000+01:00,6,,1.5\r\n"
                    "2026-12-13T10:00:02.100+01:00,,2,12\r\n";
    // Positions count characters from 1: "c" is the ninth in "P = a * c".
    QTest::newRow("unknown name")
        << QStringList{"--calc", "P = a * c"} << 2
        << QByteArray("kv4410-cli: join: --calc \"P = a * c\": unknown name \"c\" at position 9 "
                      "(names: a, b)\n");
    // "P = a *" has 7 characters, so the early end is reported at position 8.
    QTest::newRow("syntax error")
        << QStringList{"--calc", "P = a *"} << 2
        << QByteArray("kv4410-cli: join: --calc \"P = a *\": the expression ends too early at "
                      "position 8 (names: a, b)\n");
    QTest::newRow("a meter's name")
        << QStringList{"--calc", "a [V] = b"} << 2
        << QByteArray("kv4410-cli: join: --calc \"a [V] = b\": the name \"a\" is taken (a meter, "
                      "a calculated value or a function) at position 1 (names: a, b)\n");
    // The second "=" is the seventh character of "P = a = 1".
    QTest::newRow("an assignment")
        << QStringList{"--calc", "P = a = 1"} << 2
        << QByteArray("kv4410-cli: join: --calc \"P = a = 1\": \"=\" assigns, and nothing may be "
                      "assigned here (\"==\" compares) at position 7 (names: a, b)\n");
}

void TstCliJoin::calculatedColumns()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    // Both files are rewritten for each row, b's readings 100 ms after a's.
    const QString a = dir.filePath("a.csv"), b = dir.filePath("b.csv");
    writeFile(a, kHeader + "\r\n" + row(0, "10:00:00.000", "2") + row(1, "10:00:01.000", "4") +
                     row(2, "10:00:02.000", "6"));
    writeFile(b, kHeader + "\r\n" + row(0, "10:00:00.100", "0.5", nullptr, true) +
                     row(1, "10:00:01.100", "0.25", nullptr, true) +
                     row(2, "10:00:02.100", "2", nullptr, true));
    const Result r = run(args + QStringList{a, b});
    QCOMPARE(r.exitCode, exitCode);
    // When the exit code is 2, the expected bytes are standard error's and standard output must be
    // empty.
    if (exitCode == 0) {
        QCOMPARE(r.out, out);
    } else {
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err, out);
    }
}

QTEST_GUILESS_MAIN(TstCliJoin)
#include "tst_cli_join.moc"
