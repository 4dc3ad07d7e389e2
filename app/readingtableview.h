#pragma once

// The table of recorded readings. Readings arrive at the end of the table several times a
// second; a plain table view lays out and repaints all its visible rows for each batch. This
// one repaints only the rows that were appended, or scrolls them into view by moving what is
// already painted: the same picture for a fraction of the work.

#include <QTableView>

class ReadingTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ReadingTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

private:
    void rowsAboutToBeAppended(const QModelIndex &parent, int first);
    void onRowCountChanged(int oldCount, int newCount);

    bool m_appending = false;
};
