/*
 * Presents a list of readings as a six-column table (number, time, function, range, value, unit)
 * for Qt views, owning and deleting every reading it holds. Rows are only appended, singly or in
 * batches, or all removed at once; each change is wrapped in the matching begin/end notification
 * pair so attached views stay in step. The row number shown is offset by the page this model
 * stands for, so several models can show consecutive slices of one recording.
 */
#include "dmmmodel.h"

#include "dmmdata.h"

namespace
{
// ColumnCount follows the last real column and serves as both the column count and the size of the
// header array.
enum Column { ColNo, ColTime, ColFunction, ColRange, ColValue, ColUnit, ColumnCount };
}

DMMModel::DMMModel(int pageIndex, int pageSize, QObject *parent)
    : QAbstractTableModel(parent), pageIndex(pageIndex), pageSize(pageSize)
{
}

DMMModel::~DMMModel()
{
    qDeleteAll(readings);
}

int DMMModel::rowCount(const QModelIndex &) const
{
    return readings.size();
}

int DMMModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

// For a 2 V DC reading shown as " .1234", the blank in front of the point becomes "0", giving
// "0.1234"; the check looks only at the first two characters.
QString DMMModel::displayValueText(const DMMData *reading)
{
    QString text = reading->valueText();
    const QString function = reading->function();
    if ((function == QLatin1String("DC") || function == QLatin1String("AC")) &&
        reading->range() == 2 && text.size() >= 2 && text.at(0) == QLatin1Char(' ') &&
        text.at(1) == QLatin1Char('.'))
        text[0] = QLatin1Char('0');
    return text;
}

QVariant DMMModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes from another shape of table before readings.at() could be reached.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();

    const DMMData *r = readings.at(index.row());
    switch (index.column()) {
    case ColNo:
        // Numbers continue across pages: with pageIndex 2 and pageSize 10000, row 5 shows 20006.
        return pageIndex * pageSize + index.row() + 1;
    case ColTime:
        return r->time().toString(QStringLiteral("hh:mm:ss"));
    case ColFunction:
        return r->function();
    case ColRange:
        return r->range();
    case ColValue:
        return displayValueText(r);
    case ColUnit:
        return r->unit();
    }
    return QVariant();
}

QVariant DMMModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const headers[ColumnCount] = {"NO.",   "Time",  "Function",
                                                     "Range", "Value", "Unit"};
    // Only column titles are given; vertical headers and other roles fall back to the view's
    // defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(headers[section]);
}

void DMMModel::addReading(DMMData *reading)
{
    const int n = rowCount();
    // The row is announced before the append so views see the new index only after it exists.
    beginInsertRows(QModelIndex(), n, n);
    readings.append(reading);
    endInsertRows();
}

void DMMModel::addReadings(const QList<DMMData *> &more)
{
    // An empty batch would ask for a last row below the first, which beginInsertRows does not
    // accept.
    if (more.isEmpty())
        return;
    const int n = rowCount();
    // Appending 3 readings to 10 rows announces rows 10 to 12.
    beginInsertRows(QModelIndex(), n, n + more.size() - 1);
    readings.append(more);
    endInsertRows();
}

void DMMModel::clearReadings()
{
    if (rowCount() == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, rowCount() - 1);
    // Readings are deleted between the begin and end calls, so no view reads a freed reading after
    // the removal is announced.
    qDeleteAll(readings);
    readings.clear();
    endRemoveRows();
}
