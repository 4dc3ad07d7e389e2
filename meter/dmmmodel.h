#pragma once

// The table of recorded readings: six columns, one row per reading, owning
// every reading it holds.

#include <QAbstractTableModel>
#include <QList>

class DMMData;

class DMMModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    DMMModel(int pageIndex, int pageSize, QObject *parent = nullptr);
    // Deletes the readings still held, without row-removal notifications.
    ~DMMModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Appends one row (one insert notification) and takes ownership.
    void addReading(DMMData *reading);
    // Appends the readings as rows in one insert notification and takes ownership.
    void addReadings(const QList<DMMData *> &more);
    // Removes all rows in one notification and deletes their readings;
    // emits nothing when the model is empty.
    void clearReadings();

    // The row's reading, still owned by the model.
    const DMMData *reading(int row) const { return readings.at(row); }

    // The "Value" column's text: the reading's text, with a lost leading zero
    // put back on "DC" and "AC" entries of range 2 (" .1234" -> "0.1234").
    static QString displayValueText(const DMMData *reading);

private:
    QList<DMMData *> readings;
    int pageIndex = 0;
    int pageSize = 10000;
};
