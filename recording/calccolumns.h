#pragma once

// Calculated values as columns of a table of readings joined by time: each row's readings go
// to a CalcEngine in the order of their columns, at the row's time, and a value evaluated in
// the row fills its column; a row in which no input of a value has a reading leaves it empty.

#include "calcengine.h"
#include "readingjoin.h"

#include <QStringList>
#include <QVector>

class CalcColumns
{
public:
    // The meters of the table by name, and the meter of each of its columns.
    CalcColumns(const QStringList &meters, const QVector<int> &columnMeters);

    // Adds a value from its definition ("P [W] = KVA * KVB"); false with why and where, and the
    // names an expression can use, in `error`.
    bool add(const QString &definition, QString *error);
    int count() const { return m_engine.calcCount(); }
    // "P Calc W", as the meters' columns are named.
    QStringList columnNames() const;

    // Evaluates the values at `row` and appends their cells as the columns from `firstColumn`.
    void appendCells(ReadingJoin::Row &row, int firstColumn);

private:
    CalcEngine m_engine;
    QVector<int> m_columnMeter; // the engine's meter of each column; -1: one it cannot name
    QStringList m_named;
    QStringList m_unnamed;
    QVector<CalcEngine::Result> m_latest;
};
