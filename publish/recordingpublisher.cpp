/*
 * Publishes a recording's readings and markers to the destinations a PublishSettings names. It
 * builds a fresh Publishing on each start() and drops it on finish() or stop(). start() checks the
 * URLs by building the publishers, forwards their state changes to this object's thread and names
 * the recording. publish() formats a reading only for the destinations set and tags it with an id
 * from the serial, the recording name and the index. finish() keeps the summary and the loss flag
 * after the publishers are gone, so they can still be read until the next start().
 */
#include "recordingpublisher.h"

#include "dmmdata.h"
#include "marker.h"
#include "mqttdiscovery.h"
#include "mqttpublisher.h"
#include "publishformat.h"
#include "publishstore.h"
#include "publishtarget.h"
#include "recordingcsv.h"

#include <QDateTime>

bool PublishSettings::operator==(const PublishSettings &other) const
{
    // All five fields count, so a changed CA file or discovery prefix makes the settings differ.
    return mqttUrl == other.mqttUrl && mqttCaFile == other.mqttCaFile &&
           influxUrl == other.influxUrl && plainValue == other.plainValue &&
           discoveryPrefix == other.discoveryPrefix;
}

QString PublishSettings::brokerUrl(const QString &broker, const QString &prefix)
{
    QString base = broker.trimmed();
    if (base.isEmpty())
        return QString();
    // The broker's query (?version=5) goes after the prefix.
    const int question = base.indexOf(QLatin1Char('?'));
    const QString query = question < 0 ? QString() : base.mid(question);
    if (question >= 0)
        base.truncate(question);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString levels = prefix.trimmed();
    while (levels.startsWith(QLatin1Char('/')))
        levels.remove(0, 1);
    while (levels.endsWith(QLatin1Char('/')))
        levels.chop(1);
    // The prefix is topic levels, not a part of a URL: what a URL gives a meaning of its own
    // (or cannot hold) is escaped, so that the URL's check judges the topic itself.
    QString escaped;
    for (const QChar c : levels) {
        const ushort u = c.unicode();
        // '/' is kept because it separates topic levels. Non-ASCII characters pass as they are and
        // become UTF-8 when the URL is parsed.
        if (u <= 0x20 || u == 0x7f || c == QLatin1Char('%') || c == QLatin1Char('?') ||
            c == QLatin1Char('#'))
            escaped += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else
            escaped += c;
    }
    return base + QLatin1Char('/') + escaped + query;
}

RecordingPublisher::RecordingPublisher(QObject *parent) : QObject(parent) {}

RecordingPublisher::~RecordingPublisher()
{
    stop();
}

bool RecordingPublisher::check(const PublishSettings &settings, QString *error)
{
    // The first bad URL wins, and `error` holds that parse's reason.
    if (!settings.mqttUrl.isEmpty() && !MqttTarget::fromUrl(settings.mqttUrl, error))
        return false;
    if (!settings.influxUrl.isEmpty() && !InfluxTarget::fromUrl(settings.influxUrl, error))
        return false;
    if (!settings.discoveryPrefix.isEmpty() &&
        !MqttDiscovery::checkPrefix(settings.discoveryPrefix, error))
        return false;
    return true;
}

bool RecordingPublisher::start(const PublishSettings &settings, const QString &serial, int waitMs,
                               QString *error, const PublishOptions &options)
{
    // stop() leaves m_recording and m_serial alone, so sameRecording below still compares with the
    // previous start.
    stop();
    // The same meter's recording goes on under its name: what a consumer has of it keeps
    // its ids.
    const bool sameRecording =
        !m_recording.isEmpty() && serial == m_serial && m_calculated == m_startedCalculated;
    // Must come after sameRecording, which compares the flag against the previous start's value.
    m_startedCalculated = m_calculated;
    m_settings = settings;
    m_serial = serial;
    m_summary.clear();
    m_losses = false;
    m_refusalTaken = false;
    // Kept local until every add succeeded. A failing add returns with m_publishing still null
    // (stop() reset it), and the partial set is destroyed.
    auto publishing = std::make_unique<Publishing>();
    PublishOptions storeOptions = options;
    // What a destination has not taken waits on disk, for this recorder or the next.
    if (storeOptions.storeRoot.isEmpty())
        storeOptions.storeRoot = PublishStore::defaultRoot();
    storeOptions.calculated = m_calculated;
    PublishOptions mqttOptions = storeOptions;
    mqttOptions.plainValue = settings.plainValue;
    // Home Assistant's sensors are a meter's.
    if (!m_calculated)
        mqttOptions.discoveryPrefix = settings.discoveryPrefix.toUtf8();
    // MQTT is added before InfluxDB, so a bad MQTT URL is the one reported when both are bad.
    if ((!settings.mqttUrl.isEmpty() &&
         !publishing->addMqtt(settings.mqttUrl, settings.mqttCaFile, serial, mqttOptions, error)) ||
        (!settings.influxUrl.isEmpty() &&
         !publishing->addInflux(settings.influxUrl, serial, storeOptions, error)))
        return false;
    // With neither URL set this returns true without becoming active.
    if (publishing->isEmpty())
        return true;
    for (const auto &publisher : publishing->publishers())
        connect(publisher.get(), &Publisher::stateChanged, this, &RecordingPublisher::stateChanged,
                Qt::QueuedConnection);
    if (waitMs > 0) {
        // A refusal is said (`error`, startState()) but stops nothing: the readings wait on
        // disk and go once the destination takes them.
        publishing->start(waitMs, error);
    } else {
        for (const auto &publisher : publishing->publishers())
            publisher->start();
    }
    // A fresh time stamp sequence for each start, whether or not the recording goes on.
    m_times = ReadingFormats::IncreasingNanoseconds();
    // newRecording() reads m_serial and m_startedCalculated, which must already hold this start's
    // values.
    if (!sameRecording)
        newRecording();
    m_publishing = std::move(publishing);
    emit stateChanged();
    return true;
}

void RecordingPublisher::newRecording()
{
    // Two fresh recordings within a millisecond still get names of their own.
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_recordingTime.isValid() && now <= m_recordingTime)
        now = m_recordingTime.addMSecs(1);
    m_recordingTime = now;
    m_recording = now.toString(QStringLiteral("yyyyMMdd'T'hhmmss.zzz'Z'"));
    m_idBase = (m_startedCalculated ? QByteArrayLiteral("calc/") : QByteArray()) +
               PublishFormat::topicLevel(m_serial) + '/' + m_recording.toUtf8() + '/';
}

QByteArray RecordingPublisher::readingId(qint64 index) const
{
    return m_idBase + QByteArray::number(index);
}

void RecordingPublisher::publish(const DMMData &reading, qint64 index, const QString &note)
{
    if (!m_publishing)
        return;
    // Only what the destinations take is formatted.
    PublishReading item;
    if (!m_settings.mqttUrl.isEmpty()) {
        // The id goes first: a consumer that drops repeats finds it at once.
        QByteArray json = ReadingFormats::jsonLine(index, reading, note);
        // Inserted after the first byte, the object's opening brace, with a trailing comma before
        // the formatter's own fields.
        json.insert(1, "\"id\":" + ReadingFormats::jsonString(QString::fromUtf8(readingId(index))) +
                           ',');
        item.json = std::move(json);
    }
    if (!m_settings.influxUrl.isEmpty())
        item.influx = ReadingFormats::influxLine(reading, m_times.next(reading.time()), note);
    item.hasValue = ReadingFormats::hasNumericValue(reading);
    // 0 stands in when hasValue is false, and consumers go by hasValue.
    item.value = item.hasValue ? reading.value() : 0;
    m_publishing->publish(item);
}

void RecordingPublisher::publishMarker(const Marker &marker)
{
    // Markers go to MQTT only, and a marker with a negative index names no published reading.
    if (!m_publishing || m_settings.mqttUrl.isEmpty() || marker.index < 0)
        return;
    PublishReading item;
    item.marker =
        "{\"id\":" + ReadingFormats::jsonString(QString::fromUtf8(readingId(marker.index))) +
        ",\"index\":" + QByteArray::number(marker.index) + ",\"time\":\"" +
        RecordingCsvWriter::timeText(marker.time) + "\",\"kind\":\"" +
        Marker::kindName(marker.kind) + "\",\"note\":" + ReadingFormats::jsonString(marker.note) +
        '}';
    m_publishing->publish(item);
}

RecordingPublisher::StartState RecordingPublisher::startState(QString *why) const
{
    if (!m_publishing)
        return StartState::Going;
    // Any other outcome, including connected or retrying, counts as Going.
    switch (m_publishing->startOutcome(why)) {
    case PublishStatus::State::Starting:
        return StartState::Pending;
    case PublishStatus::State::Failed:
        return StartState::Refused;
    default:
        return StartState::Going;
    }
}

QString RecordingPublisher::statusText() const
{
    return m_publishing ? m_publishing->statusText() : QString();
}

bool RecordingPublisher::finish(int flushMs)
{
    if (!m_publishing)
        return true;
    // The summary and the loss flag are taken before the reset, because hasLosses() asks the live
    // publishers while m_publishing exists.
    const bool all = m_publishing->finish(flushMs);
    m_summary = m_publishing->summary();
    m_losses = hasLosses();
    m_publishing.reset();
    emit stateChanged();
    return all;
}

bool RecordingPublisher::takeRefusal()
{
    // start() clears m_refusalTaken, so this is true at most once per start.
    if (m_refusalTaken || startState() != StartState::Refused)
        return false;
    m_refusalTaken = true;
    return true;
}

QString RecordingPublisher::refusalNotice(const QString &why)
{
    return why + QStringLiteral("; the readings are recorded and wait on disk until it takes them");
}

bool RecordingPublisher::hasLosses() const
{
    // After finish() the flag saved then answers; while active the publishers are asked directly.
    if (!m_publishing)
        return m_losses;
    for (const auto &publisher : m_publishing->publishers())
        if (publisher->hasLosses())
            return true;
    return false;
}

void RecordingPublisher::withdrawDiscovery()
{
    if (!m_publishing)
        return;
    for (const auto &publisher : m_publishing->publishers())
        if (auto *mqtt = qobject_cast<MqttPublisher *>(publisher.get()))
            mqtt->withdrawDiscovery();
}

void RecordingPublisher::stop()
{
    // A flush time of 0, so whatever is queued stays on disk.
    if (m_publishing)
        finish(0);
}
