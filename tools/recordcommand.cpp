#include "recordcommand.h"

#include "bridgetexts.h"
#include "commandarguments.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "mqttdiscovery.h"
#include "multirecord.h"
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
#include <QTimer>

#include <csignal>
#include <limits>
#include <unistd.h>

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
                      "[--influx URL] [FILE|-]\n";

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

namespace
{

} // namespace

bool parseRecordArguments(const QStringList &args, RecordOptions &options, QString &error)
{
    bool haveFile = false;
    bool discovery = false;
    QString discoveryPrefix;
    WatchArguments watch;
    CommandArguments words(args);
    // Each --bridge names one more meter; every other option is given once.
    words.setRepeatable({QStringLiteral("--bridge")});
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

int runRecord(const QStringList &args, std::FILE *out, std::FILE *err, const QString &libraryPath)
{
    RecordOptions options;
    QString usageError;
    if (!parseRecordArguments(args, options, usageError)) {
        std::fprintf(err, "kv4410-cli: record: %s\n%s", qPrintable(usageError), kUsage);
        return 2;
    }

    const QString path = libraryPath.isEmpty() ? CP2110::defaultLibraryPath() : libraryPath;
    if (isMultiRecord(options)) {
        BrokenPipeIgnored brokenPipeIgnored;
        DebugLinesQuiet debugLinesQuiet;
        return runMultiRecord(options, out, err, path);
    }
    CP2110 link(path);
    DMM dmm(&link);
    // The window's way of a reading to the recording, with the options of the command line.
    const QList<DMMFunction *> functions = dmm.functionList();
    RecordingSession session([&functions](quint8 code) { return findFunctionIn(functions, code); });
    session.setOptions(recordSessionOptions(options));
    QObject::connect(&dmm, &DMM::opened, &session,
                     [&] { session.linkOpened(link.openedDevice().serial); });
    QObject::connect(&dmm, &DMM::closed, &session, &RecordingSession::linkClosed);

    // Alarms, the trigger's start and (with --reconnect) the link that came back leave notes
    // on their readings: the file gets a note column when they can happen.
    RecordingColumns columns;
    columns.note = options.limits.isActive() || options.trigger.isActive() || options.reconnect;

    // The output is opened once a bridge is: a recording that never gets one leaves no file.
    const bool toStdout = options.file == QLatin1String("-");
    const QString outName = toStdout ? QStringLiteral("standard output") : options.file;
    // Every row goes to the operating system in one call as it is recorded. A row that
    // does not go out whole is taken back out of a file, so the file ends with the last
    // complete row.
    WriteThrough output;
    // Rows recorded before the destinations to publish to answered wait here, so that one that
    // refuses ends the recording without a file.
    QByteArray heldRows;
    bool holdingRows = false;
    const auto writeThrough = [&](const QByteArray &row) {
        if (holdingRows)
            heldRows += row;
        else
            output.write(row, true);
    };
    const auto openOutput = [&]() -> bool {
        if (toStdout) {
            std::fflush(out);
            output.useDescriptor(::fileno(out));
        } else if (!output.openFile(options.file)) {
            std::fprintf(err, "kv4410-cli: cannot write %s: %s\n", qPrintable(options.file),
                         qPrintable(output.error()));
            return false;
        }
        if (options.format == RecordOptions::Format::Csv)
            writeThrough(RecordingCsvWriter::header(columns));
        return true;
    };

    // The destinations of --mqtt and --influx, for the meter of the bridge recorded: set up
    // when it opens first, so that the serial names the meter in topics and tags. The meter
    // is recorded from then on; its rows wait until the destinations answered: one that
    // refuses (unknown host, refused login) is said, and its readings wait on disk.
    RecordingPublisher publisher;
    QTimer publishDeadline;
    const auto startPublishingMeter = [&]() -> bool {
        if (options.publish.isEmpty())
            return true;
        QString why;
        if (startPublishing(publisher, options.publish, link.openedDevice().serial, &why)) {
            holdingRows = true;
            publishDeadline.start(kPublishStartMs);
            return true;
        }
        std::fprintf(err, "kv4410-cli: cannot publish: %s\n", qPrintable(why));
        return false;
    };

    // The bridge recorded: the one --bridge names until the first open, then the one with
    // the serial of that bridge.
    bool chosen = false;
    QString serial;
    const auto shownBridge = [&] {
        if (chosen)
            return BridgeTexts::meterName(serial, link.openedDevice().path);
        return options.bridge.isEmpty() ? QStringLiteral("a bridge")
                                        : QStringLiteral("the bridge ") + options.bridge;
    };
    QString lastProblem; // said once on standard error while waiting
    bool outputFailed = false;
    // Opens the bridge recorded when it is listed; false with the reason when not.
    const auto openBridge = [&](QString *problem) -> bool {
        int position = -1;
        if (chosen) {
            const QList<UsbDevice *> devices = link.deviceList();
            for (int i = 0; i < devices.size() && position < 0; ++i)
                if (devices[i]->serial == serial)
                    position = i;
        } else {
            position = findBridge(link, options.bridge);
        }
        if (position < 0) {
            if (chosen)
                *problem = QString(); // a bridge that went away: the status line tells
            else if (options.bridge.isEmpty())
                *problem = BridgeTexts::noBridgeFound(true, link.isLibraryUsable());
            else
                *problem = QStringLiteral("no bridge %1 found").arg(options.bridge);
            return false;
        }
        if (!link.openAt(position)) {
            // The driver's own sentence, as capture and the window give it: which bridge,
            // why, and for a missing permission what to do.
            *problem = link.lastError();
            return false;
        }
        if (!chosen) {
            chosen = true;
            serial = link.openedDevice().serial;
            if (!startPublishingMeter() || (!holdingRows && !openOutput())) {
                outputFailed = true;
                dmm.close();
                return false;
            }
        }
        return true;
    };

    QString problem;
    bool waiting = false;
    if (!openBridge(&problem)) {
        if (outputFailed)
            return 2;
        if (!options.reconnect) {
            std::fprintf(err, "kv4410-cli: %s\n", qPrintable(problem));
            return 2;
        }
        // A service started before the meter is plugged in waits for it, instead of failing
        // and being started again every few seconds.
        std::fprintf(err, "kv4410-cli: %s Waiting for %s (--reconnect).\n",
                     qPrintable(problem.endsWith(QLatin1Char('.')) ? problem : problem + '.'),
                     qPrintable(shownBridge()));
        std::fflush(err);
        lastProblem = problem;
        waiting = true;
    }

    TerminationSignals termination; // Ctrl+C, SIGTERM, SIGHUP: the recording ends cleanly
    BrokenPipeIgnored brokenPipeIgnored;
    RecordingCsvWriter csv(columns);

    const bool statusLine = ::isatty(::fileno(err)) == 1;
    ReadingFormats::IncreasingNanoseconds influxTimes;
    int reconnections = 0;
    bool bridgeGone = false;
    QString lastValue;
    QElapsedTimer clock;
    clock.start();

    QEventLoop loop;
    // Alarms and the trigger: a line each on standard error as they happen, and a note on
    // the reading they came with.
    const auto say = [&](const QString &line) {
        if (statusLine)
            std::fputs("\r\033[K", err);
        std::fprintf(err, "kv4410-cli: %s\n", qPrintable(line));
        std::fflush(err);
    };
    WatchReport watch(session, say);
    session.setLimits(options.limits);
    session.setTrigger(options.trigger);
    // Each recorded reading goes out as it comes; one that does not go out whole is no part
    // of the recording (nor of the summary), and ends it.
    session.setOutput([&](const DMMData &reading, qint64 index) {
        // Alarms, the trigger's start and "link back" after a gap.
        const QString note = watch.takeNote(index);
        switch (options.format) {
        case RecordOptions::Format::Csv:
            writeThrough(csv.row(index, reading, QString(), note));
            break;
        case RecordOptions::Format::Jsonl:
            writeThrough(ReadingFormats::jsonLine(index, reading, note));
            break;
        case RecordOptions::Format::Influx:
            // Tagged with the meter's serial, as its points are when they are published.
            writeThrough(PublishFormat::withSerialTag(
                ReadingFormats::influxLine(reading, influxTimes.next(reading.time()), note),
                PublishFormat::tagValue(serial)));
            break;
        }
        if (output.failed())
            return false;
        publisher.publish(reading, index, note);
        return true;
    });
    QObject::connect(&session, &RecordingSession::recorded, &loop, [&](const DMMData &reading) {
        lastValue = reading.valueText().remove(QLatin1Char(' '));
        if (!reading.unit().isEmpty())
            lastValue += QLatin1Char(' ') + reading.unit();
    });
    QObject::connect(&session, &RecordingSession::finished, &loop, &QEventLoop::quit);
    QObject::connect(&dmm, &DMM::read, &loop, [&](QByteArray &data) {
        if (!waiting)
            session.takeChunk(data);
    });

    QTimer reconnectTimer;
    reconnectTimer.setInterval(kReconnectCheckMs);
    bool trying = false;
    // Opens the bridge when it is listed (again); `refresh` enumerates first.
    const auto tryReconnect = [&](bool refresh) {
        if (!waiting || link.isOpen() || trying)
            return;
        trying = true;
        if (refresh)
            link.refreshDevices(); // emits usbRefreshed(), which comes back here in vain
        trying = false;
        const bool first = !chosen;
        QString why;
        if (openBridge(&why)) {
            waiting = false;
            if (!first)
                ++reconnections;
            session.discardPartialFrame(); // a stream of its own
            if (!first)
                say(linkText("link back", QString()));

            reconnectTimer.stop();
            if (output.failed())
                loop.quit(); // the CSV header did not go out
            return;
        }
        if (outputFailed) {
            loop.quit();
            return;
        }
        // A bridge that is listed but does not open is said once, then tried again quietly.
        if (!why.isEmpty() && why != lastProblem) {
            if (statusLine)
                std::fputs("\r\033[K", err);
            std::fprintf(err, "kv4410-cli: %s\n", qPrintable(why));
            std::fflush(err);
            lastProblem = why;
        }
    };
    QObject::connect(&reconnectTimer, &QTimer::timeout, &loop, [&] { tryReconnect(true); });
    QObject::connect(&link, &CP2110::usbArrival, &loop, [&] { tryReconnect(true); });
    // A closed driver lists again by itself on device events and, for simulated bridges,
    // every half second.
    QObject::connect(&link, &CP2110::usbRefreshed, &loop, [&] { tryReconnect(false); });
    QObject::connect(&dmm, &DMM::closed, &loop, [&] {
        session.linkLost();
        if (!options.reconnect) {
            bridgeGone = true;
            loop.quit();
            return;
        }
        waiting = true;
        say(linkText("link lost", shownBridge()));
        reconnectTimer.start();
    });
    if (waiting)
        reconnectTimer.start();

    const auto statusText = [&] {
        QByteArray text;
        if (waiting)
            text = "waiting for " + shownBridge().toUtf8() + ", ";
        else if (!session.trigger().waitingText().isEmpty())
            text = session.trigger().waitingText().toUtf8() + ", ";
        const qint64 recorded = session.recordedCount();
        text += QByteArray::number(recorded) + (recorded == 1 ? " reading" : " readings");
        if (!waiting && !lastValue.isEmpty())
            text += ", last " + lastValue.toUtf8();
        text += ", " + ReadingFormats::duration(clock.elapsed());
        if (publisher.isActive())
            text += "; " + publisher.statusText().toUtf8();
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

    // The destinations answered (or had their time): a refusal is said; the rows held so far
    // go out, and every row after them.
    const auto publishingAnswered = [&](bool timeUp) {
        if (!holdingRows)
            return;
        QString why;
        const RecordingPublisher::StartState state = publisher.startState(&why);
        if (state == RecordingPublisher::StartState::Pending && !timeUp)
            return;
        holdingRows = false;
        publishDeadline.stop();
        if (state == RecordingPublisher::StartState::Refused && publisher.takeRefusal()) {
            if (statusLine)
                std::fputs("\r\033[K", err);
            std::fprintf(err, "kv4410-cli: %s\n",
                         qPrintable(RecordingPublisher::refusalNotice(why)));
        }
        if (!openOutput()) {
            outputFailed = true;
        } else {
            writeThrough(heldRows);
        }
        heldRows.clear();
        if (outputFailed || output.failed())
            loop.quit();
    };
    publishDeadline.setSingleShot(true);
    QObject::connect(&publishDeadline, &QTimer::timeout, &loop, [&] { publishingAnswered(true); });
    QObject::connect(&publisher, &RecordingPublisher::stateChanged, &loop,
                     [&] { publishingAnswered(false); });

    if (!output.failed()) {
        DebugLinesQuiet debugLinesQuiet;
        loop.exec();
    }
    publishingAnswered(true);

    const qint64 duration = clock.elapsed();
    statusTimer.stop();
    reconnectTimer.stop();
    QObject::disconnect(&dmm, &DMM::closed, &loop, nullptr);
    if (dmm.isOpen())
        dmm.close();
    if (outputFailed) {
        if (statusLine)
            std::fputs("\r\033[K", err);
        return 2;
    }
    output.close();
    // What the destinations still have is sent for a few seconds more; the output is
    // complete already.
    publisher.finish(kPublishFlushMs);

    if (statusLine)
        std::fputs("\r\033[K", err);
    std::fputs(ReadingFormats::summary(session.statistics(), duration,
                                       session.decodeStats().checksumErrors, reconnections)
                   .constData(),
               err);
    std::fputs(watch.summary().constData(), err);
    for (const QString &line : publisher.summary())
        std::fprintf(err, "%s\n", qPrintable(line));
    if (output.failed()) {
        std::fprintf(err, "kv4410-cli: cannot write %s: %s\n", qPrintable(outName),
                     qPrintable(output.error()));
        return 2;
    }
    if (bridgeGone) {
        std::fprintf(err, "kv4410-cli: the bridge %s went away; %s saved in %s\n",
                     qPrintable(shownBridge()),
                     qPrintable(countText(session.recordedCount(), "reading", "readings")),
                     qPrintable(outName));
        return 2;
    }
    return publisher.hasLosses() ? 3 : 0; // refused or given up: the summary says which
}
