#pragma once

// The compact panel of a meter added to the window, stacked under the first meter's display:
// a swatch of its series' colour, its serial, its value with unit and function in a readable
// (not large) font, a word for its state when it is not recording (link lost, full), how many
// readings it recorded and, while the figures are shown, a line of its figures of the
// function and unit it shows; the value is red during an alarm. A "Remove" button takes the
// meter out of the window; a click elsewhere on the panel chooses the meter (the chosen one's
// panel is framed in its colour).

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QMouseEvent;
class QToolButton;
class RecordingStatistics;

class MeterPanel : public QFrame
{
    Q_OBJECT

public:
    // What the panel shows besides its serial and colour.
    struct Contents {
        QString value = QStringLiteral("----");
        QString unit;
        QString function;
        QString state;      // "link lost", "full", ...; empty while it records
        QString recorded;   // "123 recorded"
        QString figures;    // the figures line; empty: hidden
        bool alarm = false; // the value in red
        bool operator==(const Contents &other) const;
        bool operator!=(const Contents &other) const { return !(*this == other); }
    };

    MeterPanel(const QString &serial, const QColor &color, QWidget *parent = nullptr);

    // Puts the contents on the labels, only what changed.
    void setContents(const Contents &contents);
    const Contents &contents() const { return m_shown; }

    QString serial() const { return m_serial; }
    QColor color() const { return m_color; }
    QToolButton *removeButton() const { return m_remove; }

    // Frames the panel as that of the chosen meter, or not.
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }

    // The figures of the readings of `function` and `unit` in `statistics`, as the panel's
    // line shows them ("DC (V): count 12, min 1.2, max 1.5, mean 1.35"); empty when no
    // reading of them was recorded. With `extremeDigits` above 0 the extremes are rounded to
    // that many significant digits (a calculated value's full-precision numbers), else they
    // are the shortest text that reads back as the value.
    static QString figuresLine(const RecordingStatistics &statistics, const QString &function,
                               const QString &unit, int extremeDigits = 0);

signals:
    void removeClicked();
    // The panel was clicked (not on "Remove").
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_serial;
    QColor m_color;
    Contents m_shown;
    bool m_everShown = false;
    bool m_chosen = false;
    QLabel *m_value;
    QLabel *m_unit;
    QLabel *m_function;
    QLabel *m_state;
    QLabel *m_recorded;
    QLabel *m_figures;
    QToolButton *m_remove;
};
