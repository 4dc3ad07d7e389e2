// The options dialog on its own: its rows, ranges, clamping and the two buttons.

#include "optiondialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <limits>

class TstOptionDialog : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void clamping_data();
    void clamping();
    void buttons_data();
    void buttons();
};

void TstOptionDialog::layout()
{
    OptionDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral(" "));
    auto *form = dialog.findChild<QFormLayout *>();
    QVERIFY(form);
    QCOMPARE(form->rowCount(), 3);
    const QStringList labels = {QStringLiteral("Sample points"), QStringLiteral("Sample rate"),
                                QStringLiteral("Skip repeat reading")};
    const QList<QWidget *> fields = {dialog.spinPoints, dialog.spinRate, dialog.chkSkipRepeat};
    for (int row = 0; row < 3; ++row) {
        auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), labels.at(row));
        QCOMPARE(form->itemAt(row, QFormLayout::FieldRole)->widget(), fields.at(row));
    }
    QCOMPARE(dialog.spinPoints->suffix(), QString());
    QCOMPARE(dialog.spinRate->suffix(), QStringLiteral("ms"));
    QCOMPARE(dialog.chkSkipRepeat->text(), QString());
    QCOMPARE(dialog.btnOk->text(), QStringLiteral("Ok"));
    QCOMPARE(dialog.btnCancel->text(), QStringLiteral("Cancel"));
    // Both buttons sit at the right, "Ok" first.
    dialog.show();
    QVERIFY(dialog.btnOk->x() < dialog.btnCancel->x());
    QVERIFY(dialog.btnOk->x() > dialog.width() / 3);
}

void TstOptionDialog::clamping_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("rateText"); // what the rate's field shows

    constexpr int maxInt = std::numeric_limits<int>::max();
    const QString every = QStringLiteral("every reading");
    QTest::newRow("first start: 0 shows as 1 and every reading") << 0 << 1 << 0 << every;
    QTest::newRow("negative, hand-edited: every reading too") << -7 << 1 << 0 << every;
    QTest::newRow("one millisecond") << 1 << 1 << 1 << QStringLiteral("1ms");
    QTest::newRow("inside both ranges") << 1500 << 1500 << 1500 << QStringLiteral("1500ms");
    QTest::newRow("a short interval is kept") << 499 << 499 << 499 << QStringLiteral("499ms");
    QTest::newRow("largest int") << maxInt << maxInt << maxInt
                                 << QStringLiteral("%1ms").arg(maxInt);
}

void TstOptionDialog::clamping()
{
    QFETCH(int, stored);
    QFETCH(int, points);
    QFETCH(int, rate);
    QFETCH(QString, rateText);

    OptionDialog dialog;
    dialog.spinPoints->setValue(stored);
    dialog.spinRate->setValue(stored);
    QCOMPARE(dialog.spinPoints->value(), points);
    QCOMPARE(dialog.spinRate->value(), rate);
    QCOMPARE(dialog.spinRate->text(), rateText);
}

void TstOptionDialog::buttons_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("result");
    QTest::newRow("Ok accepts") << true << int(QDialog::Accepted);
    QTest::newRow("Cancel rejects") << false << int(QDialog::Rejected);
}

void TstOptionDialog::buttons()
{
    QFETCH(bool, ok);
    QFETCH(int, result);

    OptionDialog dialog;
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    QTest::mouseClick(ok ? dialog.btnOk : dialog.btnCancel, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TstOptionDialog)
#include "tst_optiondialog.moc"
