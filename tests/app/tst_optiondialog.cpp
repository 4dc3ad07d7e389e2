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

    constexpr int maxInt = std::numeric_limits<int>::max();
    QTest::newRow("first start: 0 shows as 1 and 500") << 0 << 1 << 500;
    QTest::newRow("negative, hand-edited") << -7 << 1 << 500;
    QTest::newRow("inside both ranges") << 1500 << 1500 << 1500;
    QTest::newRow("below the rate's minimum only") << 499 << 499 << 500;
    QTest::newRow("largest int") << maxInt << maxInt << maxInt;
}

void TstOptionDialog::clamping()
{
    QFETCH(int, stored);
    QFETCH(int, points);
    QFETCH(int, rate);

    OptionDialog dialog;
    dialog.spinPoints->setValue(stored);
    dialog.spinRate->setValue(stored);
    QCOMPARE(dialog.spinPoints->value(), points);
    QCOMPARE(dialog.spinRate->value(), rate);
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
