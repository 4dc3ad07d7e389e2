/*
 * Converts one meter's publishing choice between its options.ini keys and what the publisher runs
 * with. read() and write() work on the group "Publish" inside whatever group the caller has
 * already begun, so the same code serves the top of the file or a meter's own group. settings()
 * turns the choice into PublishSettings, and problem() checks that choice before it is used.
 */
#include "publishchoice.h"

#include "mqttdiscovery.h"

#include <QCoreApplication>
#include <QSettings>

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
    // When off, the result is the default PublishSettings, which callers treat as publishing
    // nowhere.
    if (!enabled)
        return out;
    out.mqttUrl = PublishSettings::brokerUrl(broker, prefix);
    out.influxUrl = database.trimmed();
    // Discovery needs a broker: with no MQTT URL, the discovery prefix stays empty even when
    // discovery is on. A blank or all-space prefix falls back to MqttDiscovery::kDefaultPrefix.
    if (discovery && !out.mqttUrl.isEmpty()) {
        const QString wanted = discoveryPrefix.trimmed();
        out.discoveryPrefix =
            wanted.isEmpty() ? QString::fromLatin1(MqttDiscovery::kDefaultPrefix) : wanted;
    }
    return out;
}

QString PublishChoice::problem() const
{
    // The texts keep the page's context: they are shown on it.
    QString why;
    // The page's own checks come first, so their clearer texts win. Only when both pass does the
    // publisher's URL check on settings() give the reason.
    if (enabled && broker.trimmed().isEmpty() && database.trimmed().isEmpty())
        why = QCoreApplication::translate("PublishPage",
                                          "Give a broker or a database to publish to.");
    else if (enabled && discovery && broker.trimmed().isEmpty())
        why = QCoreApplication::translate(
            "PublishPage", "Home Assistant finds the meter through a broker: give one.");
    else
        RecordingPublisher::check(settings(), &why);
    return why;
}

PublishChoice PublishChoice::read(QSettings &settings)
{
    PublishChoice choice;
    settings.beginGroup(kGroup);
    // Keys missing from the file read as off and empty strings, the same values a default
    // PublishChoice holds.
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
