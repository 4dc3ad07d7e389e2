/*
 * Decides for each shown reading whether the table is cleared first and whether the reading is
 * recorded, keeping the last function code and the last non-repeat reading between calls.
 */
#include "recordingrules.h"

#include "dmmdata.h"

RecordingRules::Decision RecordingRules::judge(const DMMData &reading, bool &sampleDue,
                                               int samplePoints, bool skipRepeat, int recordedCount)
{
    Decision decision;
    if (reading.isHold() || !sampleDue)
        return decision;
    sampleDue = false;

    // m_lastCode starts at 0, so the first reading clears unless its code is 0.
    if (reading.code() != m_lastCode) {
        decision.clearFirst = true;
        recordedCount = 0;
    }
    m_lastCode = reading.code();

    bool keep = false;
    // The repeat memory is updated before the limit test, so a reading refused for room still
    // counts as the last non-repeat.
    if (skipRepeat) {
        const QString text = reading.valueText();
        const QString function = reading.function();
        if (text != m_lastValueText || function != m_lastFunction) {
            keep = true;
            m_lastValueText = text;
            m_lastFunction = function;
        }
    }

    if (recordedCount >= samplePoints)
        return decision;
    decision.record = !skipRepeat || keep;
    return decision;
}
