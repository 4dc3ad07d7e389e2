// The signals that end a program, turned into a Qt signal in the event loop.

#include "terminationsignals.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace
{

// Set by ownHandler; a volatile sig_atomic_t is what a signal handler may write.
volatile std::sig_atomic_t gOwnHandlerRan = 0;

void ownHandler(int)
{
    gOwnHandlerRan = 1;
}

} // namespace

class TstTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void eachSignalArrivesInTheEventLoop_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void eachSignalArrivesInTheEventLoop()
    {
        QFETCH(int, number);
        TerminationSignals termination;
        QVERIFY(termination.isActive());
        QSignalSpy received(&termination, &TerminationSignals::received);
        // The handler of TerminationSignals replaces the default action, so the process does not
        // end.
        QCOMPARE(::raise(number), 0);  // the process lives on
        // received is emitted later from the event loop, which QTRY_COMPARE spins while it waits.
        QCOMPARE(received.count(), 0); // not inside the handler: in the event loop
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), number);
        QCOMPARE(termination.lastSignal(), number);

        QCOMPARE(::raise(SIGTERM), 0);
        QCOMPARE(::raise(number), 0);
        QTRY_COMPARE(received.count(), 3);
        QCOMPARE(received.at(1).at(0).toInt(), SIGTERM);
        // SIGTERM and then number arrive in order, so lastSignal is number again.
        QCOMPARE(termination.lastSignal(), number);
    }

    void theHandlerOfBeforeComesBack()
    {
        struct sigaction own = {};
        own.sa_handler = ownHandler;
        sigemptyset(&own.sa_mask);
        struct sigaction saved = {};
        // The previous handler is saved and ownHandler installed before the object exists;
        // TerminationSignals takes SIGHUP while it lives and hands it back when destroyed.
        QCOMPARE(sigaction(SIGHUP, &own, &saved), 0);
        {
            TerminationSignals termination({SIGHUP});
            QSignalSpy received(&termination, &TerminationSignals::received);
            QCOMPARE(::raise(SIGHUP), 0);
            QTRY_COMPARE(received.count(), 1);
            QCOMPARE(int(gOwnHandlerRan), 0);
        }
        QCOMPARE(::raise(SIGHUP), 0);
        QCOMPARE(int(gOwnHandlerRan), 1);
        // Puts back the handler that was there before the test.
        sigaction(SIGHUP, &saved, nullptr);
    }

    void theNewestObjectReceives()
    {
        TerminationSignals outer;
        QSignalSpy outerReceived(&outer, &TerminationSignals::received);
        {
            TerminationSignals inner;
            QSignalSpy innerReceived(&inner, &TerminationSignals::received);
            QCOMPARE(::raise(SIGINT), 0);
            QTRY_COMPARE(innerReceived.count(), 1);
        }
        // Gives a stray delivery time to reach outer before its count is checked as 0.
        QTest::qWait(50);
        QCOMPARE(outerReceived.count(), 0);
        QCOMPARE(::raise(SIGINT), 0);
        QTRY_COMPARE(outerReceived.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TstTerminationSignals)
#include "tst_terminationsignals.moc"
