/*
 * Adds marker marks to the readings table: data() answers the decoration and tool tip of column 0
 * from the store given to setMarkers, and passes every other request to DMMModel. Setting the
 * store and calling markersChanged both signal a change over all of column 0, so the view asks
 * again.
 */
#include "markedtablemodel.h"

#include "chartmarkers.h"
#include "markerstore.h"

#include <QColor>

MarkedTableModel::MarkedTableModel(int pageIndex, int pageSize, QObject *parent)
    : DMMModel(pageIndex, pageSize, parent)
{
}

void MarkedTableModel::setMarkers(const MarkerStore *markers)
{
    m_markers = markers;
    markersChanged();
}

QVariant MarkedTableModel::data(const QModelIndex &index, int role) const
{
    if (index.column() != 0 || !m_markers || m_markers->isEmpty() ||
        (role != Qt::DecorationRole && role != Qt::ToolTipRole) || !index.isValid() ||
        index.row() >= rowCount())
        return DMMModel::data(index, role);
    // The markers on this row are the index range [first, second) of markers(), and an empty range
    // leaves the cell blank.
    const QPair<int, int> range = m_markers->between(index.row(), index.row());
    if (range.first == range.second)
        return QVariant();
    if (role == Qt::ToolTipRole)
        return toolTip(*m_markers, index.row());
    // The user's colour when one of them is the user's, as on the chart.
    const QVector<Marker> &all = m_markers->markers();
    Marker::Kind kind = all.at(range.first).kind;
    // Any user marker in the range replaces the first marker's kind.
    for (int i = range.first; i < range.second; ++i) {
        if (all.at(i).isUsers())
            kind = Marker::Kind::User;
    }
    return ChartMarkers::colorOf(kind);
}

void MarkedTableModel::markersChanged()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0),
                         {Qt::DecorationRole, Qt::ToolTipRole});
}

QString MarkedTableModel::toolTip(const MarkerStore &markers, qint64 index)
{
    QStringList lines;
    for (const Marker &m : markers.on(index)) {
        const QString label = m.label();
        lines << (label.isEmpty() ? tr("Marker") : label);
    }
    return lines.join(QLatin1Char('\n'));
}
