#include "toolbarrows.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWidget>

ToolBarRows::ToolBarRows(QWidget *pane, QBoxLayout *rows, QLayout *first, QWidget *second,
                         QWidget *third)
    : QObject(pane), pane(pane), rows(rows), first(first), second(second), third(third)
{
    pane->installEventFilter(this);
    arrange();
}

bool ToolBarRows::oneRow() const
{
    return rows && rows->direction() == QBoxLayout::LeftToRight;
}

void ToolBarRows::arrange()
{
    if (!pane || !rows || !second)
        return;
    // The size hints are the widths that show everything, whichever way they stand now.
    const QMargins margins = pane->contentsMargins() + rows->contentsMargins();
    const int room = pane->width() - margins.left() - margins.right();
    int wanted = first->sizeHint().width() + rows->spacing() + second->sizeHint().width();
    if (third)
        wanted += rows->spacing() + third->sizeHint().width();
    const QBoxLayout::Direction direction =
        wanted <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (rows->direction() != direction)
        rows->setDirection(direction);
}

bool ToolBarRows::eventFilter(QObject *watched, QEvent *event)
{
    // A new size of the pane, or of what a tool bar shows (a longer text), is laid out anew.
    if (watched == pane &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        arrange();
    return false;
}
