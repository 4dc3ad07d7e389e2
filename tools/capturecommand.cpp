/*
 * Runs the capture command: it checks the words, opens the bridge through DMM, then runs a local
 * event loop that writes each chunk the meter emits straight into FILE. The loop ends on the
 * timer, a termination signal, a failed open or write, or the bridge closing. FILE is opened by
 * the read handler itself, so a capture that receives nothing never creates it. After the loop the
 * meter is closed with its closed signal disconnected first, and the outcome goes to err with exit
 * code 0 or 2.
 */
#include "capturecommand.h"

#include "bridgetexts.h"
#include "commandarguments.h"
#include "cp2110.h"
#include "dmm.h"
#include "terminationsignals.h"
#include "writethrough.h"

#include <QEventLoop>
#include <QTimer>

namespace
{

int usage(std::FILE *err)
{
    std::fprintf(err, "kv4410-cli: usage: kv4410-cli capture [--seconds N] FILE\n");
    return 2;
}

} // namespace

int runCapture(const QStringList &args, std::FILE *err, const QString &libraryPath)
{
    QStringList rest = args;
    double seconds = 0;
    // --seconds is only recognised before FILE; given after it, two or more words remain and the
    // check below refuses them.
    if (!rest.isEmpty() && rest.first() == QLatin1String("--seconds")) {
        bool ok = false;
        seconds = rest.value(1).toDouble(&ok);
        // !(seconds > 0) also refuses NaN; the 1e6 cap keeps seconds * 1000 at most 1e9 ms, which
        // fits the int given to QTimer::singleShot.
        if (!ok || !(seconds > 0) || seconds > 1e6)
            return usage(err);
        rest = rest.mid(2);
    }
    // Exactly one word must remain; "-" is accepted as a name, while any other word starting with
    // '-' is refused as an option.
    if (rest.size() != 1 || rest.first().isEmpty() ||
        (rest.first().startsWith(QLatin1Char('-')) && rest.first() != QLatin1String("-")))
        return usage(err);
    const QString name = rest.first();

    // An empty libraryPath means the CP2110 class's default library.
    const QString path = libraryPath.isEmpty() ? CP2110::defaultLibraryPath() : libraryPath;
    CP2110 link(path);
    // An empty device list ends the command before the meter is opened; the message is told
    // whether the library itself could be used.
    if (link.deviceList().isEmpty()) {
        std::fprintf(err, "kv4410-cli: %s\n",
                     qPrintable(BridgeTexts::noBridgeFound(true, link.isLibraryUsable())));
        return 2;
    }
    DMM dmm(&link);
    if (!dmm.open()) {
        std::fprintf(err, "kv4410-cli: %s\n", qPrintable(link.lastError()));
        return 2;
    }
    // FILE is touched only once there is something to write; every chunk goes to it at once.
    WriteThrough file;
    QEventLoop loop;
    bool linkLost = false;
    QObject::connect(&dmm, &DMM::read, &loop, [&](QByteArray &data) {
        // After a write failure, later chunks are dropped while the loop winds down.
        if (file.failed())
            return;
        // The first chunk opens FILE; a failed open or a failed write quits the loop.
        if ((!file.isOpen() && !file.openFile(name)) || !file.write(data))
            loop.quit();
    });
    QObject::connect(&dmm, &DMM::closed, &loop, [&] {
        // Marks that the bridge ended the capture, which makes the exit code 2 below.
        linkLost = true;
        loop.quit();
    });
    TerminationSignals termination; // Ctrl+C, SIGTERM, SIGHUP: the capture ends cleanly
    QObject::connect(&termination, &TerminationSignals::received, &loop, &QEventLoop::quit);
    if (seconds > 0)
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();

    if (dmm.isOpen()) {
        // Disconnected first so that closing the meter here cannot run the closed handler and be
        // reported as a lost bridge.
        QObject::disconnect(&dmm, &DMM::closed, &loop, nullptr);
        dmm.close();
    }
    file.close();
    const qint64 bytes = file.written();
    // A write failure is reported before a lost bridge, together with how many bytes reached FILE.
    if (file.failed()) {
        std::fprintf(err, "kv4410-cli: cannot write %s: %s (%s saved)\n", qPrintable(name),
                     qPrintable(file.error()), qPrintable(countText(bytes, "byte", "bytes")));
        return 2;
    }
    if (linkLost) {
        if (bytes == 0)
            std::fprintf(err, "kv4410-cli: %s Nothing was written to %s.\n",
                         qPrintable(link.lastError()), qPrintable(name));
        else
            std::fprintf(err, "kv4410-cli: %s %s saved in %s.\n", qPrintable(link.lastError()),
                         qPrintable(countText(bytes, "byte", "bytes")), qPrintable(name));
        return 2;
    }
    // A normal end with no data: FILE was never opened, so an existing file is left as it was, and
    // the exit code stays 0.
    if (bytes == 0) {
        std::fprintf(err, "0 bytes captured; %s was not written\n", qPrintable(name));
        return 0;
    }
    std::fprintf(err, "%s captured in %s\n", qPrintable(countText(bytes, "byte", "bytes")),
                 qPrintable(name));
    return 0;
}
