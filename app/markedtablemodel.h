#pragma once

// The table of recorded readings with the recording's markers: a marked row shows a mark
// (a small square in the colour of its marker) in its "NO." cell, and the notes of its
// markers as that cell's tool tip. The window keeps one table per recording, so a row is the
// index of its reading in the recording.

#include "dmmmodel.h"

class MarkerStore;

class MarkedTableModel : public DMMModel
{
    Q_OBJECT

public:
    MarkedTableModel(int pageIndex, int pageSize, QObject *parent = nullptr);

    // The markers to show (null: none); they outlive the model.
    void setMarkers(const MarkerStore *markers);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The markers changed: the marks of every row are looked at again.
    void markersChanged();

    // The tool tip of a marked row: the label of each marker (its note, or what happened;
    // "Marker" for one of the user without a note), one a line. Empty for a row without.
    static QString toolTip(const MarkerStore &markers, qint64 index);

private:
    const MarkerStore *m_markers = nullptr;
};
