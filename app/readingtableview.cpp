#include "readingtableview.h"

#include <QHeaderView>

#include <utility>

ReadingTableView::ReadingTableView(QWidget *parent) : QTableView(parent)
{
    // The view's own handler of a changed row count lays out and repaints everything; rows
    // appended at the end take the short way below, everything else still goes there.
    QObject::disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this, nullptr);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
            &ReadingTableView::onRowCountChanged);
}

void ReadingTableView::setModel(QAbstractItemModel *model)
{
    if (this->model())
        disconnect(this->model(), &QAbstractItemModel::rowsAboutToBeInserted, this, nullptr);
    QTableView::setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &parent, int first, int) {
                    rowsAboutToBeAppended(parent, first);
                });
    }
}

void ReadingTableView::rowsAboutToBeAppended(const QModelIndex &parent, int first)
{
    m_appending = !parent.isValid() && first == model()->rowCount();
}

void ReadingTableView::onRowCountChanged(int oldCount, int newCount)
{
    const bool appended = std::exchange(m_appending, false) && newCount > oldCount;
    if (!appended) {
        QTableView::rowCountChanged(oldCount, newCount);
        return;
    }
    // The scroll range and the header's width follow at once (a wider header moves the
    // viewport, which repaints it whole); of the rows only the new ones are painted, where
    // they show.
    const int offset = verticalHeader()->offset();
    updateGeometries();
    // Scrolled per row, a view that showed the last row aligned to its bottom edge aligns
    // the top row to its top edge once the range grows: the painted rows move along.
    const int moved = offset - verticalHeader()->offset();
    if (moved != 0)
        viewport()->scroll(0, moved);
    const int top = qMax(0, rowViewportPosition(oldCount));
    const int last = newCount - 1;
    const int bottom = qMin(viewport()->height(), rowViewportPosition(last) + rowHeight(last));
    if (top < bottom)
        viewport()->update(0, top, viewport()->width(), bottom - top);
}
