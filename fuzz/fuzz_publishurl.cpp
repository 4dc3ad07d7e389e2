// libFuzzer target: the MQTT and InfluxDB URL parsers. Any input must be taken or refused
// with a reason, never crash; what is taken must hold what the publishers rely on, and an
// InfluxDB write URL built from a target must read back as the same target.

#include "publishtarget.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KV4410_MQTT_PASSWORD"), QStringLiteral("pw"));
    QString error;
    if (const auto mqtt = MqttTarget::fromUrl(url, &error, environment)) {
        if (mqtt->host.isEmpty() || mqtt->port == 0 || mqtt->prefix.isEmpty() ||
            mqtt->prefix.startsWith('/') || mqtt->prefix.endsWith('/') ||
            mqtt->prefix.startsWith('$'))
            std::abort();
        for (const char c : mqtt->prefix)
            if (c == '+' || c == '#' || uchar(c) < 0x20 || c == 0x7f)
                std::abort();
        if (QString::fromUtf8(mqtt->prefix).toUtf8() != mqtt->prefix)
            std::abort();
    } else if (error.isEmpty() || error.contains(QLatin1Char('\n'))) {
        std::abort();
    }

    error.clear();
    if (const auto influx = InfluxTarget::fromUrl(url, &error, environment)) {
        if (influx->host.isEmpty() || influx->port == 0 || influx->database.isEmpty() ||
            !influx->query.contains("precision=ns"))
            std::abort();
        QString again;
        const auto back =
            InfluxTarget::fromUrl(QString::fromUtf8(influx->writeUrl()), &again, environment);
        if (!back || back->writeUrl() != influx->writeUrl() || back->api != influx->api ||
            back->database != influx->database || back->organisation != influx->organisation)
            std::abort();
    } else if (error.isEmpty() || error.contains(QLatin1Char('\n'))) {
        std::abort();
    }
    return 0;
}
