// One meter of the bench without a window, through the real driver and bridge library with
// simulated bridges: it opens the bridge of its serial, records every reading into its journal
// with its markers, reopens a lost link by itself only once its bridge came back, and refuses
// a publishing URL that cannot be used.

#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "marker.h"
#include "meterstation.h"
#include "recordingjournal.h"
#include "recordingsession.h"
#include "sessionmarkers.h"
#include "simlibrary.h"
#include "usbnotification.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TstMeterStation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        qputenv("KV4410_SIM", "demo,serial=KVA,path=/dev/kva;demo,serial=KVB,path=/dev/kvb");
    }

    // The station opens the bridge it is named after, wherever it is listed, or says why not.
    void opensItsBridge_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("opened"); // empty: refused
        QTest::newRow("second listed") << "KVB"
                                       << "KVB";
        QTest::newRow("no serial: the first listed") << ""
                                                     << "KVA";
        QTest::newRow("not plugged in") << "KVZ"
                                        << "";
    }
    void opensItsBridge()
    {
        QFETCH(QString, serial);
        QFETCH(QString, opened);
        MeterStation station(serial, SimLibrary::path());
        QSignalSpy openedSpy(&station, &MeterStation::opened);
        const QString why = station.open();
        if (opened.isEmpty()) {
            QVERIFY(why.contains(QLatin1String("KVZ")));
            QVERIFY(!station.isOpen());
            QCOMPARE(openedSpy.count(), 0);
            return;
        }
        QCOMPARE(why, QString());
        QVERIFY(station.isOpen());
        QCOMPARE(openedSpy.count(), 1);
        QCOMPARE(station.serial(), opened);
        QCOMPARE(station.session()->serial(), opened);
    }

    // Every reading recorded goes to the journal, in the recordings folder; the link lost and
    // back leaves its markers, and the recording goes on in the same journal.
    void recordsLosesAndComesBack()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        MeterStation station("KVB", SimLibrary::path());
        station.setJournalFolder(folder.path());
        RecordingSession::Options options;
        options.sampleIntervalMs = 0;
        options.samplePoints = 100000;
        station.session()->setOptions(options);
        QCOMPARE(station.open(), QString());
        QTRY_VERIFY(station.session()->recordedCount() >= 3);

        QSignalSpy lost(&station, &MeterStation::linkLost);
        QSignalSpy back(&station, &MeterStation::linkBack);
        qputenv("KV4410_SIM", "demo,serial=KVA,path=/dev/kva");
        emit station.link()->notification()->removed();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(station.isLost());
        QVERIFY(!station.isOpen());
        const qint64 before = station.session()->recordedCount();

        qputenv("KV4410_SIM", "demo,serial=KVA,path=/dev/kva;demo,serial=KVB,path=/dev/kvb2");
        emit station.link()->notification()->arrival();
        QTRY_COMPARE(back.count(), 1);
        QVERIFY(station.isOpen());
        QVERIFY(!station.isLost());
        QTRY_VERIFY(station.session()->recordedCount() >= before + 3);

        // One recording through the gap: the journal holds every reading, the markers say
        // where the link went and came back.
        const RecordingJournal *journal = station.session()->journal();
        QVERIFY(journal);
        QTRY_COMPARE(journal->count(), station.session()->recordedCount());
        QStringList kinds;
        for (const Marker &marker : station.markers()->store().markers())
            kinds << Marker::kindName(marker.kind);
        QVERIFY2(kinds.contains("link-lost") && kinds.contains("link-back"),
                 qPrintable(kinds.join(',')));
    }

    // The user's close is final: the bridge plugged in again is not opened by itself.
    void closedStaysClosed()
    {
        MeterStation station("KVA", SimLibrary::path());
        QCOMPARE(station.open(), QString());
        station.close();
        QVERIFY(!station.isLost());
        qputenv("KV4410_SIM", "demo,serial=KVB,path=/dev/kvb");
        emit station.link()->notification()->removed();
        qputenv("KV4410_SIM", "demo,serial=KVA,path=/dev/kva");
        emit station.link()->notification()->arrival();
        QTest::qWait(700);
        QVERIFY(!station.isOpen());
    }

    void refusesBadPublishUrl()
    {
        MeterStation station("KVA", SimLibrary::path());
        PublishSettings settings;
        settings.mqttUrl = QStringLiteral("http://not-a-broker");
        QString why;
        QVERIFY(!station.setPublishing(settings, &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(station.publishSettings().isEmpty());
        QVERIFY(!station.publisher()->isActive());
    }
};

QTEST_GUILESS_MAIN(TstMeterStation)
#include "tst_meterstation.moc"
