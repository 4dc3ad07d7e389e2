#pragma once

// A calculated value shown in the window like a meter ("P [W] = KVA * KVB"): its own recording
// session, fed by the window's CalcFeed with a reading (function "Calc") each time the value
// has one, that records, judges its own limits and trigger, and journals into the recordings
// folder under the value's name as a meter's journal does under its serial; a series of its
// own on the chart; the readings it recorded (oldest first, for the window's export); a
// compact panel (a MeterPanel, as an added meter's) with its value, state, alarm, count and,
// while the figures are shown, its figures. It publishes what it records as a meter does,
// under its name, to the destinations the window gives it. It has no timer: the window calls
// showPending() and showPanel() with its screen frames.

#include "calcdefinition.h"
#include "meterpanel.h"
#include "recordingsession.h"
#include "watchsettings.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class DMMChart;
class RecordingPublisher;
struct PublishSettings;
class DMMData;
class UnfinishedRecording;

class CalcValue : public QObject
{
    Q_OBJECT

public:
    // The value of `definition` (parsed already), a series of `color` on `chart`, its journal
    // in `journalFolder` (empty: none). It records from the start: its readings come as soon
    // as its meters' do.
    CalcValue(const CalcDefinition &definition, const QColor &color, DMMChart *chart,
              const QString &journalFolder, QObject *parent = nullptr);
    // Ends the recording (its journal ends cleanly), takes its series off the chart and its
    // panel out of the window, and deletes the readings it kept.
    ~CalcValue() override;

    QString name() const { return m_definition.name; }
    const CalcDefinition &definition() const { return m_definition; }
    QColor color() const { return m_color; }
    int seriesId() const { return m_seriesId; }
    RecordingSession *session() const { return m_session.get(); }
    RecordingPublisher *publisher() const { return m_publisher.get(); }

    // Publishes the readings it records from now on to the destinations of `settings` under
    // its name (PREFIX/calc/NAME/reading, InfluxDB points tagged with its name); empty: to
    // none. The same settings change nothing. False with why for settings that cannot be used.
    bool setPublishing(const PublishSettings &settings, QString *why = nullptr);

    // Hands the value's limits and trigger to its session: a fresh start of both; the same ones
    // go on as they are.
    void setWatch(const WatchSettings &watch);
    const WatchSettings &watch() const { return m_watch; }
    bool bell() const { return m_watch.bell; }

    // Why the value cannot be calculated now (a meter it names is not in the window); empty
    // while it can. The panel says so.
    void setProblem(const QString &problem);
    QString problem() const { return m_problem; }

    // The readings recorded, oldest first, up to the last screen frame; they belong to the
    // value.
    const QList<DMMData *> &readings() const { return m_readings; }

    void setPanel(MeterPanel *panel);
    MeterPanel *panel() const { return m_panel; }
    void setFiguresShown(bool shown);

    // Screen frames: the readings recorded since the last one go to the kept readings and the
    // chart; the panel takes what changed.
    int waitingCount() const { return m_session->waitingCount(); }
    void showPending();
    bool isPanelDue() const { return m_panelDue; }
    void showPanel();
    MeterPanel::Contents panelContents() const;

    // Goes on with a recording of this value that was not ended cleanly: its readings kept
    // and on the chart, its journal taken over. Empty when it was restored, else why not.
    QString restore(UnfinishedRecording &recording);

signals:
    // Something changed that the next screen frame shows.
    void changed();

private:
    void markPanelDue();

    CalcDefinition m_definition;
    QColor m_color;
    QPointer<DMMChart> m_chart;
    int m_seriesId = 0;
    std::unique_ptr<RecordingSession> m_session;
    std::unique_ptr<RecordingPublisher> m_publisher;
    QList<DMMData *> m_readings;
    QPointer<MeterPanel> m_panel;
    WatchSettings m_watch;
    bool m_watchSet = false;
    bool m_figuresShown = false;
    bool m_panelDue = true;
    QString m_problem;
    QString m_value = QStringLiteral("----");
};
