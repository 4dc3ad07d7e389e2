/*
 * Keeps per-function-and-unit figures of meter readings. add() finds or creates the group of a
 * reading, trying the group of the previous reading first, and counts the reading as an overload,
 * an error or a value in that group's ValueFigures. ValueFigures keeps count, min, max and a
 * running mean and sum of squared deviations, all taken relative to its first value, and merge()
 * joins two of them. Every add() and clear() moves the revision.
 */
#include "recordingstatistics.h"

#include "dmmdata.h"

#include <algorithm>
#include <cmath>

void ValueFigures::add(double value)
{
    if (count == 0) {
        // The first value sets min, max and shift, so its x is 0 and the shifted mean stays 0.
        min = max = shift = value;
    } else {
        min = std::min(min, value);
        max = std::max(max, value);
    }
    ++count;
    const double x = value - shift;
    const double delta = x - shiftedMean;
    shiftedMean += delta / double(count);
    // This uses delta from before the mean moved and the deviation from after it. With values 10
    // and 12: the shift is 10, so x is 2, delta is 2, the mean becomes 1 and m2 grows by 2 × 1 =
    // 2, giving a variance of 2.
    m2 += delta * (x - shiftedMean);
}

void ValueFigures::merge(const ValueFigures &other)
{
    if (other.count == 0)
        return;
    // An empty side takes the other's figures whole, its shift included.
    if (count == 0) {
        *this = other;
        return;
    }
    const double n = double(count) + double(other.count);
    // The other mean relative to this shift, its two parts apart: each is small where the
    // values are close, however far from zero they lie.
    const double delta = (other.shift - shift) + (other.shiftedMean - shiftedMean);
    shiftedMean += delta * (double(other.count) / n);
    // With 1 value of 0 and 1 value of 2: n is 2 and delta is 2, so m2 grows by 4 × 1 × 1 / 2 = 2,
    // the same as adding the values one by one.
    m2 += other.m2 + delta * delta * (double(count) * double(other.count) / n);
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    count += other.count;
}

double ValueFigures::variance() const
{
    // A negative m2 is clamped to 0 before dividing.
    return count < 2 ? 0.0 : std::max(0.0, m2) / double(count - 1);
}

double ValueFigures::standardDeviation() const
{
    return std::sqrt(variance());
}

void RecordingStatistics::add(const DMMData &reading)
{
    ++m_readings;
    ++m_revision;
    const QString function = reading.function();
    const QString unit = reading.unit();
    // Runs of readings of one function and unit reuse m_last and skip the scan.
    int index = m_last;
    if (index < 0 || m_groups[size_t(index)].function != function ||
        m_groups[size_t(index)].unit != unit) {
        const auto found = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group &group) {
            return group.function == function && group.unit == unit;
        });
        if (found == m_groups.end()) {
            // New groups are appended, which keeps them in the order of their first reading.
            m_groups.push_back(Group{function, unit, {}, 0, 0});
            index = int(m_groups.size() - 1);
        } else {
            index = int(found - m_groups.begin());
        }
        m_last = index;
    }
    Group &group = m_groups[size_t(index)];
    // Overload is tested first, so an overloaded reading never counts as an error; non-finite
    // values count as errors and never reach the figures.
    if (reading.isOL())
        ++group.overloads;
    else if (reading.isErr() || !std::isfinite(reading.value()))
        ++group.errors;
    else
        group.figures.add(reading.value());
}

void RecordingStatistics::clear()
{
    m_readings = 0;
    ++m_revision;
    m_groups.clear();
    m_last = -1;
}

const RecordingStatistics::Group *RecordingStatistics::group(const QString &function,
                                                             const QString &unit) const
{
    for (const Group &group : m_groups) {
        if (group.function == function && group.unit == unit)
            return &group;
    }
    return nullptr;
}
