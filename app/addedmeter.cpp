/*
 * Wraps a MeterStation for the window and turns its link, alarm, trigger and recording events into
 * two kinds of pending work: the changed() signal and the m_panelDue flag. On each screen frame,
 * showPending() moves the session's recorded readings into m_readings, which owns them, and also
 * onto the chart series and, as copies, into the table model. showPanel() then pushes
 * panelContents() to the panel, but only when something marked it due. For the first meter, the
 * readings live in the window's table, reached through m_firstTable, so readingAt() and
 * readingCount() branch on m_first. load() and restore() replace the kept readings and let the
 * session go on recording after them.
 */
#include "addedmeter.h"

#include "bridgetexts.h"
#include "chartpoint.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmmodel.h"
#include "markedtablemodel.h"
#include "markerstore.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "sessionmarkers.h"
#include "unfinishedrecording.h"
#include "watchsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

WindowMeter::WindowMeter(const QString &serial, const QColor &color, DMMChart *chart,
                         const QString &libraryPath, const QString &journalFolder, QObject *parent)
    : QObject(parent), m_serial(serial), m_color(color), m_chart(chart)
{
    m_station = std::make_unique<MeterStation>(serial, libraryPath);
    RecordingSession *recording = m_station->session();
    // The session keeps what it records so that showPending() can take it with takeRecorded() and
    // hold it in m_readings.
    recording->setKeepsRecorded(true);
    m_station->setJournalFolder(journalFolder);
    // With no chart, m_seriesId stays 0 and every later chart call is skipped by the same null
    // check; m_chart is a QPointer, so it also reads null once the chart is deleted.
    if (m_chart)
        m_seriesId = m_chart->addMeterSeries(serial, color);

    connect(m_station.get(), &MeterStation::chunkTaken, this, &WindowMeter::chunkTaken);
    connect(m_station.get(), &MeterStation::opened, this, [this] {
        markPanelDue();
        emit linkChanged();
    });
    connect(m_station.get(), &MeterStation::closed, this, [this] {
        markPanelDue();
        emit linkChanged();
    });
    connect(m_station.get(), &MeterStation::linkLost, this, [this](const QString &reason) {
        markPanelDue();
        emit linkLost(reason);
    });
    connect(m_station.get(), &MeterStation::linkBack, this, [this] {
        markPanelDue();
        emit linkBack();
    });
    // Why it did not open is on the panel.
    connect(m_station.get(), &MeterStation::reopenFailed, this, &WindowMeter::markPanelDue);

    connect(recording, &RecordingSession::arrived, this, [this](DMMData *reading) {
        // The live state takes each arriving reading through the latch, but the panel is marked
        // due only when the state differs from what showPanel() last showed, so a reading that
        // changes nothing emits no changed().
        m_state.take(*reading, m_latch);
        if (m_state != m_shownState)
            markPanelDue();
    });
    // A recorded reading waits for the next frame of the table and the chart, which takes it
    // and brings the panel's count up to date with it (showPending()): the count changes with
    // every reading, up to a hundred times a second, and is shown as often as the readings.
    connect(recording, &RecordingSession::recorded, this, &WindowMeter::changed);
    connect(recording, &RecordingSession::alarmEntered, this, &WindowMeter::markPanelDue);
    connect(recording, &RecordingSession::alarmLeft, this, &WindowMeter::markPanelDue);
    // Both constructors call this, so either form of meter keeps m_triggerStop in step with its
    // session.
    followTrigger();
    connect(recording, &RecordingSession::cleared, this, [this] {
        // A fresh recording: what was kept of the last one goes, on the chart too.
        qDeleteAll(m_readings);
        m_readings.clear();
        if (m_table)
            m_table->clearReadings();
        if (m_chart)
            m_chart->clearMeterSeries(m_seriesId);
        markPanelDue();
    });
}

// The first meter's form has no chart, serial or colour, so m_chart is null and every chart call
// is skipped; its readings are not kept here but read through `table`.
WindowMeter::WindowMeter(std::unique_ptr<MeterStation> station,
                         std::function<const DMMModel *()> table, QObject *parent)
    : QObject(parent), m_first(true), m_firstTable(std::move(table)), m_station(std::move(station))
{
    followTrigger();
}

void WindowMeter::startMarkers()
{
    // Only the first meter makes its own markers, and only once; for an added meter, markers()
    // falls back to the station's.
    if (m_first && !m_ownMarkers)
        m_ownMarkers = std::make_unique<SessionMarkers>(session());
}

const DMMData *WindowMeter::readingAt(qint64 index) const
{
    // readingCount() is 0 when the first meter has no table function or that function yields null,
    // so this check also keeps m_firstTable() from being called in those cases.
    if (index < 0 || index >= readingCount())
        return nullptr;
    return m_first ? m_firstTable()->reading(int(index)) : m_readings.at(int(index));
}

qint64 WindowMeter::readingCount() const
{
    if (!m_first)
        return m_readings.size();
    const DMMModel *table = m_firstTable ? m_firstTable() : nullptr;
    return table ? table->rowCount() : 0;
}

WindowMeter::~WindowMeter()
{
    m_table.reset(); // it shows the markers of the station's session
    // The link closes, what the destinations have not taken is sent, the journal ends (the
    // markers see it end, and go after it).
    m_station.reset();
    m_ownMarkers.reset();
    if (m_chart)
        m_chart->removeMeterSeries(m_seriesId);
    qDeleteAll(m_readings);
    // The panel may be the one whose button removes the meter.
    if (m_panel)
        m_panel->deleteLater();
}

QString WindowMeter::open()
{
    // Opening a meter that is already open is not a fault: it returns empty, as a successful open
    // does.
    if (isOpen())
        return QString();
    return m_station->open();
}

void WindowMeter::close()
{
    m_station->close();
}

bool WindowMeter::isOpen() const
{
    return m_station->isOpen();
}

void WindowMeter::setWatch(const WatchSettings &watch)
{
    // The first call always applies, even when `watch` equals the default m_watch; later calls
    // with equal settings leave the session's limits, trigger and any trigger stop as they are.
    if (m_watchSet && watch == m_watch)
        return;
    m_watchSet = true;
    m_watch = watch;
    // A stop under the old settings is forgotten, so neither the panel nor watchText() shows it
    // under the new ones.
    m_triggerStop.clear();
    m_bell = watch.bell;
    session()->setLimits(watch.limits);
    session()->setTrigger(watch.trigger);
    markPanelDue();
}

void WindowMeter::setPanel(MeterPanel *panel)
{
    m_panel = panel;
    // A new panel takes the chosen state at once and is marked due, so the next showPanel() fills
    // it.
    if (m_panel)
        m_panel->setChosen(m_chosen);
    markPanelDue();
}

void WindowMeter::setFiguresShown(bool shown)
{
    if (shown == m_figuresShown)
        return;
    m_figuresShown = shown;
    markPanelDue();
}

namespace
{
// Makes a new DMMData for each reading from index `from` to the end, e.g. from 0 copies all of
// them; the originals stay where they were.
QList<DMMData *> copiesOf(const QList<DMMData *> &readings, int from)
{
    QList<DMMData *> copies;
    copies.reserve(readings.size() - from);
    for (int i = from; i < readings.size(); ++i) {
        auto *copy = new DMMData;
        copy->copyFrom(*readings.at(i));
        copies << copy;
    }
    return copies;
}
} // namespace

void WindowMeter::setTableShown(bool shown)
{
    // Asking for the state the table is already in does nothing; hiding destroys the model.
    if (shown == bool(m_table))
        return;
    if (!shown) {
        m_table.reset();
        return;
    }
    // One page of rows, numbered from 1 as the recording's readings are.
    m_table = std::make_unique<MarkedTableModel>(0, std::numeric_limits<int>::max() / 2);
    m_table->setMarkers(&markers()->store());
    // Qt drops this connection when the model is destroyed, so showing the table again connects
    // afresh without doubling it.
    connect(markers(), &SessionMarkers::changed, m_table.get(), &MarkedTableModel::markersChanged);
    // The new table starts with copies of everything kept so far; later readings reach it through
    // showPending() and load().
    m_table->addReadings(copiesOf(m_readings, 0));
}

DMMModel *WindowMeter::tableModel() const
{
    return m_table.get();
}

void WindowMeter::setChosen(bool chosen)
{
    // Kept even without a panel, so that setPanel() can hand it on.
    m_chosen = chosen;
    if (m_panel)
        m_panel->setChosen(chosen);
}

void WindowMeter::markPanelDue()
{
    // The flag tells showPanel() there is work, and the signal asks the window for a frame;
    // showPanel() clears the flag.
    m_panelDue = true;
    emit changed();
}

void WindowMeter::showPending()
{
    // Readings are taken in order, so m_readings stays oldest first; from here on this meter owns
    // them until the destructor or the cleared handler deletes them.
    const QList<DMMData *> taken = session()->takeRecorded();
    for (DMMData *reading : taken) {
        if (m_chart)
            m_chart->addMeterPoint(m_seriesId, new ChartPoint(*reading));
        m_readings.append(reading);
    }
    if (m_table && !taken.isEmpty())
        m_table->addReadings(copiesOf(taken, 0));
    // No changed() is emitted here because this runs within a frame; the flag alone lets the
    // following showPanel() update the count.
    if (!taken.isEmpty())
        m_panelDue = true;
}

void WindowMeter::load(std::vector<std::unique_ptr<DMMData>> readings)
{
    session()->clear(); // what the meter kept goes, on the chart too
    // Whether or not clear() already emptied m_readings through the cleared handler, std::exchange
    // leaves it empty and deletes whatever it still held.
    qDeleteAll(std::exchange(m_readings, {}));
    QList<const DMMData *> loaded;
    loaded.reserve(int(readings.size()));
    for (std::unique_ptr<DMMData> &reading : readings) {
        if (m_chart)
            m_chart->addMeterPoint(m_seriesId, new ChartPoint(*reading));
        m_readings.append(reading.release());
        // `loaded` only points into m_readings; ownership stays with the meter.
        loaded.append(m_readings.last());
    }
    if (m_table)
        m_table->addReadings(copiesOf(m_readings, 0));
    // Readings of the last function go on recording after them.
    session()->continueRecording(loaded);
    markPanelDue();
}

QString WindowMeter::restore(UnfinishedRecording &recording)
{
    const RecordingFolder::Info &info = recording.info();
    const QString changed =
        tr("%1 changed while it was read.").arg(QDir::toNativeSeparators(info.path));
    qint64 count = 0;
    // The two paths both compare the count read with the count the journal recorded; e.g. 119
    // readings against an info.count of 120 returns the "changed" text, and neither journal nor
    // markers are taken over.
    if (m_first) {
        // Only the readings are read: the file up to its first line that is not a row.
        bool cancelled = false;
        const QString error =
            m_load ? m_load(info.path, recording.descriptor(), info.validLength, &count, &cancelled)
                   : tr("%1 cannot be read here.").arg(QDir::toNativeSeparators(info.path));
        // A cancel returns whatever the loader said, possibly empty, without resuming the journal
        // or the markers.
        if (!error.isEmpty() || cancelled)
            return error;
        if (count != info.count)
            return changed;
    } else {
        RecordingCsvReader::Result result = RecordingCsvReader::readDescriptor(
            recording.descriptor(), info.validLength, RecordingCsvReader::Tail::Strict);
        if (!result.ok())
            return tr("%1 cannot be read: %2.")
                .arg(QDir::toNativeSeparators(info.path), result.error);
        if (qint64(result.readings.size()) != info.count)
            return changed;
        count = qint64(result.readings.size());
        // load() runs only once the count has matched, so a failed restore leaves the kept
        // readings untouched.
        load(std::move(result.readings));
    }
    session()->resumeJournal(recording);
    // Its markers file goes on too; the next reading recorded is marked as restored.
    markers()->resumed(info.path, count);
    return QString();
}

MeterPanel::Contents WindowMeter::panelContents() const
{
    const RecordingSession *recording = session();
    MeterPanel::Contents contents;
    contents.value = m_state.value;
    contents.unit = m_state.unit;
    contents.function = m_state.function;
    contents.alarm = recording->limits().isInAlarm();
    // The first state that holds wins, in this order: lost, closed, alarm, trigger waiting,
    // trigger stopped, not recording, full; if none holds, the state stays empty. For example, an
    // open meter in alarm whose trigger has stopped shows "alarm: …".
    if (m_station->isLost())
        contents.state = tr("link lost");
    else if (!isOpen())
        contents.state = tr("closed");
    else if (contents.alarm)
        contents.state = tr("alarm: %1").arg(recording->limits().alarmText());
    else if (!recording->trigger().waitingText().isEmpty())
        contents.state = recording->trigger().waitingText();
    else if (!m_triggerStop.isEmpty())
        contents.state = tr("stopped: %1").arg(m_triggerStop);
    else if (recording->room() == RecordingRules::Room::Off)
        contents.state = tr("not recording");
    else if (recording->room() == RecordingRules::Room::Full)
        contents.state = tr("full");
    const qint64 recorded = recording->recordedCount();
    contents.recorded = recorded == 1 ? tr("1 recorded") : tr("%1 recorded").arg(recorded);
    if (m_figuresShown)
        contents.figures =
            MeterPanel::figuresLine(recording->statistics(), m_state.function, m_state.unit);
    return contents;
}

QString WindowMeter::watchText() const
{
    const RecordingSession *recording = session();
    // The same order as the panel's state, without the link and room states, so the large panel
    // and the compact one agree.
    if (recording->limits().isInAlarm())
        return tr("alarm: %1").arg(recording->limits().alarmText());
    if (!recording->trigger().waitingText().isEmpty())
        return recording->trigger().waitingText();
    if (!m_triggerStop.isEmpty())
        return tr("stopped: %1").arg(m_triggerStop);
    return QString();
}

void WindowMeter::followTrigger()
{
    connect(session(), &RecordingSession::triggerWaiting, this, [this] {
        m_triggerStop.clear();
        markPanelDue();
    });
    connect(session(), &RecordingSession::triggerStopped, this, [this](const QString &why) {
        m_triggerStop = why;
        markPanelDue();
    });
    // A fresh recording is not stopped, whether its trigger waits or records at once.
    connect(session(), &RecordingSession::cleared, this, [this] {
        // The panel is marked due only when there was a stop to forget, so a routine clear adds no
        // extra changed().
        if (!m_triggerStop.isEmpty()) {
            m_triggerStop.clear();
            markPanelDue();
        }
    });
}

void WindowMeter::showPanel()
{
    if (!m_panelDue)
        return;
    m_panelDue = false;
    // m_shownState is updated even with no panel, so the arrived handler compares against it
    // either way.
    m_shownState = m_state;
    if (m_panel)
        m_panel->setContents(panelContents());
}

QVector<BridgeChoice::Bridge> WindowMeter::freeBridges(const QVector<BridgeChoice::Bridge> &listed,
                                                       const QStringList &held)
{
    // For example, listed A, B and one bridge with no serial, with held [A], gives [B].
    QVector<BridgeChoice::Bridge> free;
    for (const BridgeChoice::Bridge &bridge : listed)
        if (!bridge.serial.isEmpty() && !held.contains(bridge.serial))
            free << bridge;
    return free;
}

QString WindowMeter::recordingName(const QString &path, bool *serial)
{
    const QString name = QFileInfo(path).fileName();
    // A journal's name: its start, its function, then the meter's serial (neither holds '_').
    static const QRegularExpression journal(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.\\d{3}(?:-\\d+)?"
                       "_[^_]+_([^_]+?)(?:\\.open)?\\.csv$"));
    const QRegularExpressionMatch match = journal.match(name);
    // The flag is written whenever a pointer is given, so the fallback reports false.
    if (serial)
        *serial = match.hasMatch();
    if (match.hasMatch())
        return match.captured(1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes first, so "bench.open.csv" becomes "bench.open" and then
    // "bench"; "   .csv" leaves only spaces and becomes "recording". A name that is kept is
    // returned untrimmed.
    QString base = dot >= 0 ? name.left(dot) : name;
    if (base.endsWith(QLatin1String(".open")))
        base.chop(5);
    return base.trimmed().isEmpty() ? QStringLiteral("recording") : base;
}
