// The limits and the trigger in the window: the session judges every reading and says when an
// alarm starts or ends and what the trigger does; the window shows it on the panel (the value
// turns red during an alarm, the line under it says which limit or what the trigger waits
// for), in the status bar, and with the bell when the user asked for it. The status bar also
// says what options.ini held that could not be taken, and levels in a quantity the meter
// does not show.

#include "addedmeter.h"
#include "bridgetexts.h"
#include "dmmdata.h"
#include "mainwindow.h"
#include "recordingsession.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

namespace
{

const QString kValueStyle = QStringLiteral("background-color: white");
const QString kAlarmStyle = QStringLiteral("background-color: white; color: red");

QString clockText(const DMMData &reading)
{
    return reading.time().toString(QStringLiteral("hh:mm:ss"));
}

QString shownValue(const DMMData &reading)
{
    QString text = reading.valueText().remove(QLatin1Char(' '));
    if (!reading.unit().isEmpty())
        text += QLatin1Char(' ') + reading.unit();
    return text;
}

} // namespace

void MainWindow::watchMeter(WindowMeter *meter)
{
    // What the first meter's limits and trigger do is said as ever; an added meter's names it.
    const auto said = [this, meter](const QString &first, const QString &added) {
        mainStatusBar->showMessage(meter->isFirst() ? first : added);
    };
    const auto serial = [meter] { return BridgeTexts::escaped(meter->serial()); };
    RecordingSession *recording = meter->session();
    connect(
        recording, &RecordingSession::alarmEntered, this,
        [this, meter, said, serial](const RecordingLimits::Change &change, const DMMData &reading) {
            said(tr("Alarm at %1: %2, %3")
                     .arg(clockText(reading), shownValue(reading), change.text()),
                 tr("Alarm of the meter %1 at %2: %3, %4")
                     .arg(serial(), clockText(reading), shownValue(reading), change.text()));
            if (meter->bell())
                QApplication::beep();
            showWatchState();
        });
    connect(recording, &RecordingSession::alarmLeft, this,
            [this, said, serial](const RecordingLimits::Change &change, const DMMData &reading) {
                said(tr("Alarm over at %1: %2, %3")
                         .arg(clockText(reading), shownValue(reading), change.text()),
                     tr("Alarm of the meter %1 over at %2: %3, %4")
                         .arg(serial(), clockText(reading), shownValue(reading), change.text()));
                showWatchState();
            });
    // The meter keeps why its trigger stopped (triggerStop()); the large panel shows it.
    connect(recording, &RecordingSession::triggerWaiting, this, &MainWindow::showWatchState);
    connect(recording, &RecordingSession::cleared, this, &MainWindow::showWatchState);
    connect(recording, &RecordingSession::triggerStarted, this,
            [this, said, serial](const DMMData &reading, int held) {
                said(tr("Recording started at %1 with %2, %3 readings before it")
                         .arg(clockText(reading), shownValue(reading))
                         .arg(held),
                     tr("Recording of the meter %1 started at %2 with %3, %4 readings before it")
                         .arg(serial(), clockText(reading), shownValue(reading))
                         .arg(held));
                showWatchState();
            });
    connect(recording, &RecordingSession::triggerStopped, this,
            [this, said, serial](const QString &why) {
                said(tr("Recording stopped: %1").arg(why),
                     tr("Recording of the meter %1 stopped: %2").arg(serial(), why));
                showWatchState();
            });
    connect(recording, &RecordingSession::levelsNotShown, this,
            [said, serial](const QString &text) {
                said(text.left(1).toUpper() + text.mid(1) + QLatin1Char('.'),
                     tr("The meter %1: %2.").arg(serial(), text));
            });
}

void MainWindow::setupWatch()
{
    watchMeter(firstMeter);
    applyWatch();
    if (!watchSettings.problems.isEmpty())
        mainStatusBar->showMessage(
            tr("Limits and trigger in options.ini: %1 (the file keeps them until they are set "
               "in Option).")
                .arg(watchSettings.problems.join(QLatin1String("; "))));
}

void MainWindow::applyWatch()
{
    firstMeter->setWatch(watchSettings);
    showWatchState();
}

void MainWindow::showWatchState()
{
    // The large panel shows the chosen meter: its alarm and trigger.
    const WindowMeter *meter = windowMeters().value(chosen, firstMeter);
    showLargeWatch(meter->watchText(), meter->session()->limits().isInAlarm());
    showRecordingState();
}

void MainWindow::showLargeWatch(const QString &text, bool alarm)
{
    if (lblWatch->text() != text)
        lblWatch->setText(text);
    const QString watchStyle = alarm ? QStringLiteral("color: red") : QString();
    if (lblWatch->styleSheet() != watchStyle)
        lblWatch->setStyleSheet(watchStyle);
    const QString style = alarm ? kAlarmStyle : kValueStyle;
    if (lblValue->styleSheet() != style)
        lblValue->setStyleSheet(style);
}
