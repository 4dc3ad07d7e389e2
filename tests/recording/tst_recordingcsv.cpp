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

// Tests for the recording CSV format. The writer builds the header and the rows. The strict reader
// (parse, readFile) either takes a whole file or refuses it, naming a line and keeping no
// readings. The scan and scanFile count rows in constant memory, and RecordingCsvStream gives one
// row at a time. Fields, makeReading, the fixed kHeader/kRow0/kRow1 bytes and largeRecording
// supply the inputs, which each test cuts, alters or appends to. Most tests check that two paths
// agree: writer and reader, file and memory, parse and scan, or stream and parse. Each X_data slot
// feeds rows to slot X through QFETCH.
struct Fields {
    quint8 code;
    QString function;
    int range;
    QString text;
    QString unit;
    quint16 status;
    quint8 aux;
};

// Sets every field of one reading and its time, but not its value. The value compared in roundTrip
// is therefore whatever DMMData gives for the same settings, on the written side and on the
// expected side.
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

// The ten columns, in the order the writer puts them, ending in CRLF. Tests take chopped(2) of it
// to append the optional ",serial" and ",note" names before their own line end.
const QByteArray kHeader = "time,index,code,function,range,value_text,value,unit,status,aux\r\n";

// A recording of `n` DC 20 V readings, half a second apart from 23:50 at UTC+01:00 (so it
// crosses midnight), as the writer puts them, built as text: large ones are made quickly.
QByteArray largeRecording(int n)
{
    // Cached per row count, so the 17000-row recording is built once and shared by the
    // readsInBlocks rows and the streamReadsAsTheReader row.
    static QHash<int, QByteArray> made;
    if (made.contains(n))
        return made.value(n);
    // At 500 ms a row, local midnight comes 600 s after 23:50, that is at row 1200. With 17000
    // rows the recording runs for 8500 s.
    const qint64 start =
        QDateTime(QDate(2026, 12, 13), QTime(23, 50), Qt::OffsetFromUTC, 3600).toMSecsSinceEpoch();
    QByteArray data = kHeader;
    // About 70 bytes a row is a little over a row's length, so the appends below do not grow the
    // buffer again and again.
    data.reserve(n * 70);
    for (int i = 0; i < n; ++i) {
        // Parsed as (i % 1000) * 0.01, so the texts cycle from 0.00 to 9.99 every 1000 rows. For
        // example, i = 1234 gives "2.34".
        const QByteArray value = QByteArray::number(i % 1000 * 0.01, 'f', 2);
        // The time column comes from the writer's own timeText. The value column is
        // CsvFields::number of the text's double, so text and value agree the way the reader
        // requires.
        data += RecordingCsvWriter::timeText(
                    QDateTime::fromMSecsSinceEpoch(start + 500LL * i, Qt::OffsetFromUTC, 3600)) +
                ',' + QByteArray::number(i) + ",4,DC,20,\"" + value + "\"," +
                CsvFields::number(value.toDouble()) + ",V,0,0\r\n";
    }
    made.insert(n, data);
    return data;
}
// Two consecutive good rows, with indexes 0 and 1 and times 500 ms apart. kRow1 is negative:
// status 128 (0x80) and the text "- 2.345". Tests join them after kHeader to make a good file, or
// alter them to make bad lines.
const QByteArray kRow0 = "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,0,0\r\n";
const QByteArray kRow1 = "2026-12-13T14:03:07.625+01:00,1,4,DC,20,\"- 2.345\",-2.345,V,128,0\r\n";

} // namespace

// Needed for addColumn<Fields> and QFETCH(Fields, ...) in the data-driven tests.
Q_DECLARE_METATYPE(Fields)

class TstRecordingCsv : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test; a slot named X_data only supplies rows, which X
    // then runs through once each.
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
    void valueMatchesText_data();
    void valueMatchesText();
    void overloadAndErrorHaveNoValue_data();
    void overloadAndErrorHaveNoValue();
    void readsInBlocks_data();
    void readsInBlocks();
    void progressAndCancel();
    void optionalColumns_data();
    void optionalColumns();
    void optionalColumnsRefused_data();
    void optionalColumnsRefused();
    void indexCountsEachMetersRows_data();
    void indexCountsEachMetersRows();
    void byMeter();
    void calculatedRowsTakeLargeNumbers();
    void streamReadsAsTheReader_data();
    void streamReadsAsTheReader();
    void streamOfADescriptor();
};

// A file of several meters taken apart: each meter's readings and notes in file order, the
// meters in the order they first appear; a file of one meter is one part.
void TstRecordingCsv::byMeter()
{
    RecordingColumns columns;
    columns.serial = true;
    columns.note = true;
    RecordingCsvWriter writer(columns);
    QByteArray data = RecordingCsvWriter::header(columns);
    // Rows 0, 2 and 3 are KVB's and rows 1 and 4 are KVA's. Their texts are "0.000" to "4.000",
    // taken from the row number.
    const QStringList serials{"KVB", "KVA", "KVB", "KVB", "KVA"};
    for (int i = 0; i < serials.size(); ++i) {
        DMMData reading;
        reading.setCode(4);
        reading.setFunction(QStringLiteral("DC"));
        reading.setUnit(QStringLiteral("V"));
        reading.setValueText(QString::number(i) + QStringLiteral(".000"));
        reading.setTime(QDateTime(QDate(2026, 12, 13), QTime(10, 0)).addMSecs(100 * i));
        // The index written is the file's row count (0 to 4), not each meter's own;
        // indexCountsEachMetersRows shows the reader still takes such files. Only row 3, KVB's
        // third reading, has a note.
        data += writer.row(i, reading, serials[i], i == 3 ? QStringLiteral("probe") : QString());
    }
    RecordingCsvReader::Result result = RecordingCsvReader::parse(data);
    QVERIFY2(result.ok(), qPrintable(result.error));
    const std::vector<RecordingCsvReader::MeterPart> parts =
        RecordingCsvReader::byMeter(std::move(result));
    // KVB's first row is row 0, so KVB is part 0 even though KVA would sort before it.
    QCOMPARE(int(parts.size()), 2);
    QCOMPARE(parts[0].serial, QStringLiteral("KVB"));
    QCOMPARE(parts[1].serial, QStringLiteral("KVA"));
    QStringList b, a;
    for (const auto &r : parts[0].readings)
        b << r->valueText();
    for (const auto &r : parts[1].readings)
        a << r->valueText();
    QCOMPARE(b, (QStringList{"0.000", "2.000", "3.000"}));
    QCOMPARE(a, (QStringList{"1.000", "4.000"}));
    // A part's notes run parallel to its readings, with an empty string where a row had no note.
    QCOMPARE(parts[0].notes, (std::vector<QString>{QString(), QString(), "probe"}));

    DMMData one;
    one.setCode(4);
    one.setFunction(QStringLiteral("DC"));
    one.setValueText(QStringLiteral("1.000"));
    one.setTime(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    // Default columns: neither serial nor note, so header() matches kHeader byte for byte (see
    // writesRow).
    RecordingCsvWriter plain;
    RecordingCsvReader::Result single =
        RecordingCsvReader::parse(RecordingCsvWriter::header() + plain.row(0, one));
    const auto whole = RecordingCsvReader::byMeter(std::move(single));
    QCOMPARE(int(whole.size()), 1);
    QCOMPARE(whole[0].serial, QString());
    QCOMPARE(int(whole[0].readings.size()), 1);
    // Without a note column, notes stays empty rather than holding one empty string per reading.
    QVERIFY(whole[0].notes.empty());
}

void TstRecordingCsv::calculatedRowsTakeLargeNumbers()
{
    // Code 255 rows take values that a measurement row is refused for: "123456" has more digits
    // than the display, and the other has an exponent. Compare "100000" and "1e308" in
    // refusesBadLines.
    const QByteArray data =
        RecordingCsvWriter::header() +
        "2026-12-13T14:03:07.125+01:00,0,255,Calc,0,\"123456\",123456,W,0,0\r\n"
        "2026-12-13T14:03:07.225+01:00,1,255,Calc,0,\"-2.5e-7\",-2.5e-07,W,0,0\r\n";
    const RecordingCsvReader::Result result = RecordingCsvReader::parse(data);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(int(result.readings.size()), 2);
    QCOMPARE(result.readings[0]->value(), 123456.0);
    // Exact comparison: the text "-2.5e-7" and the column "-2.5e-07" parse to the same double.
    QCOMPARE(result.readings[1]->value(), -2.5e-7);
    QCOMPARE(result.readings[0]->function(), QStringLiteral("Calc"));
}

void TstRecordingCsv::writesRow()
{
    // An offset of 3600 s is written as +01:00.
    const QDateTime time(QDate(2026, 12, 13), QTime(14, 3, 7, 125), Qt::OffsetFromUTC, 3600);
    const auto r = makeReading({3, "DC", 2, "1.2345", "V", 0, 0}, time);
    RecordingCsvWriter writer;
    QCOMPARE(RecordingCsvWriter::header(), kHeader);
    // The whole row is fixed byte for byte. The text is always quoted, the value is a plain
    // number, and status and aux are decimal.
    QCOMPARE(writer.row(0, *r), kRow0);
    // The index is the caller's; the row is rebuilt, not appended to the last one.
    QCOMPARE(writer.row(41, *r),
             QByteArray("2026-12-13T14:03:07.125+01:00,41,3,DC,2,\"1.2345\",1.2345,V,0,0\r\n"));
}

void TstRecordingCsv::timeColumn_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QByteArray>("text");
    // The time column carries milliseconds and the offset as ±hh:mm.
    QTest::newRow("east of UTC") << QDateTime(QDate(2026, 12, 13), QTime(14, 3, 7, 125),
                                              Qt::OffsetFromUTC, 3600)
                                 << QByteArray("2026-12-13T14:03:07.125+01:00");
    // Year 987 is padded to four digits and 6 ms to ".006". The offset -(3*3600 + 1800) = -12600 s
    // is written "-03:30".
    QTest::newRow("west, half hours, leading zeros")
        << QDateTime(QDate(987, 1, 2), QTime(3, 4, 5, 6), Qt::OffsetFromUTC, -(3 * 3600 + 1800))
        << QByteArray("0987-01-02T03:04:05.006-03:30");
    // A UTC time is written with "+00:00", not with a zone letter.
    QTest::newRow("UTC") << QDateTime(QDate(2026, 6, 30), QTime(23, 59, 59, 999), Qt::UTC)
                         << QByteArray("2026-06-30T23:59:59.999+00:00");
    // An invalid time writes an empty field. parseTime of that empty range must give an invalid
    // QDateTime.
    QTest::newRow("invalid") << QDateTime() << QByteArray();
}

void TstRecordingCsv::timeColumn()
{
    QFETCH(QDateTime, time);
    QFETCH(QByteArray, text);
    QCOMPARE(RecordingCsvWriter::timeText(time), text);
    // parseTime takes a [begin, end) byte range, not a terminated string.
    const QDateTime back =
        RecordingCsvReader::parseTime(text.constData(), text.constData() + text.size());
    QCOMPARE(back.isValid(), time.isValid());
    if (time.isValid()) {
        // First the same instant. Then, below, the same wall-clock text: the first 23 characters,
        // date through milliseconds, such as "2026-12-13T14:03:07.125".
        QCOMPARE(back.toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
        // The clock time as it was recorded, wherever the file is read.
        QCOMPARE(back.toString(Qt::ISODateWithMs).left(23), QString::fromLatin1(text.left(23)));
        // The offset read back is the file's, not the zone of the machine reading it; for example,
        // -12600 s stays -12600 s.
        QCOMPARE(back.offsetFromUtc(), time.offsetFromUtc());
    }
}

void TstRecordingCsv::roundTrip_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::newRow("plain") << Fields{3, "DC", 2, "1.2345", "V", 0, 0};
    // Status 0x80 goes with the minus in the text.
    QTest::newRow("negative") << Fields{4, "DC", 20, "- 2.345", "V", 0x80, 0};
    // Status 0x40 marks overload; 0xc0 in the next row is overload and minus together.
    QTest::newRow("overload") << Fields{12, "AC", 750, "  OL ", "V", 0x40, 0};
    QTest::newRow("negative overload") << Fields{12, "AC", 750, " OL", "V", 0xc0, 0};
    // "Ω" must come back unchanged through the UTF-8 text of the unit column.
    QTest::newRow("non-ASCII unit") << Fields{25, "RES", 200, " 0.123", "Ω", 24, 0};
    // A comma and quotes in the function and the unit force CSV quoting and doubled quotes, and
    // aux is non-zero.
    QTest::newRow("quote, comma in texts") << Fields{7, "A,B", 2, "1\"2", "u\"V", 0, 5};
    // Status 0x1ff (511) is the top of the accepted range, since 512 is refused. Aux 255 is the
    // top of a quint8.
    QTest::newRow("tiny value, exponent") << Fields{30, "CAP", 2, "0.00001", "F", 0x1ff, 255};
    // Code 0 with every text empty still makes a row that reads back.
    QTest::newRow("empty text") << Fields{0, "", 0, "", "", 0, 0};
    // Texts the reader takes as the meter shows them, and others it reads as a reading does.
    QTest::newRow("point first, minus") << Fields{4, "DC", 20, "-.12345", "V", 0x80, 0};
    QTest::newRow("blanked digits") << Fields{4, "DC", 20, "- 0 0.1 2", "V", 0x80, 0};
    QTest::newRow("point last") << Fields{4, "DC", 20, "1234.", "V", 0, 0};
    QTest::newRow("plus sign") << Fields{4, "DC", 20, "+1.5", "V", 0, 0};
    QTest::newRow("plus sign, blank, minus") << Fields{4, "DC", 20, "+ -1", "V", 0, 0};
    QTest::newRow("two plus signs") << Fields{4, "DC", 20, "++-1", "V", 0, 0};
    QTest::newRow("two plus signs, overload") << Fields{12, "AC", 750, "++ OL", "V", 0x40, 0};
    QTest::newRow("exponent") << Fields{4, "DC", 20, "1e3", "V", 0, 0};
    QTest::newRow("leading zeros, many digits")
        << Fields{4, "DC", 20, "00000000000000000000000000000000000000000000000012.5", "V", 0, 0};
    // Characters a display digit cannot be still have to read back to the same text and the same
    // value() as the reading that wrote them.
    QTest::newRow("digits the meter cannot show") << Fields{4, "DC", 20, "1:3?4", "V", 0, 0};
    QTest::newRow("minus alone") << Fields{4, "DC", 20, "-", "V", 0x80, 0};
    // Status 0x100 goes with the error display.
    QTest::newRow("error display") << Fields{36, "Short-Circuit", 0, "  E.rr", "", 0x100, 0};
    QTest::newRow("overload, empty text") << Fields{12, "AC", 750, "", "V", 0x40, 0};
}

void TstRecordingCsv::roundTrip()
{
    QFETCH(Fields, fields);
    // The current local time, so the rows carry the test machine's offset. Steps of 1001 ms (0,
    // 1001, 2002) change both the second and the millisecond from row to row.
    const QDateTime start = QDateTime::currentDateTime();
    RecordingCsvWriter writer;
    QByteArray file = RecordingCsvWriter::header();
    for (int i = 0; i < 3; ++i) {
        const auto r = makeReading(fields, start.addMSecs(1001 * i));
        // Indexes 0, 1, 2, because the reader refuses a first index other than 0 and any skipped
        // or repeated index.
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
        // QDateTime equality compares instants only, so the clock text below also catches a time
        // read back with a different offset.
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
    // Without kRow0, the first row's index is 1 where 0 is required.
    QTest::newRow("index does not start at 0") << kHeader + kRow1 << 2 << "index \"1\" is not 0";
    QTest::newRow("index repeats") << kHeader + kRow0 + kRow0 << 3 << "index \"0\" is not 1";
    // Code 256 is one past what a quint8 holds.
    QTest::newRow("code out of range")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,256,DC,2,\"1.2345\",1.2345,V,0,0\r\n"
        << 2 << "code";
    QTest::newRow("range not a number")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2x,\"1.2345\",1.2345,V,0,0\r\n"
        << 2 << "range";
    QTest::newRow("value not a number")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",one,V,0,0\r\n"
        << 2 << "value";
    // The value column is one unit off in its last digit (1.2346 against "1.2345"), so the row is
    // refused.
    QTest::newRow("value does not match its text")
        << kHeader + kRow0 + "2026-12-13T14:03:08.125+01:00,1,3,DC,2,\"1.2345\",1.2346,V,0,0\r\n"
        << 3 << "does not match";
    // Status 512 is one past 0x1ff.
    QTest::newRow("status out of range")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,512,0\r\n"
        << 2 << "status";
    QTest::newRow("aux negative")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",1.2345,V,0,-1\r\n"
        << 2 << "aux";
    // These three rows break CSV quoting in different ways: a quote left open to the line end,
    // text after a closing quote, and a quote inside an unquoted field.
    QTest::newRow("quote not closed")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345,1.2345,V,0,0\r\n"
        << 2 << "not closed";
    QTest::newRow("text after a quoted field")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2\"345,1.2345,V,0,0\r\n"
        << 2 << "follows";
    QTest::newRow("quote inside an unquoted field")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,D\"C,2,\"1.2345\",1.2345,V,0,0\r\n"
        << 2 << "quote inside";
    // Values no display of five digits shows, as their texts and values read back.
    const char *const unshown[][2] = {{"nan", "nan"},       {"inf", "inf"},
                                      {"-inf", "-inf"},     {"1e308", "1e+308"},
                                      {"100000", "100000"}, {"-1e6", "-1000000"}};
    // Each value column below is the number its text parses to, written the way a double prints,
    // such as "1e+308". The refusal therefore comes from the text itself, not from a mismatch
    // between text and value.
    for (const auto &value : unshown)
        QTest::newRow(qPrintable(QStringLiteral("value %1").arg(value[0])))
            << kHeader + kRow0 + "2026-12-13T14:03:08.125+01:00,1,3,DC,2,\"" + value[0] + "\"," +
                   value[1] + ",V,0,0\r\n"
            << 3
            << QStringLiteral("the value text \"%1\" is not a number the meter can show")
                   .arg(value[0]);
    // A calculated value's row takes any finite number, never nan or inf.
    for (const char *value : {"nan", "inf"})
        QTest::newRow(qPrintable(QStringLiteral("calculated value %1").arg(value)))
            << kHeader + "2026-12-13T14:03:07.125+01:00,0,255,Calc,0,\"" + value + "\"," + value +
                   ",W,0,0\r\n"
            << 2
            << QStringLiteral("the value text \"%1\" is not a number the meter can show")
                   .arg(value);
    // For a measurement with status 0 the value may not be empty. Overload and error rows do take
    // an empty value (overloadAndErrorHaveNoValue).
    QTest::newRow("empty value of a measurement")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,3,DC,2,\"1.2345\",,V,0,0\r\n"
        << 2 << "the value is empty";
    QTest::newRow("NUL bytes in a line")
        << kHeader + kRow0 + QByteArray(20, '\0') + "\r\n" + kRow1 << 3 << "NUL bytes";
    // One comma past the longest line allowed. The error reports the length, not the more than
    // 65536 fields that the commas would make.
    QTest::newRow("a line longer than any row")
        << kHeader + kRow0 + QByteArray(RecordingCsvReader::kLongestLine + 1, ',') + "\r\n"
        << 3 << "longer than 65536 bytes";
}

void TstRecordingCsv::refusesBadLines()
{
    QFETCH(QByteArray, data);
    QFETCH(int, line);
    QFETCH(QString, reason);
    // Every bad line here ends in a line break, and the empty file has no tail, so dropping an
    // unterminated last line rescues none of them.
    for (const auto tail :
         {RecordingCsvReader::Tail::Strict, RecordingCsvReader::Tail::DropUnterminated}) {
        const RecordingCsvReader::Result result = RecordingCsvReader::parse(data, tail);
        QVERIFY(!result.ok());
        QCOMPARE(result.badLine, line);
        // Each error begins with "line N: " for the line it names.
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

    // In every row the strict reader either takes the whole file or refuses the last line with no
    // readings. DropUnterminated instead keeps every row before an unterminated last line.
    QTest::newRow("cut in the middle of a field")
        << kHeader + kRow0 + kRow1.left(40) << 3 << 0 << 1;
    QTest::newRow("cut inside the quoted text") << kHeader + kRow0 + kRow1.left(52) << 3 << 0 << 1;
    // Only the LF is lost, leaving CR. The strict reader still takes both rows, while
    // DropUnterminated drops the row, because the data does not end in '\n'.
    QTest::newRow("cut before LF, after CR") << kHeader + kRow0 + kRow1.chopped(1) << 0 << 2 << 1;
    // Dropping "0\r\n" leaves kRow1 ending at the comma before aux, which the strict reader
    // refuses.
    QTest::newRow("cut before the last field") << kHeader + kRow0 + kRow1.chopped(3) << 3 << 0 << 1;
    QTest::newRow("cut right after a line") << kHeader + kRow0 << 0 << 1 << 1;
    // LF-only line ends are read the same as CRLF by both modes.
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
    // droppedTail follows the last byte alone. In the CR-only row it is true even though the
    // strict reader took that row.
    QCOMPARE(restored.droppedTail, !data.endsWith('\n'));
    // Every row keeps at least kRow0, whose text is "1.2345".
    QCOMPARE(restored.readings[0]->valueText(), QStringLiteral("1.2345"));
}

void TstRecordingCsv::headerOnlyHasNoReadings()
{
    // The header alone is a good file with no readings.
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
    // No line was read, so badLine is 0 while the result is still an error.
    const RecordingCsvReader::Result missing = RecordingCsvReader::readFile(dir.filePath("none"));
    QVERIFY(!missing.ok());
    QCOMPARE(missing.badLine, 0);
    // A directory path is refused too.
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

void TstRecordingCsv::valueMatchesText_data()
{
    // A value and its text agree when the text reads as that number, however either is
    // written; a text reads as a reading of it does.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("taken");
    // The text and the value column are compared as numbers, so each pair of rows here shows one
    // written form they must see through.
    QTest::newRow("trailing zeros") << QByteArray("12.500") << QByteArray("12.5") << true;
    QTest::newRow("trailing zeros in the value")
        << QByteArray("12.5") << QByteArray("12.50") << true;
    QTest::newRow("blanks, minus") << QByteArray("- 2.345") << QByteArray("-2.345") << true;
    QTest::newRow("exponent in the value") << QByteArray("0.00001") << QByteArray("1e-05") << true;
    QTest::newRow("minus zero") << QByteArray("-0.000") << QByteArray("0") << true;
    QTest::newRow("leading zeros") << QByteArray("00012") << QByteArray("12") << true;
    QTest::newRow("point first") << QByteArray("-.5") << QByteArray("-0.5") << true;
    // 99999 and a little more than a double can hold: the same double as 99999.
    QTest::newRow("digits past a double")
        << QByteArray("99999.0000000000001") << QByteArray("99999") << true;
    QTest::newRow("largest shown") << QByteArray("99999") << QByteArray("99999") << true;
    // Text and value agree, but the text is past 99999, the largest number the display shows, so
    // the row is refused.
    QTest::newRow("just past the largest")
        << QByteArray("99999.00000001") << QByteArray("99999.00000001") << false;
    QTest::newRow("a digit off") << QByteArray("12.500") << QByteArray("12.51") << false;
    QTest::newRow("sign off") << QByteArray("-12.5") << QByteArray("12.5") << false;
    // The value column must be a plain number, while the text may have blanks and a plus sign.
    QTest::newRow("value with blanks") << QByteArray("12.5") << QByteArray(" 12.5") << false;
    QTest::newRow("value with plus") << QByteArray("12.5") << QByteArray("+12.5") << false;
}

void TstRecordingCsv::valueMatchesText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, value);
    QFETCH(bool, taken);
    // A single measurement row with code 4 and range 20.
    const QByteArray data = kHeader + "2026-12-13T14:03:07.125+01:00,0,4,DC,20,\"" + text + "\"," +
                            value + ",V,0,0\r\n";
    const RecordingCsvReader::Result result = RecordingCsvReader::parse(data);
    QVERIFY2(result.ok() == taken, qPrintable(result.error));
    // The scan in constant memory judges alike.
    QCOMPARE(RecordingCsvReader::scan(data).count, taken ? 1 : 0);
    if (taken) {
        // The reader's value must equal what DMMData gives for the same range and text, not the
        // digits of the value column.
        DMMData expected;
        expected.setRange(20);
        expected.setValueText(QString::fromLatin1(text));
        QCOMPARE(result.readings[0]->value(), expected.value());
    }
}

void TstRecordingCsv::overloadAndErrorHaveNoValue_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QByteArray>("written"); // the row after its time
    QTest::addColumn<QByteArray>("before");  // the same reading as files of before hold it
    // The writer leaves the value column empty. The older rows hold a number there: 750, -20 and
    // 0, the range with the sign of the text.
    QTest::newRow("overload") << Fields{12, "AC", 750, "  OL ", "V", 0x40, 0}
                              << QByteArray(",0,12,AC,750,\"  OL \",,V,64,0\r\n")
                              << QByteArray(",0,12,AC,750,\"  OL \",750,V,64,0\r\n");
    QTest::newRow("negative overload") << Fields{4, "DC", 20, "- .OL", "V", 0xc0, 0}
                                       << QByteArray(",0,4,DC,20,\"- .OL\",,V,192,0\r\n")
                                       << QByteArray(",0,4,DC,20,\"- .OL\",-20,V,192,0\r\n");
    QTest::newRow("error display") << Fields{36, "Short-Circuit", 0, "  E.rr", "", 0x100, 0}
                                   << QByteArray(",0,36,Short-Circuit,0,\"  E.rr\",,,256,0\r\n")
                                   << QByteArray(",0,36,Short-Circuit,0,\"  E.rr\",0,,256,0\r\n");
}

void TstRecordingCsv::overloadAndErrorHaveNoValue()
{
    QFETCH(Fields, fields);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, before);
    const QDateTime time(QDate(2026, 12, 13), QTime(14, 3, 7, 125), Qt::OffsetFromUTC, 3600);
    const QByteArray timeText = "2026-12-13T14:03:07.125+01:00";
    const auto reading = makeReading(fields, time);
    RecordingCsvWriter writer;
    // The value text and the status keep what the meter showed; there is no number.
    QCOMPARE(writer.row(0, *reading), timeText + written);
    // Files of both kinds read back as the same reading.
    for (const QByteArray &row : {written, before}) {
        const RecordingCsvReader::Result result =
            RecordingCsvReader::parse(kHeader + timeText + row);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(int(result.readings.size()), 1);
        const DMMData &r = *result.readings[0];
        QCOMPARE(r.valueText(), reading->valueText());
        QCOMPARE(r.status(), reading->status());
        // Both forms must give the value of a reading built from the same fields, whatever number
        // an older row holds.
        QCOMPARE(r.value(), reading->value());
        QCOMPARE(r.isOL(), reading->isOL());
        QCOMPARE(r.isErr(), reading->isErr());
    }
}

void TstRecordingCsv::readsInBlocks_data()
{
    // Files larger than the reader's block, as near-copies of one good recording.
    QTest::addColumn<int>("cut");           // bytes cut off the end
    QTest::addColumn<int>("badRow");        // a bad row there (0: none)
    QTest::addColumn<QByteArray>("append"); // bytes after it
    QTest::addColumn<int>("count");         // readings read (strict, and scanned)
    QTest::addColumn<int>("badLine");       // where the strict reader and the scan stop
    // Row k is on line k + 2, after the header.
    QTest::newRow("whole") << 0 << 0 << QByteArray() << 17000 << 0;
    QTest::newRow("bad row past the first block") << 0 << 16900 << QByteArray() << 16900 << 16902;
    // Cutting 20 bytes leaves the last row unterminated. The scan counts 16999 rows and drops the
    // tail without naming a line.
    QTest::newRow("cut-off last row") << 20 << 0 << QByteArray() << 16999 << 0;
    QTest::newRow("NUL block at the end") << 0 << 0 << QByteArray(3 << 20, '\0') << 17000 << 17002;
    QTest::newRow("line of 3 MiB at the end") << 0 << 0 << QByteArray(3 << 20, 'z') + "\r\n"
                                              << 17000 << 17002;
}

void TstRecordingCsv::readsInBlocks()
{
    QFETCH(int, cut);
    QFETCH(int, badRow);
    QFETCH(QByteArray, append);
    QFETCH(int, count);
    QFETCH(int, badLine);
    const QDateTime start(QDate(2026, 12, 13), QTime(23, 50), Qt::OffsetFromUTC, 3600);
    QByteArray data = largeRecording(17000); // about 1.1 MiB: more than one block
    // The data must pass 1 MiB, and the bad row must sit past that mark too (checked below).
    QVERIFY(data.size() > (1 << 20));
    if (badRow > 0) {
        // Finds row badRow by its index and code and changes its range to "twenty", so that row
        // fails on the range field.
        const QByteArray good = ',' + QByteArray::number(badRow) + ",4,DC,20,";
        const int at = data.indexOf(good);
        QVERIFY(at > (1 << 20));
        data.replace(at, good.size(), ',' + QByteArray::number(badRow) + ",4,DC,twenty,");
    }
    // Cutting bytes off the end leaves the last row unterminated.
    data.chop(cut);
    data += append;
    QTemporaryDir dir;
    const QString path = dir.filePath("big.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
    file.close();

    // The scan counts the readings up to the first bad line, in constant memory, the same in
    // blocks from the file as at once from memory.
    const RecordingCsvReader::Summary scanned = RecordingCsvReader::scanFile(path);
    const RecordingCsvReader::Summary scannedInMemory = RecordingCsvReader::scan(data);
    for (const RecordingCsvReader::Summary &summary : {scanned, scannedInMemory}) {
        QCOMPARE(summary.count, count);
        QCOMPARE(summary.badLine, badLine);
        // Both summaries must carry the same error text as the file scan, and the same validLength
        // below.
        QCOMPARE(summary.error, scanned.error);
        QCOMPARE(summary.droppedTail, cut > 0);
        QCOMPARE(summary.size, qint64(data.size()));
        QCOMPARE(summary.validLength, scanned.validLength);
        QCOMPARE(summary.function, QStringLiteral("DC"));
        // The end is the last counted row's time; for example, 16999 rows end 8,499,500 ms after
        // the start.
        QCOMPARE(summary.start, start);
        QCOMPARE(summary.end, start.addMSecs(500LL * (count - 1)));
    }
    // Exactly the readings: the file up to there holds them and nothing else.
    const RecordingCsvReader::Summary head =
        RecordingCsvReader::scan(data.left(int(scanned.validLength)));
    QCOMPARE(head.badLine, 0);
    QCOMPARE(head.droppedTail, false);
    QCOMPARE(head.count, count);

    // The strict reader, in blocks from the file as at once from memory. (The tails the
    // scan passes over are no rows to it: their files are refused, as the scan's rows show.)
    if (!append.isEmpty())
        return;
    const RecordingCsvReader::Result fromFile = RecordingCsvReader::readFile(path);
    // With a cut, the strict reader refuses the unterminated line at count + 2 = 17001. With a bad
    // row it refuses the scan's bad line.
    const bool strictOk = cut == 0 && badLine == 0;
    QCOMPARE(fromFile.ok(), strictOk);
    QCOMPARE(fromFile.badLine, strictOk ? 0 : cut > 0 ? count + 2 : badLine);
    if (cut > 0)
        return;
    const RecordingCsvReader::Result inMemory = RecordingCsvReader::parse(data);
    QCOMPARE(fromFile.badLine, inMemory.badLine);
    QCOMPARE(fromFile.error, inMemory.error);
    QCOMPARE(fromFile.readings.size(), inMemory.readings.size());
    if (strictOk) {
        QCOMPARE(int(fromFile.readings.size()), count);
        // Samples the first row, row 15000 (long past midnight) and the last row, checking each
        // against both the times built in largeRecording and the in-memory parse.
        for (const size_t i : {size_t(0), size_t(15000), size_t(count - 1)}) {
            QCOMPARE(fromFile.readings[i]->time(), start.addMSecs(500LL * qint64(i)));
            QCOMPARE(fromFile.readings[i]->time(), inMemory.readings[i]->time());
            QCOMPARE(fromFile.readings[i]->valueText(), inMemory.readings[i]->valueText());
        }
    }
}

void TstRecordingCsv::progressAndCancel()
{
    // The test needs a file large enough that progress is reported at least twice before its end.
    const QByteArray data = largeRecording(40000);
    QTemporaryDir dir;
    const QString path = dir.filePath("r.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();

    // Told as the reading goes on, and stopped on the second call.
    QList<qint64> seen;
    const RecordingCsvReader::Result stopped = RecordingCsvReader::readFile(
        path, RecordingCsvReader::Tail::Strict, [&](qint64 done, qint64 total) {
            if (total != data.size())
                return false;
            seen.append(done);
            return seen.size() < 2;
        });
    QCOMPARE(seen.size(), 2);
    // Progress rises strictly and stops short of the end.
    QVERIFY(0 < seen[0] && seen[0] < seen[1] && seen[1] < data.size());
    // A cancelled read is not ok and keeps no readings.
    QVERIFY(stopped.cancelled);
    QVERIFY(!stopped.ok());
    QVERIFY(stopped.readings.empty());
}

void TstRecordingCsv::optionalColumns_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("note");
    QTest::addColumn<QStringList>("serials"); // of the three rows written
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArrayList>("tails");    // each row's text after aux
    QTest::addColumn<QStringList>("readSerials"); // what the reader gives back
    QTest::addColumn<QStringList>("readNotes");

    // The header without its CRLF, so optional column names can be appended.
    const QByteArray base = kHeader.chopped(2);
    // With neither column on, the serials and notes handed to the writer are left out of the rows.
    // The reader then returns empty lists.
    QTest::newRow("none: the rows of before")
        << false << false << QStringList{"A", "B", "C"} << QStringList{"x", "y", "z"} << base
        << QByteArrayList{"", "", ""} << QStringList() << QStringList();
    QTest::newRow("serial") << true << false << QStringList{"KVSIM0001", "KVSIM0002", "KVSIM0001"}
                            << QStringList() << base + ",serial"
                            << QByteArrayList{",KVSIM0001", ",KVSIM0002", ",KVSIM0001"}
                            << QStringList{"KVSIM0001", "KVSIM0002", "KVSIM0001"} << QStringList();
    // An empty note is an empty last field, and a note with a comma is quoted.
    QTest::newRow("note") << false << true << QStringList()
                          << QStringList{"", "probe moved", "heater, on"} << base + ",note"
                          << QByteArrayList{",", ",probe moved", ",\"heater, on\""} << QStringList()
                          << QStringList{"", "probe moved", "heater, on"};
    // Quotes are doubled inside quoted fields, an empty serial is an empty field, and "Ω über" is
    // written unquoted.
    QTest::newRow("serial and note")
        << true << true << QStringList{"KVSIM0001", "", "KV\"2\""}
        << QStringList{"", "say \"hi\"", "Ω über"} << base + ",serial,note"
        << QByteArrayList{",KVSIM0001,", ",,\"say \"\"hi\"\"\"", ",\"KV\"\"2\"\"\",Ω über"}
        << QStringList{"KVSIM0001", "", "KV\"2\""} << QStringList{"", "say \"hi\"", "Ω über"};
    // A row keeps to its line: control characters become escapes, read back as written.
    QTest::newRow("control characters escaped")
        << true << true << QStringList{"A\tB", "", ""}
        << QStringList{"line one\r\nline two", QString(QChar(0)) + "\x7f", "\\n stays"}
        << base + ",serial,note"
        << QByteArrayList{",A\\tB,line one\\r\\nline two", ",,\\x00\\x7f", ",,\\n stays"}
        << QStringList{"A\\tB", "", ""}
        << QStringList{"line one\\r\\nline two", "\\x00\\x7f", "\\n stays"};
}

void TstRecordingCsv::optionalColumns()
{
    QFETCH(bool, serial);
    QFETCH(bool, note);
    QFETCH(QStringList, serials);
    QFETCH(QStringList, notes);
    QFETCH(QByteArray, header);
    QFETCH(QByteArrayList, tails);
    QFETCH(QStringList, readSerials);
    QFETCH(QStringList, readNotes);

    RecordingColumns columns;
    columns.serial = serial;
    columns.note = note;
    RecordingCsvWriter writer(columns);
    QCOMPARE(writer.columns(), columns);
    QCOMPARE(RecordingCsvWriter::header(columns), header + "\r\n");
    const QDateTime time(QDate(2026, 12, 13), QTime(14, 3, 7, 125), Qt::OffsetFromUTC, 3600);
    const auto r = makeReading({3, "DC", 2, "1.2345", "V", 0, 0}, time);
    QByteArray file = RecordingCsvWriter::header(columns);
    for (int i = 0; i < 3; ++i) {
        // QStringList::value returns an empty string past the end, so the empty lists of the
        // absent columns give empty serials and notes.
        const QByteArray row = writer.row(i, *r, serials.value(i), notes.value(i));
        // The ten columns as without the optional ones, then those.
        QCOMPARE(row, kRow0.chopped(2).replace(",0,3,", ',' + QByteArray::number(i) + ",3,") +
                          tails[i] + "\r\n");
        file += row;
    }

    for (const auto tail :
         {RecordingCsvReader::Tail::Strict, RecordingCsvReader::Tail::DropUnterminated}) {
        const RecordingCsvReader::Result result = RecordingCsvReader::parse(file, tail);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.readings.size(), size_t(3));
        QCOMPARE(result.columns, columns);
        // With a column off, its list is empty rather than full of empty strings.
        QCOMPARE(QStringList(result.serials.begin(), result.serials.end()), readSerials);
        QCOMPARE(QStringList(result.notes.begin(), result.notes.end()), readNotes);
        QCOMPARE(result.readings[2]->valueText(), QStringLiteral("1.2345"));
    }
    const RecordingCsvReader::Summary summary = RecordingCsvReader::scan(file);
    QCOMPARE(summary.count, 3);
    QCOMPARE(summary.badLine, 0);
    QCOMPARE(summary.columns, columns);

    // What was read writes back to the same bytes.
    const RecordingCsvReader::Result result = RecordingCsvReader::parse(file);
    // Writing back what was read must give the same bytes, escapes included: "A\tB" read as text
    // is written out again unchanged.
    RecordingCsvWriter again(result.columns);
    QByteArray back = RecordingCsvWriter::header(result.columns);
    for (size_t i = 0; i < result.readings.size(); ++i)
        back += again.row(qint64(i), *result.readings[i], serial ? result.serials[i] : QString(),
                          note ? result.notes[i] : QString());
    QCOMPARE(back, file);
}

void TstRecordingCsv::optionalColumnsRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QByteArray base = kHeader.chopped(2);
    const QByteArray row = kRow0.chopped(2);
    // Each of these header tails is refused: the wrong order, an unknown name, a repeated name,
    // the wrong case, a trailing blank and an empty name. Each is followed by a row with ",A", so
    // only the header is at fault.
    for (const char *tail : {",note,serial", ",comment", ",serial,serial", ",serial,note,note",
                             ",Serial", ",serial ", ",", ",serial,"})
        QTest::newRow(qPrintable(QStringLiteral("header ...aux%1").arg(tail)))
            << base + tail + "\r\n" + row + ",A\r\n"
            << 1 << "(with \",serial\", \",note\" or both after it)";
    // The header promises a serial, but the row has only the ten base fields.
    QTest::newRow("serial missing")
        << base + ",serial\r\n" + kRow0 << 2 << "10 fields where 11 are expected";
    QTest::newRow("note missing") << base + ",serial,note\r\n" + row + ",A\r\n"
                                  << 2 << "11 fields where 12 are expected";
    QTest::newRow("a field after the note") << base + ",serial,note\r\n" + row + ",A,n,x\r\n"
                                            << 2 << "more than 12 fields";
    // An extra field on a file whose header has no serial column is refused as too many.
    QTest::newRow("serial on a file without the column") << kHeader + row + ",A\r\n"
                                                         << 2 << "more than 10 fields";
    // Control characters in serials and notes are refused with their code in hex.
    QTest::newRow("tab in a serial") << base + ",serial\r\n" + row + ",A\tB\r\n"
                                     << 2 << "the serial holds a control character (0x09)";
    QTest::newRow("CR in a note") << base + ",note\r\n" + row + ",a\rb\r\n"
                                  << 2 << "the note holds a control character (0x0d)";
    // A quoted line break does not make a field run on to the next line; the field is refused as
    // not closed.
    QTest::newRow("quoted line break in a note") << base + ",note\r\n" + row + ",\"a\r\nb\"\r\n"
                                                 << 2 << "not closed";
    QTest::newRow("DEL in a serial") << base + ",serial\r\n" + row + ",A\x7f\r\n"
                                     << 2 << "the serial holds a control character (0x7f)";
    // NUL is reported as NUL bytes, like NUL anywhere in a line.
    QTest::newRow("NUL in a note") << base + ",note\r\n" + row + "," + QByteArray(1, '\0') + "\r\n"
                                   << 2 << "NUL bytes";
}

void TstRecordingCsv::optionalColumnsRefused()
{
    QFETCH(QByteArray, data);
    QFETCH(int, line);
    QFETCH(QString, reason);
    const RecordingCsvReader::Result result = RecordingCsvReader::parse(data);
    QVERIFY(!result.ok());
    QCOMPARE(result.badLine, line);
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QVERIFY(result.readings.empty());
    QVERIFY(result.serials.empty());
    QVERIFY(result.notes.empty());
    const RecordingCsvReader::Summary summary = RecordingCsvReader::scan(data);
    QCOMPARE(summary.badLine, line);
    QCOMPARE(summary.count, line - 2 > 0 ? line - 2 : 0);
}

void TstRecordingCsv::indexCountsEachMetersRows_data()
{
    // The rows after a header with a serial column, each "SERIAL INDEX"; the line refused
    // (0: none) and why.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("badLine");
    QTest::addColumn<QString>("reason");
    // Each row's index must be either the meter's own count or the file's row count, and an error
    // names both.
    QTest::newRow("each meter counts its own rows")
        << QStringList{"A 0", "B 0", "A 1", "A 2", "B 1"} << 0 << QString();
    QTest::newRow("the file's rows, as files were written before")
        << QStringList{"A 0", "B 1", "A 2"} << 0 << QString();
    QTest::newRow("a meter's index repeats")
        << QStringList{"A 0", "B 0", "B 0"} << 4 << "the index \"0\" is not 1 (the meter's) or 2";
    QTest::newRow("a meter's index skips one") << QStringList{"A 0", "B 0", "A 1", "B 5"} << 5
                                               << "the index \"5\" is not 1 (the meter's) or 3";
    // B's first row may not start at 1: it must be 0 (its own count) or 2 (the file's count).
    QTest::newRow("a meter that starts at 1")
        << QStringList{"A 0", "A 1", "B 1"} << 4 << "the index \"1\" is not 0 (the meter's) or 2";
}

void TstRecordingCsv::indexCountsEachMetersRows()
{
    // In a file of several meters `index` counts each meter's rows (0, 1, 2, ... per serial),
    // as their published messages do; files that counted the file's rows still read.
    QFETCH(QStringList, rows);
    QFETCH(int, badLine);
    QFETCH(QString, reason);
    // The header with a serial column, to which each row adds its serial.
    QByteArray file = kHeader.chopped(2) + ",serial\r\n";
    std::vector<QString> serials;
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char(' '));
        QByteArray line = kRow0.chopped(2) + ',' + parts[0].toUtf8() + "\r\n";
        // Replaces the index (with the code after it) by the row's given index.
        line.replace(",0,3,", ',' + parts[1].toUtf8() + ",3,");
        file += line;
        serials.push_back(parts[0]);
    }
    const RecordingCsvReader::Result result = RecordingCsvReader::parse(file);
    if (badLine == 0) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.serials, serials);
    } else {
        QCOMPARE(result.badLine, badLine);
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    }
    // The scan refuses the same line, or none.
    QCOMPARE(RecordingCsvReader::scan(file).badLine, badLine);
}

void TstRecordingCsv::streamReadsAsTheReader_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray base = kHeader.chopped(2);
    QTest::newRow("plain") << kHeader + kRow0 + kRow1;
    QTest::newRow("serial and note") << base + ",serial,note\r\n" + kRow0.chopped(2) + ",A,\r\n" +
                                            kRow1.chopped(2) + ",B,hi\r\n";
    QTest::newRow("overload, error display, exponent")
        << kHeader + "2026-12-13T14:03:07.125+01:00,0,12,AC,750,\"  OL \",,V,64,0\r\n" +
               "2026-12-13T14:03:07.225+01:00,1,36,Short-Circuit,0,\"  E.rr\",,,256,0\r\n" +
               "2026-12-13T14:03:07.325+01:00,2,30,CAP,2,\"0.00001\",1e-05,F,0,3\r\n" +
               "2026-12-13T14:03:07.425-03:30,3,12,AC,750,\"- OL\",-750,V,192,0";
    QTest::newRow("bad line after two rows") << kHeader + kRow0 + kRow1 + kRow1;
    // ",notes" is not one of the optional column names.
    QTest::newRow("bad header") << base + ",notes\r\n";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only") << kHeader;
    QTest::newRow("large, in blocks") << largeRecording(17000);
}

void TstRecordingCsv::streamReadsAsTheReader()
{
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = dir.filePath("r.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
    file.close();

    // The strict reader's result is the reference that both streams are measured against.
    const RecordingCsvReader::Result expected = RecordingCsvReader::parse(data);
    RecordingCsvStream inMemory(data);
    RecordingCsvStream fromFile(path);
    for (RecordingCsvStream *stream : {&inMemory, &fromFile}) {
        size_t i = 0;
        while (stream->next()) {
            // Up to a bad line, the stream gives the rows that the reader refuses whole.
            QVERIFY(i < expected.readings.size() || !expected.ok());
            const std::unique_ptr<DMMData> reading = stream->reading();
            const DMMData &r = *reading;
            // Row i carries index i and lies on line i + 2.
            QCOMPARE(stream->index(), qint64(i));
            QCOMPARE(stream->line(), int(i) + 2);
            QCOMPARE(stream->time(), r.time());
            QCOMPARE(stream->msecsSinceEpoch(), r.time().toMSecsSinceEpoch());
            QCOMPARE(stream->utcOffset(), r.time().offsetFromUtc());
            // No value exists for overload or error displays.
            QCOMPARE(stream->hasValue(), !r.isOL() && !r.isErr());
            QCOMPARE(stream->value(), r.value());
            QCOMPARE(stream->function(), r.function());
            QCOMPARE(stream->unit(), r.unit());
            if (expected.ok()) {
                const DMMData &e = *expected.readings[i];
                QCOMPARE(r.time(), e.time());
                QCOMPARE(r.valueText(), e.valueText());
                QCOMPARE(r.value(), e.value());
                QCOMPARE(r.status(), e.status());
                QCOMPARE(r.code(), e.code());
                QCOMPARE(r.range(), e.range());
                QCOMPARE(r.auxState(), e.auxState());
                // A serial or note with no column to hold it is the empty string.
                QCOMPARE(stream->serial(), expected.columns.serial ? expected.serials[i] : "");
                QCOMPARE(stream->note(), expected.columns.note ? expected.notes[i] : "");
            }
            ++i;
        }
        QCOMPARE(stream->next(), false); // and stays at its end
        QCOMPARE(stream->ok(), expected.ok());
        QCOMPARE(stream->error(), expected.error);
        QCOMPARE(stream->badLine(), expected.badLine);
        // Refusals are about content; readFailed is kept for files that could not be read.
        QCOMPARE(stream->readFailed(), false);
        QCOMPARE(stream->columns(), expected.columns);
        if (expected.ok()) {
            QCOMPARE(i, expected.readings.size());
            QCOMPARE(stream->rows(), qint64(i));
            // When the file is ok, its valid part is the whole data.
            QCOMPARE(stream->validLength(), qint64(data.size()));
        }
    }

    // A missing file cannot be opened, so readFailed is true and no line is named.
    RecordingCsvStream missing(dir.filePath("none.csv"));
    QVERIFY(!missing.next());
    QVERIFY(missing.readFailed());
    QVERIFY(!missing.ok());
    QCOMPARE(missing.badLine(), 0);
    // A directory is refused with an error naming it as not a regular file.
    RecordingCsvStream folder(dir.path());
    QVERIFY(!folder.next());
    QVERIFY2(folder.error().contains("not a regular file"), qPrintable(folder.error()));
}

void TstRecordingCsv::streamOfADescriptor()
{
    // Two streams read one descriptor side by side, up to a length, without moving it.
    const QByteArray data = kHeader + kRow0 + kRow1 + "garbage that came later\r\n";
    QTemporaryDir dir;
    QFile file(dir.filePath("r.csv"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(data);
    // The descriptor is left at offset 5, and the test checks afterwards that it is still there.
    QVERIFY(file.seek(5));
    const int fd = file.handle();
    // The length stops short of the garbage line, so both streams end after kRow1 and report ok.
    const qint64 length = kHeader.size() + kRow0.size() + kRow1.size();
    RecordingCsvStream first(fd, length);
    RecordingCsvStream second(fd, length);
    // Calls to the two streams are interleaved, so each must keep its own place in the file.
    QVERIFY(first.next());
    QVERIFY(second.next());
    QVERIFY(second.next());
    QVERIFY(first.next());
    // After two calls, first is on kRow1.
    QCOMPARE(first.valueText(), QStringLiteral("- 2.345"));
    QVERIFY(!first.next());
    QVERIFY(!second.next());
    QVERIFY2(first.ok() && second.ok(), qPrintable(first.error()));
    QCOMPARE(first.rows(), 2);
    QCOMPARE(file.pos(), 5);
}

QTEST_GUILESS_MAIN(TstRecordingCsv)
#include "tst_recordingcsv.moc"
