#pragma once

// Two groups of a pane's tool bars (and a third, if given): side by side while the pane is
// wide enough for all to show everything, else each below the one before, so that no button
// and no text of any ends up behind a tool bar's "»".

#include <QObject>
#include <QPointer>

class QBoxLayout;
class QLayout;
class QWidget;

class ToolBarRows : public QObject
{
    Q_OBJECT

public:
    // `rows` lays out `first`, `second` and `third` (in this order) in `pane`.
    ToolBarRows(QWidget *pane, QBoxLayout *rows, QLayout *first, QWidget *second,
                QWidget *third = nullptr);

    // Whether the two groups stand side by side now.
    bool oneRow() const;

public slots:
    // Side by side when the pane holds both groups whole, else one above the other.
    void arrange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> pane;
    QPointer<QBoxLayout> rows;
    QLayout *first;
    QPointer<QWidget> second;
    QPointer<QWidget> third;
};
