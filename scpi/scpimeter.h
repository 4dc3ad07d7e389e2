#pragma once

// One meter as the SCPI instruments see it: its identity and its latest readings in a
// bounded buffer. The recording's thread adds readings, the servers' thread reads them:
// every member may be called from any thread.

#include "scpireading.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <deque>

class DMMData;

class ScpiMeter : public QObject
{
    Q_OBJECT

public:
    // The readings kept for FETCh:ARRay? by default.
    static constexpr int kDefaultCapacity = 10000;

    ScpiMeter(const QString &serial, const QString &version, int capacity = kDefaultCapacity,
              QObject *parent = nullptr);

    QString serial() const { return m_serial; }
    QString version() const { return m_version; }
    int capacity() const { return m_capacity; }

    // A reading of the meter, as it arrived; emits added().
    void add(const DMMData &reading);
    void add(Scpi::Reading reading);

    // How many readings the buffer holds.
    int points() const;
    // The number of the last reading added (0 before the first).
    quint64 lastNumber() const;
    // The latest reading; false when there is none.
    bool latest(Scpi::Reading *reading) const;
    // The first reading held whose number is above `after` (the next one after it); false
    // when none came since.
    bool next(quint64 after, Scpi::Reading *reading) const;
    // The last `count` readings held (fewer when it holds fewer), oldest first.
    QList<Scpi::Reading> last(int count) const;

signals:
    // A reading was added: emitted in the thread that added it.
    void added(quint64 number);

private:
    const QString m_serial;
    const QString m_version;
    const int m_capacity;
    mutable QMutex m_mutex;
    std::deque<Scpi::Reading> m_readings;
    quint64 m_number = 0;
};
