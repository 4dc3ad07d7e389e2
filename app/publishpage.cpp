#include "publishpage.h"

#include "mqttdiscovery.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

namespace
{
const QString kGroup = QStringLiteral("Publish");
}

bool PublishChoice::operator==(const PublishChoice &other) const
{
    return enabled == other.enabled && broker == other.broker && prefix == other.prefix &&
           database == other.database && discovery == other.discovery &&
           discoveryPrefix == other.discoveryPrefix;
}

PublishSettings PublishChoice::settings() const
{
    PublishSettings out;
    if (!enabled)
        return out;
    out.mqttUrl = PublishSettings::brokerUrl(broker, prefix);
    out.influxUrl = database.trimmed();
    if (discovery && !out.mqttUrl.isEmpty()) {
        const QString wanted = discoveryPrefix.trimmed();
        out.discoveryPrefix =
            wanted.isEmpty() ? QString::fromLatin1(MqttDiscovery::kDefaultPrefix) : wanted;
    }
    return out;
}

PublishChoice PublishChoice::read(QSettings &settings)
{
    PublishChoice choice;
    settings.beginGroup(kGroup);
    choice.enabled = settings.value(QStringLiteral("Enabled"), false).toBool();
    choice.broker = settings.value(QStringLiteral("BrokerUrl")).toString();
    choice.prefix = settings.value(QStringLiteral("Prefix")).toString();
    choice.database = settings.value(QStringLiteral("DatabaseUrl")).toString();
    choice.discovery = settings.value(QStringLiteral("Discovery"), false).toBool();
    choice.discoveryPrefix = settings.value(QStringLiteral("DiscoveryPrefix")).toString();
    settings.endGroup();
    return choice;
}

void PublishChoice::write(QSettings &settings) const
{
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("Enabled"), enabled);
    settings.setValue(QStringLiteral("BrokerUrl"), broker);
    settings.setValue(QStringLiteral("Prefix"), prefix);
    settings.setValue(QStringLiteral("DatabaseUrl"), database);
    // Home Assistant's keys only once used: the group stays as it was for who never does.
    if (discovery || !discoveryPrefix.isEmpty()) {
        settings.setValue(QStringLiteral("Discovery"), discovery);
        settings.setValue(QStringLiteral("DiscoveryPrefix"), discoveryPrefix);
    } else {
        settings.remove(QStringLiteral("Discovery"));
        settings.remove(QStringLiteral("DiscoveryPrefix"));
    }
    settings.endGroup();
}

PublishPage::PublishPage(QWidget *parent) : QWidget(parent)
{
    chkPublish = new QCheckBox(tr("Publish the recorded readings"));
    editBroker = new QLineEdit;
    editBroker->setPlaceholderText(QStringLiteral("mqtt://HOST:1883"));
    editPrefix = new QLineEdit;
    editPrefix->setPlaceholderText(QStringLiteral("lab"));
    editDatabase = new QLineEdit;
    editDatabase->setPlaceholderText(QStringLiteral("http://HOST:8086/write?db=lab"));
    chkDiscovery = new QCheckBox(tr("Announce the meter to Home Assistant (MQTT discovery)"));
    editDiscoveryPrefix = new QLineEdit;
    editDiscoveryPrefix->setPlaceholderText(QString::fromLatin1(MqttDiscovery::kDefaultPrefix));
    lblProblem = new QLabel;
    lblProblem->setObjectName(QStringLiteral("publishProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->hide();

    // A grid, not a form: the recording page's form stays the dialog's only one.
    auto *grid = new QGridLayout;
    int row = 0;
    for (QLineEdit *edit : {editBroker, editPrefix, editDatabase}) {
        static const char *const labels[] = {QT_TR_NOOP("MQTT broker"), QT_TR_NOOP("Topic prefix"),
                                             QT_TR_NOOP("InfluxDB write URL")};
        auto *label = new QLabel(tr(labels[row]));
        label->setBuddy(edit);
        // Room for a whole URL such as "http://influx.lab.example:8086/write?db=lab".
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 44);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    }
    grid->addWidget(chkDiscovery, row++, 0, 1, 2);
    auto *discoveryLabel = new QLabel(tr("Discovery prefix"));
    discoveryLabel->setBuddy(editDiscoveryPrefix);
    grid->addWidget(discoveryLabel, row, 0);
    grid->addWidget(editDiscoveryPrefix, row, 1);

    auto *layout = new QVBoxLayout;
    layout->addWidget(chkPublish);
    layout->addLayout(grid);
    layout->addWidget(lblProblem);
    layout->addStretch();
    setLayout(layout);

    connect(chkPublish, &QCheckBox::toggled, this, &PublishPage::enableFields);
    connect(chkDiscovery, &QCheckBox::toggled, this, &PublishPage::enableFields);
    enableFields();
}

void PublishPage::setChoice(const PublishChoice &choice)
{
    chkPublish->setChecked(choice.enabled);
    editBroker->setText(choice.broker);
    editPrefix->setText(choice.prefix);
    editDatabase->setText(choice.database);
    chkDiscovery->setChecked(choice.discovery);
    editDiscoveryPrefix->setText(choice.discoveryPrefix);
    enableFields();
}

PublishChoice PublishPage::choice() const
{
    PublishChoice choice;
    choice.enabled = chkPublish->isChecked();
    choice.broker = editBroker->text().trimmed();
    choice.prefix = editPrefix->text().trimmed();
    choice.database = editDatabase->text().trimmed();
    choice.discovery = chkDiscovery->isChecked();
    choice.discoveryPrefix = editDiscoveryPrefix->text().trimmed();
    return choice;
}

bool PublishPage::check()
{
    const PublishChoice chosen = choice();
    QString problem;
    if (chosen.enabled && chosen.broker.isEmpty() && chosen.database.isEmpty())
        problem = tr("Give a broker or a database to publish to.");
    else if (chosen.enabled && chosen.discovery && chosen.broker.isEmpty())
        problem = tr("Home Assistant finds the meter through a broker: give one.");
    else
        RecordingPublisher::check(chosen.settings(), &problem);
    lblProblem->setText(problem);
    lblProblem->setVisible(!problem.isEmpty());
    return problem.isEmpty();
}

void PublishPage::enableFields()
{
    for (QWidget *field : {static_cast<QWidget *>(editBroker), static_cast<QWidget *>(editPrefix),
                           static_cast<QWidget *>(editDatabase)})
        field->setEnabled(chkPublish->isChecked());
    chkDiscovery->setEnabled(chkPublish->isChecked());
    editDiscoveryPrefix->setEnabled(chkPublish->isChecked() && chkDiscovery->isChecked());
}
