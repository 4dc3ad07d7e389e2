// The main window's publishing of its first meter's recorded readings: the "Publish" options,
// the destinations started for the meter of the open link, and their state in the status bar.
// The work is the meter's station's, as for every meter; the window only wires it.

#include "addedmeter.h"
#include "mainwindow.h"
#include "meterstation.h"
#include "recordingpublisher.h"
#include "recordingsession.h"
#include "sessionmarkers.h"
#include "settingsfile.h"
#include "statuslabel.h"

#include <QLabel>
#include <QSettings>
#include <QStatusBar>

namespace
{
constexpr int kPublishStateMs = 1000; // the queue's count changes without a signal
}

void MainWindow::setupPublishing()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    publishChoice = PublishChoice::read(settings);

    // The first meter publishes as every meter does, through its station: a reading goes out
    // with the note of its row in the window's files, the markers the program left on it as
    // it was recorded (alarms, "link back", ...): setupMarkers() connected them first. A
    // marker left later on a reading that went out already (the user's, "link lost" on the
    // last reading before the link went) goes out on its own; so does a note edited
    // (editMarker()). A fresh recording numbers its readings (and its markers) from 0 again:
    // their ids name it apart.
    MeterStation *station = firstMeter->station();
    station->publishWith(markers);
    publisher = station->publisher();
    lblPublishState = new StatusLabel;
    lblPublishState->setObjectName(QStringLiteral("publishState"));
    lblPublishState->hide();
    mainStatusBar->addPermanentWidget(lblPublishState);
    connect(station, &MeterStation::publishingChanged, this, &MainWindow::showPublishState);
    connect(station, &MeterStation::publishingRefused, this, [this](const QString &why) {
        mainStatusBar->showMessage(tr("Not published: %1").arg(why));
    });
    publishStateTimer.setInterval(kPublishStateMs);
    connect(&publishStateTimer, &QTimer::timeout, this, &MainWindow::showPublishState);
}

void MainWindow::updatePublishing()
{
    // Starts, restarts or stops the first meter's destinations once its link is open.
    MeterStation *station = firstMeter->station();
    QString why;
    if (!station->setPublishing(publishChoice.settings(), &why)) {
        // Destinations that cannot be used publish nothing, as a start that failed leaves
        // them; that is said once the link opens.
        station->setPublishing(PublishSettings());
        if (session->isLinkOpen())
            mainStatusBar->showMessage(tr("Not published: %1").arg(why));
    }
    updateCalcPublishing();
    showPublishState();
}

void MainWindow::showPublishState()
{
    const QString text = publisher->statusText();
    if (text.isEmpty())
        publishStateTimer.stop();
    else if (!publishStateTimer.isActive())
        publishStateTimer.start();
    if (text != lblPublishState->text())
        lblPublishState->setText(text);
    lblPublishState->setVisible(!text.isEmpty());
}
