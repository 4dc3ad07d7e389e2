#pragma once

// Home Assistant's MQTT discovery for a meter whose readings go to an MQTT broker: one
// retained config message per meter and quantity, so that Home Assistant lists the meter as a
// device with a sensor per quantity without any configuration of its own.
//
//   DISCOVERY/sensor/kv4410_SERIAL/QUANTITY/config   the sensor's config (JSON), retained;
//                                                    an empty retained message removes it
//   DISCOVERY/status                                 Home Assistant says "online" here when
//                                                    it starts: the configs are sent again
//
// Every sensor reads kv4410's own reading topic (PREFIX/SERIAL/reading, one JSON object per
// reading) and turns the reading into its quantity in a fixed unit with a template: a sensor
// shows a value while the meter measures its quantity, and is unknown while the meter shows
// another function, an overload or an error. The sensors are available while kv4410's status
// topic (PREFIX/SERIAL/status, retained, with "offline" as the connection's last will) says
// "online".

#include <QByteArray>
#include <QString>

#include <vector>

namespace MqttDiscovery
{

// The discovery prefix Home Assistant uses unless told otherwise.
inline const char kDefaultPrefix[] = "homeassistant";

// One quantity the meter measures, as one sensor.
struct Quantity {
    const char *id;          // the object id in the topic and in unique_id ("voltage_dc")
    const char *name;        // the sensor's name below the device's ("DC voltage")
    const char *function;    // the reading's "function" ("DC")
    const char *deviceClass; // Home Assistant's device class; nullptr where it has none
    const char *unit;        // the sensor's unit ("V")
    int decimals;            // decimals the sensor's value keeps (the finest resolution)
    // The reading's units that belong to the quantity, with what a value in each is
    // multiplied by to give the sensor's unit: {"mV", 0.001}, {"V", 1}.
    std::vector<std::pair<QString, double>> units;
};

// The quantities of the KV4410, each a sensor of every meter.
const std::vector<Quantity> &quantities();

// One message to publish retained.
struct Message {
    QByteArray topic;
    QByteArray payload; // empty: removes what the topic held
};

// Whether `prefix` can be a discovery prefix: not empty, UTF-8 topic levels without the
// wildcards '+' and '#', no empty level, no control character, not a broker topic ('$').
// False with a one-line reason otherwise.
bool checkPrefix(const QString &prefix, QString *error);

// "kv4410_" and the serial with every character but ASCII letters, digits, '_' and '-' made
// '_' (Home Assistant takes no other in a topic's node id); the device's identifier and the
// start of every unique_id.
QByteArray nodeId(const QString &serial);

// PREFIX/sensor/kv4410_SERIAL/QUANTITY/config
QByteArray configTopic(const QByteArray &prefix, const QString &serial, const Quantity &quantity);

// PREFIX/status, where Home Assistant announces itself.
QByteArray statusTopic(const QByteArray &prefix);

// The config of one quantity's sensor for the meter of `serial`, whose topics begin with
// `topicBase` (PREFIX/SERIAL as MqttPublisher::topic() gives them): compact JSON.
QByteArray config(const Quantity &quantity, const QString &serial, const QByteArray &topicBase);

// The value template of a quantity: the reading's value in the quantity's unit, or None (Home
// Assistant's "unknown") for a reading of another quantity or without a value.
QByteArray valueTemplate(const Quantity &quantity);

// The config of every quantity of the meter.
std::vector<Message> configs(const QByteArray &prefix, const QString &serial,
                             const QByteArray &topicBase);

// Empty retained messages on every config topic of the meter: Home Assistant then forgets
// its sensors, and the broker the configs.
std::vector<Message> removals(const QByteArray &prefix, const QString &serial);

} // namespace MqttDiscovery
