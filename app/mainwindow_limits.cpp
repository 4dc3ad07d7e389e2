// The limits and the trigger in the window: the session judges every reading and says when an
// alarm starts or ends and what the trigger does; the window shows it on the panel (the value
// turns red during an alarm, the line under it says which limit or what the trigger waits
// for), in the status bar, and with the bell when the user asked for it. The status bar also
// says what options.ini held that could not be taken, and levels in a quantity the meter
// does not show.

#include "addedmeter.h"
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

void MainWindow::setupWatch()
{
    connect(session, &RecordingSession::alarmEntered, this,
            [this](const RecordingLimits::Change &change, const DMMData &reading) {
                mainStatusBar->showMessage(
                    tr("Alarm at %1: %2, %3")
                        .arg(clockText(reading), shownValue(reading), change.text()));
                if (watchSettings.bell)
                    QApplication::beep();
                showWatchState();
            });
    connect(session, &RecordingSession::alarmLeft, this,
            [this](const RecordingLimits::Change &change, const DMMData &reading) {
                mainStatusBar->showMessage(
                    tr("Alarm over at %1: %2, %3")
                        .arg(clockText(reading), shownValue(reading), change.text()));
                showWatchState();
            });
    connect(session, &RecordingSession::triggerWaiting, this, [this] {
        shownTriggerStop.clear();
        showWatchState();
    });
    connect(
        session, &RecordingSession::triggerStarted, this, [this](const DMMData &reading, int held) {
            mainStatusBar->showMessage(tr("Recording started at %1 with %2, %3 readings before it")
                                           .arg(clockText(reading), shownValue(reading))
                                           .arg(held));
            showWatchState();
        });
    connect(session, &RecordingSession::triggerStopped, this, [this](const QString &why) {
        shownTriggerStop = why;
        mainStatusBar->showMessage(tr("Recording stopped: %1").arg(why));
        showWatchState();
    });
    connect(session, &RecordingSession::levelsNotShown, this, [this](const QString &text) {
        mainStatusBar->showMessage(text.left(1).toUpper() + text.mid(1) + QLatin1Char('.'));
    });
    applyWatch();
    if (!watchSettings.problems.isEmpty())
        mainStatusBar->showMessage(
            tr("Limits and trigger in options.ini: %1 (the file keeps them until they are set "
               "in Option).")
                .arg(watchSettings.problems.join(QLatin1String("; "))));
}

void MainWindow::applyWatch()
{
    shownTriggerStop.clear();
    session->setLimits(watchSettings.limits);
    session->setTrigger(watchSettings.trigger);
    showWatchState();
}

void MainWindow::showWatchState()
{
    if (const AddedMeter *meter = chosenAdded()) {
        // The large panel shows another meter: its alarm and trigger.
        showLargeWatch(meter->watchText(), meter->session()->limits().isInAlarm());
        showRecordingState();
        return;
    }
    const RecordingLimits &limits = session->limits();
    QString text;
    if (limits.isInAlarm())
        text = tr("alarm: %1").arg(limits.alarmText());
    else if (!session->trigger().waitingText().isEmpty())
        text = session->trigger().waitingText();
    else if (!shownTriggerStop.isEmpty())
        text = tr("stopped: %1").arg(shownTriggerStop);
    lblWatch->setText(text);
    lblWatch->setStyleSheet(limits.isInAlarm() ? QStringLiteral("color: red") : QString());
    const QString style = limits.isInAlarm() ? kAlarmStyle : kValueStyle;
    if (lblValue->styleSheet() != style)
        lblValue->setStyleSheet(style);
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
