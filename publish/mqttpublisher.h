#pragma once

// Publishes one meter's readings to an MQTT broker through libmosquitto (MQTT 3.1.1 or 5):
//   PREFIX/SERIAL/reading  one JSON object per reading, QoS 1, not retained
//   PREFIX/SERIAL/marker   a marker left or edited later on a reading already sent (JSON,
//                          see RecordingPublisher::publishMarker()), QoS 1, not retained
//   PREFIX/SERIAL/status   "online" once connected, "offline" at the end; retained, QoS 1,
//                          and the connection's last will, so a crash or a lost link shows.
//                          The publisher listens there too: when another recorder of the
//                          meter ends (or its will comes) while this one is connected, it
//                          answers "offline" with "online" at once
//   PREFIX/SERIAL/value    the latest numeric value as a plain number, retained, QoS 0
//                          (with PublishOptions::plainValue)
//   DISCOVERY/sensor/...   Home Assistant's discovery configs of the meter, retained, sent
//                          at every connection and when Home Assistant announces itself
//                          (with PublishOptions::discoveryPrefix; see mqttdiscovery.h)
// SERIAL is PublishFormat::topicLevel(serial). The client id is clientId(): two recorders of
// one meter, on one host or two, keep their own connections; the session is clean (what was
// on its way when a connection broke waits in the queue). Readings are sent in order, at most
// PublishOptions::inFlight unacknowledged; readings on their way when a connection breaks
// are sent again on the next one, so each arrives once unless the broker took it and its
// acknowledgement was lost (QoS 1 delivers at least once).
// A calculated value's publisher (PublishOptions::calculated) has the same topics under
// PREFIX/calc/NAME in place of PREFIX/SERIAL, no discovery, and the client id of "calc-NAME".

#include "publisher.h"
#include "publishtarget.h"

class MqttPublisher : public Publisher
{
    Q_OBJECT

public:
    MqttPublisher(const MqttTarget &target, const QString &serial,
                  const PublishOptions &options = PublishOptions(), QObject *parent = nullptr);

    // The topic of `what` ("reading", "status", "value", "marker") for this publisher's
    // serial.
    QByteArray topic(const char *what) const;

    // The client id of a recorder of the meter of `serial` on `host` in the process `pid`:
    // "kv4410-SERIAL-HOST-PID", the serial and the host cut to 32 characters each and made
    // topic levels (PublishFormat::topicLevel()). Longer than the 23 characters every MQTT
    // 3.1.1 broker must take: mosquitto, and MQTT 5 brokers, take it.
    static QByteArray clientId(const QString &serial, const QString &host, qint64 pid);

    // Asks that the meter's Home Assistant sensors be removed when the publisher finishes
    // (with discovery on and the broker reached then): for a meter that goes for good.
    void withdrawDiscovery() { m_withdraw->store(true); }

protected:
    bool itemFor(const PublishReading &reading, PublishItem &item) const override;
    // The first reading after the queue ran empty wakes the worker, which sends what
    // arrived within PublishOptions::sendDelayMs together: one wake-up for several readings.
    bool wakeAt(qsizetype waiting) const override { return waiting == 1; }

private:
    QByteArray m_topicBase;
    QByteArray m_readingTopic;
    QByteArray m_markerTopic;
    // Shared with the worker, which may outlive this part of the object (~Publisher stops it).
    std::shared_ptr<std::atomic<bool>> m_withdraw = std::make_shared<std::atomic<bool>>(false);
};
