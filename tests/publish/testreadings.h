#pragma once

// Readings numbered from 0, formatted the way kv4410-cli record formats them: a JSON object
// with the reading's index, and a line of the line protocol whose value is the index and
// whose time is a millisecond apart from the next.

#include "publisher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// Options that retry quickly and send InfluxDB batches five times a second, so that the
// tests need not wait long.
inline PublishOptions quickOptions()
{
    PublishOptions options;
    options.retryMinMs = 100;
    options.retryMaxMs = 400;
    options.connectTimeoutMs = 5000;
    options.batchMs = 200;
    return options;
}

// The reading's time is `timeNs`, or index milliseconds after a fixed start when negative.
inline PublishReading testReading(int index, qint64 timeNs = -1)
{
    if (timeNs < 0)
        timeNs = 1700000000000000000LL + qint64(index) * 1000000;
    PublishReading reading;
    const QByteArray number = QByteArray::number(index);
    reading.json = "{\"time\":\"2026-12-13 13:00:00.000\",\"index\":" + number +
                   ",\"code\":1,\"function\":\"DC\",\"range\":2,\"value_text\":\"" + number +
                   "\",\"value\":" + number + ",\"unit\":\"V\",\"status\":0,\"aux\":0}\n";
    reading.influx = "kv4410,function=DC,unit=V value=" + number + ",value_text=\"" + number +
                     "\",range=2i,status=0i,flags=\"\" " + QByteArray::number(timeNs) + "\n";
    reading.hasValue = true;
    reading.value = index;
    return reading;
}

// The indices of JSON payloads, in their order; -1 for a payload that is not one.
inline QList<int> indices(const QList<QByteArray> &payloads)
{
    QList<int> out;
    for (const QByteArray &payload : payloads) {
        const QJsonObject object = QJsonDocument::fromJson(payload).object();
        out.append(object.contains(QStringLiteral("index"))
                       ? object.value(QStringLiteral("index")).toInt()
                       : -1);
    }
    return out;
}

inline QList<int> range(int first, int end)
{
    QList<int> out;
    for (int i = first; i < end; ++i)
        out.append(i);
    return out;
}

inline QList<double> valueRange(int first, int end)
{
    QList<double> out;
    for (int i = first; i < end; ++i)
        out.append(i);
    return out;
}
