#include "readingtableview.h"

#include <QCursor>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

namespace
{
// The sections at each end that a header's size hint looks at.
constexpr int kHintSections = 100;
} // namespace

RowNumberHeader::RowNumberHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    // As a table view sets up its own row header.
    setSectionsClickable(true);
    setHighlightSections(true);
}

void RowNumberHeader::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    for (const QMetaObject::Connection &connection : m_modelConnections)
        disconnect(connection);
    m_modelConnections.clear();
    QHeaderView::setModel(model);
    forget();
    if (!model)
        return;
    // Anything but rows appended at the end may change what was measured.
    auto forgetAll = [this] { forget(); };
    m_modelConnections = {
        connect(model, &QAbstractItemModel::headerDataChanged, this, forgetAll),
        connect(model, &QAbstractItemModel::modelReset, this, forgetAll),
        connect(model, &QAbstractItemModel::layoutChanged, this, forgetAll),
        connect(model, &QAbstractItemModel::rowsRemoved, this, forgetAll),
        connect(model, &QAbstractItemModel::rowsMoved, this, forgetAll),
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first) {
                    if (first < m_measured)
                        forget();
                }),
    };
}

bool RowNumberHeader::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LanguageChange:
    case QEvent::LayoutDirectionChange:
        forget();
        break;
    default:
        break;
    }
    return QHeaderView::event(event);
}

QSize RowNumberHeader::sizeHint() const
{
    const int n = count();
    // Hidden or moved rows: the plain hint, which knows how to skip them.
    if (hiddenSectionCount() > 0 || sectionsMoved())
        return QHeaderView::sizeHint();
    if (m_measured < 0 || n < m_measured) {
        m_measured = 0;
        m_headCount = 0;
        m_head = QSize(0, 0);
        m_tail.clear();
    }
    while (m_headCount < qMin(kHintSections, n))
        m_head = m_head.expandedTo(sectionSizeFromContents(m_headCount++));
    // The last hundred, without those already among the first.
    const int tailStart = qMax(m_headCount, n - kHintSections);
    while (!m_tail.empty() && m_tail.front().first < tailStart)
        m_tail.pop_front();
    for (int i = qMax(tailStart, m_measured); i < n; ++i)
        m_tail.emplace_back(i, sectionSizeFromContents(i));
    m_measured = n;
    QSize hint = m_head;
    for (const auto &section : m_tail)
        hint = hint.expandedTo(section.second);
    return hint;
}

ReadingTableView::ReadingTableView(QWidget *parent) : QTableView(parent)
{
    setVerticalHeader(new RowNumberHeader(this));
    // The view's own handler of a changed row count lays out and repaints everything; rows
    // appended at the end take the short way below, everything else still goes there.
    QObject::disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this, nullptr);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
            &ReadingTableView::onRowCountChanged);
}

void ReadingTableView::resizeEvent(QResizeEvent *event)
{
    // The first size a view gets when shown says nothing about where the user was.
    const QScrollBar *bar = verticalScrollBar();
    const bool atBottom = event->oldSize().isValid() && bar->value() >= bar->maximum();
    QTableView::resizeEvent(event);
    if (atBottom && bar->value() < bar->maximum())
        scrollToBottom();
}

void ReadingTableView::verticalScrollbarValueChanged(int value)
{
    // After every scroll the view asks where the mouse pointer is, a round trip to the
    // display server, to update the item under it: only worth it with the pointer over it.
    if (viewport()->underMouse()) {
        QTableView::verticalScrollbarValueChanged(value);
        return;
    }
    if (value == verticalScrollBar()->maximum() && model() && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}

void ReadingTableView::setModel(QAbstractItemModel *model)
{
    disconnect(m_modelConnection);
    QTableView::setModel(model);
    if (model) {
        m_modelConnection = connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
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
