#pragma once

// The readings one recording session records, published to the destinations the user named:
// what `kv4410-cli record --mqtt URL --influx URL` and the window's "Publish" options share.
// Each recorded reading is formatted once, as the recording's own formats write it (the JSON
// object of `--format jsonl`, the line of `--format influx` with a time stamp that never
// repeats for the meter, the plain value), and handed over in constant time; the publishers'
// threads do the rest, so the recording never waits for the network.
//
// A calculated value (setCalculated()) is published as a meter is, under its name in place of
// a serial: its MQTT messages on PREFIX/calc/NAME/reading (status, value and marker beside
// it), its InfluxDB points tagged serial=NAME (the line `record --format influx` writes for
// its rows), its ids "calc/NAME/RECORDING/INDEX"; no Home Assistant discovery.

#include "publishing.h"
#include "readingformats.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class DMMData;
struct Marker;

// Where a meter's readings go; empty URLs go nowhere.
struct PublishSettings {
    QString mqttUrl;         // mqtt[s]://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX
    QString mqttCaFile;      // mqtts: the CA certificates to trust; empty: the system's
    QString influxUrl;       // the InfluxDB write endpoint with its query
    bool plainValue = false; // MQTT: PREFIX/SERIAL/value too
    QString discoveryPrefix; // MQTT: Home Assistant discovery under it; empty: none

    bool isEmpty() const { return mqttUrl.isEmpty() && influxUrl.isEmpty(); }
    bool operator==(const PublishSettings &other) const;
    bool operator!=(const PublishSettings &other) const { return !(*this == other); }

    // The broker URL of a broker ("mqtt://HOST:PORT", with or without a trailing '/', with or
    // without a query such as "?version=5") and a topic prefix ("lab/bench 1", leading and
    // trailing '/' ignored) given apart, as one URL: "mqtt://HOST:PORT/lab/bench%201?version=5".
    // The prefix's spaces, control characters, '%', '?' and '#' are %-escaped. Empty when the
    // broker is.
    static QString brokerUrl(const QString &broker, const QString &prefix);
};

class RecordingPublisher : public QObject
{
    Q_OBJECT

public:
    explicit RecordingPublisher(QObject *parent = nullptr);
    ~RecordingPublisher() override; // stops at once, without waiting for what is queued

    // Whether the URLs of `settings` can be used, without connecting: false with a one-line
    // reason ("bad MQTT URL: ..."). The CA file is looked at when the publisher starts.
    static bool check(const PublishSettings &settings, QString *error);

    // Publishes from now on the readings of the meter of `serial` (its bridge's serial) to
    // the destinations of `settings`, in place of those before (which stop at once). What a
    // destination has not acknowledged waits on disk (PublishOptions::storeRoot, by default
    // PublishStore::defaultRoot()) and is sent in order, by this recorder once the
    // destination takes readings, or by the next one that publishes there. With `waitMs`
    // above 0, waits up to that long for each destination to connect, to be retried or to
    // refuse: a refusal (an unknown host, a refused login, a missing database) sets `error`
    // ("MQTT: the broker refused the connection: not authorised") and startState(), but the
    // readings are kept all the same and the destination tried again now and then. With 0,
    // returns at once and the status and startState() tell: the window, and a recording
    // that reads its meters all the while. False only for a bad URL (nothing is published).
    bool start(const PublishSettings &settings, const QString &serial, int waitMs, QString *error,
               const PublishOptions &options = PublishOptions());
    // How the start of the destinations went, without waiting.
    enum class StartState {
        Pending, // one has not answered yet
        Refused, // one refused for good before anything else (a bad host or login)
        Going,   // each is connected or being retried; also when not active
    };
    // The start's state; with Refused, `why` says which destination and why ("MQTT: the
    // broker refused the connection: not authorised"). After a start() that did not wait,
    // a recording reads its meter all the while and decides on Refused when it comes.
    StartState startState(QString *why = nullptr) const;
    // True once after each start() whose destinations refused (startState() Refused): a
    // recording says the refusal once and goes on.
    bool takeRefusal();
    // What a recording says of a refusal `why` (as startState() gives it): "MQTT: the broker
    // refused the connection: not authorised; the readings are recorded and wait on disk
    // until it takes them".
    static QString refusalNotice(const QString &why);
    // Whether the readings to publish are those of a calculated value, named by the `serial`
    // of start() (see above), rather than of a meter. Set before start(); kept across starts.
    void setCalculated(bool calculated) { m_calculated = calculated; }
    bool isCalculated() const { return m_calculated; }
    // Whether readings are being published.
    bool isActive() const { return m_publishing != nullptr; }
    // The serial and the settings of the last start().
    const QString &serial() const { return m_serial; }
    const PublishSettings &settings() const { return m_settings; }

    // Hands the `index`-th reading of the recording to every destination, with the note the
    // recording's own files give it (alarms, the trigger, "link back", markers: the "note"
    // field of the JSON message, the string field note of the InfluxDB point); constant time.
    // The JSON message carries an "id" too: readingId().
    void publish(const DMMData &reading, qint64 index, const QString &note = QString());
    // Publishes a marker left, or a note edited, on a reading that was published before
    // (MQTT only): {"id":...,"index":...,"time":...,"kind":"user","note":"..."} on
    // PREFIX/SERIAL/marker, "id" that of its reading.
    void publishMarker(const Marker &marker);

    // The readings to come start a fresh recording (their indexes start again from 0): the
    // ids of their messages name another recording. start() does this too, unless it starts
    // again for the same serial (other destinations, the same recording going on).
    void newRecording();
    // What names the recording in the ids: the time it started publishing (or the time of
    // the last newRecording()), UTC with milliseconds, "20261214T093015.250Z".
    const QString &recording() const { return m_recording; }
    // The id of the `index`-th reading of the recording in its JSON message:
    // "SERIAL/RECORDING/INDEX", SERIAL as in the topics (PublishFormat::topicLevel()); a
    // calculated value's: "calc/NAME/RECORDING/INDEX".
    // The same reading sent twice (an MQTT repeat) has the same id; no other reading has it.
    QByteArray readingId(qint64 index) const;

    // The destinations' status, for a status bar: "MQTT connected, 5,678 published, 0 queued;
    // InfluxDB retrying (connection refused), 0 published, 1,234 queued (on disk, to be
    // sent)". Empty when not active.
    QString statusText() const;
    // Sends what waits for up to `flushMs` in all, then stops. True when every reading
    // arrived. The summary keeps the final counters until the next start().
    bool finish(int flushMs = 5000);
    // Stops at once; what waits stays on disk for the next recorder.
    void stop();
    // True when readings were lost for good (refused by a destination, given up for the
    // store's bound) or a destination refused and still did at the end: a recording's exit
    // code says so. Kept after finish() until the next start().
    bool hasLosses() const;
    // Has the meter's Home Assistant sensors removed from the broker when the destinations
    // stop (finish(), stop(), start()): for a meter that is no longer announced.
    void withdrawDiscovery();
    // One line per destination after finish(): "MQTT: 1234 published, 0 queued, 0 dropped",
    // followed by what waits on disk, was given up or refused (Publisher::summaryText()).
    QStringList summary() const { return m_summary; }

signals:
    // A destination connected, is being retried, failed or stopped (in this object's
    // thread). The queue's counters change without it.
    void stateChanged();

private:
    std::unique_ptr<Publishing> m_publishing;
    ReadingFormats::IncreasingNanoseconds m_times;
    PublishSettings m_settings;
    QString m_serial;
    QString m_recording;
    QDateTime m_recordingTime;
    QByteArray m_idBase; // "SERIAL/RECORDING/"
    QStringList m_summary;
    bool m_losses = false;
    bool m_refusalTaken = false;
    bool m_calculated = false;
    bool m_startedCalculated = false; // m_calculated at the last start()
};
