/*
 * Holds the MQTT and InfluxDB publishers of one recording and drives them together. The add
 * methods parse a URL into a target and append a publisher. start() starts all of them and then
 * waits on each in turn within one shared timeout, and startOutcome() reduces their start states
 * to one. finish() flushes them on parallel threads. statusText() and summary() collect each
 * publisher's own texts in the order the publishers were added.
 */
#include "publishing.h"

#include "influxpublisher.h"
#include "mqttpublisher.h"

#include <QElapsedTimer>

#include <algorithm>
#include <thread>

bool Publishing::addMqtt(const QString &url, const QString &caFile, const QString &serial,
                         const PublishOptions &options, QString *error)
{
    auto target = MqttTarget::fromUrl(url, error);
    if (!target)
        return false;
    // caFile is set on the parsed target because fromUrl takes only the URL.
    target->caFile = caFile;
    m_publishers.push_back(std::make_unique<MqttPublisher>(*target, serial, options));
    return true;
}

bool Publishing::addInflux(const QString &url, const QString &serial, const PublishOptions &options,
                           QString *error)
{
    const auto target = InfluxTarget::fromUrl(url, error);
    if (!target)
        return false;
    m_publishers.push_back(std::make_unique<InfluxPublisher>(*target, serial, options));
    return true;
}

bool Publishing::start(int timeoutMs, QString *error)
{
    // Every publisher starts before any is waited on, so their connections proceed at the same
    // time and one timeout covers them all.
    for (const auto &publisher : m_publishers)
        publisher->start();
    QElapsedTimer clock;
    clock.start();
    for (const auto &publisher : m_publishers) {
        // Each wait gets what is left of the budget, never below 0. For example, with 3000 ms and
        // a first wait of 2500 ms, the second wait gets 500 ms.
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        // Once one publisher has failed for good, the rest are not waited on, because startOutcome
        // then reports the failure anyway.
        if (publisher->waitStarted(left) == PublishStatus::State::Failed)
            break;
    }
    return startOutcome(error) != PublishStatus::State::Failed;
}

PublishStatus::State Publishing::startOutcome(QString *error) const
{
    bool answered = true;
    for (const auto &publisher : m_publishers) {
        const PublishStatus::State state = publisher->startedAs();
        // The first failed publisher in adding order decides the outcome, even when an earlier one
        // is still starting.
        if (state == PublishStatus::State::Failed) {
            if (error)
                *error = publisher->kind() + QStringLiteral(": ") + publisher->status().reason;
            return state;
        }
        answered = answered && state != PublishStatus::State::Starting;
    }
    return answered ? PublishStatus::State::Connected : PublishStatus::State::Starting;
}

QString Publishing::statusText() const
{
    QStringList parts;
    for (const auto &publisher : m_publishers)
        parts.append(publisher->statusText());
    return parts.join(QStringLiteral("; "));
}

bool Publishing::finish(int flushMs)
{
    // The publishers flush side by side, so that one destination that is down does not take
    // the others' time.
    std::vector<std::thread> finishing;
    // This is a vector<char> rather than a vector<bool>. Each thread writes its own element, and
    // vector<bool> packs elements into shared bytes that concurrent writes would race on.
    std::vector<char> done(m_publishers.size(), 0);
    for (size_t i = 0; i < m_publishers.size(); ++i)
        finishing.emplace_back(
            [this, i, flushMs, &done] { done[i] = m_publishers[i]->finish(flushMs) ? 1 : 0; });
    for (auto &thread : finishing)
        thread.join();
    // With no publishers this is true, because all_of holds on an empty range.
    return std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
}

QStringList Publishing::summary() const
{
    QStringList lines;
    for (const auto &publisher : m_publishers)
        lines.append(publisher->summaryText());
    return lines;
}
