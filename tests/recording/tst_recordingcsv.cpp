// The recording file format: rows as the writer puts them, read back by the strict reader,
// and the reader's refusals with the line they name.

#include "dmmdata.h"
#include "recordingcsv.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

struct Fields {
    quint8 code;
    QString function;
    int range;
    QString text;
    QString unit;
    quint16 status;
    quint8 aux;
};

std::unique_ptr<DMMData> makeReading(const Fields &f, const QDateTime &time)
{
    auto r = std::make_unique<DMMData>();
    r->setCode(f.code);
    r->setFunction(f.function);
    r->setUnit(f.unit);
    r->setStatus(f.status);
    r->setRange(f.range);
    r->setValueText(f.text);
    r->setAuxState(f.aux);
    r->setTime(time);
    return r;
}

const QByteArray kHeader = "time,index,code,function,range,value_text,value,unit,status,aux\r\n";
const QByteArray kRow0 = "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,0,0\r\n";
const QByteArray kRow1 = "2026-12-13T14:03:07.625+01:00,1,4,DC,20,\"- 2.345\",-2.345,V,128,0\r\n";

} // namespace

Q_DECLARE_METATYPE(Fields)

class TstRecordingCsv : public QObject
{
    Q_OBJECT

private slots:
    void writesRow();
    void timeColumn_data();
    void timeColumn();
    void roundTrip_data();
    void roundTrip();
    void refusesBadLines_data();
    void refusesBadLines();
    void cutLastLine_data();
    void cutLastLine();
    void headerOnlyHasNoReadings();
    void unreadableFile();
};

void TstRecordingCsv::writesRow()
{
    const QDateTime time(QDate(2026, 12, 13), QTime(14, 3, 7, 125), Qt::OffsetFromUTC, 3600);
    const auto r = makeReading({3, "DC", 2, "1.2345", "V", 0, 0}, time);
    RecordingCsvWriter writer;
    QCOMPARE(RecordingCsvWriter::header(), kHeader);
    QCOMPARE(writer.row(0, *r), kRow0);
    // The index is the caller's; the row is rebuilt, not appended to the last one.
    QCOMPARE(writer.row(41, *r),
             QByteArray("2026-12-13T14:03:07.125+01:00,41,3,DC,2,\"1.2345\",1.2345,V,0,0\r\n"));
}

void TstRecordingCsv::timeColumn_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("east of UTC") << QDateTime(QDate(2026, 12, 13), QTime(14, 3, 7, 125),
                                              Qt::OffsetFromUTC, 3600)
                                 << QByteArray("2026-12-13T14:03:07.125+01:00");
    QTest::newRow("west, half hours, leading zeros")
        << QDateTime(QDate(987, 1, 2), QTime(3, 4, 5, 6), Qt::OffsetFromUTC, -(3 * 3600 + 1800))
        << QByteArray("0987-01-02T03:04:05.006-03:30");
    QTest::newRow("UTC") << QDateTime(QDate(2026, 6, 30), QTime(23, 59, 59, 999), Qt::UTC)
                         << QByteArray("2026-06-30T23:59:59.999+00:00");
    QTest::newRow("invalid") << QDateTime() << QByteArray();
}

void TstRecordingCsv::timeColumn()
{
    QFETCH(QDateTime, time);
    QFETCH(QByteArray, text);
    QCOMPARE(RecordingCsvWriter::timeText(time), text);
    const QDateTime back =
        RecordingCsvReader::parseTime(text.constData(), text.constData() + text.size());
    QCOMPARE(back.isValid(), time.isValid());
    if (time.isValid()) {
        QCOMPARE(back.toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
        // The clock time as it was recorded, wherever the file is read.
        QCOMPARE(back.toString(Qt::ISODateWithMs).left(23), QString::fromLatin1(text.left(23)));
        QCOMPARE(back.offsetFromUtc(), time.offsetFromUtc());
    }
}

void TstRecordingCsv::roundTrip_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::newRow("plain") << Fields{3, "DC", 2, "1.2345", "V", 0, 0};
    QTest::newRow("negative") << Fields{4, "DC", 20, "- 2.345", "V", 0x80, 0};
    QTest::newRow("overload") << Fields{12, "AC", 750, "  OL ", "V", 0x40, 0};
    QTest::newRow("negative overload") << Fields{12, "AC", 750, " OL", "V", 0xc0, 0};
    QTest::newRow("non-ASCII unit") << Fields{25, "RES", 200, " 0.123", "Ω", 24, 0};
    QTest::newRow("quote, comma in texts") << Fields{7, "A,B", 2, "1\"2", "u\"V", 0, 5};
    QTest::newRow("tiny value, exponent") << Fields{30, "CAP", 2, "0.00001", "F", 0x1ff, 255};
    QTest::newRow("empty text") << Fields{0, "", 0, "", "", 0, 0};
}

void TstRecordingCsv::roundTrip()
{
    QFETCH(Fields, fields);
    const QDateTime start = QDateTime::currentDateTime();
    RecordingCsvWriter writer;
    QByteArray file = RecordingCsvWriter::header();
    for (int i = 0; i < 3; ++i) {
        const auto r = makeReading(fields, start.addMSecs(1001 * i));
        file += writer.row(i, *r);
    }

    const RecordingCsvReader::Result result = RecordingCsvReader::parse(file);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(int(result.readings.size()), 3);
    for (int i = 0; i < 3; ++i) {
        const DMMData &r = *result.readings[size_t(i)];
        const auto expected = makeReading(fields, start.addMSecs(1001 * i));
        QCOMPARE(r.code(), expected->code());
        QCOMPARE(r.function(), expected->function());
        QCOMPARE(r.range(), expected->range());
        QCOMPARE(r.valueText(), expected->valueText());
        QCOMPARE(r.value(), expected->value());
        QCOMPARE(r.unit(), expected->unit());
        QCOMPARE(r.status(), expected->status());
        QCOMPARE(r.isOL(), expected->isOL());
        QCOMPARE(r.auxState(), expected->auxState());
        QCOMPARE(r.time(), expected->time());
        QCOMPARE(r.time().toString("hh:mm:ss.zzz"), expected->time().toString("hh:mm:ss.zzz"));
    }
}

void TstRecordingCsv::refusesBadLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty file") << QByteArray() << 1 << "empty";
    QTest::newRow("decode output, no time column")
        << QByteArray("index,code,function,range,value_text,value,unit,status,aux\r\n") << 1
        << "header";
    QTest::newRow("not CSV at all") << QByteArray("\x89PNG\r\n\x1a\n") << 1 << "header";
    QTest::newRow("blank line") << kHeader + kRow0 + "\r\n" + kRow1 << 3 << "1 fields";
    QTest::newRow("field missing")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,0\r\n"
        << 2 << "9 fields";
    QTest::newRow("field too many")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,0,0,0\r\n"
        << 2 << "more than 10";
    QTest::newRow("time without offset")
        << kHeader + "2026-12-13T14:03:07.125,0,3,DC,2,\"1.2345\",1.2345,V,0,0\r\n"
        << 2 << "time";
    QTest::newRow("time, month 13")
        << kHeader + "2026-13-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,0,0\r\n"
        << 2 << "time";
    QTest::newRow("index does not start at 0") << kHeader + kRow1 << 2 << "index \"1\" is not 0";
    QTest::newRow("index repeats") << kHeader + kRow0 + kRow0 << 3 << "index \"0\" is not 1";
    QTest::newRow("code out of range")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,256,DC,2,\"1.2345\",1.2345,V,0,0\r\n"
        << 2 << "code";
    QTest::newRow("range not a number")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2x,\"1.2345\",1.2345,V,0,0\r\n"
        << 2 << "range";
    QTest::newRow("value not a number")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",one,V,0,0\r\n"
        << 2 << "value";
    QTest::newRow("value does not match its text")
        << kHeader + kRow0 + "2026-12-13T14:03:08.125+01:00,1,3,DC,2,\"1.2345\",1.2346,V,0,0\r\n"
        << 3 << "does not match";
    QTest::newRow("status out of range")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,512,0\r\n"
        << 2 << "status";
    QTest::newRow("aux negative")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,0,-1\r\n"
        << 2 << "aux";
    QTest::newRow("quote not closed")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345,1.2345,V,0,0\r\n"
        << 2 << "not closed";
    QTest::newRow("text after a quoted field")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2\"345,1.2345,V,0,0\r\n"
        << 2 << "follows";
    QTest::newRow("quote inside an unquoted field")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,D\"C,2,\"1.2345\",1.2345,V,0,0\r\n"
        << 2 << "quote inside";
}

void TstRecordingCsv::refusesBadLines()
{
    QFETCH(QByteArray, data);
    QFETCH(int, line);
    QFETCH(QString, reason);
    for (const auto tail :
         {RecordingCsvReader::Tail::Strict, RecordingCsvReader::Tail::DropUnterminated}) {
        const RecordingCsvReader::Result result = RecordingCsvReader::parse(data, tail);
        QVERIFY(!result.ok());
        QCOMPARE(result.badLine, line);
        QVERIFY2(result.error.startsWith(QStringLiteral("line %1: ").arg(line)),
                 qPrintable(result.error));
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
        // Nothing is handed out half.
        QVERIFY(result.readings.empty());
    }
}

void TstRecordingCsv::cutLastLine_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("strictLine"); // 0: the strict reader takes the file
    QTest::addColumn<int>("strictCount");
    QTest::addColumn<int>("restoredCount");

    QTest::newRow("cut in the middle of a field")
        << kHeader + kRow0 + kRow1.left(40) << 3 << 0 << 1;
    QTest::newRow("cut inside the quoted text") << kHeader + kRow0 + kRow1.left(52) << 3 << 0 << 1;
    QTest::newRow("cut before LF, after CR") << kHeader + kRow0 + kRow1.chopped(1) << 0 << 2 << 1;
    QTest::newRow("cut before the last field") << kHeader + kRow0 + kRow1.chopped(3) << 3 << 0 << 1;
    QTest::newRow("cut right after a line") << kHeader + kRow0 << 0 << 1 << 1;
    QTest::newRow("LF line ends") << QByteArray(kHeader + kRow0 + kRow1).replace("\r\n", "\n") << 0
                                  << 2 << 2;
}

void TstRecordingCsv::cutLastLine()
{
    QFETCH(QByteArray, data);
    QFETCH(int, strictLine);
    QFETCH(int, strictCount);
    QFETCH(int, restoredCount);

    const RecordingCsvReader::Result strict = RecordingCsvReader::parse(data);
    QCOMPARE(strict.badLine, strictLine);
    QCOMPARE(int(strict.readings.size()), strictCount);

    const RecordingCsvReader::Result restored =
        RecordingCsvReader::parse(data, RecordingCsvReader::Tail::DropUnterminated);
    QVERIFY2(restored.ok(), qPrintable(restored.error));
    QCOMPARE(int(restored.readings.size()), restoredCount);
    QCOMPARE(restored.droppedTail, !data.endsWith('\n'));
    QCOMPARE(restored.readings[0]->valueText(), QStringLiteral("1.2345"));
}

void TstRecordingCsv::headerOnlyHasNoReadings()
{
    const RecordingCsvReader::Result result = RecordingCsvReader::parse(kHeader);
    QVERIFY(result.ok());
    QVERIFY(result.readings.empty());
    const RecordingCsvReader::Result cut =
        RecordingCsvReader::parse(kHeader.left(20), RecordingCsvReader::Tail::DropUnterminated);
    QCOMPARE(cut.badLine, 1);
}

void TstRecordingCsv::unreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const RecordingCsvReader::Result missing = RecordingCsvReader::readFile(dir.filePath("none"));
    QVERIFY(!missing.ok());
    QCOMPARE(missing.badLine, 0);
    const RecordingCsvReader::Result folder = RecordingCsvReader::readFile(dir.path());
    QVERIFY(!folder.ok());

    QFile file(dir.filePath("good.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kHeader + kRow0 + kRow1);
    file.close();
    const RecordingCsvReader::Result good = RecordingCsvReader::readFile(file.fileName());
    QVERIFY2(good.ok(), qPrintable(good.error));
    QCOMPARE(int(good.readings.size()), 2);
}

QTEST_GUILESS_MAIN(TstRecordingCsv)
#include "tst_recordingcsv.moc"
