// The main window's side of the recording session: the table and the chart follow the
// session's recording, every recorded reading goes to the session's journal as well, a
// recording not ended cleanly is offered back at start-up, and "Open recording..." loads a
// recording file into the table and the chart. What to offer and how a journal goes on is
// decided in recording/ (UnfinishedRecording, RecordingSession); the window asks and shows.

#include "mainwindow.h"

#include "addedmeter.h"
#include "bridgetexts.h"
#include "calcvalue.h"

#include "chartpoint.h"
#include "dmm.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"
#include "recordingsession.h"
#include "sessionmarkers.h"
#include "statuslabel.h"
#include "unfinishedrecording.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>

namespace
{

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Why a recording file that was read is not loaded; empty when it is loaded.
QString readFailure(const RecordingCsvReader::Result &result, const QString &fileName)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    if (!result.ok()) {
        if (result.badLine > 0)
            return QCoreApplication::translate("MainWindow", "%1 is not a recording: %2.")
                .arg(shown, result.error);
        return QCoreApplication::translate("MainWindow", "%1 cannot be read: %2.")
            .arg(shown, result.error);
    }
    if (result.readings.empty())
        return QCoreApplication::translate("MainWindow", "%1 holds no readings.").arg(shown);
    return QString();
}

// The progress of reading a recording file, shown once it takes a moment.
constexpr int kSteps = 1000;
constexpr int kReadSteps = 800;
void setUpProgress(QProgressDialog &progress)
{
    progress.setObjectName(QStringLiteral("recordingProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);
}

} // namespace

void MainWindow::setupRecording()
{
    // The session keeps what it records for the table, which takes it with the next frame.
    session->setKeepsRecorded(true);
    session->setJournal(new RecordingJournal(RecordingFolder::defaultPath()));
    connect(session, &RecordingSession::journalFailed, this, &MainWindow::showJournalFailure);
    connect(session, &RecordingSession::recorded, this, [this] {
        scheduleFrame();
        showRecordingState();
    });
    connect(session, &RecordingSession::cleared, this, &MainWindow::clearViews);

    // Whether recording is off or full, at the right end of the status bar, beside (not in
    // place of) what the bar says about the link, a file or an error.
    lblRecordingState = new StatusLabel;
    lblRecordingState->setObjectName(QStringLiteral("recordingState"));
    lblRecordingState->hide();
    mainStatusBar->addPermanentWidget(lblRecordingState);
    // A first start records nothing until "Sample points" is set: one click opens the
    // options with that field ready for the number.
    btnSetSamplePoints = new QToolButton;
    btnSetSamplePoints->setObjectName(QStringLiteral("setSamplePoints"));
    btnSetSamplePoints->setText(tr("Set sample points..."));
    btnSetSamplePoints->setToolTip(tr("Open the options with Sample points ready to type"));
    btnSetSamplePoints->setAutoRaise(true);
    // It reads as a link: underlined, in the link colour.
    QPalette palette = btnSetSamplePoints->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    btnSetSamplePoints->setPalette(palette);
    QFont font = btnSetSamplePoints->font();
    font.setUnderline(true);
    btnSetSamplePoints->setFont(font);
    btnSetSamplePoints->setCursor(Qt::PointingHandCursor);
    btnSetSamplePoints->hide();
    mainStatusBar->addPermanentWidget(btnSetSamplePoints);
    connect(btnSetSamplePoints, &QToolButton::clicked, this, [this] { runOptionDialog(true); });

    actOpenRecording = new QAction(tr("Open recording..."), this);
    actOpenRecording->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_O));
    addAction(actOpenRecording); // its shortcut works wherever the focus is
    fileMenu->insertAction(fileMenu->actions().value(1), actOpenRecording);
    connect(actOpenRecording, &QAction::triggered, this, &MainWindow::slotOpenRecording);
    // A recording is opened while no meter records.
    actOpenRecording->setEnabled(!dmm->isOpen());
    connect(dmm, &DMM::opened, actOpenRecording, [this] { actOpenRecording->setEnabled(false); });
    connect(dmm, &DMM::closed, actOpenRecording, [this] { actOpenRecording->setEnabled(true); });
    setupWatch();
}

void MainWindow::showJournalFailure(const QString &folder, const QString &reason)
{
    // One box per failure; a recording that fails like the one before says nothing new.
    const QString text =
        tr("The recording cannot be written to the folder %1: %2. It goes on in memory only.")
            .arg(QDir::toNativeSeparators(folder), reason);
    if (text == lastJournalFailure)
        return;
    lastJournalFailure = text;
    // Not modal to the reading dispatch that found the failure: the recording goes on.
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("journalFailure"));
    box->open();
}

QString MainWindow::loadRecording(const QString &fileName, int fd, qint64 length, qint64 *count,
                                  bool *cancelled)
{
    // Read in blocks, with the progress shown once it takes a moment; the table and the
    // chart keep what they show until every reading was read.
    QProgressDialog progress(tr("Reading %1...").arg(QFileInfo(fileName).fileName()), tr("Cancel"),
                             0, kSteps, this);
    setUpProgress(progress);
    const auto onProgress = [&progress](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * kReadSteps / total) : 0);
        return !progress.wasCanceled();
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RecordingCsvReader::Result result =
        fd >= 0
            ? RecordingCsvReader::readDescriptor(fd, length, RecordingCsvReader::Tail::Strict,
                                                 onProgress)
            : RecordingCsvReader::readFile(fileName, RecordingCsvReader::Tail::Strict, onProgress);
    QApplication::restoreOverrideCursor();
    if (result.cancelled) {
        if (cancelled)
            *cancelled = true;
        return QString();
    }
    const QString failure = readFailure(result, fileName);
    if (!failure.isEmpty())
        return failure;
    // A file of several meters (a `serial` column): the first meter takes the readings of the
    // meter it had last (else those of the file's first meter), every other meter's go to the
    // meter of that serial in the window, added for them when there is none.
    QStringList notLoaded;
    if (result.columns.serial && fd < 0) {
        std::vector<RecordingCsvReader::MeterPart> parts =
            RecordingCsvReader::byMeter(std::move(result));
        size_t own = 0;
        for (size_t i = 0; i < parts.size(); ++i)
            if (!lastBridge.isEmpty() && parts[i].serial == lastBridge)
                own = i;
        result.readings = std::move(parts[own].readings);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i == own)
                continue;
            QString why;
            AddedMeter *meter = addWaitingMeter(parts[i].serial, &why);
            if (meter && (meter->isOpen() || meter->isLost()))
                why = tr("it records");
            if (!why.isEmpty()) {
                notLoaded << tr("%1 (%2)").arg(BridgeTexts::escaped(parts[i].serial), why);
                continue;
            }
            meter->load(std::move(parts[i].readings));
        }
    }

    progress.setCancelButton(nullptr); // what was read is shown whole
    progress.setLabelText(tr("Showing %1...").arg(QFileInfo(fileName).fileName()));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    slotClear();
    const size_t total = result.readings.size();
    QList<DMMData *> readings;
    QList<const DMMData *> loaded;
    readings.reserve(int(total));
    loaded.reserve(int(total));
    for (size_t i = 0; i < total; ++i) {
        chart->addPoint(new ChartPoint(*result.readings[i]), 0);
        readings.append(result.readings[i].release());
        loaded.append(readings.last());
        if ((i & 0xffff) == 0xffff)
            progress.setValue(kReadSteps + int(qint64(i) * (kSteps - kReadSteps) / qint64(total)));
    }
    tableModels.last()->addReadings(readings);
    tableViews.last()->scrollToBottom();
    // Readings of the last function go on recording into the table.
    session->continueRecording(loaded);
    QApplication::restoreOverrideCursor();
    if (count)
        *count = readings.size();
    showRecordingState();
    if (!notLoaded.isEmpty())
        mainStatusBar->showMessage(
            tr("The readings of %1 were not opened.").arg(notLoaded.join(QLatin1String(", "))));
    return QString();
}

QString MainWindow::openRecording(const QString &fileName)
{
    bool cancelled = false;
    qint64 count = 0;
    const QString error = loadRecording(fileName, -1, -1, &count, &cancelled);
    if (error.isEmpty() && !cancelled) {
        markers->opened(fileName, count); // its markers come with it
        openedFile = fileName;            // the title names it until the table is cleared
        updateTitle();
    }
    return error;
}

QString MainWindow::openRecordings(const QStringList &fileNames)
{
    if (fileNames.size() <= 1)
        return fileNames.isEmpty() ? QString() : openRecording(fileNames.first());
    // The first meter takes the file of the meter it had last, else the first one.
    int own = 0;
    for (int i = 0; i < fileNames.size(); ++i) {
        bool serial = false;
        const QString name = AddedMeter::recordingName(fileNames.at(i), &serial);
        if (serial && !lastBridge.isEmpty() && name == lastBridge) {
            own = i;
            break;
        }
    }
    QStringList errors;
    QString error = openRecording(fileNames.at(own));
    if (!error.isEmpty())
        errors << error;
    // The first meter's bridge is no added meter's: a file of it among the others is a meter of
    // its own (as a second file of one serial is).
    QStringList names;
    if (!lastBridge.isEmpty())
        names << lastBridge;
    for (int i = 0; i < fileNames.size(); ++i) {
        if (i == own)
            continue;
        error = loadMeterRecording(fileNames.at(i), &names);
        if (!error.isEmpty())
            errors << error;
    }
    return errors.join(QLatin1Char('\n'));
}

QString MainWindow::loadMeterRecording(const QString &fileName, QStringList *names)
{
    QProgressDialog progress(tr("Reading %1...").arg(QFileInfo(fileName).fileName()), tr("Cancel"),
                             0, kSteps, this);
    setUpProgress(progress);
    const auto onProgress = [&progress](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * kSteps / total) : 0);
        return !progress.wasCanceled();
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RecordingCsvReader::Result result =
        RecordingCsvReader::readFile(fileName, RecordingCsvReader::Tail::Strict, onProgress);
    QApplication::restoreOverrideCursor();
    if (result.cancelled)
        return QString(); // the meters keep what they had
    const QString failure = readFailure(result, fileName);
    if (!failure.isEmpty())
        return failure;
    const bool serialColumn = result.columns.serial;
    std::vector<RecordingCsvReader::MeterPart> parts =
        RecordingCsvReader::byMeter(std::move(result));
    QStringList refused;
    for (RecordingCsvReader::MeterPart &part : parts) {
        // A meter of the file's `serial` column, else the meter the file's name names.
        bool serial = serialColumn && !part.serial.isEmpty();
        QString name = serial ? part.serial : AddedMeter::recordingName(fileName, &serial);
        if (names->contains(name)) {
            // Files of one name (from different folders, or two journals of one meter): each
            // a meter of its own, which no bridge is.
            int n = 2;
            while (names->contains(name + QLatin1Char('-') + QString::number(n)))
                ++n;
            name += QLatin1Char('-') + QString::number(n);
            serial = false;
        }
        names->append(name);
        QString why;
        AddedMeter *meter = nullptr;
        if (serial) {
            // Its bridge may be plugged in: it opens with the first meter.
            meter = addWaitingMeter(name, &why);
        } else {
            // No bridge has this name: the meter only shows the file's readings.
            meter = addedMeterOf(name);
            if (!meter)
                why = addMeterWith(name, false, &meter);
        }
        if (meter && (meter->isOpen() || meter->isLost()))
            why = tr("it records");
        if (!meter || !why.isEmpty()) {
            refused << tr("%1 (%2)").arg(BridgeTexts::escaped(name), why);
            continue;
        }
        const qint64 count = qint64(part.readings.size());
        meter->load(std::move(part.readings));
        // A file of one meter brings its markers with it.
        if (parts.size() == 1)
            meter->markers()->opened(fileName, count);
    }
    if (refused.isEmpty())
        return QString();
    return tr("The readings of %1 in %2 were not opened.")
        .arg(refused.join(QLatin1String(", ")), QDir::toNativeSeparators(fileName));
}

QString MainWindow::restoreRecording(const RecordingFolder::Info &info)
{
    QString why;
    const std::unique_ptr<UnfinishedRecording> recording =
        UnfinishedRecording::take(info.path, &why);
    if (!recording)
        return tr("%1 cannot be restored: %2.").arg(QDir::toNativeSeparators(info.path), why);
    return firstMeter->restore(*recording);
}

void MainWindow::offerRestore()
{
    // The window shows before the recordings are looked through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Newest first, each run of the program asked about once: the recordings its meters made
    // side by side are offered together. "No" ends them as they are, "Yes" restores each into
    // its meter and leaves any older one for the next start.
    QStringList passed;
    for (;;) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::vector<std::unique_ptr<UnfinishedRecording>> taken;
        const QList<QList<RecordingFolder::Info>> runs = RecordingFolder::unfinishedRuns(
            RecordingFolder::unfinishedRecordings(session->journal()->folder()));
        for (const QList<RecordingFolder::Info> &run : runs) {
            for (const RecordingFolder::Info &info : run) {
                if (passed.contains(info.path))
                    continue; // asked about once
                passed.append(info.path);
                // Another program may have taken it meanwhile: it is not offered.
                if (std::unique_ptr<UnfinishedRecording> recording =
                        UnfinishedRecording::take(info.path))
                    taken.push_back(std::move(recording));
            }
            if (!taken.empty())
                break;
        }
        QApplication::restoreOverrideCursor();
        if (taken.empty())
            return;
        const int answer = askRestore(taken);
        if (answer == QMessageBox::Yes) {
            QStringList errors;
            for (const auto &recording : taken) {
                const RecordingFolder::Info &info = recording->info();
                QString error;
                if (!info.serialColumn) {
                    error = firstMeter->restore(*recording);
                } else if (CalcValue *calc = calcNamed(info.serial)) {
                    error = calc->restore(*recording); // a calculated value's journal
                } else if (AddedMeter *meter = addWaitingMeter(info.serial, &error)) {
                    error = meter->restore(*recording);
                }
                if (!error.isEmpty())
                    errors << error;
            }
            if (!errors.isEmpty())
                QMessageBox::warning(this, QString(), errors.join(QLatin1Char('\n')),
                                     QMessageBox::Ok, QMessageBox::NoButton);
            return;
        }
        // A question closed without an answer (the program is told to end) leaves them as
        // they are, to be asked again.
        if (answer != QMessageBox::No)
            return;
        for (const auto &recording : taken) {
            const QString error = recording->end();
            if (!error.isEmpty())
                QMessageBox::warning(
                    this, QString(),
                    tr("The recording %1 could not be ended: %2.")
                        .arg(QDir::toNativeSeparators(recording->info().path), error),
                    QMessageBox::Ok, QMessageBox::NoButton);
        }
    }
}

int MainWindow::askRestore(const std::vector<std::unique_ptr<UnfinishedRecording>> &taken)
{
    QString text;
    const RecordingFolder::Info &first = taken.front()->info();
    if (taken.size() == 1 && !first.serialColumn) {
        text = tr("The recording of %1 from %2 to %3, %4 readings, was not closed. "
                  "Restore it?")
                   .arg(first.function, timeText(first.start), timeText(first.end))
                   .arg(first.count);
    } else {
        // The meters by their serials, the first meter's recording by its function.
        QStringList names;
        QDateTime start = first.start;
        QDateTime end = first.end;
        qint64 count = 0;
        for (const auto &recording : taken) {
            const RecordingFolder::Info &info = recording->info();
            names << (info.serialColumn ? BridgeTexts::escaped(info.serial)
                                        : tr("the first meter (%1)").arg(info.function));
            start = qMin(start, info.start);
            end = qMax(end, info.end);
            count += info.count;
        }
        text = tr("The recordings of %1 from %2 to %3, %4 readings, were not closed. "
                  "Restore them, each into its meter?")
                   .arg(names.join(QLatin1String(", ")), timeText(start), timeText(end))
                   .arg(count);
    }
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("restoreQuestion"));
    box.setDefaultButton(QMessageBox::Yes);
    QStringList rests;
    for (const auto &recording : taken)
        if (recording->hasUnreadableRest())
            rests << tr("The rest of the file could not be read (%1). It will be kept in %2.")
                         .arg(recording->info().unreadable,
                              QFileInfo(recording->restPath()).fileName());
    if (!rests.isEmpty())
        box.setInformativeText(rests.join(QLatin1Char('\n')));
    return box.exec();
}

void MainWindow::showRecordingState()
{
    // Said only while connected: that is when readings are coming and not recorded.
    QString text;
    bool aboutPoints = false; // the text names "Sample points"
    if (actConnect->isChecked()) {
        const int recorded = recordedCount();
        switch (session->room()) {
        case RecordingRules::Room::Open:
            break;
        case RecordingRules::Room::Off:
            text = tr("Not recording: Sample points is %1. Set it in Option.").arg(samplePoints);
            aboutPoints = true;
            break;
        case RecordingRules::Room::Full:
            text = recorded == 1
                       ? tr("Recording full: 1 reading; Sample points in Option")
                       : tr("Recording full: %1 readings; Sample points in Option").arg(recorded);
            aboutPoints = true;
            break;
        }
        if (text.isEmpty())
            text = session->trigger().waitingText();
        if (text.isEmpty() && !firstMeter->triggerStop().isEmpty())
            text = tr("Trigger stopped: %1; Clear starts it again").arg(firstMeter->triggerStop());
    }
    if (btnSetSamplePoints->isHidden() == aboutPoints)
        btnSetSamplePoints->setVisible(aboutPoints);
    if (text == lblRecordingState->text())
        return;
    lblRecordingState->setText(text);
    lblRecordingState->setVisible(!text.isEmpty());
}

void MainWindow::slotOpenRecording()
{
    if (dmm->isOpen())
        return;
    // Several files: each file's readings as a meter of their own.
    const QStringList fileNames =
        QFileDialog::getOpenFileNames(this, tr("Open recording"), session->journal()->folder(),
                                      tr("Recordings (*.csv);;All files (*)"));
    if (fileNames.isEmpty())
        return;
    const QString error = openRecordings(fileNames);
    if (!error.isEmpty())
        QMessageBox::warning(this, QString(), error, QMessageBox::Ok, QMessageBox::NoButton);
}
