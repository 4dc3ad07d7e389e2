/*
 * Runs a calculated value as its own recording session whose readings come in ready-made, because
 * the decoder handed to the session returns null for every code. The session's signals drive three
 * things: the panel text, the publisher, and the clearing of what was kept. The window's screen
 * frames then call showPending(), which moves the newly recorded readings into m_readings and onto
 * the chart series. They also call showPanel(), which gives the panel fresh contents only while
 * m_panelDue is set. restore() reads an unfinished recording's CSV back into the same session, the
 * kept readings and the chart before the session goes on with it.
 */
#include "calcvalue.h"

#include "calcfeed.h"
#include "chartpoint.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"
#include "recordingpublisher.h"
#include "statisticspanel.h"
#include "unfinishedrecording.h"

#include <QDir>

namespace
{
// The significant digits of a calculated value on its panel.
constexpr int kShownDigits = 6;
} // namespace

CalcValue::CalcValue(const CalcDefinition &definition, const QColor &color, DMMChart *chart,
                     const QString &journalFolder, QObject *parent)
    : QObject(parent), m_definition(definition), m_color(color), m_chart(chart)
{
    // Its readings are made by the feed, never decoded from bytes.
    m_session = std::make_unique<RecordingSession>([](quint8) { return nullptr; });
    // Recorded readings are kept in the session so that showPending() can take them with
    // takeRecorded() at the next frame.
    m_session->setKeepsRecorded(true);
    m_publisher = std::make_unique<RecordingPublisher>();
    m_publisher->setCalculated(true);
    // An empty folder means no journal: the session records without one.
    if (!journalFolder.isEmpty()) {
        // The journal is handed to the session and not kept here.
        auto *journal = new RecordingJournal(journalFolder);
        journal->setSerialColumn(true); // its rows carry its name, as an added meter's its serial
        m_session->setJournal(journal);
    }
    // A calculated value has no link: it records whenever its meters give it a value.
    m_session->linkOpened(definition.name);
    // With no chart, no series is made and m_seriesId stays 0; every later chart call checks
    // m_chart first.
    if (m_chart)
        m_seriesId = m_chart->addMeterSeries(definition.name, color);

    connect(m_session.get(), &RecordingSession::arrived, this, [this](DMMData *reading) {
        // The panel shows six significant digits; the recording keeps every digit.
        QString value = StatisticsTexts::rounded(reading->value(), kShownDigits, 1);
        // Readings that round to the same text do not mark the panel due, so an unchanged figure
        // never repaints it.
        if (value != m_value) {
            m_value = value;
            markPanelDue();
        }
    });
    // Each recorded reading is published with its index; only changed() is emitted, because
    // showPending() marks the panel due itself once it takes the readings.
    connect(m_session.get(), &RecordingSession::recorded, this,
            [this](const DMMData &reading, qint64 index) {
                m_publisher->publish(reading, index);
                emit changed();
            });
    // Entering or leaving an alarm changes the state text that panelContents() chooses.
    connect(m_session.get(), &RecordingSession::alarmEntered, this, &CalcValue::markPanelDue);
    connect(m_session.get(), &RecordingSession::alarmLeft, this, &CalcValue::markPanelDue);
    connect(m_session.get(), &RecordingSession::cleared, this, [this] {
        // A fresh recording: what was kept of the last one goes, on the chart too; the ids of
        // the readings published name it apart.
        m_publisher->newRecording();
        // std::exchange empties m_readings before its pointers are deleted, so the list never
        // holds freed readings.
        qDeleteAll(std::exchange(m_readings, {}));
        if (m_chart)
            m_chart->clearMeterSeries(m_seriesId);
        markPanelDue();
    });
}

// Order matters: the publisher finishes while the session is still there, the session goes before
// the chart series, and the kept readings are deleted last.
CalcValue::~CalcValue()
{
    // What the destinations have not taken is sent for a few seconds more.
    if (m_publisher->isActive())
        m_publisher->finish(5000);
    m_session.reset(); // the journal ends
    if (m_chart)
        m_chart->removeMeterSeries(m_seriesId);
    qDeleteAll(m_readings);
    // The panel may be the one whose button removes the value.
    if (m_panel)
        m_panel->deleteLater();
}

// m_watchSet makes the first call always reach the session, even with settings equal to the
// default m_watch; later identical settings return without restarting limits or trigger.
void CalcValue::setWatch(const WatchSettings &watch)
{
    if (m_watchSet && watch == m_watch)
        return;
    m_watchSet = true;
    m_watch = watch;
    m_session->setLimits(watch.limits);
    m_session->setTrigger(watch.trigger);
    markPanelDue();
}

bool CalcValue::setPublishing(const PublishSettings &settings, QString *why)
{
    // Empty settings stop any publishing and count as success.
    if (settings.isEmpty()) {
        m_publisher->stop();
        return true;
    }
    // The same settings while active return true without a restart.
    if (m_publisher->isActive() && m_publisher->settings() == settings)
        return true;
    QString error;
    // Returns at once: the destinations' state tells whether they take the readings.
    if (!m_publisher->start(settings, name(), 0, &error)) {
        // why is written only on failure and may be null.
        if (why)
            *why = error;
        return false;
    }
    return true;
}

void CalcValue::setProblem(const QString &problem)
{
    // An unchanged problem leaves the panel alone.
    if (problem == m_problem)
        return;
    m_problem = problem;
    markPanelDue();
}

void CalcValue::setPanel(MeterPanel *panel)
{
    m_panel = panel;
    markPanelDue();
}

void CalcValue::setFiguresShown(bool shown)
{
    if (shown == m_figuresShown)
        return;
    m_figuresShown = shown;
    markPanelDue();
}

// The flag says the panel is stale, and changed() asks the window for a frame that calls
// showPanel().
void CalcValue::markPanelDue()
{
    m_panelDue = true;
    emit changed();
}

void CalcValue::showPending()
{
    // Each reading taken becomes a chart point and is appended to m_readings, which deletes it on
    // clear or destruction.
    const QList<DMMData *> taken = m_session->takeRecorded();
    for (DMMData *reading : taken) {
        if (m_chart)
            m_chart->addMeterPoint(m_seriesId, new ChartPoint(*reading));
        m_readings.append(reading);
    }
    if (!taken.isEmpty())
        m_panelDue = true;
}

// The flag clears even with no panel; setPanel() sets it again for a panel given later.
void CalcValue::showPanel()
{
    if (!m_panelDue)
        return;
    m_panelDue = false;
    if (m_panel)
        m_panel->setContents(panelContents());
}

MeterPanel::Contents CalcValue::panelContents() const
{
    const RecordingSession *recording = m_session.get();
    MeterPanel::Contents contents;
    contents.value = m_value;
    contents.unit = m_definition.unit;
    contents.function = CalcFeed::function();
    contents.alarm = recording->limits().isInAlarm();
    // The state has a fixed precedence: a problem comes first, then an alarm, the trigger's
    // waiting text, "not recording", and "full". If none applies, the state stays empty.
    if (!m_problem.isEmpty())
        contents.state = m_problem;
    else if (contents.alarm)
        contents.state = tr("alarm: %1").arg(recording->limits().alarmText());
    else if (!recording->trigger().waitingText().isEmpty())
        contents.state = recording->trigger().waitingText();
    else if (recording->room() == RecordingRules::Room::Off)
        contents.state = tr("not recording");
    else if (recording->room() == RecordingRules::Room::Full)
        contents.state = tr("full");
    const qint64 recorded = recording->recordedCount();
    // For example, 1 gives "1 recorded" and 0 gives "0 recorded".
    contents.recorded = recorded == 1 ? tr("1 recorded") : tr("%1 recorded").arg(recorded);
    // The figures line is filled only while the figures are shown, at the same six digits as the
    // value.
    if (m_figuresShown)
        contents.figures = MeterPanel::figuresLine(recording->statistics(), CalcFeed::function(),
                                                   m_definition.unit, kShownDigits);
    return contents;
}

QString CalcValue::restore(UnfinishedRecording &recording)
{
    // The file is read strictly up to info.validLength. On a read error or a count that differs
    // from info.count, it returns the reason and leaves the session and the kept readings
    // untouched.
    const RecordingFolder::Info &info = recording.info();
    RecordingCsvReader::Result result = RecordingCsvReader::readDescriptor(
        recording.descriptor(), info.validLength, RecordingCsvReader::Tail::Strict);
    if (!result.ok())
        return tr("%1 cannot be read: %2.").arg(QDir::toNativeSeparators(info.path), result.error);
    if (qint64(result.readings.size()) != info.count)
        return tr("%1 changed while it was read.").arg(QDir::toNativeSeparators(info.path));
    // The session is cleared only after both checks pass, before any restored reading is added.
    m_session->clear();
    QList<const DMMData *> loaded;
    loaded.reserve(int(result.readings.size()));
    for (std::unique_ptr<DMMData> &reading : result.readings) {
        if (m_chart)
            m_chart->addMeterPoint(m_seriesId, new ChartPoint(*reading));
        // Ownership moves from the reader's unique_ptr into m_readings, and loaded holds the same
        // pointers as const for the session.
        m_readings.append(reading.release());
        loaded.append(m_readings.last());
    }
    // The loaded readings go to the session before the journal is resumed.
    m_session->continueRecording(loaded);
    m_session->resumeJournal(recording);
    markPanelDue();
    return QString();
}
