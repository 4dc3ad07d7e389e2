// A recorder stand-in for the publishing tests and the benchmark: publishes numbered readings
// to MQTT and/or InfluxDB at a given rate, and says "connected" on standard output once every
// destination took its first connection.
//   publishhelper [--mqtt URL] [--influx URL] [--serial S] [--rate N] [--count N]
//                 [--store ROOT [--hold 1]] [--burst 1] [--drain N]
// --rate 0 publishes nothing (a process for the last will, killed by the test). At the end it
// prints a summary line per destination and its CPU time. --store keeps what the destinations
// did not take under ROOT (they need not be up); with --hold 1 it says "handed over" after
// --count readings and waits to be killed. --burst 1 hands the --count readings over at
// once. --drain N waits (at most 120 s) until N readings were published (what the store
// holds from before counts) and prints "drained N in MS ms".

#include "influxpublisher.h"
#include "mqttpublisher.h"
#include "testreadings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace
{
double cpuSeconds()
{
    timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString mqtt;
    QString influx;
    QString serial = QStringLiteral("HELPER1");
    int rate = 100;
    int count = -1;
    PublishOptions options;
    bool hold = false;
    bool burst = false;
    qint64 drain = -1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &word = args[i];
        const QString &value = args[i + 1];
        if (word == QLatin1String("--mqtt"))
            mqtt = value;
        else if (word == QLatin1String("--influx"))
            influx = value;
        else if (word == QLatin1String("--serial"))
            serial = value;
        else if (word == QLatin1String("--rate"))
            rate = value.toInt();
        else if (word == QLatin1String("--count"))
            count = value.toInt();
        else if (word == QLatin1String("--store"))
            options.storeRoot = value;
        else if (word == QLatin1String("--hold"))
            hold = value == QLatin1String("1");
        else if (word == QLatin1String("--burst"))
            burst = value == QLatin1String("1");
        else if (word == QLatin1String("--drain"))
            drain = value.toLongLong();
    }

    std::vector<std::unique_ptr<Publisher>> publishers;
    QString error;
    if (!mqtt.isEmpty()) {
        const auto target = MqttTarget::fromUrl(mqtt, &error);
        if (!target) {
            std::fprintf(stderr, "publishhelper: %s\n", qPrintable(error));
            return 2;
        }
        publishers.push_back(std::make_unique<MqttPublisher>(*target, serial, options));
    }
    if (!influx.isEmpty()) {
        const auto target = InfluxTarget::fromUrl(influx, &error);
        if (!target) {
            std::fprintf(stderr, "publishhelper: %s\n", qPrintable(error));
            return 2;
        }
        publishers.push_back(std::make_unique<InfluxPublisher>(*target, serial, options));
    }
    for (auto &publisher : publishers) {
        publisher->start();
        if (publisher->waitStarted(30000) != PublishStatus::State::Connected &&
            options.storeRoot.isEmpty()) {
            std::fprintf(stderr, "publishhelper: %s\n", qPrintable(publisher->statusText()));
            return 2;
        }
    }
    std::printf("connected\n");
    std::fflush(stdout);

    if (drain >= 0) {
        QElapsedTimer clock;
        clock.start();
        bool all = false;
        while (!all && clock.elapsed() < 120000) {
            all = true;
            for (auto &publisher : publishers)
                all = all && publisher->status().published >= drain;
            if (!all)
                QThread::msleep(5);
        }
        std::printf("drained %lld in %lld ms\n", drain, clock.elapsed());
        for (auto &publisher : publishers) {
            publisher->finish(5000);
            std::printf("%s\n", qPrintable(publisher->summaryText()));
        }
        return all ? 0 : 1;
    }
    const double cpuBefore = cpuSeconds();
    int sent = 0;
    if (burst) {
        for (; sent < count; ++sent) {
            const PublishReading reading = testReading(sent);
            for (auto &publisher : publishers)
                publisher->publish(reading);
        }
        rate = 0;
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (count >= 0 && sent >= count) {
            if (!hold) {
                app.quit();
            } else if (sent == count) {
                std::printf("handed over\n");
                std::fflush(stdout);
                ++sent;
            }
            return;
        }
        // The cost a recorder pays per reading: formatting it, and handing it over.
        const PublishReading reading = testReading(sent);
        for (auto &publisher : publishers)
            publisher->publish(reading);
        ++sent;
    });
    if (rate > 0)
        timer.start(1000 / rate);
    if (!burst)
        app.exec();
    const double cpuRunning = cpuSeconds() - cpuBefore;
    bool complete = true;
    for (auto &publisher : publishers) {
        complete = publisher->finish(5000) && complete;
        std::printf("%s\n", qPrintable(publisher->summaryText()));
    }
    std::printf("readings %d cpu %.6f\n", sent, cpuRunning);
    return complete ? 0 : 1;
}
