#pragma once

// Publishes one meter's readings to InfluxDB (the 1.x /write or the 2.x /api/v2/write
// endpoint) over HTTP: each reading's line-protocol line with the tag serial added, in
// batches of at most PublishOptions::batchLines lines, at most one a PublishOptions::batchMs
// unless a full batch waits. A write is done when InfluxDB answers 2xx (204); a batch it did
// not acknowledge is sent again (the same points with the same times overwrite themselves).
// The lines of a batch InfluxDB refuses as malformed (400, 413) are dropped and counted (those
// of a 1.x "partial write" that it did write count as published), so that they cannot hold up
// the readings behind them. At start an empty write checks host, login and database.

#include "publisher.h"
#include "publishtarget.h"

class InfluxPublisher : public Publisher
{
    Q_OBJECT

public:
    InfluxPublisher(const InfluxTarget &target, const QString &serial,
                    const PublishOptions &options = PublishOptions(), QObject *parent = nullptr);

    // The one-line reason of a refused write, from InfluxDB's X-Influxdb-Error header or its
    // JSON or text body (at most 200 characters of it).
    static QString errorText(int httpStatus, const QByteArray &errorHeader, const QByteArray &body);

    // How many of the `lines` of a refused batch InfluxDB dropped: the N of "partial write:
    // ... dropped=N" (1.x writes the others), otherwise all of them.
    static qsizetype droppedLines(const QString &errorText, qsizetype lines);

protected:
    bool itemFor(const PublishReading &reading, PublishItem &item) const override;
    bool wakeAt(qsizetype waiting) const override
    {
        return waiting == 1 || waiting >= m_options.batchLines;
    }
    // A batch is full: it goes now, whatever the worker waits for.
    bool urgentAt(qsizetype waiting) const override { return waiting == m_options.batchLines; }

private:
    QByteArray m_tag;
};
