// The reading record: flags from the status word and the value rules.

#include "dmmdata.h"

#include <QtTest>

// Checks DMMData on its own, with no meter attached. QTest runs each slot ending in _data first,
// then runs its partner slot once for every row it adds.
class TstDmmData : public QObject
{
    Q_OBJECT

private slots:
    void newReadingIsEmpty();
    void flagsFollowStatusWord_data();
    void flagsFollowStatusWord();
    void valueFromText_data();
    void valueFromText();
    void unchangedTextKeepsValue();
    void unchangedStatusIsIgnored();
};

void TstDmmData::newReadingIsEmpty()
{
    // A reading with a null parent starts with every field zero, empty or null, and with all eight
    // flags clear. unchangedStatusIsIgnored relies on the word starting at 0.
    DMMData d(nullptr);
    QCOMPARE(d.code(), quint8(0));
    QVERIFY(d.function().isEmpty());
    QVERIFY(d.unit().isEmpty());
    QVERIFY(d.valueText().isEmpty());
    QCOMPARE(d.value(), 0.0);
    QVERIFY(d.time().isNull());
    QCOMPARE(d.range(), 0);
    QCOMPARE(d.auxState(), quint8(0));
    QVERIFY(!d.isHold() && !d.isHV() && !d.isOL() && !d.isNegative() && !d.isRel() && !d.isMax() &&
            !d.isMin() && !d.isErr());
}

void TstDmmData::flagsFollowStatusWord_data()
{
    QTest::addColumn<quint16>("status");
    // Expected flags, in the order MIN MAX REL HOLD HV OL minus Err.
    QTest::addColumn<QString>("flags");
    // 0x1FF sets bits 0 to 8 and therefore all eight flags. 0x004 alone sets none, so bit 2 is the
    // one bit of the nine that drives no flag.
    QTest::newRow("all bits") << quint16(0x1FF) << "11111111";
    QTest::newRow("bit 2 has no flag") << quint16(0x004) << "00000000";
    // Each single-bit row puts a 1 in exactly one place. 0x001, MIN, is at the first place, and so
    // on up to 0x100, Err, at the last.
    QTest::newRow("MIN") << quint16(0x001) << "10000000";
    QTest::newRow("MAX") << quint16(0x002) << "01000000";
    QTest::newRow("REL") << quint16(0x008) << "00100000";
    QTest::newRow("HOLD") << quint16(0x010) << "00010000";
    QTest::newRow("HV") << quint16(0x020) << "00001000";
    QTest::newRow("OL") << quint16(0x040) << "00000100";
    QTest::newRow("minus") << quint16(0x080) << "00000010";
    QTest::newRow("Err") << quint16(0x100) << "00000001";
    // 0x018 is REL 0x008 plus HOLD 0x010, so both bits must be read independently of each other.
    QTest::newRow("HOLD and REL") << quint16(0x018) << "00110000";
}

void TstDmmData::flagsFollowStatusWord()
{
    QFETCH(quint16, status);
    QFETCH(QString, flags);
    DMMData d(nullptr);
    d.setStatus(0x0FF); // start from another word, so every flag must be rewritten
    d.setStatus(status);
    // The word comes back exactly as it was set, including bit 2 even though that bit drives no
    // flag.
    QCOMPARE(d.status(), status);
    // The array follows the order of the expected string, so character i of actual reports flag
    // got[i].
    const bool got[8] = {d.isMin(), d.isMax(), d.isRel(),      d.isHold(),
                         d.isHV(),  d.isOL(),  d.isNegative(), d.isErr()};
    QString actual;
    for (bool b : got)
        actual += b ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(actual, flags);
}

void TstDmmData::valueFromText_data()
{
    QTest::addColumn<quint16>("status");
    QTest::addColumn<int>("range");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << quint16(0) << 2 << "1.2345"
                           << "1.2345" << 1.2345;
    // The minus bit 0x80 gives the sign, giving -2.345. The blank in the text is kept in the
    // stored text.
    QTest::newRow("minus and blanked zero") << quint16(0x80) << 20 << "- 2.345"
                                            << "- 2.345" << -2.345;
    // With Err 0x100 set, the value is 0 whatever the text holds.
    QTest::newRow("Err gives zero") << quint16(0x100) << 2 << "  Err"
                                    << "  Err" << 0.0;
    QTest::newRow("point before first digit") << quint16(0) << 2 << ".12345"
                                              << ".12345" << 0.12345;
    QTest::newRow("point after blanked digit") << quint16(0) << 2 << " .1234"
                                               << " .1234" << 0.1234;
    // ':' is how a nibble above 9 reaches the text, and one such character makes the whole value
    // 0.
    QTest::newRow("nibble above 9 gives zero") << quint16(0) << 2 << "1:345"
                                               << "1:345" << 0.0;
    // Only in this row does the stored text differ from the given one: a leading '+' is dropped.
    QTest::newRow("leading plus removed") << quint16(0) << 2 << "+1.5"
                                          << "1.5" << 1.5;
    // An OL text takes its value from the range and its sign from the minus bit. Status 0x40 on
    // range 750 gives 750, 0xC0 gives -750, and range 0 gives 0 for either sign.
    QTest::newRow("OL on range 750") << quint16(0x40) << 750 << "  OL "
                                     << "  OL " << 750.0;
    QTest::newRow("negative OL on range 750") << quint16(0xC0) << 750 << "-  OL "
                                              << "-  OL " << -750.0;
    QTest::newRow("OL on range 0") << quint16(0x40) << 0 << "  OL "
                                   << "  OL " << 0.0;
    QTest::newRow("negative OL on range 0") << quint16(0xC0) << 0 << "-  OL "
                                            << "-  OL " << 0.0;
    // A point between the letters still counts as OL, so range 200 gives 200.
    QTest::newRow("OL with a point") << quint16(0x40) << 200 << "  O.L "
                                     << "  O.L " << 200.0;
}

void TstDmmData::valueFromText()
{
    QFETCH(quint16, status);
    QFETCH(int, range);
    QFETCH(QString, text);
    QFETCH(QString, storedText);
    QFETCH(double, value);
    DMMData d(nullptr);
    // Status and range are set first because the value is worked out when the text is set, from
    // the flags and range in force at that moment.
    d.setStatus(status);
    d.setRange(range);
    d.setValueText(text);
    QCOMPARE(d.valueText(), storedText);
    QCOMPARE(d.value(), value);
}

void TstDmmData::unchangedTextKeepsValue()
{
    DMMData d(nullptr);
    d.setStatus(0x40);
    d.setRange(200);
    d.setValueText(QStringLiteral("  OL "));
    QCOMPARE(d.value(), 200.0);
    // The same text again is ignored even though sign and range changed.
    d.setStatus(0xC0);
    d.setRange(750);
    d.setValueText(QStringLiteral("  OL "));
    // Still 200 from the first text, even though the flags now say minus and the range is 750.
    QCOMPARE(d.value(), 200.0);
    // A different text is evaluated with the current flags.
    d.setValueText(QStringLiteral("-  OL "));
    // With status 0xC0 and range 750 already in place, the new text evaluates to -750.
    QCOMPARE(d.value(), -750.0);
}

void TstDmmData::unchangedStatusIsIgnored()
{
    // A fresh reading's word is 0, so setting 0 changes nothing.
    DMMData d(nullptr);
    d.setStatus(0);
    QVERIFY(!d.isMin());
    d.setStatus(0x1FF);
    // Setting the same word twice must leave every flag it set in place, here MIN and Err.
    d.setStatus(0x1FF);
    QVERIFY(d.isErr() && d.isMin());
}

// The .moc include adds the meta-object code for the Q_OBJECT class declared in this source file.
QTEST_GUILESS_MAIN(TstDmmData)
#include "tst_dmmdata.moc"
