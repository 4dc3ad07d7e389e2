/*
 * Builds the publish page's fields and moves a PublishChoice in and out of them. setChoice() fills
 * the fields; choice() reads them back with surrounding spaces trimmed. check() asks the choice
 * for its problem and shows it under the fields. enableFields() runs on each toggle of the two
 * check boxes and after setChoice(), so fields that do not apply are greyed out.
 */
#include "publishpage.h"

#include "mqttdiscovery.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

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
    // The placeholder is MqttDiscovery's default prefix.
    editDiscoveryPrefix->setPlaceholderText(QString::fromLatin1(MqttDiscovery::kDefaultPrefix));
    lblProblem = new QLabel;
    lblProblem->setObjectName(QStringLiteral("publishProblem"));
    lblProblem->setWordWrap(true);
    // Hidden until check() finds a problem.
    lblProblem->hide();

    // A grid, not a form: the recording page's form stays the dialog's only one.
    auto *grid = new QGridLayout;
    int row = 0;
    for (QLineEdit *edit : {editBroker, editPrefix, editDatabase}) {
        // The labels are picked by `row`, which counts the three edits in the same order, so this
        // array and the edit list must stay in the same order.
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
    // The discovery check box spans both columns of its own row.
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
    // Trimmed, so a URL pasted with a leading or trailing space is kept without it; setChoice()
    // puts text back as given.
    choice.broker = editBroker->text().trimmed();
    choice.prefix = editPrefix->text().trimmed();
    choice.database = editDatabase->text().trimmed();
    choice.discovery = chkDiscovery->isChecked();
    choice.discoveryPrefix = editDiscoveryPrefix->text().trimmed();
    return choice;
}

bool PublishPage::check()
{
    // The label is cleared and hidden when there is no problem, so a reason from an earlier check
    // does not stay.
    const QString problem = choice().problem();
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
