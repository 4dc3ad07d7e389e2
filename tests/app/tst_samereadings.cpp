// The window and kv4410-cli record take the same readings from the same replayed capture:
// both run the recording session, each with its own options. The window's are compared as
// the user finds them, in its journals (one per recording), and as its session told them.

#include "../outputstream.h"
#include "mainwindowprobe.h"
#include "testframes.h"

#include "dmm.h"
#include "dmmdata.h"
#include "recordcommand.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "simlibrary.h"

#include <QAction>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// What both front ends keep of a reading: its code, display text and status.
QString fields(const DMMData &reading)
{
    return QStringLiteral("%1 %2 %3")
        .arg(reading.code())
        .arg(reading.valueText().trimmed())
        .arg(reading.status());
}

QByteArray withChecksumError(QByteArray frame)
{
    frame[7] = char(frame[7] ^ 0x01);
    return frame;
}

// One function: repeats, HOLD, a burst, an overload and an error display.
QByteArray dcStream()
{
    using TestFrames::frame;
    QByteArray bytes;
    bytes += frame(0x03, "12345", 4);
    bytes += frame(0x03, "12345", 4);
    bytes += frame(0x03, "12346", 4);
    bytes += frame(0x03, "12347", 4, 0, TestFrames::kHold);
    bytes += frame(0x03, "12347", 4);
    bytes += frame(0x03, "12348", 4) + frame(0x03, "12348", 4) + frame(0x03, "12349", 4);
    bytes += frame(0x03, "00000", 0, 0, MeterFrame::kOverload);
    bytes += frame(0x03, "00000", 4, 0, 0, true);
    bytes += frame(0x03, "12350", 4);
    return bytes;
}

// Changes of function with the same display text, a damaged frame and an unknown code.
QByteArray changingStream()
{
    using TestFrames::frame;
    QByteArray bytes = dcStream();
    bytes += withChecksumError(frame(0x03, "19999", 4));
    bytes += frame(0x19, "12350", 4); // RES, the text of the DC reading before
    bytes += frame(0x19, "12350", 4);
    bytes += frame(0x19, "02346", 3, 0, TestFrames::kHold);
    bytes += frame(0x19, "02346", 3);
    bytes += frame(0x2E, "11111"); // no function has this code
    bytes += frame(0x03, "00001", 4);
    bytes += frame(0x03, "00001", 4);
    bytes += frame(0x04, "00001", 3);
    return bytes;
}

// The readings of a frame stream that decode: good checksum, known code.
int decodable(const QByteArray &bytes)
{
    int count = 0;
    for (int i = 0; i + 8 <= bytes.size(); i += 8) {
        const auto *f = reinterpret_cast<const uchar *>(bytes.constData() + i);
        if (MeterFrame::checksum(f) == (f[7] & 0x7F) && f[1] <= 0x2D)
            ++count;
    }
    return count;
}

} // namespace

class TstSameReadings : public QObject
{
    Q_OBJECT

private slots:
    void sameReadings_data();
    void sameReadings();

private:
    SimLibrary sim;
};

void TstSameReadings::sameReadings_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("skipRepeat");
    QTest::addColumn<int>("points");     // SamplePoints and --points; 0: none given to record
    QTest::addColumn<int>("recordings"); // of the window: a fresh one per function

    QTest::newRow("every reading, through changes of function")
        << changingStream() << false << 0 << 4;
    QTest::newRow("skip repeat, through changes of function") << changingStream() << true << 0 << 4;
    QTest::newRow("a limit within one function") << dcStream() << false << 5 << 1;
}

void TstSameReadings::sameReadings()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, skipRepeat);
    QFETCH(int, points);
    QFETCH(int, recordings);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // Paced as the meter's line: the frames come over several polls, each with a time of
    // its own, so every recording of the window has a journal of its own name.
    sim.useReplay(stream, ",serial=KVSAME1");

    // The window, every reading due (SampleRate 0).
    QStringList told;
    {
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = points > 0 ? points : 100000;
        p.sampleRate() = 0;
        p.skipRepeat() = skipRepeat;
        connect(p.session(), &RecordingSession::recorded, this,
                [&told](const DMMData &reading) { told << fields(reading); });
        p.actConnect()->trigger();
        QVERIFY(p.dmm()->isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(p.session()->decodeStats().readings, qint64(decodable(stream)),
                                  10000);
        p.actConnect()->trigger();
    }
    QStringList journaled;
    const QStringList journals = RecordingFolder::recordings(RecordingFolder::defaultPath());
    QCOMPARE(journals.size(), recordings);
    for (const QString &path : journals) {
        const RecordingCsvReader::Result file =
            RecordingCsvReader::readFile(path, RecordingCsvReader::Tail::Strict);
        QVERIFY2(file.ok(), qPrintable(path + ": " + file.error));
        for (const auto &reading : file.readings)
            journaled << fields(*reading);
    }
    QCOMPARE(journaled, told);

    // kv4410-cli record, every reading due (--interval 0).
    QStringList args{"--interval", "0", "--seconds", "3"};
    if (skipRepeat)
        args << "--skip-repeat";
    if (points > 0)
        args << "--points" << QString::number(points);
    args << "-";
    Output out, err;
    QCOMPARE(runRecord(args, out.file, err.file), 0);
    const auto rows = RecordingCsvReader::parse(out.bytes(), RecordingCsvReader::Tail::Strict);
    QVERIFY2(rows.ok(), qPrintable(rows.error));
    QStringList written;
    for (const auto &reading : rows.readings)
        written << fields(*reading);

    QCOMPARE(written, told);
    QVERIFY(told.size() >= 5);
}

QTEST_MAIN(TstSameReadings)
#include "tst_samereadings.moc"
