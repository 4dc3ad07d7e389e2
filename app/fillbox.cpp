/*
 * Stands in for one child widget by copying its size policy and bounds and forwarding its size
 * hints, and makes the child cover the whole box on each resize.
 */
#include "fillbox.h"

FillBox::FillBox(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    child->setParent(this);
    setSizePolicy(child->sizePolicy());
    setMinimumSize(child->minimumSize());
    setMaximumSize(child->maximumSize());
}

QSize FillBox::sizeHint() const
{
    return m_child->sizeHint();
}

QSize FillBox::minimumSizeHint() const
{
    return m_child->minimumSizeHint();
}

void FillBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(rect());
}
