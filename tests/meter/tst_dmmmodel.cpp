// The reading table model: display values, roles, headers and notifications.

#include "dmmdata.h"
#include "dmmmodel.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// Builds a reading with every field the model shows. The date is fixed, so only the time of day
// varies between rows. The caller passes the reading to addReading, and clearReadings destroys it,
// as oneNotificationPerAddAndClear checks.
DMMData *reading(const QString &function, int range, const QString &text,
                 const QTime &time = QTime(14, 5, 9), const QString &unit = QStringLiteral("V"))
{
    auto *d = new DMMData;
    d->setFunction(function);
    d->setRange(range);
    d->setUnit(unit);
    d->setValueText(text);
    d->setTime(QDateTime(QDate(2024, 3, 1), time));
    return d;
}
} // namespace

// Checks what DMMModel shows for readings, which roles and header sections carry data, and which
// row signals adding and clearing emit.
class TstDMMModel : public QObject
{
    Q_OBJECT

private slots:
    void displayValues_data();
    void displayValues();
    void numberingContinuesPastPageSize();
    void invalidIndexesAndRoles();
    void headers_data();
    void headers();
    void oneNotificationPerAddAndClear();
    void clearingEmptyModelEmitsNothing();
};

void TstDMMModel::displayValues_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("range");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("timeText");

    const QTime t(14, 5, 9);
    // DC and AC at range 2 show a text that starts with a blank before the point with a 0 in that
    // place: " .1234" becomes "0.1234". The other rows keep the text as it is: AC at range 20,
    // RES, a leading minus, a blank not followed by a point, and a lone blank.
    QTest::newRow("DC range 2 repaired") << "DC" << 2 << " .1234" << t << "0.1234"
                                         << "14:05:09";
    QTest::newRow("AC range 2 repaired") << "AC" << 2 << " .0005" << t << "0.0005"
                                         << "14:05:09";
    QTest::newRow("AC range 20 not repaired") << "AC" << 20 << " .123" << t << " .123"
                                              << "14:05:09";
    QTest::newRow("RES range 2 not repaired") << "RES" << 2 << " .1234" << t << " .1234"
                                              << "14:05:09";
    QTest::newRow("negative never repaired") << "DC" << 2 << "-.1234" << t << "-.1234"
                                             << "14:05:09";
    QTest::newRow("space not before point") << "DC" << 2 << " 1.234" << t << " 1.234"
                                            << "14:05:09";
    QTest::newRow("single space") << "DC" << 2 << " " << t << " "
                                  << "14:05:09";
    // The time column uses a 24-hour hh:mm:ss form, so one second past midnight shows as 00:00:01
    // and the last second of the day as 23:59:59.
    QTest::newRow("midnight, 24-hour clock") << "DC" << 20 << "1.000" << QTime(0, 0, 1) << "1.000"
                                             << "00:00:01";
    QTest::newRow("late evening") << "DC" << 20 << "1.000" << QTime(23, 59, 59) << "1.000"
                                  << "23:59:59";
}

void TstDMMModel::displayValues()
{
    QFETCH(QString, function);
    QFETCH(int, range);
    QFETCH(QString, text);
    QFETCH(QTime, time);

    // Row numbers start at first*size+1 for the two arguments. With 0 and 10000 the first row is
    // numbered 1; numberingContinuesPastPageSize checks 1 and 10000, which gives 10001.
    DMMModel model(0, 10000);
    DMMData *r = reading(function, range, text, time);
    model.addReading(r);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 6);
    // Column 0 holds the 1-based row number as an int, not as text.
    QCOMPARE(model.data(model.index(0, 0)), QVariant(1));
    QTEST(model.data(model.index(0, 1)).toString(), "timeText");
    QCOMPARE(model.data(model.index(0, 2)).toString(), function);
    // The range is shown as the int stored in the reading.
    QCOMPARE(model.data(model.index(0, 3)), QVariant(range));
    QTEST(model.data(model.index(0, 4)).toString(), "value");
    QCOMPARE(model.data(model.index(0, 5)).toString(), QStringLiteral("V"));
    // The reading itself keeps its text for the panel.
    QCOMPARE(r->valueText(), text);
    // Every column, including the number, answers TextAlignmentRole with 0x84, which is
    // Qt::AlignVCenter 0x80 combined with Qt::AlignHCenter 0x04.
    for (int c = 0; c < 6; ++c)
        QCOMPARE(model.data(model.index(0, c), Qt::TextAlignmentRole), QVariant(0x84));
}

void TstDMMModel::numberingContinuesPastPageSize()
{
    DMMModel model(0, 10000);
    // 10001 readings run one past the size of 10000. Row 9999 is number 10000 and row 10000 is
    // number 10001, so numbering does not wrap back to 1.
    for (int i = 0; i < 10001; ++i)
        model.addReading(reading(QStringLiteral("DC"), 20, QStringLiteral("1.000")));
    QCOMPARE(model.data(model.index(9999, 0)), QVariant(10000));
    QCOMPARE(model.data(model.index(10000, 0)), QVariant(10001));

    DMMModel second(1, 10000);
    second.addReading(reading(QStringLiteral("DC"), 20, QStringLiteral("1.000")));
    // With first argument 1 and size 10000, the first row is 1*10000+1 = 10001.
    QCOMPARE(second.data(second.index(0, 0)), QVariant(10001));
}

void TstDMMModel::invalidIndexesAndRoles()
{
    DMMModel model(0, 10000);
    model.addReading(reading(QStringLiteral("DC"), 20, QStringLiteral("1.000")));
    // An invalid index gives an empty QVariant for every role. So does row 1 past the only row,
    // and column 6 past the last column.
    QVERIFY(!model.data(QModelIndex()).isValid());
    QVERIFY(!model.data(QModelIndex(), Qt::TextAlignmentRole).isValid());
    QVERIFY(!model.data(model.index(1, 0)).isValid());
    QVERIFY(!model.data(model.index(0, 6)).isValid());
    // Edit and tooltip roles give nothing even on a valid cell; only display and alignment data
    // are checked to be present.
    QVERIFY(!model.data(model.index(0, 4), Qt::EditRole).isValid());
    QVERIFY(!model.data(model.index(0, 4), Qt::ToolTipRole).isValid());
}

void TstDMMModel::headers_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    // The six horizontal headers in column order; any section from 0 to 5 outside this list would
    // mean the columns and headers disagree.
    const QStringList names = {"NO.", "Time", "Function", "Range", "Value", "Unit"};
    for (int c = 0; c < names.size(); ++c)
        QTest::addRow("column %d", c)
            << c << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant(names[c]);
    // Sections outside 0 to 5, the vertical orientation, and roles other than DisplayRole all give
    // an empty QVariant.
    QTest::newRow("past the last column")
        << 6 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("negative section")
        << -1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("vertical has no labels")
        << 0 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("other role") << 0 << int(Qt::Horizontal) << int(Qt::ToolTipRole) << QVariant();
}

void TstDMMModel::headers()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(int, role);
    DMMModel model(0, 10000);
    // QTEST compares against the "expected" column directly, so that column needs no QFETCH.
    QTEST(model.headerData(section, Qt::Orientation(orientation), role), "expected");
}

void TstDMMModel::oneNotificationPerAddAndClear()
{
    DMMModel model(0, 10000);
    // The spies record each signal's arguments: parent, first row, last row.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QList<QPointer<DMMData>> held;
    for (int i = 0; i < 3; ++i) {
        DMMData *r = reading(QStringLiteral("DC"), 20, QStringLiteral("1.000"));
        held << r;
        model.addReading(r);
        // Each add emits rowsInserted exactly once, with first and last both equal to i. Readings
        // are therefore appended one row at a time at the end.
        QCOMPARE(inserted.count(), i + 1);
        QCOMPARE(inserted.last().at(1).toInt(), i);
        QCOMPARE(inserted.last().at(2).toInt(), i);
    }
    // Clearing three rows must emit a single rowsRemoved spanning rows 0 to 2, not one signal per
    // row.
    model.clearReadings();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 0);
    QCOMPARE(removed.first().at(2).toInt(), 2);
    QCOMPARE(model.rowCount(), 0);
    // QPointer turns null when its object is destroyed, so this proves clearReadings deleted each
    // reading it held.
    for (const QPointer<DMMData> &r : held)
        QVERIFY(r.isNull()); // destroyed with the rows
}

void TstDMMModel::clearingEmptyModelEmitsNothing()
{
    DMMModel model(0, 10000);
    // Removal and reset signals are all watched, because an empty model must not announce any
    // change at all.
    QSignalSpy aboutToRemove(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // With no rows there is no range from 0 to -1 to remove, so clearReadings emits nothing.
    model.clearReadings();
    QCOMPARE(aboutToRemove.count(), 0);
    QCOMPARE(removed.count(), 0);
    // A reset would also make views reload for no reason, so it must be absent too.
    QCOMPARE(reset.count(), 0);
}

QTEST_GUILESS_MAIN(TstDMMModel)
#include "tst_dmmmodel.moc"
