#pragma once

// The recording rules of the reading dispatch: which decoded readings reach the table and chart.

#include <QString>

class DMMData;

class RecordingRules
{
public:
    struct Decision {
        bool clearFirst = false; // empty table and chart before anything else
        bool record = false;     // hand the reading to the table and the chart
    };

    // Judges one reading that has just been shown on the panel. A reading with HOLD set
    // is never recorded and leaves `sampleDue` alone; any other reading that finds
    // `sampleDue` set uses it up, whether it ends in the table or not. `recordedCount`
    // is the number of readings recorded so far; when the decision asks for a clear
    // first, the limit test counts from zero. Updates the remembered function code and
    // the last non-repeat reading, which nothing else resets.
    Decision judge(const DMMData &reading, bool &sampleDue, int samplePoints, bool skipRepeat,
                   int recordedCount);

    // Whether readings can still be recorded under the sample-points limit.
    enum class Room {
        Open, // below the limit
        Off,  // a limit of 0 (or less): nothing is recorded at all
        Full, // the limit is reached: nothing more is recorded until the table is emptied
    };
    static Room room(qint64 samplePoints, qint64 recordedCount)
    {
        if (samplePoints <= 0)
            return Room::Off;
        return recordedCount >= samplePoints ? Room::Full : Room::Open;
    }

    // A recording of function `code` was loaded into the table: the next readings of that
    // code go on recording into it instead of clearing it.
    void continueWith(quint8 code) { m_lastCode = code; }

    quint8 lastCode() const { return m_lastCode; }
    QString lastValueText() const { return m_lastValueText; }
    QString lastFunction() const { return m_lastFunction; }

private:
    quint8 m_lastCode = 0;
    QString m_lastValueText;
    QString m_lastFunction;
};
