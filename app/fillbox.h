#pragma once

// A box that holds one widget filling it and stands for it in a layout, with the widget's
// size hints and size policy. A child whose size hint changes (a label given a new text)
// asks its parent to lay out again; this box has no layout and does not pass the request
// on, so the child is repainted without a relayout of the whole window. Meant for a child
// whose place does not depend on its content, such as a label with a minimum width that
// fits every text it can show.

#include <QWidget>

class FillBox : public QWidget
{
    Q_OBJECT
public:
    // Takes `child` as its own; the box gets the child's size policy and minimum size.
    explicit FillBox(QWidget *child, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child;
};
