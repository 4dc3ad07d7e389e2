#pragma once

// Calculated values over several meters on one clock: "P [W] = KVA * KVB" is evaluated at
// each reading of KVA or of KVB, with the other meter's latest reading when it is recent
// enough (within that meter's tolerance: twice its usual interval unless one is given), else
// it has no value then. An input without a value (an overload, an error display, too old)
// gives no value, and so does a result that is not a finite number (a division by zero).
//
// Expressions are compiled by muparser: arithmetic, comparisons, the ternary operator and
// its functions (sin, sqrt, abs, min, max, ...), over the meters and the calculated values
// defined before. Three functions keep a state of their own, one per place they are called:
//   integral(x)  the integral of x over time in seconds (trapezoids between evaluations; no
//                area across a gap longer than the tolerance or where x had no value)
//   avg(x, n)    the mean of x over its last n evaluations that had a value
//   first(x)     the first value x had
// Nothing in an expression can change a variable or do anything but compute a number.

#include "calcdefinition.h"

#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

class CalcEngine
{
public:
    struct Result {
        int calc = -1; // index of the calculated value
        qint64 timeMs = 0;
        std::optional<double> value;
    };

    // Tolerance of a meter that has not yet shown its interval (fewer than two readings).
    static constexpr qint64 defaultToleranceMs = 2000;

    CalcEngine();
    ~CalcEngine();
    CalcEngine(const CalcEngine &) = delete;
    CalcEngine &operator=(const CalcEngine &) = delete;

    // A meter that expressions may name. toleranceMs 0: twice its usual interval (the median of
    // its last intervals). False, with a message, for a name that is not valid, reserved or
    // already taken.
    bool addMeter(const QString &name, qint64 toleranceMs = 0, QString *error = nullptr);
    // A calculated value from its definition text ("P [W] = KVA * KVB"). False with the fault
    // and its position in the text: a syntax error, an unknown name, a name already taken.
    bool addCalc(const QString &definitionText, CalcError *error = nullptr);
    // Checks a definition against the meters and calculated values known, without adding it.
    bool check(const QString &definitionText, CalcError *error = nullptr) const;

    int meterCount() const;
    int meterIndex(const QString &name) const; // -1 when unknown
    int calcCount() const;
    const CalcDefinition &calc(int index) const;
    int calcIndex(const QString &name) const; // -1 when unknown
    // The meters a calculated value depends on, directly or through others.
    QVector<int> meterInputs(int calc) const;

    // A reading of a meter (by its index) at a time in milliseconds; no value for an overload
    // or an error display. Returns the calculated values evaluated at that time, in the order
    // they were defined. Times should not go back; one that does is taken as the latest.
    QVector<Result> addReading(int meter, qint64 timeMs, std::optional<double> value);
    // Readings of several meters at one time (a row of a joined table): every value that uses
    // any of them is evaluated once, with all of them.
    struct MeterReading {
        int meter = -1;
        std::optional<double> value;
    };
    QVector<Result> addReadings(const QVector<MeterReading> &readings, qint64 timeMs);

    // Forgets every reading and the state of integral, avg and first (a cleared recording).
    void reset();

private:
    struct Source;
    struct Calc;
    struct Site;
    bool compile(const CalcDefinition &definition, Calc *calc, CalcError *error) const;
    bool nameTaken(const QString &name) const;
    qint64 toleranceOf(int source) const;

    std::vector<std::unique_ptr<Source>> m_sources; // meters and calculated values
    std::vector<std::unique_ptr<Calc>> m_calcs;
    std::vector<int> m_meterSource; // each meter's source
    int m_meters = 0;
    qint64 m_now = 0;        // the time being evaluated, for integral
    qint64 m_gapLimitMs = 0; // the tolerance of the calculated value being evaluated
};
