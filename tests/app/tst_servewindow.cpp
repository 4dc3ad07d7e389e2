// The window serving its meter as an SCPI instrument: off by default (nothing listens), and
// on, the first meter answers on the port of options.ini over a plain TCP socket.

#include "dmm.h"
#include "mainwindowprobe.h"
#include "optiondialog.h"
#include "scpiservice.h"
#include "servepage.h"
#include "settingsfile.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace
{

// Every test reads and writes this one options file; the slots below delete it before the run and
// after each test, so each test starts from the defaults.
QString optionsPath()
{
    return settingsFilePath();
}

// Sends one command line, then polls in 100 ms waits for up to 10 s until a whole reply line is
// buffered. On timeout readLine returns whatever partial data is buffered, possibly none, so the
// caller's comparison fails instead of hanging.
QByteArray ask(QTcpSocket &socket, const QByteArray &line)
{
    socket.write(line + '\n');
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine() && clock.elapsed() < 10000)
        socket.waitForReadyRead(100);
    return socket.readLine().trimmed();
}

quint16 freePort()
{
    // Listening on port 0 lets the system pick an unused port. The server is destroyed on return,
    // which frees the port for the window to bind. If listen fails, serverPort is 0, which the
    // caller checks.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TstServeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QFile::remove(optionsPath()); }
    void cleanup() { QFile::remove(optionsPath()); }

    // A null string means the key is not written at all. Port 0, a port above 65535 and a port
    // that is not a number all fall back to 5025.
    void choiceInTheFile_data()
    {
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("wantEnabled");
        QTest::addColumn<int>("wantPort");
        QTest::newRow("nothing written: off, 5025") << QString() << QString() << false << 5025;
        QTest::newRow("on, a port") << "true"
                                    << "6000" << true << 6000;
        QTest::newRow("port 0: the default") << "true"
                                             << "0" << true << 5025;
        QTest::newRow("port above 65535: the default") << "true"
                                                       << "70000" << true << 5025;
        QTest::newRow("a port that is no number") << "false"
                                                  << "x" << false << 5025;
    }
    void choiceInTheFile()
    {
        QFETCH(QString, enabled);
        QFETCH(QString, port);
        QFETCH(bool, wantEnabled);
        QFETCH(int, wantPort);
        {
            QSettings settings(optionsPath(), QSettings::IniFormat);
            if (!enabled.isNull())
                settings.setValue(QStringLiteral("Serve/Enabled"), enabled);
            if (!port.isNull())
                settings.setValue(QStringLiteral("Serve/Port"), port);
        }
        QSettings settings(optionsPath(), QSettings::IniFormat);
        const ServeChoice choice = ServeChoice::read(settings);
        QCOMPARE(choice.enabled, wantEnabled);
        QCOMPARE(choice.port, wantPort);
        // Written and read back, it stays.
        choice.write(settings);
        // Writing the parsed choice and reading it again must give an equal ServeChoice, so the
        // defaults that were filled in are what gets saved.
        QCOMPARE(ServeChoice::read(settings), choice);
    }

    // The options dialog's "Serve" page shows the choice and gives it back as edited.
    void page()
    {
        OptionDialog dialog;
        QCOMPARE(dialog.tabs->tabText(dialog.tabs->indexOf(dialog.servePage)),
                 QStringLiteral("Serve"));
        ServePage &page = *dialog.servePage;
        // A fresh dialog shows the default choice: off, so the port spin box is disabled.
        QCOMPARE(page.choice(), ServeChoice());
        QVERIFY(!page.spinPort->isEnabled()); // off: the port waits
        ServeChoice on;
        on.enabled = true;
        on.port = 6100;
        page.setChoice(on);
        QVERIFY(page.spinPort->isEnabled());
        QCOMPARE(page.lblResource->text(), QStringLiteral("TCPIP::127.0.0.1::6100::SOCKET"));
        // Edits made after setChoice come back through choice(). The resource label follows the
        // port even when serving is unchecked.
        page.spinPort->setValue(7000);
        page.chkServe->setChecked(false);
        QCOMPARE(page.choice().port, 7000);
        QCOMPARE(page.choice().enabled, false);
        QCOMPARE(page.lblResource->text(), QStringLiteral("TCPIP::127.0.0.1::7000::SOCKET"));
    }

    void offServesNothing()
    {
        qputenv("KV4410_SIM", "demo,period=30");
        {
            MainWindow w;
            w.show();
            MainWindowProbe p(w);
            p.actConnect()->trigger();
            QVERIFY(p.dmm()->isOpen());
            // Gives the window time to start a service, if it were going to, before checking that
            // no ScpiService child exists.
            QTest::qWait(200);
            QCOMPARE(w.findChild<ScpiService *>(), nullptr);
        }
        // The option is written only once the user set it.
        QSettings settings(optionsPath(), QSettings::IniFormat);
        // Only connecting and closing the window must not create the Serve group in options.ini.
        QVERIFY(!settings.childGroups().contains(QStringLiteral("Serve")));
    }

    void servesTheMeter()
    {
        const quint16 port = freePort();
        QVERIFY(port != 0);
        {
            QSettings settings(optionsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Serve/Enabled"), true);
            settings.setValue(QStringLiteral("Serve/Port"), port);
        }
        // The serial set here is the third field of the *IDN? reply below.
        qputenv("KV4410_SIM", "demo,period=30,serial=KVWIN");
        MainWindow w;
        w.show();
        MainWindowProbe p(w);
        p.actConnect()->trigger();
        QVERIFY(p.dmm()->isOpen());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(10000));
        QCOMPARE(ask(socket, "*IDN?"), "kv4410,KV4410,KVWIN," + QByteArray(KV4410_VERSION));
        // The served thread answers while the window's event loop runs the meter: a READ?
        // waits for the window's next reading.
        socket.write("READ?\n");
        QElapsedTimer clock;
        clock.start();
        // READ? is answered only after the window's event loop delivers a reading. Without
        // processEvents, this blocking wait would keep the meter from producing one until the
        // timeout.
        while (!socket.canReadLine() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            socket.waitForReadyRead(20);
        }
        const QByteArray value = socket.readLine().trimmed();
        // Only the sign of the value is checked, because the simulated reading changes over time.
        QVERIFY2(value.startsWith('+') || value.startsWith('-'), value.constData());
        // Expects the configuration reported for the simulated meter as a quoted function, range
        // and resolution.
        QCOMPARE(ask(socket, "CONF?"), QByteArray("\"VOLT:DC +2.00000000E+01,+1.00000000E-03\""));
        QCOMPARE(ask(socket, "SYST:ERR?"), QByteArray("0,\"No error\""));
    }
};

QTEST_MAIN(TstServeWindow)
#include "tst_servewindow.moc"
