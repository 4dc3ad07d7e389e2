// Calculated values in the window: "Calculated value..." (Ctrl+Shift+E, and in the "Meter" menu
// above the chart, shown while meters are added or values are defined) defines a value computed
// from the meters' readings, "P [W] = KVA * KVB", in a small dialog that checks it as it is typed.
// Each value is shown as a meter is (CalcValue): a compact panel under the meters' panels (a click
// on it edits the value, its "Remove" button takes it out), a series on the chart (on the clock
// axis), its figures on its panel, its own limits and trigger with their alarms, a journal under
// its name beside the meters' journals, and a column of the wide table "Save" writes. The values
// are kept in options.ini ([Calc], CalcOptions), defined again at the next start, and fed as soon
// as the meters they name record. While the first meter publishes, they publish to its
// destinations under their names (PREFIX/calc/NAME/reading).

#include "mainwindow.h"

#include "bridgetexts.h"
#include "calcdialog.h"
#include "calcfeed.h"
#include "calcoptions.h"
#include "calcvalue.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "recordingfolder.h"
#include "recordingpublisher.h"
#include "recordingsession.h"
#include "settingsfile.h"

#include "addedmeter.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// The calculated values' colours, apart from the meters'.
const QVector<QColor> &calcColors()
{
    static const QVector<QColor> colors = {
        QColor(0x00, 0x00, 0x00), // black
        QColor(0x8b, 0x00, 0x00), // dark red
        QColor(0x00, 0x5f, 0x5f), // dark cyan
        QColor(0x80, 0x80, 0x00), // dark yellow
        QColor(0x5f, 0x00, 0x8f), // dark violet
        QColor(0x80, 0x80, 0x80), // grey
    };
    return colors;
}

// The names `expression` uses (not those of functions it calls) that are not in `known`.
QStringList namesNotIn(const QString &expression, const QStringList &known)
{
    static const QRegularExpression name(QStringLiteral("\\b[A-Za-z][A-Za-z0-9_]*\\b(?!\\s*\\()"));
    QStringList missing;
    QRegularExpressionMatchIterator it = name.globalMatch(expression);
    while (it.hasNext()) {
        const QString found = it.next().captured();
        if (!known.contains(found) && !missing.contains(found))
            missing << found;
    }
    return missing;
}

QString shownCalcReading(const DMMData &reading)
{
    QString text = reading.valueText();
    if (!reading.unit().isEmpty())
        text += QLatin1Char(' ') + reading.unit();
    return text;
}
} // namespace

void MainWindow::setupCalc()
{
    actAddCalc = new QAction(tr("Calculated value..."), this);
    actAddCalc->setObjectName(QStringLiteral("addCalc"));
    actAddCalc->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_E));
    actAddCalc->setToolTip(
        tr("Define a value calculated from the meters' readings, such as P [W] = KVA * KVB "
           "(Ctrl+Shift+E)"));
    connect(actAddCalc, &QAction::triggered, this, [this] { runCalcDialog(nullptr); });
    // Its key works wherever the focus is; the tool bars stay as they are without values.
    addAction(actAddCalc);

    // A meter's session opened under another serial: the values name it afresh.
    connect(session, &RecordingSession::linkChanged, this, [this] {
        if (!calcs.isEmpty() && session->serial() != calcFirstName)
            feedCalc();
    });
    connect(actClear, &QAction::triggered, this, [this] {
        for (CalcValue *calc : qAsConst(calcs))
            calc->session()->clear();
    });
    connect(actStatistics, &QAction::toggled, this, [this](bool shown) {
        for (CalcValue *calc : qAsConst(calcs))
            calc->setFiguresShown(shown);
        scheduleFrame();
    });

    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    QStringList problems;
    const QVector<CalcOptions> values = CalcOptions::readAll(settings, &problems);
    for (const QString &problem : qAsConst(problems))
        std::fprintf(stderr, "kv4410: %s: %s\n", qPrintable(settingsFilePath()),
                     qPrintable(problem));
    for (const CalcOptions &value : values) {
        const QString error = addCalcWith(value.definition, value.watch, -1);
        if (!error.isEmpty())
            std::fprintf(stderr, "kv4410: %s: [Calc] %s\n", qPrintable(settingsFilePath()),
                         qPrintable(error));
    }
}

QStringList MainWindow::calcMeterNames() const
{
    QStringList names;
    const QString first = dmm->isOpen() ? cp2110->openedDevice().serial : session->serial();
    if (!first.isEmpty())
        names << first;
    for (const AddedMeter *meter : meters)
        names << meter->serial();
    for (const QString &serial : waitingMeters())
        names << serial;
    names.removeDuplicates();
    return names;
}

CalcValue *MainWindow::calcNamed(const QString &name) const
{
    for (CalcValue *calc : calcs)
        if (calc->name() == name)
            return calc;
    return nullptr;
}

QString MainWindow::addCalc(const QString &definition, const WatchSettings &watch)
{
    const QString error = addCalcWith(definition, watch, -1);
    if (error.isEmpty())
        writeCalcSettings();
    return error;
}

QString MainWindow::addCalcWith(const QString &text, const WatchSettings &watch, int at)
{
    CalcDefinition definition;
    CalcError error;
    if (!CalcDefinition::parse(text, &definition, &error))
        return tr("The calculated value %1 is not valid: %2").arg(text.left(60), error.message);
    if (calcNamed(definition.name) || addedMeterOf(definition.name))
        return tr("The name %1 is taken already.").arg(definition.name);

    QColor color = calcColors().at(calcs.size() % calcColors().size());
    for (const QColor &candidate : calcColors()) {
        const bool used = std::any_of(calcs.cbegin(), calcs.cend(), [&](const CalcValue *calc) {
            return calc->color() == candidate;
        });
        if (!used) {
            color = candidate;
            break;
        }
    }
    auto *calc = new CalcValue(definition, color, chart, RecordingFolder::defaultPath(), this);
    calc->session()->setOptions(session->options());
    calc->setWatch(watch);
    if (at < 0 || at > calcs.size())
        at = int(calcs.size());
    calcs.insert(at, calc);

    // Its panel, under the meters' panels.
    if (!calcPanels) {
        calcPanels = new QWidget;
        calcPanels->setObjectName(QStringLiteral("calcPanels"));
        auto *column = new QVBoxLayout(calcPanels);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(2);
        if (auto *grid = qobject_cast<QGridLayout *>(displayFrame->layout()))
            grid->addWidget(calcPanels, grid->rowCount(), 0, 1, grid->columnCount());
    }
    auto *panel = new MeterPanel(definition.name, color);
    panel->setObjectName(QStringLiteral("calcPanel"));
    panel->removeButton()->setToolTip(tr("Remove the calculated value %1").arg(definition.name));
    panel->setToolTip(definition.text());
    if (auto *column = qobject_cast<QVBoxLayout *>(calcPanels->layout()))
        column->insertWidget(at, panel);
    calc->setPanel(panel);
    calc->setFiguresShown(actStatistics->isChecked());
    connect(panel, &MeterPanel::removeClicked, this, [this, calc] { removeCalc(calc->name()); });
    connect(panel, &MeterPanel::clicked, this, [this, calc] { runCalcDialog(calc); });
    connect(calc, &CalcValue::changed, this, &MainWindow::scheduleFrame);
    connect(calc->session(), &RecordingSession::journalFailed, this,
            &MainWindow::showJournalFailure);
    connect(calc->session(), &RecordingSession::alarmEntered, this,
            [this, calc](const RecordingLimits::Change &change, const DMMData &reading) {
                mainStatusBar->showMessage(
                    tr("Alarm of the calculated value %1 at %2: %3, %4")
                        .arg(calc->name(), reading.time().toString(QStringLiteral("hh:mm:ss")),
                             shownCalcReading(reading), change.text()));
                if (calc->bell())
                    QApplication::beep();
            });
    connect(calc->session(), &RecordingSession::alarmLeft, this,
            [this, calc](const RecordingLimits::Change &change, const DMMData &reading) {
                mainStatusBar->showMessage(
                    tr("Alarm of the calculated value %1 over at %2: %3, %4")
                        .arg(calc->name(), reading.time().toString(QStringLiteral("hh:mm:ss")),
                             shownCalcReading(reading), change.text()));
            });
    feedCalc();
    updateCalcPublishing();
    actMeterMenu->setVisible(true); // its entries edit and remove the value
    calc->showPanel();
    return QString();
}

QString MainWindow::editCalc(const QString &name, const QString &definition,
                             const WatchSettings &watch)
{
    CalcValue *calc = calcNamed(name);
    if (!calc)
        return tr("There is no calculated value %1.").arg(name);
    CalcDefinition parsed;
    CalcError error;
    if (!CalcDefinition::parse(definition, &parsed, &error))
        return tr("The calculated value %1 is not valid: %2")
            .arg(definition.left(60), error.message);
    if (parsed.text() == calc->definition().text()) {
        // The same value: its recording goes on under its new limits.
        calc->setWatch(watch);
    } else {
        if (parsed.name != name && (calcNamed(parsed.name) || addedMeterOf(parsed.name)))
            return tr("The name %1 is taken already.").arg(parsed.name);
        // Another value: a fresh recording in its place, its old journal ended.
        const int at = int(calcs.indexOf(calc));
        deleteCalc(calc);
        const QString added = addCalcWith(parsed.text(), watch, at);
        if (!added.isEmpty())
            return added;
    }
    writeCalcSettings();
    scheduleFrame();
    return QString();
}

void MainWindow::removeCalc(const QString &name)
{
    CalcValue *calc = calcNamed(name);
    if (!calc)
        return;
    deleteCalc(calc);
    feedCalc();
    writeCalcSettings();
}

void MainWindow::deleteCalc(CalcValue *calc)
{
    calcs.removeAll(calc);
    calc->disconnect(this);
    delete calc; // its journal ends, its panel and series go
    if (calcs.isEmpty()) {
        delete calcFeed;
        calcFeed = nullptr;
        if (calcPanels) {
            calcPanels->deleteLater();
            calcPanels = nullptr;
        }
        actMeterMenu->setVisible(!meters.isEmpty());
    }
}

void MainWindow::deleteCalcs()
{
    delete calcFeed;
    calcFeed = nullptr;
    for (CalcValue *calc : qAsConst(calcs))
        calc->disconnect(this);
    qDeleteAll(std::exchange(calcs, {}));
}

void MainWindow::feedCalc()
{
    // The values are fed afresh: integral, avg and first start again from here.
    delete calcFeed;
    calcFeed = nullptr;
    calcFirstName = session->serial();
    if (calcs.isEmpty())
        return;
    calcFeed = new CalcFeed(this);
    QStringList fed; // the names the values can use
    if (calcFeed->addMeter(calcFirstName, session))
        fed << calcFirstName;
    for (AddedMeter *meter : qAsConst(meters))
        if (calcFeed->addMeter(meter->serial(), meter->session()))
            fed << meter->serial();
    for (CalcValue *calc : qAsConst(calcs)) {
        CalcError error;
        if (calcFeed->addCalc(calc->definition().text(), calc->session(), &error)) {
            calc->setProblem(QString());
            fed << calc->name();
            continue;
        }
        // A meter it names not in the window (yet), or a value that waits itself: it waits
        // for them; any other fault is said as it is.
        const QStringList missing = namesNotIn(calc->definition().expression, fed);
        calc->setProblem(missing.isEmpty()
                             ? tr("no value: %1").arg(error.message)
                             : tr("waiting for %1").arg(missing.join(QStringLiteral(", "))));
    }
}

void MainWindow::runCalcDialog(CalcValue *edited)
{
    QStringList known = calcMeterNames();
    QStringList taken = known;
    for (const CalcValue *calc : qAsConst(calcs)) {
        if (calc == edited)
            break;
        known << calc->name(); // the values defined before it
    }
    for (const CalcValue *calc : qAsConst(calcs))
        if (calc != edited)
            taken << calc->name();
    CalcDialog dialog(known, taken, this);
    if (edited) {
        dialog.setWindowTitle(tr("Calculated value %1").arg(edited->name()));
        dialog.setDefinition(edited->definition());
        dialog.setWatch(edited->watch());
    }
    QPointer<CalcValue> asked(edited);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString text = dialog.definition().text();
    QString error;
    if (edited && !asked)
        error = tr("The calculated value was removed meanwhile.");
    else if (edited)
        error = editCalc(edited->name(), text, dialog.watch());
    else
        error = addCalc(text, dialog.watch());
    if (!error.isEmpty())
        mainStatusBar->showMessage(error);
}

void MainWindow::addCalcEntries(QMenu *menu)
{
    menu->addSeparator();
    menu->addAction(actAddCalc);
    for (CalcValue *calc : qAsConst(calcs)) {
        QPointer<CalcValue> value(calc);
        connect(menu->addAction(tr("Edit %1...").arg(calc->name())), &QAction::triggered, this,
                [this, value] {
                    if (value)
                        runCalcDialog(value);
                });
        const QString name = calc->name();
        connect(menu->addAction(tr("Remove %1").arg(name)), &QAction::triggered, this,
                [this, name] { removeCalc(name); });
    }
}

void MainWindow::saveCalcSettings(QSettings &settings) const
{
    QVector<CalcOptions> values;
    for (const CalcValue *calc : calcs)
        values.append({calc->definition().text(), calc->watch()});
    CalcOptions::writeAll(settings, values);
}

void MainWindow::writeCalcSettings() const
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    saveCalcSettings(settings);
    writeSettings(settings);
}

int MainWindow::calcWaitingCount() const
{
    int waiting = 0;
    for (const CalcValue *calc : calcs)
        waiting += calc->waitingCount();
    return waiting;
}

bool MainWindow::calcPanelsDue() const
{
    return std::any_of(calcs.cbegin(), calcs.cend(),
                       [](const CalcValue *calc) { return calc->isPanelDue(); });
}

void MainWindow::showCalcPending()
{
    for (CalcValue *calc : qAsConst(calcs))
        calc->showPending();
}

void MainWindow::showCalcPanels()
{
    // Their panels stay under the meters', which come with the first meter added.
    auto *grid = displayFrame ? qobject_cast<QGridLayout *>(displayFrame->layout()) : nullptr;
    if (grid && calcPanels && meterPanels && grid->indexOf(meterPanels) >= 0) {
        int calcRow = 0, meterRow = 0, span = 0;
        grid->getItemPosition(grid->indexOf(calcPanels), &calcRow, &span, &span, &span);
        grid->getItemPosition(grid->indexOf(meterPanels), &meterRow, &span, &span, &span);
        if (calcRow < meterRow) {
            grid->removeWidget(calcPanels);
            grid->addWidget(calcPanels, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    for (CalcValue *calc : qAsConst(calcs))
        calc->showPanel();
}

void MainWindow::updateCalcPublishing()
{
    const PublishSettings wanted =
        publisher && publisher->isActive() ? publishChoice.settings() : PublishSettings();
    for (CalcValue *calc : qAsConst(calcs)) {
        QString why;
        if (!calc->setPublishing(wanted, &why))
            mainStatusBar->showMessage(
                tr("The calculated value %1 is not published: %2").arg(calc->name(), why));
    }
}
