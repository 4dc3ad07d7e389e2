#include "capturecommand.h"

#include "cp2110.h"
#include "dmm.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <csignal>

namespace
{

volatile std::sig_atomic_t gInterrupted = 0;

void onSignal(int)
{
    gInterrupted = 1;
}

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
    if (!rest.isEmpty() && rest.first() == QLatin1String("--seconds")) {
        bool ok = false;
        seconds = rest.value(1).toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 1e6)
            return usage(err);
        rest = rest.mid(2);
    }
    if (rest.size() != 1 || rest.first().isEmpty() ||
        (rest.first().startsWith(QLatin1Char('-')) && rest.first() != QLatin1String("-")))
        return usage(err);
    const QString name = rest.first();

    const QString path = libraryPath.isEmpty() ? CP2110::defaultLibraryPath() : libraryPath;
    CP2110 link(path);
    if (link.deviceList().isEmpty()) {
        std::fprintf(err, "kv4410-cli: no bridge found%s\n",
                     link.isLibraryUsable() ? "" : " (the bridge library cannot be used)");
        return 2;
    }
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        std::fprintf(err, "kv4410-cli: cannot write %s: %s\n", qPrintable(name),
                     qPrintable(file.errorString()));
        return 2;
    }

    DMM dmm(&link);
    QEventLoop loop;
    qint64 bytes = 0;
    bool writeFailed = false;
    bool bridgeGone = false;
    QObject::connect(&dmm, &DMM::read, &loop, [&](QByteArray &data) {
        if (writeFailed)
            return;
        if (file.write(data) != data.size() || !file.flush()) {
            writeFailed = true;
            loop.quit();
            return;
        }
        bytes += data.size();
    });
    QObject::connect(&dmm, &DMM::closed, &loop, [&] {
        bridgeGone = true;
        loop.quit();
    });
    if (!dmm.open()) {
        std::fprintf(err, "kv4410-cli: cannot open the bridge %s\n",
                     qPrintable(link.deviceList().first()->serial));
        file.remove();
        return 2;
    }

    gInterrupted = 0;
    const auto previousInt = std::signal(SIGINT, onSignal);
    const auto previousTerm = std::signal(SIGTERM, onSignal);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (gInterrupted)
            loop.quit();
    });
    watch.start(100);
    if (seconds > 0)
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    watch.stop();
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);

    if (dmm.isOpen()) {
        QObject::disconnect(&dmm, &DMM::closed, &loop, nullptr);
        dmm.close();
    }
    file.close();
    if (writeFailed || file.error() != QFileDevice::NoError) {
        std::fprintf(err, "kv4410-cli: cannot write %s: %s (%lld bytes saved)\n", qPrintable(name),
                     qPrintable(file.errorString()), static_cast<long long>(bytes));
        return 2;
    }
    if (bridgeGone) {
        std::fprintf(err, "kv4410-cli: the bridge went away; %lld bytes saved in %s\n",
                     static_cast<long long>(bytes), qPrintable(name));
        return 2;
    }
    std::fprintf(err, "%lld bytes captured in %s\n", static_cast<long long>(bytes),
                 qPrintable(name));
    return 0;
}
