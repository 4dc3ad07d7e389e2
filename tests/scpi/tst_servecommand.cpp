// kv4410-cli serve's command line and start over simulated bridges, in the process: what it
// takes, what it refuses and says, the line per meter on standard output, the exit codes.

#include "../outputstream.h"
#include "servecommand.h"
#include "simlibrary.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QtTest>

// Drives the serve command twice over: parseServeArguments alone for the options it fills in or
// the reason it gives, and runServe over the simulated bridges for its exit code, standard error
// and standard output.
class TstServeCommand : public QObject
{
    Q_OBJECT

private:
    // The simulated bridges; each test that starts the server picks them with use() before calling
    // runServe.
    SimLibrary sim;

private slots:
    // Qt Test runs cleanup after every test function, so sim is handed a null configuration before
    // the next test picks its own.
    void cleanup() { sim.use(QByteArray()); }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("bridges");
        QTest::addColumn<QString>("error"); // empty: taken
        QTest::newRow("defaults") << QStringList() << "127.0.0.1" << 5025 << QStringList() << "";
        QTest::newRow("address and port") << QStringList{"--listen", "127.0.0.2:6000"}
                                          << "127.0.0.2" << 6000 << QStringList() << "";
        // The "=" form with a value that has no colon: the value is taken as the port alone, and
        // the address falls back to 127.0.0.1.
        QTest::newRow("--listen=, a port alone: loopback")
            << QStringList{"--listen=7000"} << "127.0.0.1" << 7000 << QStringList() << "";
        QTest::newRow("IPv6 in brackets")
            << QStringList{"--listen", "[::1]:5025"} << "::1" << 5025 << QStringList() << "";
        QTest::newRow("localhost")
            << QStringList{"--listen", "localhost:0"} << "127.0.0.1" << 0 << QStringList() << "";
        // The parse keeps each --bridge value as given and in order; "0" stays the string "0" and
        // is only matched against the bridges later, when runServe starts.
        QTest::newRow("several bridges in order")
            << QStringList{"--bridge", "KVB", "--bridge", "0"} << "127.0.0.1" << 5025
            << QStringList{"KVB", "0"} << "";
        QTest::newRow("IPv6 without brackets")
            << QStringList{"--listen", "::1:5025"} << "" << 0 << QStringList()
            << "--listen wants ADDR:PORT (an IPv6 address goes in brackets: [::1]:5025)";
        QTest::newRow("a port too large")
            << QStringList{"--listen", "127.0.0.1:65536"} << "" << 0 << QStringList()
            << "--listen wants ADDR:PORT (the port is a number from 0 to 65535: 65536)";
        // Host names are refused rather than looked up.
        QTest::newRow("a host name")
            << QStringList{"--listen", "example.org:5025"} << "" << 0 << QStringList()
            << "--listen wants ADDR:PORT (not an IP address: "
               "example.org)";
        QTest::newRow("no value") << QStringList{"--listen"} << "" << 0 << QStringList()
                                  << "--listen needs a value";
        // Parsing catches duplicates only as equal strings; an index and a serial naming the same
        // bridge are caught by runServe instead (see refused).
        QTest::newRow("a bridge twice") << QStringList{"--bridge", "A", "--bridge", "A"} << "" << 0
                                        << QStringList() << "--bridge A is given twice";
        // With the first port at 65535, two bridges need more ports than remain, so the parse
        // fails even though each value on its own is valid.
        QTest::newRow("no port left for the second meter")
            << QStringList{"--listen", "127.0.0.1:65535", "--bridge", "A", "--bridge", "B"} << ""
            << 0 << QStringList() << "--listen: no port left for each meter above 65535";
        QTest::newRow("a stray word") << QStringList{"out.csv"} << "" << 0 << QStringList()
                                      << "unknown option or argument out.csv";
        QTest::newRow("--seconds 0") << QStringList{"--seconds", "0"} << "" << 0 << QStringList()
                                     << "--seconds wants a positive number of seconds";
        QTest::newRow("--read-timeout 0")
            << QStringList{"--read-timeout", "0"} << "" << 0 << QStringList()
            << "--read-timeout wants milliseconds from 1 to "
               "3600000";
    }
    // A row is accepted exactly when its error is empty, and why must then stay empty too; the
    // parsed fields are compared only for accepted rows.
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(QStringList, bridges);
        QFETCH(QString, error);
        ServeOptions options;
        QString why;
        QCOMPARE(parseServeArguments(args, options, why), error.isEmpty());
        QCOMPARE(why, error);
        if (!error.isEmpty())
            return;
        // QHostAddress::toString gives IPv6 addresses without brackets, hence "::1" in the rows.
        QCOMPARE(options.address.toString(), address);
        QCOMPARE(int(options.port), port);
        QCOMPARE(options.bridges, bridges);
    }

    // What does not start, and why, with exit code 2.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err"); // the start of standard error
        QTest::newRow("no bridge")
            << QByteArray() << QStringList() << "kv4410-cli: no bridge found";
        // "demo" offers bridges, but KVX matches none of them.
        QTest::newRow("no such bridge") << QByteArray("demo") << QStringList{"--bridge", "KVX"}
                                        << "kv4410-cli: no bridge KVX found\n";
        // Index 0 and the serial KVSIM0001 resolve to the same demo bridge, so runServe refuses
        // even though the parse saw two different strings.
        QTest::newRow("the same bridge by index and serial")
            << QByteArray("demo") << QStringList{"--bridge", "0", "--bridge", "KVSIM0001"}
            << "kv4410-cli: the bridge KVSIM0001 is named twice\n";
        // Only the prefix is checked, since the text after it is the reason the open failed.
        QTest::newRow("a bridge that does not open")
            << QByteArray("demo,openfail") << QStringList() << "kv4410-cli: ";
        // "x" has no colon, so it is read as a port alone and fails as a number; parse errors get
        // a "serve: " prefix and are followed by the usage text.
        QTest::newRow("a wrong command line")
            << QByteArray("demo") << QStringList{"--listen", "x"}
            << "kv4410-cli: serve: --listen wants ADDR:PORT (the port is a number from 0 to "
               "65535: x)\nUsage: kv4410-cli serve";
    }
    // Every refusal must exit with code 2, explain itself on standard error and print nothing on
    // standard output.
    void refused()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        sim.use(config);
        Output out, errors;
        QCOMPARE(runServe(args, out.file, errors.file), 2);
        QVERIFY2(errors.text().startsWith(err), qPrintable(errors.text()));
        QCOMPARE(out.text(), QString());
    }

    // Port 0 lets the system choose a free port; that port is then kept busy, so serving the demo
    // bridge there must fail with code 2, naming the serial and the port.
    void portInUse()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        sim.use("demo");
        Output out, errors;
        QCOMPARE(runServe({"--listen", QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())},
                          out.file, errors.file),
                 2);
        QVERIFY2(errors.text().startsWith(
                     QStringLiteral("kv4410-cli: cannot serve KVSIM0001 on port %1: ")
                         .arg(taken.serverPort())),
                 qPrintable(errors.text()));
    }

    // Each meter on its port, one line each on standard output, until --seconds.
    void servesEachMeter()
    {
        // Two simulated bridges separated by ";"; they are then requested in the order KVB, KVA.
        sim.use("demo,serial=KVA;demo,serial=KVB");
        Output out, errors;
        // Port 0 together with a fractional --seconds: the server stops on its own after 0.3 s and
        // returns 0.
        QCOMPARE(runServe({"--listen", "127.0.0.1:0", "--bridge", "KVB", "--bridge", "KVA",
                           "--seconds", "0.3"},
                          out.file, errors.file),
                 0);
        const QStringList lines = out.text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QStringList serials;
        for (const QString &line : lines) {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 3);
            serials << fields[0];
            // The port is the text after the last colon; it must be above 0, so the requested 0
            // was replaced by the port actually bound.
            const QString port = fields[1].mid(fields[1].lastIndexOf(':') + 1);
            QVERIFY(port.toUInt() > 0);
            QCOMPARE(fields[1], "127.0.0.1:" + port);
            // The third field is the socket resource string for the same address and port.
            QCOMPARE(fields[2], "TCPIP::127.0.0.1::" + port + "::SOCKET");
        }
        // The lines follow the --bridge order (KVB first), not the order in which the bridges are
        // configured.
        QCOMPARE(serials, (QStringList{"KVB", "KVA"}));
        QCOMPARE(errors.text(), QString());
    }
};

QTEST_GUILESS_MAIN(TstServeCommand)
#include "tst_servecommand.moc"
