// The meter function table and its whole-byte lookup.

#include "dmmfunction.h"

#include <QtTest>

// Checks the meter function table that createFunctionTable() builds. The table must hold 46
// entries, and each entry's code must equal its position. Each code's name, unit and range must
// match a fixed list. findFunctionIn must return nothing for bytes outside the table, including
// bytes that match a real code only in their low seven bits. initTestCase builds the list once and
// cleanupTestCase deletes every entry, so all tests read one shared table and none of them may
// change it.
class TstFunctionTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { table = createFunctionTable(); }
    void cleanupTestCase() { qDeleteAll(table); }
    void ascendingCodesWithoutGaps();
    void entries_data();
    void entries();
    void lookupComparesWholeByte_data();
    void lookupComparesWholeByte();

private:
    QList<DMMFunction *> table;
};

void TstFunctionTable::ascendingCodesWithoutGaps()
{
    // Code equal to position for all 46 entries means the codes run 0x00 to 0x2D with no gap and
    // no repeat.
    QCOMPARE(table.size(), 46);
    for (int i = 0; i < table.size(); ++i)
        QCOMPARE(int(table[i]->code), i);
}

void TstFunctionTable::entries_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("range");
    struct Row {
        int code;
        const char16_t *name, *unit;
        int range;
    };
    // Codes without a function still have an entry, with empty name and unit and range 0; range 0
    // also appears on real functions such as Diode or Freq.
    const Row rows[] = {
        {0x00, u"", u"", 0},
        {0x01, u"DC", u"mV", 200},
        {0x02, u"", u"", 0},
        {0x03, u"DC", u"V", 2},
        {0x04, u"DC", u"V", 20},
        {0x05, u"DC", u"V", 200},
        {0x06, u"DC", u"V", 1000},
        {0x07, u"", u"", 0},
        {0x08, u"", u"", 0},
        {0x09, u"AC", u"V", 2},
        {0x0A, u"AC", u"V", 20},
        {0x0B, u"AC", u"V", 200},
        {0x0C, u"AC", u"V", 750},
        {0x0D, u"DC", u"uA", 200},
        {0x0E, u"DC", u"mA", 2},
        {0x0F, u"", u"", 0},
        {0x10, u"AC", u"mA", 2},
        {0x11, u"DC", u"mA", 20},
        {0x12, u"DC", u"mA", 200},
        {0x13, u"AC", u"mA", 20},
        {0x14, u"AC", u"mA", 200},
        {0x15, u"", u"", 0},
        {0x16, u"DC", u"A", 20},
        {0x17, u"", u"", 0},
        {0x18, u"AC", u"A", 20},
        {0x19, u"RES", u"\u03A9", 200},
        {0x1A, u"RES", u"k\u03A9", 2},
        {0x1B, u"RES", u"k\u03A9", 20},
        {0x1C, u"RES", u"k\u03A9", 200},
        {0x1D, u"RES", u"M\u03A9", 2},
        {0x1E, u"", u"", 0},
        {0x1F, u"RES", u"M\u03A9", 200},
        {0x20, u"", u"", 0},
        {0x21, u"", u"", 0},
        {0x22, u"Duty", u"%", 100},
        {0x23, u"Diode", u"V", 0},
        {0x24, u"Short-Circuit", u"\u03A9", 0},
        {0x25, u"hFE", u"\u03B2", 0},
        {0x26, u"", u"", 0},
        {0x27, u"Cap", u"nF", 0},
        {0x28, u"Cap", u"uF", 0},
        {0x29, u"Cap", u"mF", 100},
        {0x2A, u"SCR", u"V", 0},
        {0x2B, u"Freq", u"Hz", 0},
        {0x2C, u"Freq", u"KHz", 0},
        {0x2D, u"Freq", u"MHz", 0},
    };
    // Each row's tag is built from its code, so a failure names the byte, e.g. "0x2d".
    for (const Row &r : rows)
        QTest::addRow("0x%02x", r.code)
            << r.code << QString::fromUtf16(r.name) << QString::fromUtf16(r.unit) << r.range;
}

void TstFunctionTable::entries()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(int, range);
    // Every listed code must be found, empty entries included, and the entry found must carry that
    // same code.
    const DMMFunction *f = findFunctionIn(table, quint8(code));
    QVERIFY(f);
    QCOMPARE(int(f->code), code);
    QCOMPARE(f->name, name);
    QCOMPARE(f->unit, unit);
    QCOMPARE(f->range, range);
}

void TstFunctionTable::lookupComparesWholeByte_data()
{
    QTest::addColumn<int>("code");
    // 0x2E is one past the last code 0x2D. 0xA3 is Diode's 0x23 and 0x80 is entry 0x00, each with
    // bit 7 set, so a lookup that ignored the high bit would wrongly find them.
    QTest::newRow("first undefined") << 0x2E;
    QTest::newRow("high bit of Diode") << 0xA3;
    QTest::newRow("high bit of empty entry") << 0x80;
    QTest::newRow("all ones") << 0xFF;
}

void TstFunctionTable::lookupComparesWholeByte()
{
    QFETCH(int, code);
    QCOMPARE(findFunctionIn(table, quint8(code)), nullptr);
}

QTEST_GUILESS_MAIN(TstFunctionTable)
#include "tst_functiontable.moc"
