/*
 * Runs the serve command. It parses the words into ServeOptions and opens one CP2110 link per
 * named bridge. Each link's bytes are decoded by a RecordingSession of its own, and every decoded
 * reading goes to an ScpiMeter of one shared ScpiService, each on its own port. The ServedMeter
 * records live in a vector until runServe returns, and the signal handlers hold raw pointers and
 * references into them. A DMM's closed signal marks its meter lost and starts a once-a-second
 * retry that reopens lost bridges by serial. The event loop ends on a termination signal or after
 * --seconds, and then every meter still open is closed.
 */
#include "servecommand.h"

#include "processguards.h"

#include "bridgetexts.h"
#include "commandarguments.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "recordcommand.h"
#include "recordingsession.h"
#include "recordstop.h"
#include "scpimeter.h"
#include "scpiservice.h"
#include "terminationsignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <memory>
#include <vector>

namespace
{

// The retry period while any bridge is lost; each tick tries every lost bridge once.
constexpr int kReconnectCheckMs = 1000;

const char kUsage[] = "Usage: kv4410-cli serve [--listen ADDR:PORT] [--bridge INDEX|SERIAL]... "
                      "[OPTIONS]\n";

// One meter served: its link and the session that decodes its stream.
struct ServedMeter {
    // Taken from the device list when the bridge is first opened; reconnection finds the bridge
    // again by this serial.
    QString serial;
    std::unique_ptr<CP2110> link;
    std::unique_ptr<DMM> dmm;
    std::unique_ptr<RecordingSession> session;
    ScpiMeter *scpi = nullptr; // the service's
    // Set by the DMM's closed handler and cleared once openSerial succeeds; while it is set, a
    // further closed signal is ignored.
    bool lost = false;
};

} // namespace

bool parseServeArguments(const QStringList &args, ServeOptions &options, QString &error)
{
    // Each word is an option whose value comes either after '=' in the same word or as the next
    // word.
    for (int i = 0; i < args.size(); ++i) {
        QString word = args[i];
        QString value;
        bool inlineValue = false;
        // Only words starting with "--" are split, at the first '='; "--seconds=10" gives the word
        // "--seconds" and the value "10".
        if (word.startsWith(QLatin1String("--")) && word.contains(QLatin1Char('='))) {
            value = word.mid(word.indexOf(QLatin1Char('=')) + 1);
            word = word.left(word.indexOf(QLatin1Char('=')));
            inlineValue = true;
        }
        // Advancing i here makes the loop skip the word used as a value; a missing last value is
        // an error.
        const auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= args.size()) {
                error = word + QStringLiteral(" needs a value");
                return false;
            }
            value = args[++i];
            return true;
        };
        if (word == QLatin1String("--listen")) {
            if (!takeValue())
                return false;
            QString why;
            if (!ScpiService::parseListen(value, &options.address, &options.port, &why)) {
                error = QStringLiteral("--listen wants ADDR:PORT (") + why + QLatin1Char(')');
                return false;
            }
        } else if (word == QLatin1String("--bridge")) {
            if (!takeValue())
                return false;
            if (!addBridgeOption(value, options.bridges, error))
                return false;
        } else if (word == QLatin1String("--seconds")) {
            if (!takeValue())
                return false;
            if (!parseSecondsOption(value, options.durationMs, error))
                return false;
        } else if (word == QLatin1String("--read-timeout")) {
            if (!takeValue())
                return false;
            bool ok = false;
            const int ms = value.toInt(&ok);
            // A value that is not a whole number, such as "5s", or one outside 1 to 3600000 is
            // refused.
            if (!ok || ms < 1 || ms > 3600 * 1000) {
                error = QStringLiteral("--read-timeout wants milliseconds from 1 to 3600000");
                return false;
            }
            options.readTimeoutMs = ms;
        } else {
            error = QStringLiteral("unknown option or argument ") + args[i];
            return false;
        }
    }
    // Several meters take ports one after the other from PORT.
    if (options.port != 0 && int(options.port) + qMax(1, int(options.bridges.size())) - 1 > 65535) {
        error = QStringLiteral("--listen: no port left for each meter above %1").arg(options.port);
        return false;
    }
    return true;
}

QString visaResource(const QHostAddress &address, quint16 port)
{
    // An IPv6 host is put in brackets so that its colons stay apart from the "::" separators, for
    // example TCPIP::[::1]::5025::SOCKET.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return QStringLiteral("TCPIP::%1::%2::SOCKET").arg(host).arg(port);
}

int runServe(const QStringList &args, std::FILE *out, std::FILE *err, const QString &libraryPath)
{
    ServeOptions options;
    QString usageError;
    if (!parseServeArguments(args, options, usageError)) {
        std::fprintf(err, "kv4410-cli: serve: %s\n%s", qPrintable(usageError), kUsage);
        return 2;
    }
    // Every later failure writes one line and returns 2; the meters opened so far are destroyed
    // with the vector as the function returns.
    const auto fail = [err](const QString &line) {
        std::fprintf(err, "kv4410-cli: %s\n", qPrintable(line));
        std::fflush(err);
        return 2;
    };
    const QString path = libraryPath.isEmpty() ? CP2110::defaultLibraryPath() : libraryPath;
    const QString version = QCoreApplication::applicationVersion();
    BrokenPipeIgnored brokenPipeIgnored;

    // Opens each bridge named (by default the first) as a recording does.
    const QStringList wanted = options.bridges.isEmpty() ? QStringList{QString()} : options.bridges;
    std::vector<std::unique_ptr<ServedMeter>> meters;
    for (const QString &bridge : wanted) {
        auto meter = std::make_unique<ServedMeter>();
        meter->link = std::make_unique<CP2110>(path);
        // A negative position means nothing matched; the empty name (the default, first bridge)
        // gets the fuller no-bridge message.
        const int position = findBridge(*meter->link, bridge);
        if (position < 0) {
            if (bridge.isEmpty())
                return fail(BridgeTexts::noBridgeFound(true, meter->link->isLibraryUsable()));
            return fail(QStringLiteral("no bridge %1 found").arg(bridge));
        }
        meter->serial = meter->link->deviceList().at(position)->serial;
        // Compared by serial, so the same bridge named once by index and once by serial is also
        // refused.
        for (const auto &other : meters)
            if (other->serial == meter->serial)
                return fail(QStringLiteral("the bridge %1 is named twice")
                                .arg(BridgeTexts::escaped(meter->serial)));
        meter->dmm = std::make_unique<DMM>(meter->link.get());
        if (!meter->link->openAt(position))
            return fail(meter->link->lastError());
        // The recording's way of a reading, without a recording: every decoded reading is
        // served as it arrives.
        const QList<DMMFunction *> functions = meter->dmm->functionList();
        // The session looks up function codes in this meter's own function list, which the lambda
        // holds as a copy.
        meter->session = std::make_unique<RecordingSession>(
            [functions](quint8 code) { return findFunctionIn(functions, code); });
        RecordingSession::Options sessionOptions;
        // The session is given no sampling and no split on function change, before linkOpened
        // starts it on this serial.
        sessionOptions.sampleIntervalMs = 0;
        sessionOptions.samplePoints = 0;
        sessionOptions.newRecordingOnFunctionChange = false;
        meter->session->setOptions(sessionOptions);
        meter->session->linkOpened(meter->serial);
        meters.push_back(std::move(meter));
    }

    ScpiService service;
    service.setReadTimeout(options.readTimeoutMs);
    if (!options.address.isLoopback())
        std::fprintf(err,
                     "kv4410-cli: serving on %s: whoever reaches this machine there can read "
                     "the meters\n",
                     qPrintable(options.address.toString()));
    for (std::size_t i = 0; i < meters.size(); ++i) {
        ServedMeter &meter = *meters[i];
        // The i-th meter gets PORT + i, for example 5025, 5026 and 5027. With port 0, each meter
        // asks for a free port, and the one actually bound is read back below.
        const quint16 port = options.port == 0 ? 0 : quint16(options.port + i);
        QString why;
        // Null with the reason in why when the port cannot be listened on; the returned object
        // belongs to the service.
        meter.scpi = service.addMeter(meter.serial, version, options.address, port, &why);
        if (!meter.scpi)
            return fail(QStringLiteral("cannot serve %1 on port %2: %3")
                            .arg(BridgeTexts::escaped(meter.serial))
                            .arg(port)
                            .arg(why));
        ScpiMeter *scpi = meter.scpi;
        // A reading travels from DMM::read through takeChunk and the session's arrived signal to
        // ScpiMeter::add. Each connection has the scpi or session object as its receiver context.
        QObject::connect(meter.session.get(), &RecordingSession::arrived, scpi,
                         [scpi](DMMData *reading) { scpi->add(*reading); });
        RecordingSession *session = meter.session.get();
        QObject::connect(meter.dmm.get(), &DMM::read, session,
                         [session](QByteArray &data) { session->takeChunk(data); });
        // The port actually bound, which differs from the requested one when 0 was asked for.
        const quint16 bound = service.port(scpi);
        const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + options.address.toString() + QLatin1Char(']')
                                 : options.address.toString();
        std::fprintf(out, "%s\t%s:%u\t%s\n", qPrintable(BridgeTexts::escaped(meter.serial)),
                     qPrintable(host), unsigned(bound),
                     qPrintable(visaResource(options.address, bound)));
    }
    // Flushed so that whoever reads out sees every meter's line before the loop starts waiting.
    std::fflush(out);

    QEventLoop loop;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QTimer stopTimer;
    // Does nothing when durationMs is 0, so without --seconds only a signal ends the loop.
    quitAfter(loop, stopTimer, clock, options.durationMs);

    // A bridge that goes away leaves its instrument up (READ? then times out) and is opened
    // again when a bridge with its serial is back.
    QTimer reconnectTimer;
    reconnectTimer.setInterval(kReconnectCheckMs);
    // Each tick refreshes the device list and tries to reopen every lost meter by its serial. A
    // partial frame left from before the loss is dropped so it is not joined with bytes from the
    // new link. The timer stops once no meter is still waiting.
    QObject::connect(&reconnectTimer, &QTimer::timeout, &loop, [&] {
        bool waiting = false;
        for (const auto &meter : meters) {
            if (!meter->lost)
                continue;
            meter->link->refreshDevices();
            if (meter->link->openSerial(meter->serial)) {
                meter->lost = false;
                meter->session->discardPartialFrame();
                meter->session->linkOpened(meter->serial);
                std::fprintf(err, "kv4410-cli: the bridge %s is back\n",
                             qPrintable(BridgeTexts::escaped(meter->serial)));
                std::fflush(err);
            } else {
                waiting = true;
            }
        }
        if (!waiting)
            reconnectTimer.stop();
    });
    for (const auto &meterPointer : meters) {
        ServedMeter *meter = meterPointer.get();
        // The meter pointer is captured by value and everything else by reference. All of them
        // live until runServe returns, after the loop and these connections are done.
        QObject::connect(meter->dmm.get(), &DMM::closed, &loop, [&, meter] {
            if (meter->lost)
                return;
            meter->lost = true;
            meter->session->linkLost();
            std::fprintf(err, "kv4410-cli: the bridge %s went away; waiting for it\n",
                         qPrintable(BridgeTexts::escaped(meter->serial)));
            std::fflush(err);
            // Restarts the timer if it is already running, so several lost bridges share one retry
            // timer.
            reconnectTimer.start();
        });
    }

    {
        DebugLinesQuiet debugLinesQuiet;
        loop.exec();
    }

    reconnectTimer.stop();
    for (const auto &meter : meters) {
        // Disconnected first so that closing a meter here cannot run the lost handler and start
        // the retry timer again.
        QObject::disconnect(meter->dmm.get(), &DMM::closed, &loop, nullptr);
        if (meter->dmm->isOpen())
            meter->dmm->close();
    }
    return 0;
}
