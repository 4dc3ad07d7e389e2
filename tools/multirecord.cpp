#include "multirecord.h"

#include "bridgetexts.h"
#include "commandarguments.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "publishformat.h"
#include "readingformats.h"
#include "recordingcsv.h"
#include "recordingsession.h"
#include "recordstop.h"
#include "terminationsignals.h"
#include "watchoptions.h"
#include "writethrough.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kStatusPeriodMs = 250;
constexpr int kReconnectCheckMs = 1000;

// Where rows go: the one output of all meters, or with --split one meter's file.
struct Sink {
    QString name;   // the file, or "standard output"
    QString serial; // with --split: the meter whose file it is
    WriteThrough output;
    std::unique_ptr<RecordingCsvWriter> csv;
    qint64 rows = 0; // the index of the next row
    bool opened = false;
    QByteArray held; // rows recorded before it was opened, written first when it is

    void write(const QByteArray &row)
    {
        if (opened)
            output.write(row, true);
        else
            held += row;
    }
};

// One meter: its link, its session and what the summary says of it.
struct Meter {
    QString serial;
    std::unique_ptr<CP2110> link;
    std::unique_ptr<DMM> dmm;
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<WatchReport> watch;
    // --mqtt, --influx: the meter's readings under its serial, started when it first opens.
    std::unique_ptr<RecordingPublisher> publisher;
    bool publishesFromStart = false; // opened at the start: its outputs wait for the answer
    ReadingFormats::IncreasingNanoseconds influxTimes;
    Sink *sink = nullptr;
    bool waiting = false;  // not open: waiting for it to be listed (--reconnect)
    bool gone = false;     // went away without --reconnect
    bool finished = false; // its session records nothing more
    bool everOpened = false;
    qint64 goneAfterMs = 0;
    QDateTime goneAt;
    int reconnections = 0;
    QString lastProblem;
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

int runMultiRecord(const RecordOptions &options, std::FILE *out, std::FILE *err,
                   const QString &libraryPath)
{
    const auto fail = [err](const QString &line) {
        std::fprintf(err, "kv4410-cli: %s\n", qPrintable(line));
        std::fflush(err);
        return 2;
    };

    // The meters, by serial: every bridge listed (--all), or those the --bridge options name.
    // Several meters are told apart, and found again, by their serials.
    QStringList serials;
    // Kept with --all and --reconnect: it lists the bridges plugged in later.
    std::unique_ptr<CP2110> lister = std::make_unique<CP2110>(libraryPath);
    {
        const QList<UsbDevice *> devices = lister->deviceList();
        if (options.all) {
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

    const bool toStdout = options.file == QLatin1String("-");
    RecordingColumns columns;
    columns.serial = true;
    columns.note = options.limits.isActive() || options.trigger.isActive() || options.reconnect;

    // The outputs: one for all, or one per meter; each opened when its first meter opens, so
    // that a meter never seen leaves no file.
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
    bool outputFailed = false;
    // While the destinations to publish to have not answered at the start, the outputs stay
    // closed and their rows wait: one that refuses is said, its readings wait on disk.
    bool holdingOutputs = false;
    const auto openSink = [&](Sink *sink) -> bool {
        if (sink->opened || holdingOutputs)
            return true;
        if (toStdout && !options.split) {
            std::fflush(out);
            sink->output.useDescriptor(::fileno(out));
        } else if (!sink->output.openFile(sink->name)) {
            fail(QStringLiteral("cannot write %1: %2").arg(sink->name, sink->output.error()));
            outputFailed = true;
            return false;
        }
        sink->opened = true;
        if (options.format == RecordOptions::Format::Csv)
            sink->output.write(RecordingCsvWriter::header(columns), true);
        if (!sink->held.isEmpty())
            sink->output.write(sink->held, true);
        sink->held.clear();
        if (sink->output.failed()) {
            outputFailed = true;
            return false;
        }
        return true;
    };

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

    std::vector<std::unique_ptr<Meter>> meters;
    const auto allDone = [&] {
        if (meters.empty())
            return !(options.all && options.reconnect);
        for (const auto &meter : meters)
            if (!meter->gone && !meter->finished)
                return false;
        return true;
    };

    // Opens the meter's bridge when it is listed; false with the reason (empty when it is not
    // listed) when it does not open.
    // Its output is opened too unless `withOutput` is false.
    const auto openMeter = [&](Meter &meter, QString *problem, bool withOutput) -> bool {
        const int position = positionOf(*meter.link, meter.serial);
        if (position < 0) {
            *problem = QString();
            return false;
        }
        if (!meter.link->openAt(position)) {
            *problem = meter.link->lastError();
            return false;
        }
        if (withOutput && !openSink(meter.sink)) {
            meter.dmm->close();
            return false;
        }
        return true;
    };

    // The file of a meter with --split. Two serials can give one name ("A/B" and "A_B" both
    // "run-A_B.csv"): the meter that comes later gets "-2" (or "-3", ...) after its serial,
    // and standard error says so, so that no two meters write into one file.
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

    // A meter of the recording, not open yet.
    const auto addMeter = [&](const QString &serial) -> Meter & {
        meters.push_back(std::make_unique<Meter>());
        Meter &meter = *meters.back();
        meter.serial = serial;
        meter.link = std::make_unique<CP2110>(libraryPath);
        meter.dmm = std::make_unique<DMM>(meter.link.get());
        const QList<DMMFunction *> functions = meter.dmm->functionList();
        meter.session = std::make_unique<RecordingSession>(
            [functions](quint8 code) { return findFunctionIn(functions, code); });
        meter.session->setOptions(recordSessionOptions(options));
        meter.sink = options.split ? makeSink(uniqueSplitName(serial)) : shared;
        meter.sink->serial = serial;
        // Alarms and the trigger of each meter, named by its serial.
        meter.watch =
            std::make_unique<WatchReport>(*meter.session, [&say, serial](const QString &line) {
                say(shown(serial) + QLatin1String(": ") + line);
            });
        meter.session->setLimits(options.limits);
        meter.session->setTrigger(options.trigger);
        return meter;
    };
    for (const QString &serial : serials)
        addMeter(serial);

    // Each meter publishes its readings under its serial, from when it first opens: topics
    // and tags name it. The meters are read all the while the destinations answer. One that
    // refuses (unknown host, refused login) is said; the meter is recorded all the same and
    // its readings wait on disk until the destination takes them.
    QTimer publishDeadline;
    std::function<void(bool)> publishingAnswered;
    const auto startPublishingMeter = [&](Meter &meter, QString *why) -> bool {
        if (options.publish.isEmpty() || meter.publisher)
            return true;
        meter.publisher = std::make_unique<RecordingPublisher>();
        if (!startPublishing(*meter.publisher, options.publish, meter.serial, why)) {
            meter.publisher.reset();
            return false;
        }
        // Queued: the answer may take the publisher away.
        QObject::connect(
            meter.publisher.get(), &RecordingPublisher::stateChanged, &loop,
            [&] {
                if (publishingAnswered)
                    publishingAnswered(false);
            },
            Qt::QueuedConnection);
        return true;
    };

    // Each meter's first open: without --reconnect every one must open.
    for (const auto &meterPointer : meters) {
        Meter &meter = *meterPointer;
        QString problem;
        if (openMeter(meter, &problem, false)) {
            QString why;
            if (!startPublishingMeter(meter, &why))
                return fail(QStringLiteral("cannot publish %1: %2").arg(shown(meter.serial), why));
            meter.publishesFromStart = meter.publisher != nullptr;
            holdingOutputs = holdingOutputs || meter.publishesFromStart;
            meter.everOpened = true;
            meter.session->linkOpened(meter.serial);
            continue;
        }
        if (outputFailed)
            return 2;
        if (problem.isEmpty())
            problem = QStringLiteral("no bridge %1 found").arg(shown(meter.serial));
        if (!options.reconnect)
            return fail(problem);
        say(QStringLiteral("%1 Waiting for the bridge %2 (--reconnect).")
                .arg(problem.endsWith(QLatin1Char('.')) ? problem : problem + QLatin1Char('.'),
                     shown(meter.serial)));
        meter.lastProblem = problem;
        meter.waiting = true;
    }
    // The outputs of the meters that opened: once the destinations answered, so that a
    // refused start leaves no file.
    const auto openOutputs = [&] {
        for (const auto &meter : meters)
            if (meter->everOpened && !openSink(meter->sink))
                return false;
        return true;
    };
    if (!holdingOutputs && !openOutputs())
        return 2;
    publishingAnswered = [&](bool timeUp) {
        if (outputFailed)
            return;
        bool pending = false;
        for (const auto &meter : meters) {
            QString why;
            const auto state = meter->publisher ? meter->publisher->startState(&why)
                                                : RecordingPublisher::StartState::Going;
            if (state == RecordingPublisher::StartState::Pending) {
                pending = pending || meter->publishesFromStart;
            } else if (state == RecordingPublisher::StartState::Refused &&
                       meter->publisher->takeRefusal()) {
                say(shown(meter->serial) + QStringLiteral(": ") +
                    RecordingPublisher::refusalNotice(why));
            }
        }
        if (!holdingOutputs || (pending && !timeUp))
            return;
        holdingOutputs = false;
        publishDeadline.stop();
        if (!openOutputs())
            loop.quit();
    };
    publishDeadline.setSingleShot(true);
    QObject::connect(&publishDeadline, &QTimer::timeout, &loop, [&] { publishingAnswered(true); });
    if (holdingOutputs)
        publishDeadline.start(kPublishStartMs);

    if (meters.empty())
        say(QStringLiteral("no bridge found. Waiting for bridges (--reconnect)."));

    TerminationSignals termination;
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
        RecordingSession &session = *meter.session;
        session.setOutput([&meter, &options](const DMMData &reading, qint64 index) {
            // Alarms, the trigger's start and "link back" after a gap.
            const QString note = meter.watch->takeNote(index);
            Sink &sink = *meter.sink;
            switch (options.format) {
            case RecordOptions::Format::Csv:
                sink.write(sink.csv->row(sink.rows, reading, meter.serial, note));
                break;
            case RecordOptions::Format::Jsonl:
                sink.write(ReadingFormats::jsonLine(sink.rows, reading, note, meter.serial));
                break;
            case RecordOptions::Format::Influx:
                sink.write(PublishFormat::withSerialTag(
                    ReadingFormats::influxLine(reading, meter.influxTimes.next(reading.time()),
                                               note),
                    PublishFormat::tagValue(meter.serial)));
                break;
            }
            if (sink.output.failed())
                return false;
            ++sink.rows;
            if (meter.publisher)
                meter.publisher->publish(reading, index, note);
            return true;
        });
        QObject::connect(meter.dmm.get(), &DMM::read, &loop, [&meter](QByteArray &data) {
            if (!meter.waiting)
                meter.session->takeChunk(data);
        });
        QObject::connect(&session, &RecordingSession::finished, &loop, [&] {
            meter.finished = true;
            if (meter.sink->output.failed() || allDone())
                loop.quit();
        });
        QObject::connect(meter.dmm.get(), &DMM::closed, &loop, [&] {
            session.linkLost();
            if (!options.reconnect) {
                meter.gone = true;
                meter.goneAfterMs = clock.elapsed();
                meter.goneAt = QDateTime::currentDateTime();
                say(QStringLiteral("the bridge %1 went away; the others record on")
                        .arg(shown(meter.serial)));
                if (allDone())
                    loop.quit();
                return;
            }
            meter.waiting = true;
            say(shown(meter.serial) + QLatin1String(": ") + linkText("link lost", QString()));
            reconnectTimer.start();
        });
    };
    for (const auto &meter : meters)
        connectMeter(*meter);

    bool trying = false;
    const auto tryReconnect = [&](Meter &meter, bool refresh) {
        if (!meter.waiting || meter.link->isOpen() || trying)
            return;
        trying = true;
        if (refresh)
            meter.link->refreshDevices(); // emits usbRefreshed(), which comes back in vain
        trying = false;
        QString why;
        if (openMeter(meter, &why, true)) {
            const bool back = meter.everOpened;
            meter.waiting = false;
            if (meter.everOpened) {
                ++meter.reconnections;
            } else if (!startPublishingMeter(meter, &why)) {
                say(QStringLiteral("cannot publish %1, it is recorded only: %2")
                        .arg(shown(meter.serial), why));
            }
            meter.everOpened = true;
            meter.session->linkOpened(meter.serial);
            meter.session->discardPartialFrame();
            if (back)
                say(shown(meter.serial) + QLatin1String(": ") + linkText("link back", QString()));
            if (!anyWaiting())
                reconnectTimer.stop();
            return;
        }
        if (outputFailed) {
            loop.quit();
            return;
        }
        if (!why.isEmpty() && why != meter.lastProblem) {
            say(why);
            meter.lastProblem = why;
        }
    };
    const auto connectLink = [&](Meter &meter) {
        QObject::connect(meter.link.get(), &CP2110::usbArrival, &loop,
                         [&] { tryReconnect(meter, true); });
        QObject::connect(meter.link.get(), &CP2110::usbRefreshed, &loop,
                         [&] { tryReconnect(meter, false); });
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
                        return meter->serial == device->serial;
                    });
                if (device->serial.isEmpty() || known)
                    continue;
                Meter &meter = addMeter(device->serial);
                connectMeter(meter);
                connectLink(meter);
                meter.waiting = true;
                say(QStringLiteral("the bridge %1 joins the recording").arg(shown(meter.serial)));
                tryReconnect(meter, false);
                if (meter.waiting)
                    reconnectTimer.start();
            }
        });
    }
    QObject::connect(&reconnectTimer, &QTimer::timeout, &loop, [&] {
        for (const auto &meter : meters)
            tryReconnect(*meter, true);
    });
    if (anyWaiting())
        reconnectTimer.start();

    QTimer statusTimer;
    QObject::connect(&statusTimer, &QTimer::timeout, &loop, [&] {
        QByteArray text;
        for (const auto &meter : meters) {
            text += shown(meter->serial).toUtf8() + ' ';
            if (meter->gone)
                text += "gone";
            else if (meter->waiting)
                text += "waiting";
            else
                text += QByteArray::number(meter->session->recordedCount());
            if (meter->publisher && meter->publisher->isActive())
                text += " (" + meter->publisher->statusText().toUtf8() + ')';
            text += ", ";
        }
        text += ReadingFormats::duration(clock.elapsed());
        std::fprintf(err, "\r%s\033[K", text.constData());
        std::fflush(err);
    });
    if (statusLine)
        statusTimer.start(kStatusPeriodMs);

    QTimer stopTimer;
    quitAfter(loop, stopTimer, clock, options.durationMs);
    QObject::connect(&termination, &TerminationSignals::received, &loop, &QEventLoop::quit);

    bool outputOk = true;
    for (const auto &sink : sinks)
        outputOk = outputOk && !sink->output.failed();
    if (outputOk && !allDone())
        loop.exec();
    publishingAnswered(true);

    const qint64 duration = clock.elapsed();
    statusTimer.stop();
    reconnectTimer.stop();
    for (const auto &meter : meters) {
        QObject::disconnect(meter->dmm.get(), &DMM::closed, &loop, nullptr);
        if (meter->dmm->isOpen())
            meter->dmm->close();
    }
    if (statusLine)
        std::fputs("\r\033[K", err);
    if (outputFailed)
        return 2;
    for (const auto &sink : sinks)
        if (sink->opened)
            sink->output.close();
    // What the destinations still have is sent within a few seconds more for all meters;
    // the outputs are complete already.
    {
        QElapsedTimer flush;
        flush.start();
        for (const auto &meter : meters)
            if (meter->publisher)
                meter->publisher->finish(int(qMax<qint64>(0, kPublishFlushMs - flush.elapsed())));
    }

    // Each meter's figures under its serial, and when it left.
    QStringList goneSerials;
    for (const auto &meter : meters) {
        std::fprintf(err, "%s:\n", qPrintable(shown(meter->serial)));
        std::fputs(ReadingFormats::summary(meter->session->statistics(), duration,
                                           meter->session->decodeStats().checksumErrors,
                                           meter->reconnections)
                       .constData(),
                   err);
        std::fputs(meter->watch->summary().constData(), err);
        if (meter->publisher)
            for (const QString &line : meter->publisher->summary())
                std::fprintf(err, "%s\n", qPrintable(line));
        if (meter->gone) {
            std::fprintf(err, "Went away at %s, after %s.\n",
                         RecordingCsvWriter::timeText(meter->goneAt).constData(),
                         ReadingFormats::duration(meter->goneAfterMs).constData());
            goneSerials << shown(meter->serial);
        }
    }
    int code = 0;
    for (const auto &sink : sinks) {
        if (sink->output.failed()) {
            fail(QStringLiteral("cannot write %1: %2").arg(sink->name, sink->output.error()));
            code = 2;
        }
    }
    if (!goneSerials.isEmpty()) {
        fail(QStringLiteral("%1 of %2 went away (%3); the readings of before are saved")
                 .arg(goneSerials.size())
                 .arg(countText(qint64(meters.size()), "bridge", "bridges"))
                 .arg(goneSerials.join(QLatin1String(", "))));
        code = 2;
    }
    for (const auto &meter : meters)
        if (code == 0 && meter->publisher && meter->publisher->hasLosses())
            code = 3; // refused or given up: the summary says which
    return code;
}
