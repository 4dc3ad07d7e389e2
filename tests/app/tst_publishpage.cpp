// The "Publish" page of the options dialog on its own: off by default, the URLs it builds,
// the check on "Ok", and its keys in options.ini beside the recording options.

#include "optiondialog.h"
#include "publishpage.h"
#include "publishtarget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

// Qt Test runs each private slot as one test; a slot ending in _data fills a table, and the slot
// of the same name then runs once per row, reading the row's values through QFETCH.
class TstPublishPage : public QObject
{
    Q_OBJECT

private slots:
    void offByDefault();
    void settings_data();
    void settings();
    void okChecksThePage_data();
    void okChecksThePage();
    void keysOfItsOwn();
};

// Builds the whole dialog and checks that a fresh Publish page matches a default PublishChoice.
// That choice builds no settings, and its three edits stay disabled until the box is ticked.
void TstPublishPage::offByDefault()
{
    OptionDialog dialog;
    QCOMPARE(dialog.tabs->tabText(0), QStringLiteral("Recording"));
    const int index = dialog.tabs->indexOf(dialog.publishPage);
    QVERIFY(index > 0);
    QCOMPARE(dialog.tabs->tabText(index), QStringLiteral("Publish"));
    QCOMPARE(dialog.tabs->currentIndex(), 0); // the recording options come first

    PublishPage *page = dialog.publishPage;
    QCOMPARE(page->choice(), PublishChoice());
    QVERIFY(!page->chkPublish->isChecked());
    QVERIFY(PublishChoice().settings().isEmpty());
    for (QLineEdit *edit : {page->editBroker, page->editPrefix, page->editDatabase})
        QVERIFY(!edit->isEnabled());
    // The click goes to a shown, exposed window with the Publish tab current, so it reaches the
    // box the way a user's would. It lands 4 pixels from the box's left edge, halfway down.
    dialog.show();
    dialog.tabs->setCurrentWidget(page);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(page->chkPublish, Qt::LeftButton, {},
                      QPoint(4, page->chkPublish->height() / 2));
    QVERIFY(page->chkPublish->isChecked());
    for (QLineEdit *edit : {page->editBroker, page->editPrefix, page->editDatabase})
        QVERIFY(edit->isEnabled());
    // Ticking the box with every field still empty shows no problem yet; okChecksThePage shows
    // that the check happens only when "Ok" is pressed.
    QVERIFY(page->lblProblem->isHidden());
}

// Each row gives what the user types and the URLs the page must build. The last column is the
// topic prefix that MqttTarget::fromUrl reads back out of the built MQTT URL.
void TstPublishPage::settings_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("mqttUrl");
    QTest::addColumn<QString>("influxUrl");
    QTest::addColumn<QString>("topicPrefix"); // what the publisher makes of the URL

    // With the box unticked, both URLs stay empty whatever the fields hold.
    QTest::newRow("off keeps what was typed out of use") << false << "mqtt://b:1883"
                                                         << "lab"
                                                         << "http://db:8086/write?db=lab"
                                                         << ""
                                                         << ""
                                                         << "";
    QTest::newRow("both") << true << "mqtt://b:1883"
                          << "lab"
                          << "http://db:8086/write?db=lab"
                          << "mqtt://b:1883/lab"
                          << "http://db:8086/write?db=lab"
                          << "lab";
    QTest::newRow("slashes around the prefix") << true << " mqtts://u@b/ "
                                               << "/lab/bench 1/"
                                               << ""
                                               << "mqtts://u@b/lab/bench%201"
                                               << ""
                                               << "lab/bench 1";
    // A query on the broker stays at the end, so the prefix goes between the host and
    // "?version=5".
    QTest::newRow("the broker's version goes after the prefix") << true << "mqtt://b:1883?version=5"
                                                                << "lab"
                                                                << ""
                                                                << "mqtt://b:1883/lab?version=5"
                                                                << ""
                                                                << "lab";
    QTest::newRow("a version after the broker's slash") << true << "mqtt://b/?version=3.1.1"
                                                        << "lab/a"
                                                        << ""
                                                        << "mqtt://b/lab/a?version=3.1.1"
                                                        << ""
                                                        << "lab/a";
    // The characters '%', ' ' and '?' become %25, %20 and %3F, so the '?' is not taken as the
    // start of a query and fromUrl still reads "100% ok?".
    QTest::newRow("what a URL reads otherwise") << true << "mqtt://b"
                                                << "100% ok?"
                                                << ""
                                                << "mqtt://b/100%25%20ok%3F"
                                                << ""
                                                << "100% ok?";
    // With no broker there is no MQTT URL, and the prefix goes unused; the database URL is trimmed
    // of its spaces.
    QTest::newRow("database only") << true << ""
                                   << "lab"
                                   << " http://db/write?db=x "
                                   << ""
                                   << "http://db/write?db=x"
                                   << "";
}

// Types into the edits with keyClicks, so the text reaches them as typed input rather than through
// setText.
void TstPublishPage::settings()
{
    QFETCH(bool, enabled);
    QFETCH(QString, broker);
    QFETCH(QString, prefix);
    QFETCH(QString, database);
    QFETCH(QString, mqttUrl);
    QFETCH(QString, influxUrl);
    QFETCH(QString, topicPrefix);

    PublishPage page;
    page.chkPublish->setChecked(enabled);
    QTest::keyClicks(page.editBroker, broker);
    QTest::keyClicks(page.editPrefix, prefix);
    QTest::keyClicks(page.editDatabase, database);
    const PublishSettings settings = page.choice().settings();
    QCOMPARE(settings.mqttUrl, mqttUrl);
    QCOMPARE(settings.influxUrl, influxUrl);
    // The page sets neither a CA file nor plainValue, so both keep their defaults.
    QCOMPARE(settings.mqttCaFile, QString());
    QVERIFY(!settings.plainValue);
    // The MQTT URL must also parse as a target whose prefix is the expected one; an empty URL has
    // nothing to parse.
    if (!mqttUrl.isEmpty()) {
        QString error;
        const auto target = MqttTarget::fromUrl(mqttUrl, &error);
        QVERIFY2(target, qPrintable(error));
        QCOMPARE(QString::fromUtf8(target->prefix), topicPrefix);
    }

    // What the page shows again is what it gave.
    PublishPage again;
    // Reloading the page's own choice into a fresh page must give the same choice back. The edits'
    // enabled state must follow the box there too.
    again.setChoice(page.choice());
    QCOMPARE(again.choice(), page.choice());
    QCOMPARE(again.editBroker->isEnabled(), enabled);
}

// The problem column is matched with startsWith. In rows that give only "bad MQTT URL: ", the rest
// of the reason comes from the URL parser and is left unchecked.
void TstPublishPage::okChecksThePage_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("problem"); // the start of the reason; empty: accepted

    // Publishing is off, so fields that would fail the check are accepted.
    QTest::newRow("off, anything typed") << false << "nonsense"
                                         << ""
                                         << "ftp://x"
                                         << "";
    QTest::newRow("broker and prefix") << true << "mqtt://127.0.0.1:1883"
                                       << "lab"
                                       << ""
                                       << "";
    // Ticked, with neither a broker nor a database, is refused with this message.
    QTest::newRow("on, nothing given") << true << ""
                                       << ""
                                       << ""
                                       << "Give a broker or a database to publish to.";
    QTest::newRow("broker without prefix")
        << true << "mqtt://b"
        << ""
        << ""
        << "bad MQTT URL: it needs a topic prefix after the host, as in mqtt://HOST/lab";
    QTest::newRow("not an MQTT URL") << true << "http://b"
                                     << "lab"
                                     << ""
                                     << "bad MQTT URL: ";
    QTest::newRow("bad port") << true << "mqtt://b:99999"
                              << "lab"
                              << ""
                              << "bad MQTT URL: ";
    // What the command line takes in --mqtt, the page takes as well; what it refuses, the
    // page refuses for the same reason.
    QTest::newRow("MQTT 5") << true << "mqtt://127.0.0.1:1883?version=5"
                            << "lab"
                            << ""
                            << "";
    QTest::newRow("a prefix with a space") << true << "mqtt://127.0.0.1:1883"
                                           << "lab/bench 1"
                                           << ""
                                           << "";
    QTest::newRow("an unknown version") << true << "mqtt://b?version=4"
                                        << "lab"
                                        << ""
                                        << "bad MQTT URL: version must be 3.1.1 or 5";
    QTest::newRow("a wildcard in the prefix")
        << true << "mqtt://b"
        << "lab/#"
        << ""
        << "bad MQTT URL: the topic prefix cannot hold the wildcards + or #";
    QTest::newRow("a control character in the prefix")
        << true << "mqtt://b"
        << "lab\tx"
        << ""
        << "bad MQTT URL: the topic prefix holds a control character";
    QTest::newRow("database without db")
        << true << ""
        << ""
        << "http://db/write"
        << "bad InfluxDB URL: it needs the database, as in /write?db=lab";
}

// Loads the choice through setChoice instead of typing, then presses "Ok". open() returns at once,
// so the click can be sent; the spy counts the finished signals.
void TstPublishPage::okChecksThePage()
{
    QFETCH(bool, enabled);
    QFETCH(QString, broker);
    QFETCH(QString, prefix);
    QFETCH(QString, database);
    QFETCH(QString, problem);

    OptionDialog dialog;
    PublishChoice choice;
    choice.enabled = enabled;
    choice.broker = broker;
    choice.prefix = prefix;
    choice.database = database;
    dialog.publishPage->setChoice(choice);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    if (problem.isEmpty()) {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        return;
    }
    // The dialog stays, on the page at fault, and says why.
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.tabs->currentWidget(), dialog.publishPage);
    QVERIFY(dialog.publishPage->lblProblem->isVisible());
    QVERIFY2(dialog.publishPage->lblProblem->text().startsWith(problem),
             qPrintable(dialog.publishPage->lblProblem->text()));

    // Turned off, it goes.
    dialog.publishPage->chkPublish->setChecked(false);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.publishPage->lblProblem->isHidden());
}

void TstPublishPage::keysOfItsOwn()
{
    // A new temporary directory holds the options.ini, so no earlier run's keys can show up.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        // A recording option goes in first; the Publish keys must then sit beside it without
        // disturbing it.
        settings.setValue(QStringLiteral("Options/SamplePoints"), 7);
        // A file without a Publish group reads as the default choice, which is off.
        QCOMPARE(PublishChoice::read(settings), PublishChoice()); // none yet: off
        PublishChoice choice;
        choice.enabled = true;
        choice.broker = QStringLiteral("mqtt://b:1883");
        choice.prefix = QStringLiteral("lab/desk 3");
        // The database URL holds '&' and commas, and these must come back unchanged.
        choice.database = QStringLiteral("http://db:8086/write?db=lab&rp=a,b");
        choice.write(settings);
    }
    QSettings settings(path, QSettings::IniFormat);
    // After the write, the file holds exactly the Options and Publish groups, and SamplePoints
    // keeps its 7.
    QCOMPARE(settings.childGroups(), (QStringList{"Options", "Publish"}));
    QCOMPARE(settings.value(QStringLiteral("Options/SamplePoints")).toInt(), 7);
    settings.beginGroup(QStringLiteral("Publish"));
    // The Publish group holds exactly these four keys.
    QCOMPARE(settings.childKeys(), (QStringList{"BrokerUrl", "DatabaseUrl", "Enabled", "Prefix"}));
    settings.endGroup();
    const PublishChoice read = PublishChoice::read(settings);
    QVERIFY(read.enabled);
    QCOMPARE(read.prefix, QStringLiteral("lab/desk 3"));
    QCOMPARE(read.database, QStringLiteral("http://db:8086/write?db=lab&rp=a,b"));
    // The broker and prefix are stored apart; the MQTT URL is built from them on reading, with the
    // space in "lab/desk 3" encoded as %20.
    QCOMPARE(read.settings().mqttUrl, QStringLiteral("mqtt://b:1883/lab/desk%203"));
}

// QTEST_MAIN creates the application object that the widgets need, then runs the slots in the
// order they are declared.
QTEST_MAIN(TstPublishPage)
#include "tst_publishpage.moc"
