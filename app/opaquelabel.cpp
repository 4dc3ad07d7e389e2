#include "opaquelabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

OpaqueLabel::OpaqueLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void OpaqueLabel::paintEvent(QPaintEvent *event)
{
    // What Qt paints below a styled widget that is not opaque.
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    QLabel::paintEvent(event);
}
