#pragma once

// The destinations one recording publishes to, driven as one: what `kv4410-cli record
// --mqtt URL --influx URL` and the window's publish options set up for a meter.
//
//     Publishing publishing;
//     if (!publishing.addMqtt(url, caFile, serial, options, &error) || ...
//         || !publishing.start(startMs, &error))  -> a message and exit 2
//     publishing.publish(reading);                  for each recorded reading
//     publishing.finish(5000);  publishing.summary() at the end

#include "publisher.h"

#include <QStringList>

#include <memory>
#include <vector>

class Publishing
{
public:
    Publishing() = default;
    Publishing(const Publishing &) = delete;
    Publishing &operator=(const Publishing &) = delete;

    // Adds a publisher to the broker of `url` (mqtt[s]://...), trusting `caFile` for mqtts
    // (empty: the system's CA certificates). False with `error` set for a bad URL.
    bool addMqtt(const QString &url, const QString &caFile, const QString &serial,
                 const PublishOptions &options, QString *error);
    // Adds a publisher to the InfluxDB write endpoint `url`. False with `error` for a bad URL.
    bool addInflux(const QString &url, const QString &serial, const PublishOptions &options,
                   QString *error);

    // Starts every publisher and waits, up to `timeoutMs` in all, until each is connected, is
    // being retried (a destination that is down does not stop the recording) or failed for
    // good. False with `error` ("MQTT: the broker refused the connection: not authorised")
    // when one failed for good: an unknown host or a refused login.
    bool start(int timeoutMs, QString *error);
    // How the start went so far, without waiting: Failed, with `error` as start() gives it,
    // when a publisher failed for good before anything else; Starting while one has not
    // answered yet; otherwise Connected (every one is connected or being retried).
    PublishStatus::State startOutcome(QString *error = nullptr) const;

    // Hands the reading to every publisher; constant time, never waits.
    void publish(const PublishReading &reading)
    {
        for (const auto &publisher : m_publishers)
            publisher->publish(reading);
    }

    bool isEmpty() const { return m_publishers.empty(); }
    const std::vector<std::unique_ptr<Publisher>> &publishers() const { return m_publishers; }

    // The publishers' status lines joined by "; ", for a status bar.
    QString statusText() const;
    // Flushes every publisher for up to `flushMs` in all and stops them. True when every
    // reading was acknowledged.
    bool finish(int flushMs = 5000);
    // One line per publisher: "MQTT: 1234 published, 0 queued, 0 dropped".
    QStringList summary() const;

private:
    std::vector<std::unique_ptr<Publisher>> m_publishers;
};
