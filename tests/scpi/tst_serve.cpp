// kv4410-cli serve as a process over a simulated meter, against hostile clients on plain
// TCP sockets: over-long lines, binary, unknown headers, floods, a hundred clients at once,
// clients that leave mid-query or never read. After each, a fresh client still gets the
// meter's next reading: nothing crashed, nothing stalled.

#include "scpiparser.h"
#include "scpiserver.h"

#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace
{

constexpr int kWaitMs = 10000;

// Reads one answer line ("\n" removed) from `socket`; empty on a time-out or a closed socket.
QByteArray readLine(QTcpSocket &socket, int timeoutMs = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine()) {
        if (socket.state() != QAbstractSocket::ConnectedState || clock.elapsed() > timeoutMs)
            return QByteArray();
        socket.waitForReadyRead(100);
    }
    return socket.readLine().chopped(1);
}

} // namespace

class TstServe : public QObject
{
    Q_OBJECT

private:
    QProcess m_serve;
    quint16 m_port = 0;

    bool connectTo(QTcpSocket &socket)
    {
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        return socket.waitForConnected(kWaitMs);
    }

    QByteArray ask(QTcpSocket &socket, const QByteArray &line)
    {
        socket.write(line + '\n');
        socket.flush();
        return readLine(socket);
    }

private slots:
    void initTestCase()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fast simulated meter, so that READ? always has a next reading soon.
        env.insert(QStringLiteral("KV4410_SIM"), QStringLiteral("demo,period=30"));
        m_serve.setProcessEnvironment(env);
        m_serve.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"),
                      {QStringLiteral("serve"), QStringLiteral("--listen"),
                       QStringLiteral("127.0.0.1:0"), QStringLiteral("--read-timeout"),
                       QStringLiteral("2000")});
        QVERIFY(m_serve.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!m_serve.canReadLine() && clock.elapsed() < kWaitMs)
            m_serve.waitForReadyRead(100);
        const QList<QByteArray> fields = m_serve.readLine().trimmed().split('\t');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0], QByteArray("KVSIM0001"));
        m_port = quint16(fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt());
        QVERIFY(m_port != 0);
        QCOMPARE(fields[2], "TCPIP::127.0.0.1::" + QByteArray::number(m_port) + "::SOCKET");
    }

    // After every case: the process runs and a fresh client gets a new reading (once the
    // server has seen the clients of before go: until then it may turn it away).
    void cleanup()
    {
        QCOMPARE(m_serve.state(), QProcess::Running);
        QTcpSocket socket;
        QByteArray first;
        QElapsedTimer clock;
        clock.start();
        while (first.isEmpty() && clock.elapsed() < kWaitMs) {
            socket.abort();
            QVERIFY(connectTo(socket));
            first = ask(socket, "READ?;DATA:POIN?");
        }
        QVERIFY2(first.startsWith('+') || first.startsWith('-'), first.constData());
        QCOMPARE(ask(socket, "SYST:ERR?"), QByteArray("0,\"No error\""));
    }

    void cleanupTestCase()
    {
        m_serve.terminate();
        QVERIFY(m_serve.waitForFinished(kWaitMs));
        QCOMPARE(m_serve.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_serve.exitCode(), 0);
    }

    // What one client sends and the answer lines it gets back, in order.
    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArrayList>("answers");
        const QByteArray overLong(Scpi::kMaxLineBytes + 1, 'A');
        QTest::newRow("a line over 4 KiB: -363, the next line runs")
            << overLong + "\n*OPC?\nSYST:ERR?\n"
            << QByteArrayList{"1", "-363,\"Input buffer overrun\""};
        QTest::newRow("the longest line taken")
            << QByteArray(Scpi::kMaxLineBytes - 5, ' ') + "*OPC?\nSYST:ERR?\n"
            << QByteArrayList{"1", "0,\"No error\""};
        QTest::newRow("a megabyte without a newline: one -363, not kept")
            << QByteArray(1 << 20, 'x') + "\n*OPC?\nSYST:ERR?\nSYST:ERR?\n"
            << QByteArrayList{"1", "-363,\"Input buffer overrun\"", "0,\"No error\""};
        QTest::newRow("NUL and binary: -101")
            << QByteArray("\0\x01\xff\x80*IDN?\n*OPC?\nSYST:ERR?\n", 26)
            << QByteArrayList{"1", "-101,\"Invalid character\""};
        QTest::newRow("random bytes with newlines") << [] {
            QByteArray bytes;
            for (int i = 0; i < 65536; ++i)
                bytes += char((i * 7919 + 13) % 256);
            return bytes.replace('\n', '\x01') + "\n*OPC?\n";
        }() << QByteArrayList{"1"};
        QTest::newRow("an unknown header: -113")
            << QByteArray("FOO:BAR?\nSYST:ERR?\n")
            << QByteArrayList{"-113,\"Undefined header;FOO:BAR\""};
        QTest::newRow("a query that conflicts gives no answer")
            << QByteArray("MEAS:RES?\n*OPC?\nSYST:ERR?\n")
            << QByteArrayList{"1", "-221,\"Settings conflict;the meter shows VOLT:DC\""};
        QTest::newRow("CR LF line ends")
            << QByteArray("*OPC?\r\n*OPC?\r\n") << QByteArrayList{"1", "1"};
        QTest::newRow("a full line of queries")
            << QByteArray("*OPC?").repeated(1) + QByteArray(";*OPC?").repeated(600) + '\n'
            << QByteArrayList{QByteArray("1") + QByteArray(";1").repeated(600)};
        QTest::newRow("errors past the queue's size: -350 last")
            << QByteArray("X?\n").repeated(30) + QByteArray("SYST:ERR?\n").repeated(21) << [] {
                   QByteArrayList answers;
                   for (int i = 0; i < 19; ++i)
                       answers << "-113,\"Undefined header;X\"";
                   return answers << "-350,\"Queue overflow\""
                                  << "0,\"No error\"";
               }();
    }
    void hostileInput()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArrayList, answers);
        QTcpSocket socket;
        QVERIFY(connectTo(socket));
        socket.write(sent);
        for (const QByteArray &answer : answers)
            QCOMPARE(readLine(socket), answer);
        // Nothing more than those answers.
        QCOMPARE(ask(socket, "*OPC?"), QByteArray("1"));
    }

    // A flood of short lines is answered whole, in order, while the meter goes on.
    void floodOfLines()
    {
        QTcpSocket socket;
        QVERIFY(connectTo(socket));
        const int lines = 20000;
        socket.write(QByteArray("*OPC?\n").repeated(lines) + "DATA:POIN?\n");
        for (int i = 0; i < lines; ++i)
            QCOMPARE(readLine(socket), QByteArray("1"));
        QVERIFY(readLine(socket).toInt() > 0);
    }

    // A hundred clients at once: each is answered or disconnected, none is left hanging.
    void hundredClients()
    {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 100; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, m_port);
        }
        // Each is accepted, then let in or disconnected.
        for (auto &socket : sockets)
            if (socket->waitForConnected(kWaitMs))
                socket->write("*IDN?;READ?\n");
        int answered = 0;
        int closed = 0;
        for (auto &socket : sockets) {
            const QByteArray answer = readLine(*socket);
            if (answer.startsWith("kv4410,KV4410,KVSIM0001,"))
                ++answered;
            else if (answer.isEmpty() && socket->state() != QAbstractSocket::ConnectedState)
                ++closed;
            else
                QFAIL(answer.constData());
        }
        QCOMPARE(answered + closed, 100);
        QVERIFY(answered <= ScpiServer::kMaxClients);
        QVERIFY2(answered >= ScpiServer::kMaxClients / 2, qPrintable(QString::number(answered)));
    }

    // A client that goes while its query waits or its answer is on the way.
    void clientLeavesMidQuery_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("READ? waiting") << QByteArray("READ?\n");
        QTest::newRow("several waits queued") << QByteArray("READ?;READ?\nMEAS:VOLT?\nREAD?\n");
        QTest::newRow("a large answer") << QByteArray("FETC:ARR? 10000\n").repeated(20);
        QTest::newRow("half a line") << QByteArray("MEAS:VO");
    }
    void clientLeavesMidQuery()
    {
        QFETCH(QByteArray, sent);
        for (int i = 0; i < 10; ++i) {
            QTcpSocket socket;
            QVERIFY(connectTo(socket));
            socket.write(sent);
            socket.flush();
            if (i % 2)
                socket.abort(); // a reset
            else
                socket.disconnectFromHost();
        }
    }

    // A client that keeps asking and hardly reads is disconnected once its unread answers
    // pile up: the server stops making them long before all it asked for. The client asks
    // again and again and takes 1 KiB a tenth of a second, far less than the answers come
    // however slow the server is or however few readings its buffer holds yet, and so sees
    // the connection end at its next read.
    void clientNeverReads()
    {
        QTcpSocket socket;
        socket.setReadBufferSize(1024);
        QVERIFY(connectTo(socket));
        const QByteArray line = QByteArray("FETC:ARR? 10000;").repeated(200) + "*OPC?\n";
        qint64 received = 0, lines = 0;
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 120000) {
            socket.write(line.repeated(10));
            lines += 10;
            received += socket.read(1024).size();
            QTest::qWait(100);
        }
        received += socket.readAll().size();
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // All it asked for is about 2 MiB a line.
        QVERIFY2(received < lines * 1024 * 1024, qPrintable(QString::number(received)));
        QVERIFY2(clock.elapsed() < 120000, "still connected after two minutes");
    }
};

QTEST_GUILESS_MAIN(TstServe)
#include "tst_serve.moc"
