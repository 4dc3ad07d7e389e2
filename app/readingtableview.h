#pragma once

// The table of recorded readings. Readings arrive at the end of the table several times a
// second; a plain table view lays out and repaints all its visible rows for each batch. This
// one repaints only the rows that were appended, or scrolls them into view by moving what is
// already painted: the same picture for a fraction of the work.

#include <QHeaderView>
#include <QTableView>

#include <deque>
#include <utility>

// The row numbers beside the table. A header's size hint asks the style for the size of its
// first and last hundred sections every time a row is added: some 200 text measurements per
// frame. This one measures each section once and gives the same hint.
class RowNumberHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit RowNumberHeader(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel *model) override;

protected:
    bool event(QEvent *event) override;

private:
    void forget() const { m_measured = -1; }

    // Sizes of the sections the hint looks at: the first hundred, and of the last hundred
    // those not among them, each with its section.
    mutable int m_measured = -1; // sections seen so far; -1 when nothing is known
    mutable int m_headCount = 0;
    mutable QSize m_head;
    mutable std::deque<std::pair<int, QSize>> m_tail;
    QList<QMetaObject::Connection> m_modelConnections;
};

class ReadingTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ReadingTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

protected:
    void verticalScrollbarValueChanged(int value) override;
    // A view that showed the newest row goes on showing it when its height changes (the
    // figures panel shown, a meter added, the window made lower); one scrolled to older rows
    // stays there.
    void resizeEvent(QResizeEvent *event) override;

private:
    void rowsAboutToBeAppended(const QModelIndex &parent, int first);
    void onRowCountChanged(int oldCount, int newCount);

    bool m_appending = false;
    QMetaObject::Connection m_modelConnection;
};
