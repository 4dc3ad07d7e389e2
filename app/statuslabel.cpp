#include "statuslabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <numeric>

namespace
{

const QString kEllipsis = QStringLiteral("\u2026");

// How QStatusBar lays out and paints (Qt 5): its message from 6 px to 2 px before the first
// permanent widget, its items 6 px apart inside 2 px at either end.
constexpr int kMessageMargins = 6 + 2;
constexpr int kItemSpacing = 6;
constexpr int kEnds = 2 + 2;
// A little more, so that a message is never cut by a pixel of rounding.
constexpr int kSlack = 4;

} // namespace

StatusLabel::StatusLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QSize StatusLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("MMMMM") + kEllipsis) +
                      margins.left() + margins.right() + 2 * margin();
    return QSize(qMin(whole.width(), least), whole.height());
}

QString StatusLabel::shownText() const
{
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

bool StatusLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void StatusLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

StatusBarRoom::StatusBarRoom(QStatusBar *bar) : QObject(bar), bar(bar), barObject(bar)
{
    bar->installEventFilter(this);
    connect(bar, &QStatusBar::messageChanged, this, &StatusBarRoom::fit);
}

bool StatusBarRoom::eventFilter(QObject *watched, QEvent *event)
{
    // A label's new text or visibility asks the bar for a new layout: sized before it. The
    // bar is compared as an object only: while it is being destroyed it is a QStatusBar no
    // more (its layout and children still send it events then), and is left alone.
    if (watched == barObject &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
         event->type() == QEvent::FontChange) &&
        qobject_cast<QStatusBar *>(watched))
        fit();
    return false;
}

void StatusBarRoom::fit()
{
    if (!bar || fitting)
        return;
    const QScopedValueRollback<bool> guard(fitting, true);

    QList<StatusLabel *> labels;
    int fixed = 0; // the widths of the other permanent widgets (buttons, the size grip)
    int count = 0;
    for (QWidget *widget : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->isWindow() || widget->isHidden())
            continue;
        ++count;
        if (auto *label = qobject_cast<StatusLabel *>(widget))
            labels << label;
        else
            fixed += widget->sizeHint().width();
    }

    QVector<int> limits(labels.size(), QWIDGETSIZE_MAX);
    const QString message = bar->currentMessage();
    if (!message.isEmpty() && !labels.isEmpty()) {
        const int messageWidth = bar->fontMetrics().horizontalAdvance(message) + kMessageMargins;
        int room = bar->width() - messageWidth - kSlack - kEnds - fixed - kItemSpacing * count;
        // Equal shares of the room, given first to the labels that need the least: what one
        // leaves unused goes to the others.
        QVector<int> order(labels.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&labels](int a, int b) {
            return labels.at(a)->sizeHint().width() < labels.at(b)->sizeHint().width();
        });
        int left = labels.size();
        for (int i : qAsConst(order)) {
            StatusLabel *label = labels.at(i);
            const int wanted = label->sizeHint().width();
            const int given =
                qMax(label->minimumSizeHint().width(), qMin(wanted, qMax(0, room) / left));
            if (given < wanted)
                limits[i] = given;
            room -= given;
            --left;
        }
    }
    for (int i = 0; i < labels.size(); ++i)
        labels.at(i)->setMaximumWidth(limits.at(i));
}
