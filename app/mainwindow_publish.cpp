// The main window's publishing of its recorded readings: the "Publish" options, the
// destinations started for the meter of the open link, and their state in the status bar.
// The work is RecordingPublisher's; the window only wires it.

#include "cp2110.h"
#include "mainwindow.h"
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

    publisher = new RecordingPublisher(this);
    // A reading goes out with the note of its row in the window's files: the markers the
    // program left on it as it was recorded (alarms, "link back", ...). The markers are told
    // first (setupMarkers() connected them before).
    // A marker left later on a reading that went out already (the user's, "link lost" on the
    // last reading before the link went) goes out on its own; so does a note edited
    // (editMarker()).
    struct Sent {
        qint64 first = -1; // the readings of the recording published: first .. last
        qint64 last = -1;
        qint64 newestMarker = 0; // the markers up to this id were looked at
    };
    auto sent = std::make_shared<Sent>();
    connect(session, &RecordingSession::recorded, publisher,
            [this, sent](const DMMData &reading, qint64 index) {
                publisher->publish(reading, index,
                                   markers ? Marker::rowNote(markers->store().on(index))
                                           : QString());
                if (!publisher->isActive())
                    return;
                if (sent->first < 0)
                    sent->first = index;
                sent->last = index;
            });
    if (markers) {
        connect(markers, &SessionMarkers::changed, publisher, [this, sent] {
            qint64 newest = sent->newestMarker;
            for (const Marker &marker : markers->store().markers()) {
                if (marker.id <= sent->newestMarker)
                    continue;
                newest = qMax(newest, marker.id);
                if (sent->first >= 0 && marker.index >= sent->first && marker.index <= sent->last)
                    publisher->publishMarker(marker);
            }
            sent->newestMarker = newest;
        });
    }
    // A fresh recording numbers its readings (and its markers) from 0 again: their ids name
    // it apart.
    connect(session, &RecordingSession::cleared, publisher, [this, sent] {
        publisher->newRecording();
        *sent = Sent();
    });
    lblPublishState = new StatusLabel;
    lblPublishState->setObjectName(QStringLiteral("publishState"));
    lblPublishState->hide();
    mainStatusBar->addPermanentWidget(lblPublishState);
    connect(publisher, &RecordingPublisher::stateChanged, this, &MainWindow::showPublishState);
    publishStateTimer.setInterval(kPublishStateMs);
    connect(&publishStateTimer, &QTimer::timeout, this, &MainWindow::showPublishState);
}

void MainWindow::updatePublishing()
{
    const PublishSettings wanted = publishChoice.settings();
    const bool stop = wanted.isEmpty();
    const bool restart = !stop && session->isLinkOpen() &&
                         (!publisher->isActive() || publisher->settings() != wanted ||
                          publisher->serial() != session->serial());
    // A meter no longer announced to Home Assistant there (discovery or publishing turned
    // off, another broker or prefix) leaves it: its sensors are removed as the destinations
    // of before stop.
    const PublishSettings &before = publisher->settings();
    if ((stop || restart) && publisher->isActive() && !before.discoveryPrefix.isEmpty() &&
        (wanted.discoveryPrefix != before.discoveryPrefix || wanted.mqttUrl != before.mqttUrl))
        publisher->withdrawDiscovery();
    if (stop) {
        publisher->stop();
    } else if (restart) {
        // Returns at once: the status bar tells whether the destinations take the readings.
        QString error;
        if (!publisher->start(wanted, session->serial(), 0, &error))
            mainStatusBar->showMessage(tr("Not published: %1").arg(error));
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
