// The options dialog on its own: its rows, ranges, clamping and the two buttons; each meter's
// limits and trigger and publishing edited through its "Meter:" selector.

#include "optiondialog.h"

#include "limitspage.h"
#include "publishpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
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
    void noSelectorForOneMeter_data();
    void noSelectorForOneMeter();
    void metersRoundTrip();
    void problemOfAnotherMeter_data();
    void problemOfAnotherMeter();
};

namespace
{

// Meter A has an upper limit with hysteresis and publishes to a broker under a prefix. The tests
// compare it unchanged after a round trip through the dialog.
MeterOptions meterA()
{
    MeterOptions a;
    a.serial = QStringLiteral("KVA");
    a.watch.limits.upper = 5;
    a.watch.limits.hysteresis = 0.5;
    a.watch.limits.unit = QStringLiteral("V");
    a.publish.enabled = true;
    a.publish.broker = QStringLiteral("mqtt://127.0.0.1:1883");
    a.publish.prefix = QStringLiteral("lab");
    return a;
}

// Meter B has only a lower limit, the bell, a start trigger and a database to publish to, so most
// fields differ from meter A's.
MeterOptions meterB()
{
    MeterOptions b;
    b.serial = QStringLiteral("KV/B 2");
    b.watch.limits.lower = -2;
    b.watch.bell = true;
    b.watch.trigger.start = RecordingTrigger::Edge::Above;
    b.watch.trigger.startLevel = 1.5;
    b.watch.trigger.unit = QStringLiteral("mA");
    // A hand-edited value the file keeps until the user sets the band.
    b.watch.kept.insert(QStringLiteral("Hysteresis"), QStringLiteral("wide"));
    b.publish.enabled = true;
    b.publish.database = QStringLiteral("http://127.0.0.1:8086/write?db=b");
    return b;
}

// Whether the "Meter:" selector of the limits page, and of the publish page, shows while its
// page is the one shown.
QVector<bool> selectorsShown(OptionDialog &dialog)
{
    // The tab shown on entry is restored at the end, so the check leaves the dialog as it found
    // it.
    QWidget *before = dialog.tabs->currentWidget();
    QVector<bool> shown;
    const QVector<QPair<QWidget *, QComboBox *>> pages = {
        {dialog.limitsPage, dialog.cmbLimitsMeter}, {dialog.publishPage, dialog.cmbPublishMeter}};
    for (const auto &page : pages) {
        dialog.tabs->setCurrentWidget(page.first);
        // isVisibleTo(&dialog) reports whether the selector would show with the dialog, whether or
        // not the dialog is on screen; only its own page being current matters.
        shown << page.second->isVisibleTo(&dialog);
    }
    dialog.tabs->setCurrentWidget(before);
    return shown;
}

} // namespace

void TstOptionDialog::layout()
{
    OptionDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral(" "));
    auto *form = dialog.findChild<QFormLayout *>();
    QVERIFY(form);
    // The form has exactly three rows, each label paired with its field in this order.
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
    // Ok sits left of Cancel, and its x past a third of the dialog's width shows that both buttons
    // are pushed to the right.
    QVERIFY(dialog.btnOk->x() < dialog.btnCancel->x());
    QVERIFY(dialog.btnOk->x() > dialog.width() / 3);
}

void TstOptionDialog::clamping_data()
{
    // The same stored value goes into both fields. The points field's lowest value is 1, while the
    // rate's lowest is 0, shown as "every reading". For example, -7 becomes points 1 and rate 0.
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
    // 499 ms shows that intervals below 500 ms are not raised.
    QTest::newRow("a short interval is kept") << 499 << 499 << 499 << QStringLiteral("499ms");
    // The largest int is accepted by both fields unchanged.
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
    // text() includes the "ms" suffix, and at the lowest value it gives the "every reading" text
    // instead.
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
    // open() returns at once, unlike exec(), so the click can be sent while the dialog is modal.
    dialog.open();
    QTest::mouseClick(ok ? dialog.btnOk : dialog.btnCancel, Qt::LeftButton);
    // Either button finishes the dialog exactly once and hides it.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
}

void TstOptionDialog::noSelectorForOneMeter_data()
{
    // For -1, setMeterOptions is never called, unlike 0, which passes an empty list.
    QTest::addColumn<int>("meters"); // -1: the dialog is not given any
    QTest::newRow("not given") << -1;
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
}

void TstOptionDialog::noSelectorForOneMeter()
{
    QFETCH(int, meters);
    OptionDialog dialog;
    QVector<MeterOptions> given;
    if (meters > 0)
        given << meterA();
    if (meters >= 0)
        dialog.setMeterOptions(given);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With no meters or one, neither page shows its selector.
    QCOMPARE(selectorsShown(dialog), QVector<bool>({false, false}));
    for (QWidget *page :
         {static_cast<QWidget *>(dialog.limitsPage), static_cast<QWidget *>(dialog.publishPage)}) {
        dialog.tabs->setCurrentWidget(page);
        // No visible label on either page reads "Meter:" either, so the label is hidden along with
        // its combo box.
        for (QLabel *label : page->findChildren<QLabel *>())
            QVERIFY2(!label->isVisible() || label->text() != QStringLiteral("Meter:"),
                     qPrintable(label->text()));
    }
    // With no meters, no meter is shown, which is -1.
    QCOMPARE(dialog.shownMeter(), meters > 0 ? 0 : -1);
    // The one meter's options are those on the pages.
    if (meters == 1) {
        // The single meter's upper limit of 5 shows on the limits page without being chosen.
        QCOMPARE(dialog.limitsPage->spinAbove->value(), 5.0);
        dialog.limitsPage->spinAbove->setValue(6);
        dialog.publishPage->editPrefix->setText(QStringLiteral("bench"));
    }
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QVector<MeterOptions> result = dialog.meterOptions();
    // qMax turns the -1 row into 0, so a dialog never given meters returns none.
    QCOMPARE(result.size(), qMax(0, meters));
    if (meters == 1) {
        MeterOptions expected = meterA();
        expected.watch.limits.upper = 6;
        expected.publish.prefix = QStringLiteral("bench");
        QCOMPARE(result.at(0), expected);
    }
}

void TstOptionDialog::metersRoundTrip()
{
    const MeterOptions a = meterA();
    const MeterOptions b = meterB();
    OptionDialog dialog;
    // The second argument makes the second meter, B, the one shown first.
    dialog.setMeterOptions({a, b}, 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(selectorsShown(dialog), QVector<bool>({true, true}));
    dialog.tabs->setCurrentWidget(dialog.limitsPage);
    // Both selectors list the serials in the order given, with B chosen.
    for (QComboBox *combo : {dialog.cmbLimitsMeter, dialog.cmbPublishMeter}) {
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("KVA"));
        QCOMPARE(combo->itemText(1), QStringLiteral("KV/B 2"));
        QCOMPARE(combo->currentIndex(), 1);
    }
    // The chosen meter's options are shown first.
    LimitsPage *limits = dialog.limitsPage;
    PublishPage *publish = dialog.publishPage;
    QVERIFY(!limits->chkAbove->isChecked());
    QVERIFY(limits->chkBelow->isChecked());
    QCOMPARE(limits->spinBelow->value(), -2.0);
    QCOMPARE(publish->editDatabase->text(), b.publish.database);
    // Meter B has no broker, so the field is empty rather than holding meter A's.
    QCOMPARE(publish->editBroker->text(), QString());

    // What is typed for one meter stays with it while the other is shown.
    limits->spinBelow->setValue(-3);
    publish->editPrefix->setText(QStringLiteral("second"));
    dialog.tabs->setCurrentWidget(publish);
    dialog.cmbPublishMeter->setCurrentIndex(0);
    // Choosing a meter on one page's selector moves the other's too, because both pages show the
    // same meter.
    QCOMPARE(dialog.cmbLimitsMeter->currentIndex(), 0); // one choice for both pages
    QCOMPARE(dialog.shownMeter(), 0);
    QCOMPARE(publish->editBroker->text(), a.publish.broker);
    QCOMPARE(publish->editPrefix->text(), a.publish.prefix);
    QVERIFY(limits->chkAbove->isChecked());
    QCOMPARE(limits->spinAbove->value(), 5.0);
    QVERIFY(!limits->chkBelow->isChecked());
    publish->editDatabase->setText(QStringLiteral("http://127.0.0.1:8086/write?db=a"));
    dialog.tabs->setCurrentWidget(limits);
    dialog.cmbLimitsMeter->setCurrentIndex(1);
    QCOMPARE(dialog.cmbPublishMeter->currentIndex(), 1);
    // Switching back to B brings back the -3 typed earlier and the prefix "second", so edits are
    // kept per meter.
    QCOMPARE(limits->spinBelow->value(), -3.0);
    QCOMPARE(publish->editPrefix->text(), QStringLiteral("second"));
    // Switching to A before Ok shows that the result holds every meter's edits, whichever meter is
    // shown at the end.
    dialog.cmbLimitsMeter->setCurrentIndex(0);

    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    MeterOptions expectedA = a;
    expectedA.publish.database = QStringLiteral("http://127.0.0.1:8086/write?db=a");
    MeterOptions expectedB = b;
    expectedB.watch.limits.lower = -3;
    expectedB.publish.prefix = QStringLiteral("second");
    const QVector<MeterOptions> result = dialog.meterOptions();
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0), expectedA);
    QCOMPARE(result.at(1), expectedB); // the hand-edited band still kept as it was
    // The hand-edited "Hysteresis" entry survives, since the user never set B's band.
    QCOMPARE(result.at(1).watch.kept.value(QStringLiteral("Hysteresis")), QStringLiteral("wide"));
}

void TstOptionDialog::problemOfAnotherMeter_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("onLimitsPage"); // else the publish page
    QTest::addColumn<QString>("problem");   // the start of what the page says

    // Each row breaks only meter B: an upper limit of -5 below its lower limit of -2, publishing
    // enabled with its only target cleared, or a broker with an ftp URL.
    QTest::newRow("lower limit above the upper")
        << QStringLiteral("limits") << true << QStringLiteral("the lower limit");
    QTest::newRow("publishing to nowhere")
        << QStringLiteral("nowhere") << false << QStringLiteral("Give a broker or a database");
    // The empty prefix matches any text; the check still requires the page to say something.
    QTest::newRow("a URL that cannot be used") << QStringLiteral("url") << false << QString();
}

void TstOptionDialog::problemOfAnotherMeter()
{
    QFETCH(QString, fault);
    QFETCH(bool, onLimitsPage);
    QFETCH(QString, problem);

    MeterOptions b = meterB();
    if (fault == QLatin1String("limits")) {
        b.watch.limits.upper = -5;
    } else if (fault == QLatin1String("nowhere")) {
        b.publish.database.clear();
    } else {
        b.publish.broker = QStringLiteral("ftp://127.0.0.1/readings");
    }
    OptionDialog dialog;
    // The broken meter sits between two good copies of A, while meter 0 is shown, so Ok has to
    // find a problem on a meter that is not shown.
    dialog.setMeterOptions({meterA(), b, meterA()}, 0);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    // Ok with a problem does not finish the dialog; it stays open and switches to the faulty meter
    // and its page.
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog.isVisible());
    // The page with the problem, for the meter that has it.
    QCOMPARE(dialog.shownMeter(), 1);
    QCOMPARE(dialog.cmbLimitsMeter->currentIndex(), 1);
    QCOMPARE(dialog.cmbPublishMeter->currentIndex(), 1);
    QWidget *page = onLimitsPage ? static_cast<QWidget *>(dialog.limitsPage)
                                 : static_cast<QWidget *>(dialog.publishPage);
    QCOMPARE(dialog.tabs->currentWidget(), page);
    QLabel *said = onLimitsPage ? dialog.limitsPage->lblProblem : dialog.publishPage->lblProblem;
    QVERIFY(said->isVisible());
    QVERIFY2(!said->text().isEmpty() && said->text().startsWith(problem), qPrintable(said->text()));

    // Put right, "Ok" takes the three meters' options.
    if (onLimitsPage)
        dialog.limitsPage->chkAbove->setChecked(false);
    else
        dialog.publishPage->chkPublish->setChecked(false);
    QVERIFY(dialog.limitsPage->problem().isEmpty());
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QVector<MeterOptions> result = dialog.meterOptions();
    QCOMPARE(result.size(), 3);
    // Meters 0 and 2 come back exactly as meterA(), so fixing B touched neither.
    QCOMPARE(result.at(0), meterA());
    QCOMPARE(result.at(2), meterA());
    QCOMPARE(result.at(1).serial, b.serial);
    // The upper limit is now unset, an empty optional, rather than kept at -5.
    if (onLimitsPage)
        QCOMPARE(result.at(1).watch.limits.upper, std::optional<double>());
    else
        QVERIFY(!result.at(1).publish.enabled);
}

QTEST_MAIN(TstOptionDialog)
#include "tst_optiondialog.moc"
