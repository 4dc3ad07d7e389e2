// The instrument's answers to one client: commands run against a meter's readings, the
// error queue and the status registers, READ? and MEASure: waiting for the next reading.

#include "dmmdata.h"
#include "dmmfunction.h"
#include "scpimeter.h"
#include "scpisession.h"

#include <QtTest>

#include <memory>

namespace
{

// A reading as the decoder makes it: the function table's entry, the display text, status.
std::unique_ptr<DMMData> reading(quint8 code, const QString &text, quint16 status = 0)
{
    // A new function table is made for each reading and deleted before returning. The reading
    // takes its name, unit and range from the table entry. The code passed in must be present in
    // the table, because the entry found is dereferenced without a check.
    const QList<DMMFunction *> table = createFunctionTable();
    const DMMFunction *function = findFunctionIn(table, code);
    auto data = std::make_unique<DMMData>();
    data->setCode(code);
    data->setFunction(function->name);
    data->setUnit(function->unit);
    data->setRange(function->range);
    data->setStatus(status);
    data->setValueText(text);
    qDeleteAll(table);
    return data;
}

// Function codes used by the rows. The rows tie each one to its scale: for example, kDcMillivolt
// shown as "12.340" is answered as +1.23400000E-02.
constexpr quint8 kDcMillivolt = 0x01;
constexpr quint8 kDc20V = 0x04;
constexpr quint8 kAc20mA = 0x13;
constexpr quint8 kOhm200 = 0x19;
constexpr quint8 kKiloOhm20 = 0x1B;
constexpr quint8 kMegaOhm2 = 0x1D;
constexpr quint8 kNanoFarad = 0x27;
constexpr quint8 kKiloHertz = 0x2C;
constexpr quint8 kDiode = 0x23;
// Status bits passed to reading(). With kOverload, FETC? answers 9.9E37 and with kErr 9.91E37,
// whatever the display text says. kMinus goes with a negative text.
constexpr quint16 kOverload = 0x40;
constexpr quint16 kMinus = 0x80;
constexpr quint16 kErr = 0x100;

// One reading the meter showed, as written in a table row: its code, display text and status,
// which answers() turns into a DMMData.
struct Shown {
    quint8 code;
    const char *text;
    quint16 status;
};

} // namespace

// Registers the row type so that QFETCH can return a list of readings.
Q_DECLARE_METATYPE(QList<Shown>)

class TstScpiSession : public QObject
{
    Q_OBJECT

private slots:
    // A line against the readings the meter showed: its answer and the errors it left.
    void answers_data()
    {
        QTest::addColumn<QList<Shown>>("shown");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArrayList>("errors");
        // dcmv is a single 12.340 mV reading. none is for rows whose answer must not depend on any
        // reading.
        const QList<Shown> dcmv{{kDcMillivolt, "12.340", 0}};
        const QList<Shown> none;
        const QByteArrayList noErrors;

        // After a fixed maker and model come the serial and version that answers() builds the
        // ScpiMeter with, "KV-1" and "9.8".
        QTest::newRow("*IDN?: the program as maker, the serial, the version")
            << none << QByteArray("*IDN?") << QByteArray("kv4410,KV4410,KV-1,9.8\n") << noErrors;
        QTest::newRow("*OPC? and *TST?")
            << none << QByteArray("*OPC?;*TST?") << QByteArray("1;0\n") << noErrors;
        // Commands without a query leave no answer at all: takeAnswer returns an empty array, not
        // a lone newline.
        QTest::newRow("*RST and *WAI answer nothing")
            << dcmv << QByteArray("*RST;*WAI") << QByteArray() << noErrors;
        QTest::newRow("FETCh? in SI units: 12.34 mV")
            << dcmv << QByteArray("FETC?") << QByteArray("+1.23400000E-02\n") << noErrors;
        QTest::newRow("FETCh? long form, any case")
            << dcmv << QByteArray("fetch?") << QByteArray("+1.23400000E-02\n") << noErrors;
        QTest::newRow("the latest of several")
            << QList<Shown>{{kDc20V, "1.000", 0}, {kDc20V, "-2.500", kMinus}} << QByteArray("FETC?")
            << QByteArray("-2.50000000E+00\n") << noErrors;
        QTest::newRow("an overload: 9.9E37")
            << QList<Shown>{{kDc20V, " OL ", kOverload}} << QByteArray("FETC?")
            << QByteArray("+9.90000000E+37\n") << noErrors;
        QTest::newRow("an error display: 9.91E37")
            << QList<Shown>{{kDc20V, "1.234", kErr}} << QByteArray("FETC?")
            << QByteArray("+9.91000000E+37\n") << noErrors;
        QTest::newRow("kilo-ohm") << QList<Shown>{{kKiloOhm20, "4.700", 0}} << QByteArray("FETC?")
                                  << QByteArray("+4.70000000E+03\n") << noErrors;
        QTest::newRow("mega-ohm") << QList<Shown>{{kMegaOhm2, "1.5", 0}} << QByteArray("FETC?")
                                  << QByteArray("+1.50000000E+06\n") << noErrors;
        QTest::newRow("nanofarad") << QList<Shown>{{kNanoFarad, "47.0", 0}} << QByteArray("FETC?")
                                   << QByteArray("+4.70000000E-08\n") << noErrors;
        QTest::newRow("kilohertz") << QList<Shown>{{kKiloHertz, "1.000", 0}} << QByteArray("FETC?")
                                   << QByteArray("+1.00000000E+03\n") << noErrors;
        // With no reading, the query only queues -230 and adds nothing to the answer.
        QTest::newRow("FETCh? before any reading: -230, no answer")
            << none << QByteArray("FETC?") << QByteArray()
            << QByteArrayList{"-230,\"Data corrupt or stale;no reading yet\""};
        // Answers of one line are joined by ';' with a single '\n' at the end. A count of 9 with
        // only 3 readings held returns all three, with no error.
        QTest::newRow("FETCh:ARRay? oldest first, no more than held")
            << QList<Shown>{{kDc20V, "1.000", 0}, {kDc20V, "2.000", 0}, {kDc20V, "3.000", 0}}
            << QByteArray("FETC:ARR? 2;FETC:ARR? 9")
            << QByteArray("+2.00000000E+00,+3.00000000E+00;+1.00000000E+00,+2.00000000E+00,"
                          "+3.00000000E+00\n")
            << noErrors;
        QTest::newRow("FETCh:ARRay? without a count")
            << dcmv << QByteArray("FETC:ARR?") << QByteArray()
            << QByteArrayList{"-109,\"Missing parameter\""};
        // A count of 0 and a non-numeric count both give -222, naming the range of 1 to 10000.
        QTest::newRow("FETCh:ARRay? of 0") << dcmv << QByteArray("FETC:ARR? 0") << QByteArray()
                                           << QByteArrayList{"-222,\"Data out of range;1 to "
                                                             "10000 readings\""};
        QTest::newRow("FETCh:ARRay? of a word")
            << dcmv << QByteArray("FETC:ARR? ALL") << QByteArray()
            << QByteArrayList{"-222,\"Data out of range;1 to 10000 readings\""};
        QTest::newRow("DATA:POINts?")
            << QList<Shown>{{kDc20V, "1.000", 0}, {kDc20V, "2.000", 0}}
            << QByteArray("DATA:POIN?;DATA:POINTS?") << QByteArray("2;2\n") << noErrors;
        // The range comes in SI units, so the millivolt function answers 0.2 V, followed by the
        // resolution.
        QTest::newRow("CONFigure?: function, range, resolution")
            << dcmv << QByteArray("CONF?")
            << QByteArray("\"VOLT:DC +2.00000000E-01,+1.00000000E-06\"\n") << noErrors;
        QTest::newRow("CONFigure? of AC current")
            << QList<Shown>{{kAc20mA, "5.123", 0}} << QByteArray("CONF?")
            << QByteArray("\"CURR:AC +2.00000000E-02,+1.00000000E-06\"\n") << noErrors;
        QTest::newRow("CONFigure? of a function without a range")
            << QList<Shown>{{kDiode, "0.512", 0}} << QByteArray("CONF?") << QByteArray("\"DIOD\"\n")
            << noErrors;
        QTest::newRow("FUNCtion?")
            << QList<Shown>{{kOhm200, "100.0", 0}} << QByteArray("FUNC?;SENS:FUNC?")
            << QByteArray("\"RES\";\"RES\"\n") << noErrors;
        // CONF: of the function already shown only checks it. Its parameters "20,DEF" are
        // accepted, and there is no answer and no error.
        QTest::newRow("CONFigure: of the function shown is taken")
            << dcmv << QByteArray("CONF:VOLT:DC;CONF:VOLT 20,DEF") << QByteArray() << noErrors;
        QTest::newRow("CONFigure: of another function conflicts")
            << dcmv << QByteArray("CONF:RES") << QByteArray()
            << QByteArrayList{"-221,\"Settings conflict;the meter is set by hand\""};
        QTest::newRow("CONFigure: with a bad range")
            << dcmv << QByteArray("CONF:VOLT:DC FAST") << QByteArray()
            << QByteArrayList{"-220,\"Parameter error\""};
        // An unknown header queues -113 with its text and the rest of the line still runs. A
        // syntax error, as in the row below, stops the line instead.
        QTest::newRow("an unknown header: -113, the rest of the line runs")
            << dcmv << QByteArray("FOO?;*OPC?") << QByteArray("1\n")
            << QByteArrayList{"-113,\"Undefined header;FOO\""};
        QTest::newRow("a command that is a query only")
            << dcmv << QByteArray("FETC") << QByteArray()
            << QByteArrayList{"-113,\"Undefined header;FETC\""};
        QTest::newRow("CONFigure:<function>? does not exist")
            << dcmv << QByteArray("CONF:VOLT:DC?") << QByteArray()
            << QByteArrayList{"-113,\"Undefined header;CONF:VOLT:DC\""};
        QTest::newRow("a syntax error ends the line")
            << dcmv << QByteArray("*OPC?;FE$TC?;*OPC?") << QByteArray("1\n")
            << QByteArrayList{"-102,\"Syntax error\""};
        // Each misplaced parameter queues its own -108, so two commands give two entries.
        QTest::newRow("a parameter where none goes")
            << dcmv << QByteArray("*IDN? 1;FETC? 2") << QByteArray()
            << QByteArrayList{"-108,\"Parameter not allowed\"", "-108,\"Parameter not allowed\""};
        // "VERS?" is resolved relative to the SYST path left by the command before it. The next
        // row's leading colon goes back to the root.
        QTest::newRow("a relative header continues the path")
            << dcmv << QByteArray("SYST:ERR?;VERS?") << QByteArray("0,\"No error\";1999.0\n")
            << noErrors;
        QTest::newRow("a leading colon starts at the root")
            << dcmv << QByteArray("SYST:VERS?;:FETC?") << QByteArray("1999.0;+1.23400000E-02\n")
            << noErrors;
        QTest::newRow("a header unknown on the path and the root")
            << dcmv << QByteArray("SYST:VERS?;FOO?") << QByteArray("1999.0\n")
            << QByteArrayList{"-113,\"Undefined header;FOO\""};
        // X1? queues an error. SYST:ERR? pops it, and SYST:ERR:NEXT?, the same query in long form,
        // then finds the queue empty.
        QTest::newRow("SYSTem:ERRor? pops the oldest")
            << dcmv << QByteArray("X1?;SYST:ERR?;SYST:ERR:NEXT?")
            << QByteArray("-113,\"Undefined header;X1\";0,\"No error\"\n") << noErrors;
        // 48 is 32 + 16: the command-error bit set by -113 and the execution-error bit set by
        // -221. Reading *ESR? clears it, so the second read is 0.
        QTest::newRow("*ESR?: command and execution errors, then cleared")
            << dcmv << QByteArray("X?;CONF:RES;*ESR?;*ESR?") << QByteArray("48;0\n")
            << QByteArrayList{"-113,\"Undefined header;X\"",
                              "-221,\"Settings conflict;the meter is set by hand\""};
        // 4 is the status byte bit for a non-empty error queue. It is clear before X? fails and
        // set after.
        QTest::newRow("*STB?: an error waits in the queue")
            << dcmv << QByteArray("*STB?;X?;*STB?") << QByteArray("0;4\n")
            << QByteArrayList{"-113,\"Undefined header;X\""};
        // *ESE 32 lets the command-error bit into the summary. The status byte then reads 36, that
        // is 32 for the event summary plus 4 for the queue.
        QTest::newRow("*ESE and the event summary bit")
            << dcmv << QByteArray("*ESE 32;*ESE?;X?;*STB?") << QByteArray("32;36\n")
            << QByteArrayList{"-113,\"Undefined header;X\""};
        // The enable register takes 0 to 255, so 256 is refused with -222 and keeps no new value.
        QTest::newRow("*ESE out of range") << dcmv << QByteArray("*ESE 256") << QByteArray()
                                           << QByteArrayList{"-222,\"Data out of range\""};
        QTest::newRow("*CLS clears the queue") << dcmv << QByteArray("X?;*CLS;SYST:ERR?")
                                               << QByteArray("0,\"No error\"\n") << noErrors;
        QTest::newRow("an unknown common command")
            << dcmv << QByteArray("*FOO") << QByteArray()
            << QByteArrayList{"-113,\"Undefined header;*FOO\""};
        // The explicit size keeps the \x01 byte. Binary makes the whole line -101, so FETC? is not
        // run.
        QTest::newRow("binary: -101") << dcmv << QByteArray("FETC?\x01", 6) << QByteArray()
                                      << QByteArrayList{"-101,\"Invalid character\""};
    }
    // Fills the meter with each shown reading in order, then runs the line. execute must return
    // true, meaning no command waited. The test checks the answer and the number of queued errors,
    // then pops the errors one SYST:ERR? at a time, which shows the queue is first in, first out.
    void answers()
    {
        QFETCH(QList<Shown>, shown);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArrayList, errors);
        ScpiMeter meter(QStringLiteral("KV-1"), QStringLiteral("9.8"));
        for (const Shown &s : shown)
            meter.add(*reading(s.code, QString::fromLatin1(s.text), s.status));
        ScpiSession session(meter);
        QVERIFY(session.execute(line));
        QCOMPARE(session.takeAnswer(), answer);
        QCOMPARE(session.errorCount(), errors.size());
        for (const QByteArray &error : errors) {
            // Each SYST:ERR? is a line of its own, so its answer ends in '\n'.
            QVERIFY(session.execute("SYST:ERR?"));
            QCOMPARE(session.takeAnswer(), error + '\n');
        }
    }

    // READ? and MEASure: wait for a reading that comes after them, then the line goes on.
    void waitsForTheNextReading_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Both readings use this code: the one before the line and the one that ends the wait.
        QTest::addColumn<quint8>("code");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("READ?") << QByteArray("READ?;*OPC?") << kDc20V
                               << QByteArray("+7.50000000E+00;1\n") << QByteArray();
        QTest::newRow("MEAS:VOLT:DC? while DC V shows")
            << QByteArray("MEAS:VOLT:DC?;*OPC?") << kDc20V << QByteArray("+7.50000000E+00;1\n")
            << QByteArray();
        QTest::newRow("MEAS:VOLT? defaults to DC")
            << QByteArray("MEASURE:VOLTAGE?") << kDc20V << QByteArray("+7.50000000E+00\n")
            << QByteArray();
        QTest::newRow("MEAS:SCAL:VOLT:DC?") << QByteArray("MEAS:SCAL:VOLT:DC? DEF,DEF") << kDc20V
                                            << QByteArray("+7.50000000E+00\n") << QByteArray();
        QTest::newRow("MEAS:RES? while ohms show")
            << QByteArray("MEAS:RES?") << kOhm200 << QByteArray("+7.50000000E+00\n")
            << QByteArray();
        // Even a conflicting MEAS? waits, because the conflict is judged against the reading that
        // arrives. It then answers nothing, while *OPC? after it still answers.
        QTest::newRow("MEAS:VOLT:DC? while ohms show: -221, no answer")
            << QByteArray("MEAS:VOLT:DC?;*OPC?") << kOhm200 << QByteArray("1\n")
            << QByteArray("-221,\"Settings conflict;the meter shows RES\"");
        QTest::newRow("MEAS:VOLT:AC? while DC V shows")
            << QByteArray("MEAS:VOLT:AC?") << kDc20V << QByteArray()
            << QByteArray("-221,\"Settings conflict;the meter shows VOLT:DC\"");
        QTest::newRow("MEAS:CURR:AC? while DC V shows")
            << QByteArray("MEAS:CURR:AC?") << kDc20V << QByteArray()
            << QByteArray("-221,\"Settings conflict;the meter shows VOLT:DC\"");
    }
    void waitsForTheNextReading()
    {
        QFETCH(QByteArray, line);
        QFETCH(quint8, code);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, error);
        ScpiMeter meter(QStringLiteral("KV-1"), QStringLiteral("9.8"));
        meter.add(*reading(code, QStringLiteral("1.000")));
        ScpiSession session(meter);
        // false means the line stopped at a command that waits. The rest of the line runs in
        // resume().
        QVERIFY(!session.execute(line));
        QVERIFY(session.isWaiting());
        QVERIFY(!session.resume()); // nothing new: the reading of before does not count
        meter.add(*reading(code, QStringLiteral("7.500")));
        QVERIFY(session.resume());
        QVERIFY(!session.isWaiting());
        QCOMPARE(session.takeAnswer(), answer);
        QVERIFY(session.execute("SYST:ERR?"));
        // After the wait ends, the queue holds the row's error or none.
        QCOMPARE(session.takeAnswer(), (error.isEmpty() ? "0,\"No error\"" : error) + '\n');
    }

    // READ? answers the first reading after it, even when more came before it looked.
    void readAnswersTheNextReadingNotTheLatest()
    {
        // The third argument bounds the buffer to 3 readings. The version is empty.
        ScpiMeter meter(QStringLiteral("KV-1"), QString(), 3);
        meter.add(*reading(kDc20V, QStringLiteral("1.000")));
        ScpiSession session(meter);
        QVERIFY(!session.execute("READ?"));
        meter.add(*reading(kDc20V, QStringLiteral("2.000")));
        meter.add(*reading(kDc20V, QStringLiteral("3.000")));
        // The wait ends on 2.000, the first reading after READ?, although 3.000 is newer.
        QVERIFY(session.resume());
        QCOMPARE(session.takeAnswer(), QByteArray("+2.00000000E+00\n"));
        // One that fell out of the buffer before it was looked at: the oldest held.
        QVERIFY(!session.execute("READ?"));
        // Readings 4 to 8 pass through a buffer of 3, which keeps 6, 7 and 8. Reading 4, the first
        // after READ?, has already been dropped, so the oldest one held, 6, is the answer.
        for (int i = 4; i <= 8; ++i)
            meter.add(*reading(kDc20V, QStringLiteral("%1.000").arg(i)));
        QVERIFY(session.resume());
        QCOMPARE(session.takeAnswer(), QByteArray("+6.00000000E+00\n"));
    }

    void readTimesOut()
    {
        // No reading ever arrives, so each READ? can only end by timeOut().
        ScpiMeter meter(QStringLiteral("KV-1"), QString());
        ScpiSession session(meter);
        QVERIFY(!session.execute("READ?;READ?;*OPC?"));
        QVERIFY(!session.timeOut()); // the second READ? waits in turn
        QVERIFY(session.timeOut());
        QCOMPARE(session.takeAnswer(), QByteArray("1\n"));
        // Each timed-out READ? queues one -230. *OPC? still runs after both.
        QCOMPARE(session.errorCount(), 2);
        QVERIFY(session.execute("SYST:ERR?"));
        QCOMPARE(session.takeAnswer(),
                 QByteArray("-230,\"Data corrupt or stale;no reading from the meter\"\n"));
    }

    // The queue keeps its oldest entries; one more than it holds becomes -350.
    void errorQueueOverflows()
    {
        ScpiMeter meter(QStringLiteral("KV-1"), QString());
        ScpiSession session(meter);
        // Every line is an unknown header, so the queue is asked to take five more errors than it
        // holds.
        for (int i = 0; i < ScpiSession::kErrorQueueSize + 5; ++i)
            session.execute("X" + QByteArray::number(i) + '?');
        QCOMPARE(session.errorCount(), ScpiSession::kErrorQueueSize);
        session.execute("SYST:ERR?");
        QCOMPARE(session.takeAnswer(), QByteArray("-113,\"Undefined header;X0\"\n"));
        // X0 was popped above and this loop pops kErrorQueueSize - 2 more. That leaves only the
        // last slot, where -350 replaced the newest entries.
        for (int i = 1; i < ScpiSession::kErrorQueueSize - 1; ++i)
            session.execute("SYST:ERR?");
        // Answers pile up across execute() calls until taken, so those of the loop are discarded
        // here.
        session.takeAnswer();
        session.execute("SYST:ERR?;SYST:ERR?");
        QCOMPARE(session.takeAnswer(), QByteArray("-350,\"Queue overflow\";0,\"No error\"\n"));
    }

    // The buffer holds the newest readings up to its capacity.
    void bufferIsBounded()
    {
        ScpiMeter meter(QStringLiteral("KV-1"), QString(), 3);
        for (int i = 1; i <= 5; ++i)
            meter.add(*reading(kDc20V, QStringLiteral("%1.000").arg(i)));
        ScpiSession session(meter);
        QVERIFY(session.execute("DATA:POIN?;FETC:ARR? 3;FETC:ARR? 4"));
        QCOMPARE(session.takeAnswer(),
                 QByteArray("3;+3.00000000E+00,+4.00000000E+00,+5.00000000E+00\n"));
        QCOMPARE(session.errorCount(), 1); // 4 is more than the buffer can hold
        // lastNumber counts every reading added, 5, not only the 3 still held.
        QCOMPARE(meter.lastNumber(), quint64(5));
    }

    // The answers of one line are bounded: a query past the bound gives -223 instead.
    void answersOfALineAreBounded()
    {
        ScpiMeter meter(QStringLiteral("KV-1"), QString());
        const auto one = reading(kDc20V, QStringLiteral("1.000"));
        // Fills the buffer to its capacity with the same reading, so a full FETC:ARR? has a known
        // size.
        for (int i = 0; i < meter.capacity(); ++i)
            meter.add(*one);
        const QByteArray oneArray = "FETC:ARR? " + QByteArray::number(meter.capacity());
        // Every value is 16 bytes including its separator. The last one ends in ';' or '\n'
        // instead of ',', so one array answer is exactly arrayBytes long.
        const int arrayBytes = meter.capacity() * 16; // "+1.00000000E+00,"
        // fit is the number of whole array answers that stay within the bound.
        const int fit = ScpiSession::kMaxAnswerBytes / arrayBytes;
        QVERIFY(fit >= 1);
        ScpiSession session(meter);
        // Of fit + 3 arrays, fit are answered and the other 3 get -223 each. The short "*OPC?"
        // answer still fits after them.
        QVERIFY(session.execute((oneArray + ';').repeated(fit + 3) + "*OPC?"));
        const QByteArray answer = session.takeAnswer();
        QVERIFY(answer.size() <= ScpiSession::kMaxAnswerBytes);
        QCOMPARE(answer.count(';'), fit); // the arrays that fit, then *OPC?
        QVERIFY(answer.endsWith(";1\n"));
        QCOMPARE(session.errorCount(), 3);
        QVERIFY(session.execute("SYST:ERR?"));
        QCOMPARE(session.takeAnswer(), QByteArray("-223,\"Too much data\"\n"));
        // The next line has the whole room again.
        QVERIFY(session.execute(oneArray));
        // On a fresh line a single full array is answered again, ending in '\n' in place of a
        // separator.
        QCOMPARE(session.takeAnswer().size(), arrayBytes);
    }

    // *IDN? fields never break the answer's form, whatever the bridge reports.
    void identityFieldsAreClean()
    {
        // The comma, semicolon, blank, quotes and newline of the serial each become '_', giving
        // "A_B_C__D__". The empty version is answered as "0".
        ScpiMeter meter(QStringLiteral("A,B;C \"D\"\n"), QString());
        ScpiSession session(meter);
        QVERIFY(session.execute("*IDN?"));
        QCOMPARE(session.takeAnswer(), QByteArray("kv4410,KV4410,A_B_C__D__,0\n"));
    }
};

// Runs the test slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstScpiSession)
#include "tst_scpisession.moc"
