#include "recordcommand.h"

#include "bridgetexts.h"
#include "calcengine.h"
#include "calcfeed.h"
#include "commandarguments.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "meterstation.h"
#include "mqttdiscovery.h"
#include "processguards.h"
#include "publishformat.h"
#include "readingformats.h"
#include "recordingcsv.h"
#include "recordingsession.h"
#include "recordstop.h"
#include "terminationsignals.h"
#include "watchoptions.h"
#include "writethrough.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{

const char kUsage[] = "kv4410-cli: usage: kv4410-cli record [--interval MS] [--points N] "
                      "[--seconds S] [--skip-repeat] [--bridge INDEX|SERIAL]... [--all] "
                      "[--split] [--reconnect] "
                      "[--format csv|jsonl|influx] [--alarm-above V] [--alarm-below V] "
                      "[--hysteresis V] [--start-above V|--start-below V] [--pre-trigger S] "
                      "[--stop-above V|--stop-below V] [--stop-after-readings N] "
                      "[--stop-after-seconds S] [--mqtt URL [--mqtt-ca FILE] [--mqtt-value] "
                      "[--mqtt-discovery [--mqtt-discovery-prefix PREFIX]]] "
                      "[--influx URL] [--calc 'NAME[UNIT]=EXPR']... [FILE|-]\n";

constexpr int kStatusPeriodMs = 250; // at most four status updates a second
constexpr int kReconnectCheckMs = 1000;
// Readings recorded within this time go to the broker together: fewer wake-ups and sends.
constexpr int kPublishGroupMs = 200;

bool parseCount(const QString &text, qint64 min, qint64 max, qint64 &value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= min && value <= max;
}

} // namespace

bool startPublishing(RecordingPublisher &publisher, const PublishSettings &settings,
                     const QString &serial, QString *why)
{
    PublishOptions options;
    options.sendDelayMs = kPublishGroupMs;
    return publisher.start(settings, serial, 0, why, options);
}

int findBridge(const CP2110 &link, const QString &wanted)
{
    const QList<UsbDevice *> devices = link.deviceList();
    if (wanted.isEmpty())
        return devices.isEmpty() ? -1 : 0;
    const auto isSerial = [&wanted](const UsbDevice *device) {
        return !device->serial.isEmpty() &&
               (device->serial == wanted || BridgeTexts::escaped(device->serial) == wanted);
    };
    bool numeric = false;
    const uint index = wanted.toUInt(&numeric);
    for (int i = 0; i < devices.size(); ++i) {
        if (numeric ? devices[i]->index == index : isSerial(devices[i]))
            return i;
    }
    // A serial made of digits still counts as a serial.
    if (numeric) {
        for (int i = 0; i < devices.size(); ++i)
            if (isSerial(devices[i]))
                return i;
    }
    return -1;
}

QString linkText(const char *what, const QString &waitingFor)
{
    QString line = QLatin1String(what) + QLatin1Char(' ') +
                   QString::fromLatin1(RecordingCsvWriter::timeText(QDateTime::currentDateTime()));
    if (!waitingFor.isEmpty())
        line += QStringLiteral(", waiting for ") + waitingFor;
    return line;
}

bool parseRecordArguments(const QStringList &args, RecordOptions &options, QString &error)
{
    bool haveFile = false;
    bool discovery = false;
    QString discoveryPrefix;
    WatchArguments watch;
    CommandArguments words(args);
    // Each --bridge names one more meter; every other option is given once.
    words.setRepeatable({QStringLiteral("--bridge"), QStringLiteral("--calc")});
    while (words.next()) {
        const QString word = words.name();
        if (!words.isOption()) {
            if (haveFile || word.isEmpty()) {
                error = QStringLiteral("one output file at most");
                return false;
            }
            options.file = word;
            haveFile = true;
            continue;
        }
        QString value;
        const bool inlineValue = words.hasInlineValue();
        const auto takeValue = [&]() -> bool { return words.takeValue(value, error); };
        qint64 number = 0;
        const WatchArguments::Result taken =
            watch.take(word, takeValue, value, options.limits, options.trigger, error);
        if (taken == WatchArguments::Result::Refused)
            return false;
        if (taken == WatchArguments::Result::Taken)
            continue;
        if (word == QLatin1String("--interval")) {
            if (!takeValue())
                return false;
            if (!parseCount(value, 0, 24LL * 3600 * 1000, number)) {
                error = QStringLiteral("--interval wants milliseconds from 0 to 86400000");
                return false;
            }
            options.intervalMs = number;
        } else if (word == QLatin1String("--points")) {
            if (!takeValue())
                return false;
            if (!parseCount(value, 1, std::numeric_limits<qint64>::max(), number)) {
                error = QStringLiteral("--points wants a number of readings from 1");
                return false;
            }
            options.points = number;
        } else if (word == QLatin1String("--seconds")) {
            if (!takeValue())
                return false;
            if (!parseSecondsOption(value, options.durationMs, error))
                return false;
        } else if (word == QLatin1String("--bridge")) {
            if (!takeValue())
                return false;
            if (!addBridgeOption(value, options.bridges, error))
                return false;
            options.bridge = value;
        } else if (word == QLatin1String("--calc")) {
            if (!takeValue())
                return false;
            if (value.trimmed().isEmpty()) {
                error = QStringLiteral("--calc wants a definition: NAME [UNIT] = EXPRESSION");
                return false;
            }
            options.calcs << value;
        } else if (word == QLatin1String("--format")) {
            if (!takeValue())
                return false;
            if (value == QLatin1String("csv")) {
                options.format = RecordOptions::Format::Csv;
            } else if (value == QLatin1String("jsonl")) {
                options.format = RecordOptions::Format::Jsonl;
            } else if (value == QLatin1String("influx")) {
                options.format = RecordOptions::Format::Influx;
            } else {
                error = QStringLiteral("--format wants csv, jsonl or influx");
                return false;
            }
        } else if ((word == QLatin1String("--all") || word == QLatin1String("--split")) &&
                   !inlineValue) {
            (word == QLatin1String("--all") ? options.all : options.split) = true;
        } else if (word == QLatin1String("--mqtt") || word == QLatin1String("--mqtt-ca") ||
                   word == QLatin1String("--influx")) {
            if (!takeValue())
                return false;
            if (value.isEmpty()) {
                error = word + QStringLiteral(" wants a value");
                return false;
            }
            (word == QLatin1String("--mqtt")      ? options.publish.mqttUrl
             : word == QLatin1String("--mqtt-ca") ? options.publish.mqttCaFile
                                                  : options.publish.influxUrl) = value;
        } else if (word == QLatin1String("--mqtt-value") && !inlineValue) {
            options.publish.plainValue = true;
        } else if (word == QLatin1String("--mqtt-discovery") && !inlineValue) {
            discovery = true;
        } else if (word == QLatin1String("--mqtt-discovery-prefix")) {
            if (!takeValue())
                return false;
            discoveryPrefix = value;
            if (!MqttDiscovery::checkPrefix(discoveryPrefix, &error))
                return false;
        } else if ((word == QLatin1String("--skip-repeat") ||
                    word == QLatin1String("--reconnect")) &&
                   !inlineValue) {
            (word == QLatin1String("--skip-repeat") ? options.skipRepeat : options.reconnect) =
                true;
        } else {
            error = QStringLiteral("unknown option ") + words.word();
            return false;
        }
    }
    // A time the clock cannot count is no stop at all: refused rather than ignored.
    const QString stopAfter = QStringLiteral("--stop-after-seconds");
    if (words.wasGiven(stopAfter) && options.trigger.stopAfterMs <= 0) {
        error = QStringLiteral("%1: %2 is less than a millisecond, the shortest time to stop "
                               "after")
                    .arg(stopAfter, words.given(stopAfter));
        return false;
    }
    if (!checkMultiRecordArguments(options, error))
        return false;
    if (options.publish.mqttUrl.isEmpty() &&
        (!options.publish.mqttCaFile.isEmpty() || options.publish.plainValue)) {
        error = QStringLiteral("--mqtt-ca and --mqtt-value go with --mqtt");
        return false;
    }
    if (!discoveryPrefix.isEmpty() && !discovery) {
        error = QStringLiteral("--mqtt-discovery-prefix goes with --mqtt-discovery");
        return false;
    }
    if (discovery && options.publish.mqttUrl.isEmpty()) {
        error = QStringLiteral("--mqtt-discovery goes with --mqtt");
        return false;
    }
    if (discovery)
        options.publish.discoveryPrefix = discoveryPrefix.isEmpty()
                                              ? QString::fromLatin1(MqttDiscovery::kDefaultPrefix)
                                              : discoveryPrefix;
    if (!options.publish.mqttCaFile.isEmpty() &&
        !QFileInfo(options.publish.mqttCaFile).isReadable()) {
        error = QStringLiteral("--mqtt-ca: cannot read ") + options.publish.mqttCaFile;
        return false;
    }
    if (!RecordingPublisher::check(options.publish, &error))
        return false;
    return WatchArguments::check(options.limits, options.trigger, error);
}

bool isMultiRecord(const RecordOptions &options)
{
    return options.bridges.size() > 1 || options.all || options.split;
}

bool checkMultiRecordArguments(const RecordOptions &options, QString &error)
{
    if (options.all && !options.bridges.isEmpty()) {
        error = QStringLiteral("--all records every bridge: leave out --bridge");
        return false;
    }
    if (options.split && options.file == QLatin1String("-")) {
        error = QStringLiteral("--split writes a file per meter: give a FILE to name them by");
        return false;
    }
    if (options.split && !options.all && options.bridges.isEmpty()) {
        error = QStringLiteral("--split writes a file per meter: name the meters with --bridge, "
                               "or record them all with --all");
        return false;
    }
    return true;
}

QString splitFileName(const QString &file, const QString &serial)
{
    QString part;
    for (const QChar c : serial)
        part += (c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                 c.category() == QChar::Other_Control)
                    ? QLatin1Char('_')
                    : c;
    if (part.isEmpty())
        part = QStringLiteral("_");
    const QFileInfo info(file);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString split = dot > 0 ? name.left(dot) + QLatin1Char('-') + part + name.mid(dot)
                                  : name + QLatin1Char('-') + part;
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? file.left(slash + 1) + split : split;
}

RecordingSession::Options recordSessionOptions(const RecordOptions &options)
{
    RecordingSession::Options session;
    session.sampleIntervalMs = options.intervalMs;
    session.samplePoints = options.points > 0 ? options.points : std::numeric_limits<qint64>::max();
    session.skipRepeat = options.skipRepeat;
    // A headless recording keeps going when the meter is turned to another function: the
    // function column tells.
    session.newRecordingOnFunctionChange = false;
    session.limitFinishes = true;
    return session;
}

namespace
{

// Where rows go: the one output of the recording, or with --split the file of one meter or
// of one calculated value.
struct Sink {
    QString name;     // the file, or "standard output"
    QString serial;   // with --split: whose file it is
    bool own = false; // with --split: the file of one meter (or value) alone
    WriteThrough output;
    std::unique_ptr<RecordingCsvWriter> csv;
    bool opened = false;
    bool said = false; // its failure was said on standard error
};

// One meter of the recording: its station (link, meter, session, publisher) and what the
// command line keeps of it.
struct Meter {
    // What --bridge names until the first open of the one meter of a recording; empty: the
    // first bridge. A meter of several is its serial from the start.
    QString wanted;
    std::unique_ptr<MeterStation> station;
    std::unique_ptr<WatchReport> watch;
    ReadingFormats::IncreasingNanoseconds influxTimes;
    Sink *sink = nullptr;
    int calcInput = -1;    // its meter in the calculated values; -1: none
    bool waiting = false;  // not open: waiting for it to be listed (--reconnect)
    bool gone = false;     // went away without --reconnect
    bool finished = false; // its session records nothing more
    bool failed = false;   // its own file could not be written: not recorded any more
    bool closing = false;  // closed by the recording itself
    bool everOpened = false;
    qint64 goneAfterMs = 0;
    QDateTime goneAt;
    int reconnections = 0;
    QString lastProblem;
    QString refusal; // why a destination refused its readings; empty: none did
    // The note of the last reading written, for its published message.
    qint64 noteIndex = -1;
    QString note;
    QString lastValue; // for the status line

    QString serial() const { return station->serial(); }
    RecordingSession &session() const { return *station->session(); }
    bool done() const { return gone || finished || failed; }
};

// A calculated value (--calc) and where its rows go.
struct CalcOutput {
    QString name;
    QString unit;
    Sink *sink = nullptr;
    qint64 rows = 0; // its own index
    bool failed = false;
    ReadingFormats::IncreasingNanoseconds influxTimes;
    // With --mqtt/--influx: its rows published as a meter's readings are, under its name
    // (PREFIX/calc/NAME/reading, InfluxDB serial=NAME).
    std::unique_ptr<RecordingPublisher> publisher;
    QString refusal; // why a destination refused its values; empty: none did
};

QString shown(const QString &serial)
{
    return BridgeTexts::escaped(serial);
}

// The position of the bridge of `serial` in the link's list; -1 when it is not listed.
int positionOf(const CP2110 &link, const QString &serial)
{
    const QList<UsbDevice *> devices = link.deviceList();
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i]->serial == serial)
            return i;
    return -1;
}

} // namespace

bool destinationGaveUp(const QStringList &summary)
{
    static const QRegularExpression counted(
        QStringLiteral("\\b0*[1-9][0-9,]* (dropped|given up|refused)"));
    for (const QString &line : summary)
        if (counted.match(line).hasMatch())
            return true;
    return false;
}

int runRecord(const QStringList &args, std::FILE *out, std::FILE *err, const QString &libraryPath)
{
    RecordOptions options;
    QString usageError;
    if (!parseRecordArguments(args, options, usageError)) {
        std::fprintf(err, "kv4410-cli: record: %s\n%s", qPrintable(usageError), kUsage);
        return 2;
    }
    const QString path = libraryPath.isEmpty() ? CP2110::defaultLibraryPath() : libraryPath;
    BrokenPipeIgnored brokenPipeIgnored;
    DebugLinesQuiet debugLinesQuiet;

    const auto fail = [err](const QString &line) {
        std::fprintf(err, "kv4410-cli: %s\n", qPrintable(line));
        std::fflush(err);
        return 2;
    };
    // Several meters are told apart, and found again, by their serials; the one meter of a
    // recording is the bridge --bridge names (the first listed without it), then the bridge
    // of its serial.
    const bool several = isMultiRecord(options);
    QStringList serials;
    // Kept with --all and --reconnect: it lists the bridges plugged in later.
    std::unique_ptr<CP2110> lister = std::make_unique<CP2110>(path);
    QString singleSerial; // the one meter's serial when it is listed at the start
    {
        const QList<UsbDevice *> devices = lister->deviceList();
        if (!several) {
            const int position = findBridge(*lister, options.bridge);
            bool numeric = false;
            options.bridge.toUInt(&numeric);
            singleSerial =
                position >= 0 ? devices[position]->serial : (numeric ? QString() : options.bridge);
        } else if (options.all) {
            for (const UsbDevice *device : devices) {
                if (device->serial.isEmpty())
                    std::fprintf(err,
                                 "kv4410-cli: the bridge %u (%s) has no serial: left out, "
                                 "meters are told apart by their serials\n",
                                 device->index, qPrintable(BridgeTexts::escaped(device->path)));
                else if (!serials.contains(device->serial))
                    serials << device->serial;
                else
                    return fail(QStringLiteral("two bridges have the serial %1: which is which "
                                               "cannot be told")
                                    .arg(shown(device->serial)));
            }
            // With --reconnect, the bridges plugged in later are recorded: none yet is no end.
            if (serials.isEmpty() && !(options.reconnect && lister->isLibraryUsable()))
                return fail(BridgeTexts::noBridgeFound(true, lister->isLibraryUsable()));
        } else {
            for (const QString &wanted : options.bridges) {
                const int position = findBridge(*lister, wanted);
                QString serial;
                if (position >= 0) {
                    serial = devices[position]->serial;
                    if (serial.isEmpty())
                        return fail(QStringLiteral("the bridge %1 has no serial: several meters "
                                                   "are told apart by their serials")
                                        .arg(wanted));
                } else {
                    bool numeric = false;
                    wanted.toUInt(&numeric);
                    // A serial not listed yet is waited for; an index cannot be.
                    if (!options.reconnect || numeric)
                        return fail(QStringLiteral("no bridge %1 found").arg(wanted));
                    serial = wanted;
                }
                if (serials.contains(serial))
                    return fail(QStringLiteral("the bridge %1 is named twice").arg(shown(serial)));
                serials << serial;
            }
        }
    }
    if (!(options.all && options.reconnect))
        lister.reset();

    // The calculated values, over the meters by their serials: compiled before anything is
    // recorded, so that a mistake leaves no file.
    CalcEngine calcEngine;
    std::vector<std::unique_ptr<CalcOutput>> calcs;
    const QStringList inputs = several ? serials : QStringList{singleSerial};
    if (!options.calcs.isEmpty()) {
        QStringList named;
        for (const QString &serial : inputs)
            if (calcEngine.addMeter(serial))
                named << serial;
        for (const QString &definition : options.calcs) {
            CalcError why;
            if (!calcEngine.addCalc(definition, &why)) {
                for (int i = 0; i < calcEngine.calcCount(); ++i)
                    named << calcEngine.calc(i).name;
                return fail(QStringLiteral("record: --calc \"%1\": %2 (names: %3)")
                                .arg(definition, why.message,
                                     named.isEmpty() ? QStringLiteral("none")
                                                     : named.join(QLatin1String(", "))));
            }
            calcs.push_back(std::make_unique<CalcOutput>());
            calcs.back()->name = calcEngine.calc(calcEngine.calcCount() - 1).name;
            calcs.back()->unit = calcEngine.calc(calcEngine.calcCount() - 1).unit;
            if (!options.publish.isEmpty()) {
                calcs.back()->publisher = std::make_unique<RecordingPublisher>();
                calcs.back()->publisher->setCalculated(true);
            }
        }
    }

    const bool toStdout = options.file == QLatin1String("-");
    // Alarms, the trigger's start and (with --reconnect) the link that came back leave notes
    // on their readings: the file gets a note column when they can happen. A file of several
    // meters, or with calculated values, names each row's meter.
    RecordingColumns columns;
    columns.serial = several || !calcs.empty();
    columns.note = options.limits.isActive() || options.trigger.isActive() || options.reconnect;

    // The outputs: one for all, or one per meter and per calculated value; each opened when
    // its first row comes, so that a meter never seen leaves no file.
    std::vector<std::unique_ptr<Sink>> sinks;
    const auto makeSink = [&](const QString &name) {
        sinks.push_back(std::make_unique<Sink>());
        sinks.back()->name = name;
        sinks.back()->csv = std::make_unique<RecordingCsvWriter>(columns);
        return sinks.back().get();
    };
    Sink *shared = options.split
                       ? nullptr
                       : makeSink(toStdout ? QStringLiteral("standard output") : options.file);
    bool outputFailed = false; // the one output cannot be written: nothing can be recorded

    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    const bool statusLine = ::isatty(::fileno(err)) == 1;
    const auto say = [&](const QString &line) {
        if (statusLine)
            std::fputs("\r\033[K", err);
        std::fprintf(err, "kv4410-cli: %s\n", qPrintable(line));
        std::fflush(err);
    };
    // Opens a sink at its first row; false, said, when it cannot be written.
    const auto openSink = [&](Sink *sink) -> bool {
        if (sink->opened)
            return !sink->output.failed();
        if (toStdout && !options.split) {
            std::fflush(out);
            sink->output.useDescriptor(::fileno(out));
        } else if (!sink->output.openFile(sink->name)) {
            say(QStringLiteral("cannot write %1: %2").arg(sink->name, sink->output.error()));
            sink->said = true;
            return false;
        }
        sink->opened = true;
        if (options.format == RecordOptions::Format::Csv)
            sink->output.write(RecordingCsvWriter::header(columns), true);
        return !sink->output.failed();
    };

    bool ending = false; // the recording is over: links that close now are not lost
    std::vector<std::unique_ptr<Meter>> meters;
    const auto allDone = [&] {
        if (meters.empty())
            return !(options.all && options.reconnect);
        for (const auto &meter : meters)
            if (!meter->done())
                return false;
        return true;
    };
    // How standard error names a meter's bridge while it is waited for.
    const auto shownBridge = [&](const Meter &meter) {
        if (several)
            return QStringLiteral("the bridge ") + shown(meter.serial());
        if (meter.everOpened)
            return BridgeTexts::meterName(meter.serial(),
                                          meter.station->link()->openedDevice().path);
        return meter.wanted.isEmpty() ? QStringLiteral("a bridge")
                                      : QStringLiteral("the bridge ") + meter.wanted;
    };
    // What standard error puts before a line of one meter: its serial when there are several.
    const auto meterLine = [&](const Meter &meter, const QString &line) {
        return several ? shown(meter.serial()) + QLatin1String(": ") + line : line;
    };

    // The file of a meter or value with --split. Two serials can give one name ("A/B" and
    // "A_B" both "run-A_B.csv"): the one that comes later gets "-2" (or "-3", ...) after its
    // serial, and standard error says so, so that no two write into one file.
    const auto uniqueSplitName = [&](const QString &serial) {
        const auto holder = [&](const QString &name) -> const Sink * {
            for (const auto &sink : sinks)
                if (sink->name == name)
                    return sink.get();
            return nullptr;
        };
        QString name = splitFileName(options.file, serial);
        const Sink *first = holder(name);
        if (!first)
            return name;
        for (int n = 2; holder(name); ++n)
            name = splitFileName(options.file, serial + QLatin1Char('-') + QString::number(n));
        say(QStringLiteral("the meters %1 and %2 would write one file, %3: the readings of %2 "
                           "go to %4")
                .arg(shown(first->serial), shown(serial), first->name, name));
        return name;
    };
    const auto sinkOf = [&](const QString &serial) {
        if (!options.split)
            return shared;
        Sink *sink = makeSink(uniqueSplitName(serial));
        sink->serial = serial;
        sink->own = true;
        return sink;
    };

    // A meter of the recording, not open yet.
    const auto addMeter = [&](const QString &serial) -> Meter & {
        meters.push_back(std::make_unique<Meter>());
        Meter &meter = *meters.back();
        meter.wanted = several ? serial : options.bridge;
        meter.station = std::make_unique<MeterStation>(several ? serial : QString(), path);
        // The command line waits for a lost bridge itself, and says so.
        meter.station->setReopensLostLink(false);
        meter.station->setPublishFlushMs(0);
        meter.session().setOptions(recordSessionOptions(options));
        meter.sink = sinkOf(serial);
        meter.calcInput = calcs.empty() ? -1 : calcEngine.meterIndex(serial);
        // Alarms and the trigger of each meter, named by its serial when there are several.
        meter.watch = std::make_unique<WatchReport>(
            meter.session(),
            [&say, &meterLine, &meter](const QString &line) { say(meterLine(meter, line)); });
        meter.session().setLimits(options.limits);
        meter.session().setTrigger(options.trigger);
        // A published reading carries the note its row has.
        Meter *of = &meter;
        meter.station->setPublishNote(
            [of](qint64 index) { return index == of->noteIndex ? of->note : QString(); });
        return meter;
    };
    if (several) {
        for (const QString &serial : serials)
            addMeter(serial);
    } else {
        addMeter(singleSerial);
    }
    for (const auto &calc : calcs) {
        calc->sink = options.split ? makeSink(uniqueSplitName(calc->name)) : shared;
        calc->sink->serial = calc->name;
        calc->sink->own = options.split;
    }

    // A destination that refuses a meter's readings is said once; the meter records on.
    const auto refused = [&](Meter &meter, const QString &why) {
        if (!meter.refusal.isEmpty())
            return;
        meter.refusal = why.isEmpty() ? QStringLiteral("refused") : why;
        // Its readings wait on disk for it, and it is tried again.
        const QString notice = RecordingPublisher::refusalNotice(meter.refusal);
        say(several ? QStringLiteral("cannot publish %1: %2").arg(shown(meter.serial()), notice)
                    : QStringLiteral("cannot publish: ") + notice);
    };
    // Each meter publishes its readings under its serial from when it first opens: topics and
    // tags name it. Returns at once: the destinations' answer comes later.
    const auto startPublishingMeter = [&](Meter &meter) {
        if (options.publish.isEmpty())
            return;
        RecordingPublisher &publisher = *meter.station->publisher();
        QString why;
        if (!startPublishing(publisher, options.publish, meter.serial(), &why))
            refused(meter, why);
    };
    for (const auto &meter : meters) {
        Meter *of = meter.get();
        QObject::connect(
            meter->station->publisher(), &RecordingPublisher::stateChanged, &loop,
            [&refused, of] {
                QString why;
                if (of->station->publisher()->startState(&why) ==
                    RecordingPublisher::StartState::Refused)
                    refused(*of, why);
            },
            Qt::QueuedConnection);
    }
    // The same for a calculated value's destinations.
    const auto calcRefused = [&](CalcOutput &calc, const QString &why) {
        if (!calc.refusal.isEmpty())
            return;
        calc.refusal = why.isEmpty() ? QStringLiteral("refused") : why;
        say(QStringLiteral("cannot publish %1: %2")
                .arg(calc.name, RecordingPublisher::refusalNotice(calc.refusal)));
    };
    const auto checkCalcRefused = [&](CalcOutput &calc) {
        QString why;
        if (calc.publisher &&
            calc.publisher->startState(&why) == RecordingPublisher::StartState::Refused)
            calcRefused(calc, why);
    };
    for (const auto &calc : calcs) {
        if (!calc->publisher)
            continue;
        QObject::connect(
            calc->publisher.get(), &RecordingPublisher::stateChanged, &loop,
            [&checkCalcRefused, of = calc.get()] { checkCalcRefused(*of); }, Qt::QueuedConnection);
    }

    // The file of a meter that cannot be written: the meter is recorded no more, the others
    // record on.
    const auto ownFileFailed = [&](Meter &meter) {
        if (meter.failed)
            return;
        meter.failed = true;
        Sink &sink = *meter.sink;
        if (!sink.said) {
            say(QStringLiteral("cannot write %1: %2").arg(sink.name, sink.output.error()));
            sink.said = true;
        }
        const bool others = std::any_of(meters.begin(), meters.end(), [&meter](const auto &m) {
            return m.get() != &meter && !m->done();
        });
        say(QStringLiteral("the readings of %1 are not recorded any more%2")
                .arg(shown(meter.serial()),
                     others ? QStringLiteral("; the others record on") : QString()));
        meter.closing = true;
        // Not from within the meter's own reading: the link closes once that is done.
        QMetaObject::invokeMethod(
            &loop, [of = &meter] { of->station->close(); }, Qt::QueuedConnection);
    };

    // Opens the meter's bridge when it is listed, and its output at the first open unless
    // `withOutput` is false; false with the reason (empty when it is not listed) when it does
    // not open.
    const auto openMeter = [&](Meter &meter, QString *problem, bool withOutput) -> bool {
        CP2110 &link = *meter.station->link();
        int position = -1;
        if (!several && !meter.everOpened) {
            position = findBridge(link, meter.wanted);
            if (position < 0) {
                *problem = meter.wanted.isEmpty()
                               ? BridgeTexts::noBridgeFound(true, link.isLibraryUsable())
                               : QStringLiteral("no bridge %1 found").arg(meter.wanted);
                return false;
            }
        } else {
            position = positionOf(link, meter.serial());
            if (position < 0) {
                *problem = QString(); // a bridge that went away: the status line tells
                return false;
            }
        }
        const QString error = meter.station->openAt(position);
        if (!error.isEmpty()) {
            // The driver's own sentence, as capture and the window give it: which bridge,
            // why, and for a missing permission what to do.
            *problem = error;
            return false;
        }
        meter.station->setSerial(link.openedDevice().serial);
        if (withOutput && !meter.everOpened && !openSink(meter.sink)) {
            meter.closing = true;
            meter.station->close();
            if (meter.sink->own)
                ownFileFailed(meter);
            else
                outputFailed = true;
            *problem = QString();
            return false;
        }
        return true;
    };

    // Each meter's first open: without --reconnect every one must open, before any file is
    // made.
    for (const auto &meterPointer : meters) {
        Meter &meter = *meterPointer;
        QString problem;
        if (openMeter(meter, &problem, false)) {
            meter.everOpened = true;
            continue;
        }
        if (outputFailed)
            return 2;
        if (meter.failed)
            continue;
        if (problem.isEmpty())
            problem = QStringLiteral("no bridge %1 found").arg(shown(meter.serial()));
        if (!options.reconnect)
            return fail(problem);
        // A service started before the meter is plugged in waits for it, instead of failing
        // and being started again every few seconds.
        say(QStringLiteral("%1 Waiting for %2 (--reconnect).")
                .arg(problem.endsWith(QLatin1Char('.')) ? problem : problem + QLatin1Char('.'),
                     shownBridge(meter)));
        meter.lastProblem = problem;
        meter.waiting = true;
    }
    // The outputs of the meters that opened.
    for (const auto &meter : meters) {
        if (!meter->everOpened || openSink(meter->sink))
            continue;
        if (!meter->sink->own)
            return 2;
        meter->closing = true;
        meter->station->close();
        ownFileFailed(*meter);
    }
    // No meter left to record (every file failed): the recording ends as it starts.
    if (!meters.empty() && allDone())
        return 2;
    for (const auto &meter : meters)
        if (meter->everOpened && !meter->failed)
            startPublishingMeter(*meter);
    // The calculated values publish under their names from the start: their values come with
    // the meters' readings.
    for (const auto &calc : calcs) {
        QString why;
        if (calc->publisher &&
            !startPublishing(*calc->publisher, options.publish, calc->name, &why))
            calcRefused(*calc, why);
    }
    if (meters.empty())
        say(QStringLiteral("no bridge found. Waiting for bridges (--reconnect)."));

    // A calculated value evaluated: a row of its own, with its own index.
    const auto writeCalcs = [&](const QVector<CalcEngine::Result> &results) {
        for (const CalcEngine::Result &result : results) {
            CalcOutput &calc = *calcs[std::size_t(result.calc)];
            if (!result.value || calc.failed)
                continue;
            Sink &sink = *calc.sink;
            if (!openSink(&sink)) {
                calc.failed = true;
                continue;
            }
            DMMData reading;
            reading.setCode(quint8(RecordingCsvReader::kCalcCode)); // any finite number reads back
            reading.setFunction(QStringLiteral("Calc"));
            reading.setUnit(calc.unit);
            reading.setTime(QDateTime::fromMSecsSinceEpoch(result.timeMs));
            reading.setValueText(CalcFeed::valueText(*result.value));
            switch (options.format) {
            case RecordOptions::Format::Csv:
                sink.output.write(sink.csv->row(calc.rows, reading, calc.name), true);
                break;
            case RecordOptions::Format::Jsonl:
                sink.output.write(
                    ReadingFormats::jsonLine(calc.rows, reading, QString(), calc.name), true);
                break;
            case RecordOptions::Format::Influx:
                sink.output.write(
                    PublishFormat::withSerialTag(
                        ReadingFormats::influxLine(reading, calc.influxTimes.next(reading.time())),
                        PublishFormat::tagValue(calc.name)),
                    true);
                break;
            }
            if (sink.output.failed()) {
                calc.failed = true;
                if (!sink.own) {
                    loop.quit();
                } else if (!sink.said) {
                    say(QStringLiteral("cannot write %1: %2").arg(sink.name, sink.output.error()));
                    sink.said = true;
                }
                continue;
            }
            if (calc.publisher)
                calc.publisher->publish(reading, calc.rows);
            ++calc.rows;
        }
    };

    TerminationSignals termination; // Ctrl+C, SIGTERM, SIGHUP: the recording ends cleanly
    QTimer reconnectTimer;
    reconnectTimer.setInterval(kReconnectCheckMs);
    const auto anyWaiting = [&] {
        for (const auto &meter : meters)
            if (meter->waiting)
                return true;
        return false;
    };

    // Where a meter's readings and events go.
    const auto connectMeter = [&](Meter &meter) {
        RecordingSession &session = meter.session();
        // Each recorded reading goes out as it comes, numbered as its meter's; one that does
        // not go out whole is no part of the recording (nor of the summary).
        session.setOutput([&, of = &meter](const DMMData &reading, qint64 index) {
            // Alarms, the trigger's start and "link back" after a gap.
            const QString note = of->watch->takeNote(index);
            Sink &sink = *of->sink;
            const QString serial = of->serial();
            switch (options.format) {
            case RecordOptions::Format::Csv:
                sink.output.write(
                    sink.csv->row(index, reading, columns.serial ? serial : QString(), note), true);
                break;
            case RecordOptions::Format::Jsonl:
                sink.output.write(ReadingFormats::jsonLine(index, reading, note,
                                                           columns.serial ? serial : QString()),
                                  true);
                break;
            case RecordOptions::Format::Influx:
                // Tagged with the meter's serial, as its points are when they are published.
                sink.output.write(PublishFormat::withSerialTag(
                                      ReadingFormats::influxLine(
                                          reading, of->influxTimes.next(reading.time()), note),
                                      PublishFormat::tagValue(serial)),
                                  true);
                break;
            }
            if (sink.output.failed())
                return false;
            of->noteIndex = index;
            of->note = note;
            if (of->calcInput >= 0) {
                std::optional<double> value;
                if (ReadingFormats::hasNumericValue(reading))
                    value = reading.value();
                writeCalcs(calcEngine.addReading(of->calcInput, reading.time().toMSecsSinceEpoch(),
                                                 value));
            }
            return true;
        });
        QObject::connect(&session, &RecordingSession::recorded, &loop,
                         [of = &meter](const DMMData &reading) {
                             of->lastValue = WatchReport::shownValue(reading);
                         });
        QObject::connect(&session, &RecordingSession::finished, &loop, [&, of = &meter] {
            of->finished = true;
            if (of->sink->output.failed()) {
                if (!of->sink->own) {
                    loop.quit();
                    return;
                }
                ownFileFailed(*of);
            }
            if (allDone())
                loop.quit();
        });
        QObject::connect(meter.station.get(), &MeterStation::closed, &loop, [&, of = &meter] {
            if (ending || of->closing)
                return;
            of->session().linkLost();
            if (!options.reconnect) {
                of->gone = true;
                of->goneAfterMs = clock.elapsed();
                of->goneAt = QDateTime::currentDateTime();
                if (several)
                    say(QStringLiteral("the bridge %1 went away; the others record on")
                            .arg(shown(of->serial())));
                if (allDone())
                    loop.quit();
                return;
            }
            of->waiting = true;
            say(meterLine(*of, linkText("link lost", several ? QString() : shownBridge(*of))));
            reconnectTimer.start();
        });
    };
    for (const auto &meter : meters)
        connectMeter(*meter);

    bool trying = false;
    // Opens the bridge of a meter waited for when it is listed (again); `refresh` lists the
    // bridges first.
    const auto tryReconnect = [&](Meter &meter, bool refresh) {
        if (!meter.waiting || meter.station->isOpen() || trying)
            return;
        trying = true;
        if (refresh)
            meter.station->link()->refreshDevices(); // emits usbRefreshed(): back here in vain
        trying = false;
        QString why;
        if (openMeter(meter, &why, true)) {
            const bool back = meter.everOpened;
            meter.waiting = false;
            if (back) {
                ++meter.reconnections;
            } else {
                meter.everOpened = true;
                startPublishingMeter(meter);
            }
            meter.session().discardPartialFrame(); // a stream of its own
            if (back)
                say(meterLine(meter, linkText("link back", QString())));
            if (!anyWaiting())
                reconnectTimer.stop();
            return;
        }
        if (outputFailed) {
            loop.quit();
            return;
        }
        if (meter.failed) {
            meter.waiting = false;
            if (allDone())
                loop.quit();
            return;
        }
        // A bridge that is listed but does not open is said once, then tried again quietly.
        if (!why.isEmpty() && why != meter.lastProblem) {
            say(why);
            meter.lastProblem = why;
        }
    };
    const auto connectLink = [&](Meter &meter) {
        QObject::connect(meter.station->link(), &CP2110::usbArrival, &loop,
                         [&, of = &meter] { tryReconnect(*of, true); });
        // A closed driver lists again by itself on device events and, for simulated bridges,
        // every half second.
        QObject::connect(meter.station->link(), &CP2110::usbRefreshed, &loop,
                         [&, of = &meter] { tryReconnect(*of, false); });
    };
    for (const auto &meter : meters)
        connectLink(*meter);
    // With --all and --reconnect, a bridge with a serial of its own that is plugged in later
    // joins the recording.
    if (lister) {
        QObject::connect(lister.get(), &CP2110::usbRefreshed, &loop, [&] {
            for (const UsbDevice *device : lister->deviceList()) {
                const bool known =
                    std::any_of(meters.begin(), meters.end(), [device](const auto &meter) {
                        return meter->serial() == device->serial;
                    });
                if (device->serial.isEmpty() || known)
                    continue;
                Meter &meter = addMeter(device->serial);
                QObject::connect(
                    meter.station->publisher(), &RecordingPublisher::stateChanged, &loop,
                    [&refused, of = &meter] {
                        QString why;
                        if (of->station->publisher()->startState(&why) ==
                            RecordingPublisher::StartState::Refused)
                            refused(*of, why);
                    },
                    Qt::QueuedConnection);
                connectMeter(meter);
                connectLink(meter);
                meter.waiting = true;
                say(QStringLiteral("the bridge %1 joins the recording").arg(shown(meter.serial())));
                tryReconnect(meter, false);
                if (meter.waiting)
                    reconnectTimer.start();
            }
        });
    }
    QObject::connect(&reconnectTimer, &QTimer::timeout, &loop, [&] {
        for (std::size_t i = 0; i < meters.size(); ++i)
            tryReconnect(*meters[i], true);
    });
    if (anyWaiting())
        reconnectTimer.start();

    const auto statusText = [&] {
        QByteArray text;
        if (!several) {
            const Meter &meter = *meters.front();
            if (meter.waiting)
                text = "waiting for " + shownBridge(meter).toUtf8() + ", ";
            else if (!meter.session().trigger().waitingText().isEmpty())
                text = meter.session().trigger().waitingText().toUtf8() + ", ";
            const qint64 recorded = meter.session().recordedCount();
            text += QByteArray::number(recorded) + (recorded == 1 ? " reading" : " readings");
            if (!meter.waiting && !meter.lastValue.isEmpty())
                text += ", last " + meter.lastValue.toUtf8();
            text += ", " + ReadingFormats::duration(clock.elapsed());
            if (meter.station->publisher()->isActive())
                text += "; " + meter.station->publisher()->statusText().toUtf8();
            for (const auto &calc : calcs)
                if (calc->publisher && calc->publisher->isActive())
                    text +=
                        "; " + calc->name.toUtf8() + ": " + calc->publisher->statusText().toUtf8();
            return text;
        }
        for (const auto &meter : meters) {
            text += shown(meter->serial()).toUtf8() + ' ';
            if (meter->gone)
                text += "gone";
            else if (meter->failed)
                text += "failed";
            else if (meter->waiting)
                text += "waiting";
            else
                text += QByteArray::number(meter->session().recordedCount());
            if (meter->station->publisher()->isActive())
                text += " (" + meter->station->publisher()->statusText().toUtf8() + ')';
            text += ", ";
        }
        for (const auto &calc : calcs) {
            text += calc->name.toUtf8() + ' ' + QByteArray::number(calc->rows);
            if (calc->publisher && calc->publisher->isActive())
                text += " (" + calc->publisher->statusText().toUtf8() + ')';
            text += ", ";
        }
        text += ReadingFormats::duration(clock.elapsed());
        return text;
    };
    QTimer statusTimer;
    QObject::connect(&statusTimer, &QTimer::timeout, &loop, [&] {
        std::fprintf(err, "\r%s\033[K", statusText().constData());
        std::fflush(err);
    });
    if (statusLine)
        statusTimer.start(kStatusPeriodMs);

    QTimer stopTimer;
    quitAfter(loop, stopTimer, clock, options.durationMs);
    QObject::connect(&termination, &TerminationSignals::received, &loop, &QEventLoop::quit);

    bool outputOk = true;
    for (const auto &sink : sinks)
        outputOk = outputOk && (sink->own || !sink->output.failed());
    if (outputOk && !allDone())
        loop.exec();

    const qint64 duration = clock.elapsed();
    ending = true;
    statusTimer.stop();
    reconnectTimer.stop();
    for (const auto &meter : meters)
        meter->station->close();
    if (statusLine)
        std::fputs("\r\033[K", err);
    if (outputFailed)
        return 2;
    for (const auto &sink : sinks)
        if (sink->opened)
            sink->output.close();
    // What the destinations still have is sent within a few seconds more for all meters;
    // the outputs are complete already. A destination that refused has nothing to wait for.
    for (const auto &meter : meters) {
        QString why;
        if (meter->station->publisher()->startState(&why) ==
            RecordingPublisher::StartState::Refused)
            refused(*meter, why);
    }
    for (const auto &calc : calcs)
        checkCalcRefused(*calc);
    {
        QElapsedTimer flush;
        flush.start();
        std::vector<RecordingPublisher *> publishers;
        for (const auto &meter : meters)
            publishers.push_back(meter->station->publisher());
        for (const auto &calc : calcs)
            if (calc->publisher)
                publishers.push_back(calc->publisher.get());
        for (RecordingPublisher *publisher : publishers) {
            // A destination that refused at first may take readings now (a database created
            // meanwhile): every one is given its time; what is left waits on disk.
            if (publisher->isActive())
                publisher->finish(int(qMax<qint64>(0, kPublishFlushMs - flush.elapsed())));
        }
    }

    // Each meter's figures (under its serial when there are several), and when it left.
    bool notPublished = false;
    QStringList goneSerials;
    for (const auto &meter : meters) {
        if (several)
            std::fprintf(err, "%s:\n", qPrintable(shown(meter->serial())));
        std::fputs(ReadingFormats::summary(meter->session().statistics(), duration,
                                           meter->session().decodeStats().checksumErrors,
                                           meter->reconnections)
                       .constData(),
                   err);
        std::fputs(meter->watch->summary().constData(), err);
        const QStringList published = meter->station->publisher()->summary();
        for (const QString &line : published)
            std::fprintf(err, "%s\n", qPrintable(line));
        if (!meter->refusal.isEmpty())
            std::fprintf(err, "Refused: %s\n", qPrintable(meter->refusal));
        // A destination that refused and took every reading later (a database created, a login
        // fixed) lost nothing: what counts is what was refused or given up in the end.
        notPublished = notPublished || meter->station->publisher()->hasLosses() ||
                       destinationGaveUp(published);
        if (meter->failed)
            std::fprintf(err, "Not recorded on: cannot write %s: %s\n",
                         qPrintable(meter->sink->name), qPrintable(meter->sink->output.error()));
        if (meter->gone && several) {
            std::fprintf(err, "Went away at %s, after %s.\n",
                         RecordingCsvWriter::timeText(meter->goneAt).constData(),
                         ReadingFormats::duration(meter->goneAfterMs).constData());
            goneSerials << shown(meter->serial());
        }
    }
    for (const auto &calc : calcs) {
        std::fprintf(err, "%s: %s calculated\n", qPrintable(calc->name),
                     qPrintable(countText(calc->rows, "value", "values")));
        if (!calc->publisher)
            continue;
        const QStringList published = calc->publisher->summary();
        for (const QString &line : published)
            std::fprintf(err, "%s\n", qPrintable(line));
        if (!calc->refusal.isEmpty())
            std::fprintf(err, "Refused: %s\n", qPrintable(calc->refusal));
        notPublished = notPublished || calc->publisher->hasLosses() || destinationGaveUp(published);
    }

    int code = 0;
    QStringList failedFiles;
    for (const auto &sink : sinks) {
        if (!sink->output.failed() && !(sink->own && sink->said))
            continue;
        if (!sink->own) {
            fail(QStringLiteral("cannot write %1: %2").arg(sink->name, sink->output.error()));
            return 2;
        }
        failedFiles << sink->name;
    }
    if (!failedFiles.isEmpty()) {
        fail(QStringLiteral("%1 of %2 could not be written (%3); the other readings are saved")
                 .arg(failedFiles.size())
                 .arg(countText(qint64(sinks.size()), "file", "files"))
                 .arg(failedFiles.join(QLatin1String(", "))));
        code = 2;
    }
    if (!several && meters.front()->gone) {
        const Meter &meter = *meters.front();
        fail(QStringLiteral("the bridge %1 went away; %2 saved in %3")
                 .arg(shownBridge(meter),
                      countText(meter.session().recordedCount(), "reading", "readings"),
                      shared->name));
        code = 2;
    }
    if (!goneSerials.isEmpty()) {
        fail(QStringLiteral("%1 of %2 went away (%3); the readings of before are saved")
                 .arg(goneSerials.size())
                 .arg(countText(qint64(meters.size()), "bridge", "bridges"))
                 .arg(goneSerials.join(QLatin1String(", "))));
        code = 2;
    }
    if (code == 0 && notPublished)
        code = kRecordedButNotPublished;
    return code;
}
