#pragma once

// A meter in the window: what the window shows of a MeterStation (the meter's link, its
// recording session with its journal in the recordings folder, its markers and figures, its
// limits and trigger, its publishing, and the reopening of its link when its bridge comes back
// after it was lost). A meter added beside the first one keeps the readings it records (oldest
// first, for the window's export) and plots them as a series of their own on the window's chart;
// a fresh recording (a change of function, "Clear") starts both afresh. Its compact panel shows
// its value, state, alarm and count. It has no timer: the window calls showPending() and
// showPanel() with its own screen frames.
//
// The first meter is a WindowMeter too, of a form of its own: the window takes its link's bytes
// and events (MeterStation::leaveToOwner()), its readings are the window's tables', its series
// the chart's own and its panel the large one; the meter holds its station, the markers of its
// recording and its limits and trigger. Every meter's markers are left one way, on its readings
// (readingAt()), every meter's limits and trigger are set and said one way (setWatch(),
// watchText()), every meter publishes through its station (the first one's with the notes of
// the markers it holds, MeterStation::publishWith()) and every meter's unfinished recording is
// restored one way (restore(); the first one's readings read by the window, setLoader()).

#include "bridgechoice.h"
#include "chartnavigator.h"
#include "livepanel.h"
#include "meterpanel.h"
#include "meterstation.h"
#include "recordingsession.h"
#include "watchsettings.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class CP2110;
class DMM;
class DMMChart;
class DMMData;
class DMMModel;
class MarkedTableModel;
class SessionMarkers;
class UnfinishedRecording;

class WindowMeter : public QObject
{
    Q_OBJECT

public:
    // The meter of the bridge with `serial`, not open yet: a series of `color` on `chart`,
    // journals in `journalFolder`, the bridges through the library at `libraryPath`.
    WindowMeter(const QString &serial, const QColor &color, DMMChart *chart,
                const QString &libraryPath, const QString &journalFolder,
                QObject *parent = nullptr);
    // The window's first meter over `station`, whose way the window took (leaveToOwner()); its
    // readings are the rows of the table `table` gives (the window's last one).
    WindowMeter(std::unique_ptr<MeterStation> station, std::function<const DMMModel *()> table,
                QObject *parent = nullptr);
    // Closes the link, ends the recording (its journal ends cleanly), takes its series off
    // the chart and its panel out of the window, and deletes the readings it kept.
    ~WindowMeter() override;

    // Whether it is the window's first meter.
    bool isFirst() const { return m_first; }
    // The first meter's markers follow its session from now on (once the session has its
    // journal); an added meter's come with its station's journal.
    void startMarkers();

    // Opens the meter's bridge; empty when it opened, else why not.
    QString open();
    // Closes the link; it is not wanted back.
    void close();
    bool isOpen() const;
    // The link was lost and is wanted back once its bridge is listed again.
    bool isLost() const { return m_station->isLost(); }

    QString serial() const { return m_serial; }
    QColor color() const { return m_color; }
    int seriesId() const { return m_seriesId; }
    // The meter without its views: link, recording, markers, publishing.
    MeterStation *station() const { return m_station.get(); }
    CP2110 *link() const { return m_station->link(); }
    DMM *dmm() const { return m_station->dmm(); }
    RecordingSession *session() const { return m_station->session(); }
    SessionMarkers *markers() const
    {
        return m_ownMarkers ? m_ownMarkers.get() : m_station->markers();
    }
    // Reading `index` of the recording as the window shows it (up to the last screen frame);
    // null when there is none. A marker of the user goes on such a reading.
    const DMMData *readingAt(qint64 index) const;
    qint64 readingCount() const;

    // Hands the meter's own limits and trigger to its session: a fresh start of both (a stop
    // of the trigger forgotten); the same ones go on as they are.
    void setWatch(const WatchSettings &watch);
    // Whether an alarm of the meter's limits sounds the bell.
    bool bell() const { return m_bell; }
    // The readings of the recording, oldest first, up to the last screen frame; they belong
    // to the meter.
    const QList<DMMData *> &readings() const { return m_readings; }

    // The panel the meter's state goes to (not owned; it goes with the meter).
    void setPanel(MeterPanel *panel);
    MeterPanel *panel() const { return m_panel; }
    // Whether the panel shows the figures line.
    void setFiguresShown(bool shown);
    // The table of the meter's readings while the window shows it (copies of the kept
    // readings, with the meter's markers), else null: it is made when it is shown and goes
    // when it is hidden.
    void setTableShown(bool shown);
    DMMModel *tableModel() const;
    // Whether the meter is the one the window's actions act on (its panel says so).
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    // The chart's view as the meter left it when another one was chosen (following, fitting,
    // what it showed: what the view bar shows), given back when it is chosen again; null until
    // it was first kept.
    void keepView(const ChartNavigator &view)
    {
        m_view = view;
        m_viewKept = true;
    }
    const ChartNavigator *keptView() const { return m_viewKept ? &m_view : nullptr; }

    // Screen frames: the readings recorded since the last one go to the kept readings and the
    // chart; the panel takes what changed.
    int waitingCount() const { return session()->waitingCount(); }
    void showPending();
    // Puts `readings` (oldest first; the meter takes them) in place of what the meter kept, on
    // its series and in its table, and goes on recording after them.
    void load(std::vector<std::unique_ptr<DMMData>> readings);
    // Goes on with a recording of this meter that was not ended cleanly: its readings as
    // load() takes them (the first meter's as its loader does), its journal and its markers
    // file taken over. Empty when it was restored or its reading was cancelled, else why not
    // (the recording then stays as it is, to be offered again).
    QString restore(UnfinishedRecording &recording);
    // How the first meter's readings are read into the window's tables and chart: `length`
    // bytes of the open file `fd` (the file `path`), their count to `count`, `cancelled` set
    // when the user cancelled; empty when they were read, else why not.
    using Loader = std::function<QString(const QString &path, int fd, qint64 length, qint64 *count,
                                         bool *cancelled)>;
    void setLoader(Loader load) { m_load = std::move(load); }
    bool isPanelDue() const { return m_panelDue; }
    void showPanel();
    // What the panel shows now.
    MeterPanel::Contents panelContents() const;
    // What the window's large panel shows of the meter while it is the chosen one.
    const LivePanel::State &liveState() const { return m_state; }
    // The line under the large value: the alarm, what the trigger waits for, why it stopped;
    // empty: none.
    QString watchText() const;
    // Why the trigger stopped the recording, until the next recording or other limits and
    // trigger; empty while it did not.
    QString triggerStop() const { return m_triggerStop; }

    // The bridges of `listed` that none of `held` (serials) is: those another meter can be
    // added from. Bridges without a serial are left out: added meters are told apart, and
    // found again, by their serials.
    static QVector<BridgeChoice::Bridge> freeBridges(const QVector<BridgeChoice::Bridge> &listed,
                                                     const QStringList &held);
    // The meter a recording file of one meter is named after: the serial a journal's name
    // carries after its function ("2026-12-13_14-03-07.125_DC_KVB.open.csv": "KVB", with
    // `serial` true), else the file's name without its extension ("bench.csv": "bench"), or
    // "recording" when that leaves nothing.
    static QString recordingName(const QString &path, bool *serial = nullptr);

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
    void markPanelDue();
    // Keeps why the trigger stopped, until it waits again or a fresh recording starts.
    void followTrigger();

    bool m_first = false;
    std::function<const DMMModel *()> m_firstTable;
    Loader m_load; // the first meter's
    QString m_serial;
    QColor m_color;
    QPointer<DMMChart> m_chart;
    int m_seriesId = 0;
    std::unique_ptr<MeterStation> m_station;
    std::unique_ptr<SessionMarkers> m_ownMarkers; // the first meter's
    QList<DMMData *> m_readings;
    std::unique_ptr<MarkedTableModel> m_table;
    QPointer<MeterPanel> m_panel;
    bool m_figuresShown = false;
    bool m_chosen = false;
    ChartNavigator m_view;
    bool m_viewKept = false;
    bool m_bell = false;
    WatchSettings m_watch;
    bool m_watchSet = false;
    QString m_triggerStop;
    bool m_panelDue = true;
    LivePanel::ValueLatch m_latch;
    LivePanel::State m_state;
    LivePanel::State m_shownState;
};

// A meter added to the window beside the first one.
class AddedMeter : public WindowMeter
{
public:
    using WindowMeter::WindowMeter;
};
