// Opening and closing the link many times while the simulated meter streams.

#include "cp2110.h"
#include "dmm.h"
#include "simlibrary.h"

#include <QtTest>

class TstLinkStress : public QObject
{
    Q_OBJECT

private slots:
    void openClose1000Times()
    {
        SimLibrary sim;
        sim.use("demo,fast,maxread=64");
        CP2110 link(SimLibrary::path());
        DMM dmm(&link);
        int opened = 0, closed = 0;
        qint64 bytes = 0;
        connect(&dmm, &DMM::opened, [&] { ++opened; });
        connect(&dmm, &DMM::closed, [&] { ++closed; });
        connect(&dmm, &DMM::read, [&](QByteArray &data) { bytes += data.size(); });

        for (int i = 0; i < 1000; ++i) {
            QVERIFY(dmm.open());
            QVERIFY(link.isPolling());
            if (i % 50 == 0)
                QTest::qWait(40); // now and then long enough for polls to deliver
            else
                QCoreApplication::processEvents();
            dmm.close();
            QVERIFY2(!link.isPolling(), "the poll outlived its close()");
            QCOMPARE(closed, opened);
        }
        QCoreApplication::processEvents();
        QCOMPARE(opened, 1000);
        QCOMPARE(closed, 1000);
        QVERIFY(bytes > 0);
        QVERIFY(!link.isOpen());
        QVERIFY(!link.isPolling());
        // Every handle the bridge gave out was given back.
        QCOMPARE(sim.calls("Open").size(), 1000);
        QCOMPARE(sim.calls("Close").size(), 1000);
        sim.use(QByteArray());
    }
};

QTEST_MAIN(TstLinkStress)
#include "tst_linkstress.moc"
