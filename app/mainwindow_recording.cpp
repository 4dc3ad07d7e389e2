// The main window's recording journal: every recorded reading goes to a file as well, a
// recording not ended cleanly is offered back at start-up, and "Open recording..." loads a
// recording file into the table and the chart.

#include "mainwindow.h"

#include "chartpoint.h"
#include "dmm.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>

namespace
{

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

void MainWindow::setupRecording()
{
    journal = new RecordingJournal(RecordingFolder::defaultPath(), this);
    connect(journal, &RecordingJournal::failed, this, &MainWindow::showJournalFailure);

    actOpenRecording = new QAction(tr("Open recording..."), this);
    fileMenu->insertAction(fileMenu->actions().value(1), actOpenRecording);
    connect(actOpenRecording, &QAction::triggered, this, &MainWindow::slotOpenRecording);
    // A recording is opened while no meter records.
    actOpenRecording->setEnabled(!dmm->isOpen());
    connect(dmm, &DMM::opened, actOpenRecording, [this] { actOpenRecording->setEnabled(false); });
    connect(dmm, &DMM::closed, actOpenRecording, [this] { actOpenRecording->setEnabled(true); });
}

void MainWindow::journalRecorded(const DMMData &reading)
{
    if (journal->isRecording()) {
        journal->append(reading);
        return;
    }
    // The first reading of a recording, or the first one recorded into a recording
    // that was opened from a file: the journal starts with what the table holds.
    QList<const DMMData *> readings = recordedReadings();
    if (readings.isEmpty()) {
        journal->begin(reading);
        return;
    }
    journal->begin(*readings.takeFirst());
    journal->append(readings);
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

QString MainWindow::loadRecording(const QString &fileName, bool restoring, qint64 *count)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RecordingCsvReader::Result result = RecordingCsvReader::readFile(
        fileName,
        restoring ? RecordingCsvReader::Tail::DropUnterminated : RecordingCsvReader::Tail::Strict);
    QApplication::restoreOverrideCursor();
    if (!result.ok()) {
        if (result.badLine > 0)
            return tr("%1 is not a recording: %2.").arg(shown, result.error);
        return tr("%1 cannot be read: %2.").arg(shown, result.error);
    }
    if (result.readings.empty())
        return tr("%1 holds no readings.").arg(shown);
    // Readings of the last function go on recording into the table.
    const quint8 code = result.readings.back()->code();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    slotClear();
    QList<DMMData *> readings;
    readings.reserve(int(result.readings.size()));
    for (auto &reading : result.readings) {
        chart->addPoint(new ChartPoint(*reading), 0);
        readings.append(reading.release());
    }
    tableModels.last()->addReadings(readings);
    tableViews.last()->scrollToBottom();
    recordingRules.continueWith(code);
    QApplication::restoreOverrideCursor();
    if (count)
        *count = readings.size();
    return QString();
}

QString MainWindow::openRecording(const QString &fileName)
{
    const QString error = loadRecording(fileName, false);
    if (error.isEmpty()) {
        openedFile = fileName; // the title names it until the table is cleared
        updateTitle();
    }
    return error;
}

QString MainWindow::restoreRecording(const RecordingFolder::Info &info)
{
    qint64 count = 0;
    const QString error = loadRecording(info.path, true, &count);
    if (error.isEmpty())
        journal->resume(info.path, info.validLength, count);
    return error;
}

void MainWindow::offerRestore()
{
    const RecordingFolder::Info info = RecordingFolder::unfinished(journal->folder());
    if (info.path.isEmpty())
        return;
    const QString question =
        tr("The recording of %1 from %2 to %3, %4 readings, was not closed. Restore it?")
            .arg(info.function, timeText(info.start), timeText(info.end))
            .arg(info.count);
    if (QMessageBox::question(this, QString(), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) != QMessageBox::Yes)
        return;
    const QString error = restoreRecording(info);
    if (!error.isEmpty())
        QMessageBox::warning(this, QString(), error, QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::slotOpenRecording()
{
    if (dmm->isOpen())
        return;
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Open recording"), journal->folder(), tr("Recordings (*.csv);;All files (*)"));
    if (fileName.isEmpty())
        return;
    const QString error = openRecording(fileName);
    if (!error.isEmpty())
        QMessageBox::warning(this, QString(), error, QMessageBox::Ok, QMessageBox::NoButton);
}
