/*
 * Joins a CalcEngine to a table of readings. The constructor registers each meter whose name the
 * engine accepts and maps each table column to that engine meter. add() defines a value, or
 * explains why it cannot. appendCells() gives one row's numeric cells to the engine at the row's
 * time and appends a cell for each value that gets a result. columnNames() and appendCells() both
 * follow the engine's definition order, so column firstColumn + i holds value i.
 */
#include "calccolumns.h"

#include "csvwriter.h"

CalcColumns::CalcColumns(const QStringList &meters, const QVector<int> &columnMeters)
{
    // Meters the engine refuses keep -1 here, so their columns feed nothing. The engine numbers
    // accepted meters one after another, so its index can differ from i once a meter is refused.
    QVector<int> engineMeter(meters.size(), -1);
    for (int i = 0; i < meters.size(); ++i) {
        if (m_engine.addMeter(meters.at(i))) {
            engineMeter[i] = m_engine.meterIndex(meters.at(i));
            m_named << meters.at(i);
        } else {
            m_unnamed << meters.at(i);
        }
    }
    // A column whose meter lies outside the list of meters also maps to -1.
    for (int meter : columnMeters)
        m_columnMeter.append(meter >= 0 && meter < engineMeter.size() ? engineMeter[meter] : -1);
}

bool CalcColumns::add(const QString &definition, QString *error)
{
    CalcError why;
    if (m_engine.addCalc(definition, &why))
        return true;
    if (error) {
        QStringList names = m_named;
        for (int i = 0; i < m_engine.calcCount(); ++i)
            names << m_engine.calc(i).name;
        *error =
            QStringLiteral("--calc \"%1\": %2 (names: %3")
                .arg(definition, why.message,
                     names.isEmpty() ? QStringLiteral("none") : names.join(QLatin1String(", ")));
        if (!m_unnamed.isEmpty())
            *error += QStringLiteral("; %1 cannot be named in an expression")
                          .arg(m_unnamed.join(QLatin1String(", ")));
        *error += QLatin1Char(')');
    }
    return false;
}

QStringList CalcColumns::columnNames() const
{
    QStringList names;
    for (int i = 0; i < m_engine.calcCount(); ++i) {
        const CalcDefinition &calc = m_engine.calc(i);
        names << ReadingJoin::columnName(calc.name, QStringLiteral("Calc"), calc.unit);
    }
    return names;
}

void CalcColumns::appendCells(ReadingJoin::Row &row, int firstColumn)
{
    const int calcs = m_engine.calcCount();
    if (calcs == 0)
        return;
    // The slots are refilled for each row, so a result from an earlier row never fills a cell of
    // this one.
    m_latest.fill(CalcEngine::Result(), calcs);
    // The row's readings count as read together, at the row's time.
    QVector<CalcEngine::MeterReading> readings;
    for (const ReadingJoin::Cell &cell : row.cells) {
        const int meter = cell.column < m_columnMeter.size() ? m_columnMeter[cell.column] : -1;
        if (meter < 0)
            continue;
        // A cell holds a number, or the display text of an overload or an error display.
        bool ok = false;
        const double value = cell.text.toDouble(&ok);
        // Text that is not a number becomes a reading without a value. The engine stores it as
        // NaN, so a value that reads this meter stays empty in this row.
        readings.append({meter, ok ? std::optional<double>(value) : std::nullopt});
    }
    for (const CalcEngine::Result &result : m_engine.addReadings(readings, row.msecs))
        m_latest[result.calc] = result;
    for (int i = 0; i < calcs; ++i) {
        if (m_latest[i].calc >= 0 && m_latest[i].value)
            row.cells.push_back({firstColumn + i, CsvFields::number(*m_latest[i].value)});
    }
}
