#pragma once

// Texts at the right end of the status bar (the meter, publishing, the recording's state)
// that give way to the bar's message: an alarm, a lost link or a saved file is read whole,
// and a text without room is cut with "…", its whole text in its tool tip.

#include <QLabel>
#include <QPointer>

class QStatusBar;

// A label whose text is cut with "…" at its end when it is given less room than the text
// needs; the tool tip then shows the whole text. text() is always the whole text.
class StatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLabel(QWidget *parent = nullptr);

    // A few characters and the "…": the narrowest the label becomes.
    QSize minimumSizeHint() const override;
    // The text as it is shown: cut when it does not fit.
    QString shownText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Keeps room for the message of `bar`: while a message shows, the StatusLabels among the
// bar's permanent widgets are made as narrow as needed, down to their least width, sharing
// what the message leaves; without a message they take what they need.
class StatusBarRoom : public QObject
{
    Q_OBJECT

public:
    explicit StatusBarRoom(QStatusBar *bar);

    // Sizes the labels for the bar's message and width now.
    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QStatusBar> bar;
    const QObject *barObject; // the same, for comparing without a cast
    bool fitting = false;
};
