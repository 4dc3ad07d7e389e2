// The SCPI command parser and the header matching, on lines as clients type them and as
// hostile ones send them.

#include "scpiparser.h"

#include <QtTest>

// Registers the list type with Qt's meta-type system so that QTest::addColumn and QFETCH can carry
// a whole list of expected commands in one row.
Q_DECLARE_METATYPE(QList<QByteArray>)

class TstScpiParser : public QObject
{
    Q_OBJECT

private slots:
    void parseLine_data()
    {
        // Each command of the line written back as "[*|:]MN:MN[?](P|P)" or "!CODE" for one that
        // failed.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QList<QByteArray>>("commands");
        // Builds the expected list from C strings. An empty initializer list gives an empty QList,
        // which is what the "empty line" row compares against.
        const auto list = [](std::initializer_list<const char *> items) {
            QList<QByteArray> out;
            for (const char *item : items)
                out << item;
            return out;
        };
        QTest::newRow("common query") << QByteArray("*IDN?") << list({"*IDN?"});
        QTest::newRow("short form, lower case")
            << QByteArray("meas:volt:dc?") << list({"meas:volt:dc?"});
        QTest::newRow("leading colon: from the root") << QByteArray(":FETC?") << list({":FETC?"});
        // A CR at the end of the line and blanks around each command are dropped. Contrast this
        // with the "CR inside the line" row, where a CR before more text invalidates the line.
        QTest::newRow("several commands, blanks and CR")
            << QByteArray(" *CLS ; READ?;  SYST:ERR? \r") << list({"*CLS", "READ?", "SYST:ERR?"});
        QTest::newRow("empty commands between ';' are skipped")
            << QByteArray(";;*OPC?;;") << list({"*OPC?"});
        QTest::newRow("empty line") << QByteArray("") << list({});
        QTest::newRow("parameters") << QByteArray("FETC:ARR? 10") << list({"FETC:ARR?(10)"});
        QTest::newRow("two parameters, blanks around")
            << QByteArray("MEAS:VOLT:DC?  20 ,  0.001 ") << list({"MEAS:VOLT:DC?(20|0.001)"});
        QTest::newRow("a string keeps ';' and ','")
            << QByteArray("CONF:VOLT \"a;b,c\";*OPC?") << list({"CONF:VOLT(\"a;b,c\")", "*OPC?"});
        QTest::newRow("a doubled quote inside a string")
            << QByteArray("X 'it''s';*OPC?") << list({"X('it''s')", "*OPC?"});
        QTest::newRow("a string left open") << QByteArray("X \"open;*OPC?") << list({"!-102"});
        QTest::newRow("an empty parameter") << QByteArray("FETC:ARR? 1,,2") << list({"!-102"});
        QTest::newRow("a header of digits") << QByteArray("1ABC?") << list({"!-102"});
        QTest::newRow("an empty mnemonic") << QByteArray("MEAS::VOLT?") << list({"!-102"});
        QTest::newRow("a trailing colon") << QByteArray("MEAS:?") << list({"!-102"});
        QTest::newRow("a common command with a path") << QByteArray("*IDN:X?") << list({"!-102"});
        // Commands before the bad one are still returned and the bad one appears as -102. Nothing
        // after it is parsed, so the trailing *OPC? gives no entry.
        QTest::newRow("the first bad command ends the line")
            << QByteArray("*CLS;M$AS?;*OPC?") << list({"*CLS", "!-102"});
        // The explicit length of 6 keeps the trailing NUL in the array. Without it the constructor
        // stops at the NUL and the row would only test a plain "*IDN?". One NUL makes the whole
        // line a single -101, even the good query before it.
        QTest::newRow("NUL") << QByteArray("*IDN?\0", 6) << list({"!-101"});
        QTest::newRow("binary after good commands")
            << QByteArray("*OPC?;\x01\xff\x80") << list({"*OPC?", "!-101"});
        QTest::newRow("CR inside the line") << QByteArray("*OPC?\r;*OPC?") << list({"!-101"});
        QTest::newRow("a lone question mark") << QByteArray("?") << list({"!-102"});
    }
    void parseLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QList<QByteArray>, commands);
        QList<QByteArray> written;
        // Each parsed command is turned back into text. A failed one becomes "!" plus its error
        // number, and its header fields are not looked at.
        for (const Scpi::Command &command : Scpi::parseLine(line)) {
            if (command.error != Scpi::NoError) {
                written << "!" + QByteArray::number(command.error);
                continue;
            }
            // The common prefix wins over the absolute one. For example ":FETC?" comes back as
            // ":FETC?" and "MEAS:VOLT:DC?" with no prefix.
            QByteArray text = command.common ? "*" : command.absolute ? ":" : "";
            text += command.mnemonics.join(':');
            if (command.query)
                text += '?';
            if (!command.parameters.isEmpty())
                text += '(' + command.parameters.join('|') + ')';
            written << text;
        }
        QCOMPARE(written, commands);
    }

    void matches_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("longForm");
        QTest::addColumn<bool>("result");
        QTest::newRow("short form") << QByteArray("MEAS") << QByteArray("MEASure") << true;
        QTest::newRow("long form") << QByteArray("MEASURE") << QByteArray("MEASure") << true;
        QTest::newRow("any case") << QByteArray("mEaSuRe") << QByteArray("MEASure") << true;
        QTest::newRow("short form lower") << QByteArray("meas") << QByteArray("MEASure") << true;
        // A typed mnemonic matches only as the exact capitals of the long form or as the whole
        // long form, in any case. "MEASU" lies between the two and is refused.
        QTest::newRow("between short and long")
            << QByteArray("MEASU") << QByteArray("MEASure") << false;
        QTest::newRow("shorter than short") << QByteArray("MEA") << QByteArray("MEASure") << false;
        QTest::newRow("longer than long")
            << QByteArray("MEASURES") << QByteArray("MEASure") << false;
        QTest::newRow("all capitals: one form") << QByteArray("READ") << QByteArray("READ") << true;
        QTest::newRow("empty") << QByteArray("") << QByteArray("READ") << false;
        // A digit after the short form is not taken as a suffix: "MEAS1" does not match.
        QTest::newRow("numeric suffix") << QByteArray("MEAS1") << QByteArray("MEASure") << false;
    }
    void matches()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, longForm);
        QFETCH(bool, result);
        // The long form is passed as a C string. Its capital letters mark the short form.
        QCOMPARE(Scpi::matches(typed, longForm.constData()), result);
    }

    // A line of the longest length the server takes, of any bytes, parses without harm.
    void longLines()
    {
        QByteArray many;
        // Appends 6-byte commands only while the size is below kMaxLineBytes - 6, so the line ends
        // at or below kMaxLineBytes.
        while (many.size() < Scpi::kMaxLineBytes - 6)
            many += "*OPC?;";
        // Every "*OPC?" ends in ';', so there are as many commands as semicolons. The empty
        // command after the last ';' is skipped.
        QCOMPARE(Scpi::parseLine(many).size(), many.count(';'));
        const QByteArray quotes(Scpi::kMaxLineBytes, '"');
        QCOMPARE(Scpi::parseLine(quotes).size(), 1); // one string of doubled quotes: no header
        const QByteArray colons(Scpi::kMaxLineBytes, ':');
        // A line of colons fails at its first empty mnemonic. Only the first command's error is
        // checked, and it is compared as an int because the field is one.
        QCOMPARE(Scpi::parseLine(colons).first().error, int(Scpi::SyntaxError));
    }
};

// Runs the test slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstScpiParser)
#include "tst_scpiparser.moc"
