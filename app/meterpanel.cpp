/*
 * Shows one meter as a framed row with a colour swatch, its serial in bold, the value, unit and
 * function, a red state, the recorded count and a Remove button, and below it a figures line that
 * shows only when it has text. setContents redraws only when the contents differ from those last
 * shown. setChosen draws a thicker border in the meter's colour. A left click and the button are
 * passed on as signals, and figuresLine builds the figures text from the statistics of one
 * function and unit.
 */
#include "meterpanel.h"

#include "bridgetexts.h"
#include "recordingstatistics.h"
#include "statisticspanel.h"
#include "textwidths.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

// Every shown field is compared, so any change to the row counts as new contents.
bool MeterPanel::Contents::operator==(const Contents &other) const
{
    return value == other.value && unit == other.unit && function == other.function &&
           state == other.state && recorded == other.recorded && figures == other.figures &&
           alarm == other.alarm;
}

MeterPanel::MeterPanel(const QString &serial, const QColor &color, QWidget *parent)
    : QFrame(parent), m_serial(serial), m_color(color)
{
    setObjectName(QStringLiteral("meterPanel"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);

    auto *swatch = new QLabel;
    swatch->setObjectName(QStringLiteral("meterSwatch"));
    swatch->setFixedSize(12, 12);
    swatch->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid gray").arg(color.name()));
    auto *name = new QLabel(BridgeTexts::escaped(serial));
    name->setObjectName(QStringLiteral("meterSerial"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("meterState"));
    m_state->setStyleSheet(QStringLiteral("color: #b00000"));
    m_remove = new QToolButton;
    m_remove->setObjectName(QStringLiteral("removeMeter"));
    m_remove->setText(tr("Remove"));
    m_remove->setToolTip(tr("Close the link to this meter and end its recording"));
    m_remove->setAutoRaise(true);
    connect(m_remove, &QToolButton::clicked, this, &MeterPanel::removeClicked);

    m_value = new QLabel(m_shown.value);
    m_value->setObjectName(QStringLiteral("meterValue"));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont valueFont = m_value->font();
    valueFont.setPixelSize(18);
    m_value->setFont(valueFont);
    // As wide as any value, so that the row keeps its place whatever the meter shows.
    m_value->setMinimumWidth(TextWidths::widest(m_value->fontMetrics(), TextWidths::valueTexts()));
    m_unit = new QLabel;
    m_unit->setObjectName(QStringLiteral("meterUnit"));
    // The unit gets the same fixed width, from the widest unit name.
    m_unit->setMinimumWidth(TextWidths::widest(m_unit->fontMetrics(), TextWidths::unitNames()));
    m_function = new QLabel;
    m_function->setObjectName(QStringLiteral("meterFunction"));
    m_recorded = new QLabel;
    m_recorded->setObjectName(QStringLiteral("meterRecorded"));

    // One line: which meter, its reading, its state and count; the figures below it.
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(swatch);
    row->addWidget(name);
    row->addWidget(m_value);
    row->addWidget(m_unit);
    row->addWidget(m_function);
    row->addStretch();
    row->addWidget(m_state);
    row->addWidget(m_recorded);
    row->addWidget(m_remove);

    // Hidden until setContents gives it text.
    m_figures = new QLabel;
    m_figures->setObjectName(QStringLiteral("meterFigures"));
    m_figures->hide();

    auto *column = new QVBoxLayout;
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(1);
    column->addLayout(row);
    column->addWidget(m_figures);
    setLayout(column);
}

void MeterPanel::setContents(const Contents &contents)
{
    // m_everShown makes the first call draw even when the contents equal the default m_shown.
    if (m_everShown && contents == m_shown)
        return;
    // The value's style sheet is set again only on the first call or when the alarm flips, not
    // with every reading.
    if (!m_everShown || contents.alarm != m_shown.alarm)
        m_value->setStyleSheet(contents.alarm ? QStringLiteral("color: red") : QString());
    m_everShown = true;
    m_value->setText(contents.value);
    m_unit->setText(contents.unit);
    m_function->setText(contents.function);
    m_state->setText(contents.state);
    m_recorded->setText(contents.recorded);
    m_figures->setText(contents.figures);
    m_figures->setVisible(!contents.figures.isEmpty());
    m_shown = contents;
}

void MeterPanel::setChosen(bool chosen)
{
    m_chosen = chosen;
    setLineWidth(chosen ? 2 : 1);
    // The selector names MeterPanel, so the border applies to the frame and not to its child
    // labels.
    setStyleSheet(chosen ? QStringLiteral("MeterPanel { border: 2px solid %1 }").arg(m_color.name())
                         : QString());
}

void MeterPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    // The base handler still runs after clicked is emitted.
    QFrame::mousePressEvent(event);
}

QString MeterPanel::figuresLine(const RecordingStatistics &statistics, const QString &function,
                                const QString &unit, int extremeDigits)
{
    const RecordingStatistics::Group *group = statistics.group(function, unit);
    // No group, or one without readings, gives an empty line.
    if (!group || group->readings() == 0)
        return QString();
    const ValueFigures &f = group->figures;
    const QString heading =
        unit.isEmpty() ? function : QStringLiteral("%1 (%2)").arg(function, unit);
    // For example, function "A" with unit "V" and 12 readings starts the line "A (V): count 12";
    // an empty unit leaves just "A".
    QString line = tr("%1: count %2").arg(heading).arg(group->readings());
    // With extremeDigits above zero, min and max are rounded to that many digits; otherwise
    // StatisticsTexts::extreme chooses their form.
    const auto extreme = [&](double value) {
        return extremeDigits > 0 ? StatisticsTexts::rounded(value, extremeDigits, f.count)
                                 : StatisticsTexts::extreme(value, f.count);
    };
    // When f.count is zero, the line ends after the count.
    if (f.count > 0)
        line += tr(", min %1, max %2, mean %3")
                    .arg(extreme(f.min), extreme(f.max),
                         StatisticsTexts::rounded(f.mean(), StatisticsTexts::meanDigits, f.count));
    return line;
}
