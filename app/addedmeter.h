#pragma once

// A meter added to the window beside the first one. It has its own link (a CP2110 driver of
// its own and the meter behind it), its own recording session with its journal in the
// recordings folder, its markers (link lost and back, function changed) and its figures, and
// its link is opened again by itself when its bridge comes back after it was lost, as the first
// meter's is. The readings it records are kept (oldest first, for the window's export) and
// plotted as a series of their own on the window's chart; a fresh recording (a change of
// function, "Clear") starts both afresh. It has no timer: the window calls showPending() and
// showPanel() with its own screen frames.

#include "autoreconnect.h"
#include "bridgechoice.h"
#include "livepanel.h"
#include "meterpanel.h"
#include "recordingsession.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class CP2110;
class DMM;
class DMMChart;
class DMMData;
class SessionMarkers;

class AddedMeter : public QObject
{
    Q_OBJECT

public:
    // The meter of the bridge with `serial`, not open yet: a series of `color` on `chart`,
    // journals in `journalFolder`, the bridges through the library at `libraryPath`.
    AddedMeter(const QString &serial, const QColor &color, DMMChart *chart,
               const QString &libraryPath, const QString &journalFolder, QObject *parent = nullptr);
    // Closes the link, ends the recording (its journal ends cleanly), takes its series off
    // the chart and its panel out of the window, and deletes the readings it kept.
    ~AddedMeter() override;

    // Opens the meter's bridge; empty when it opened, else why not.
    QString open();
    // Closes the link; it is not wanted back.
    void close();
    bool isOpen() const;
    // The link was lost and is wanted back once its bridge is listed again.
    bool isLost() const { return m_reconnect.isArmed(); }

    QString serial() const { return m_serial; }
    QColor color() const { return m_color; }
    int seriesId() const { return m_seriesId; }
    CP2110 *link() const { return m_link.get(); }
    DMM *dmm() const { return m_dmm.get(); }
    RecordingSession *session() const { return m_session.get(); }
    SessionMarkers *markers() const { return m_markers.get(); }
    // The readings of the recording, oldest first, up to the last screen frame; they belong
    // to the meter.
    const QList<DMMData *> &readings() const { return m_readings; }

    // The panel the meter's state goes to (not owned; it goes with the meter).
    void setPanel(MeterPanel *panel);
    MeterPanel *panel() const { return m_panel; }
    // Whether the panel shows the figures line.
    void setFiguresShown(bool shown);

    // Screen frames: the readings recorded since the last one go to the kept readings and the
    // chart; the panel takes what changed.
    int waitingCount() const { return m_session->waitingCount(); }
    void showPending();
    bool isPanelDue() const { return m_panelDue; }
    void showPanel();
    // What the panel shows now.
    MeterPanel::Contents panelContents() const;

    // The bridges of `listed` that none of `held` (serials) is: those another meter can be
    // added from. Bridges without a serial are left out: added meters are told apart, and
    // found again, by their serials.
    static QVector<BridgeChoice::Bridge> freeBridges(const QVector<BridgeChoice::Bridge> &listed,
                                                     const QStringList &held);

signals:
    // A chunk of the meter's bytes was taken: what it brought is due on screen.
    void chunkTaken();
    // Something changed that the next screen frame shows.
    void changed();
    // The link opened or closed.
    void linkChanged();
    // The link was lost (`reason` says why) or came back by itself.
    void linkLost(const QString &reason);
    void linkBack();

private:
    void takeChunk(QByteArray &data);
    void bridgesListed();
    void markPanelDue();

    QString m_serial;
    QColor m_color;
    QPointer<DMMChart> m_chart;
    int m_seriesId = 0;
    std::unique_ptr<CP2110> m_link;
    std::unique_ptr<DMM> m_dmm;
    std::unique_ptr<RecordingSession> m_session;
    std::unique_ptr<SessionMarkers> m_markers;
    AutoReconnect m_reconnect;
    QList<DMMData *> m_readings;
    QPointer<MeterPanel> m_panel;
    bool m_figuresShown = false;
    bool m_panelDue = true;
    LivePanel::ValueLatch m_latch;
    LivePanel::State m_state;
    LivePanel::State m_shownState;
};
