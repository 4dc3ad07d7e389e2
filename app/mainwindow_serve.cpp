// The main window serving its meters as SCPI instruments (the "Serve" options): the first
// meter on the port chosen, each added meter on the next one, every reading as it arrives.
// The work is the scpi library's; the window only says which meters there are.

#include "addedmeter.h"
#include "dmmdata.h"
#include "mainwindow.h"
#include "recordingsession.h"
#include "scpimeter.h"
#include "scpiservice.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStatusBar>

namespace
{
constexpr int kServeCheckMs = 1000; // meters added or removed are served within this
}

void MainWindow::setupServing()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    serveChoice = ServeChoice::read(settings);
    connect(session, &RecordingSession::linkChanged, this, &MainWindow::updateServing);
    serveTimer.setInterval(kServeCheckMs);
    connect(&serveTimer, &QTimer::timeout, this, &MainWindow::updateServing);
    updateServing();
}

void MainWindow::updateServing()
{
    // The meters with a serial, in the window's order: the first one, then the added ones.
    QList<RecordingSession *> sessions;
    QStringList serials;
    if (serveChoice.enabled) {
        if (!session->serial().isEmpty()) {
            sessions << session;
            serials << session->serial();
        }
        for (AddedMeter *meter : qAsConst(meters)) {
            if (!meter->serial().isEmpty() && !serials.contains(meter->serial())) {
                sessions << meter->session();
                serials << meter->serial();
            }
        }
    }
    if (serveChoice.enabled)
        serveTimer.start();
    else
        serveTimer.stop();
    if (serials == servedSerials && serveChoice.port == servedPort && scpiService)
        return;

    // Served afresh: the clients of before are disconnected.
    delete scpiService;
    scpiService = nullptr;
    servedSerials.clear();
    servedPort = serveChoice.port;
    if (sessions.isEmpty())
        return;
    scpiService = new ScpiService(this);
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(KV4410_VERSION);
    QStringList problems;
    for (int i = 0; i < sessions.size(); ++i) {
        const int port = serveChoice.port + i;
        QString why;
        ScpiMeter *scpi = port <= 65535
                              ? scpiService->addMeter(serials[i], version, QHostAddress::LocalHost,
                                                      quint16(port), &why)
                              : nullptr;
        if (!scpi) {
            problems << tr("%1 on port %2: %3").arg(serials[i]).arg(port).arg(why);
            continue;
        }
        connect(sessions[i], &RecordingSession::arrived, scpi,
                [scpi](DMMData *reading) { scpi->add(*reading); });
    }
    // A meter that could not be served is tried again with the next change.
    servedSerials = serials;
    if (!problems.isEmpty())
        mainStatusBar->showMessage(tr("Not served: %1").arg(problems.join(QStringLiteral("; "))));
}
