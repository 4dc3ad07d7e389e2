#include "addedmeter.h"

#include "bridgetexts.h"
#include "chartpoint.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "recordingjournal.h"
#include "sessionmarkers.h"

AddedMeter::AddedMeter(const QString &serial, const QColor &color, DMMChart *chart,
                       const QString &libraryPath, const QString &journalFolder, QObject *parent)
    : QObject(parent), m_serial(serial), m_color(color), m_chart(chart)
{
    m_link = std::make_unique<CP2110>(libraryPath);
    m_dmm = std::make_unique<DMM>(m_link.get());
    const QList<DMMFunction *> functions = m_dmm->functionList();
    m_session = std::make_unique<RecordingSession>(
        [functions](quint8 code) { return findFunctionIn(functions, code); });
    m_session->setKeepsRecorded(true);
    auto *journal = new RecordingJournal(journalFolder);
    journal->setSerialColumn(true); // several meters: each row names its meter
    m_session->setJournal(journal);
    m_markers = std::make_unique<SessionMarkers>(m_session.get());
    if (m_chart)
        m_seriesId = m_chart->addMeterSeries(serial, color);

    connect(m_dmm.get(), &DMM::read, this, &AddedMeter::takeChunk);
    connect(m_dmm.get(), &DMM::opened, this, [this] {
        // A link opened again streams afresh: a frame cut off when it closed has no rest.
        m_session->discardPartialFrame();
        m_session->linkOpened(m_serial);
        markPanelDue();
        emit linkChanged();
    });
    connect(m_dmm.get(), &DMM::closed, this, [this] {
        m_session->linkClosed();
        markPanelDue();
        emit linkChanged();
    });
    connect(m_link.get(), &CP2110::linkLost, this, [this](const QString &reason) {
        m_session->linkLost();
        m_reconnect.linkLost(m_serial);
        markPanelDue();
        emit linkLost(reason);
    });
    connect(m_link.get(), &CP2110::usbRefreshed, this, &AddedMeter::bridgesListed);

    connect(m_session.get(), &RecordingSession::arrived, this, [this](DMMData *reading) {
        m_state.take(*reading, m_latch);
        if (m_state != m_shownState)
            markPanelDue();
    });
    // A recorded reading waits for the next frame of the table and the chart, which takes it
    // and brings the panel's count up to date with it (showPending()): the count changes with
    // every reading, up to a hundred times a second, and is shown as often as the readings.
    connect(m_session.get(), &RecordingSession::recorded, this, &AddedMeter::changed);
    connect(m_session.get(), &RecordingSession::cleared, this, [this] {
        // A fresh recording: what was kept of the last one goes, on the chart too.
        qDeleteAll(m_readings);
        m_readings.clear();
        if (m_chart)
            m_chart->clearMeterSeries(m_seriesId);
        markPanelDue();
    });
}

AddedMeter::~AddedMeter()
{
    close();
    // The markers follow the session: they go first; the session ends its journal.
    m_markers.reset();
    m_session.reset();
    m_dmm.reset();
    m_link.reset();
    if (m_chart)
        m_chart->removeMeterSeries(m_seriesId);
    qDeleteAll(m_readings);
    // The panel may be the one whose button removes the meter.
    if (m_panel)
        m_panel->deleteLater();
}

QString AddedMeter::open()
{
    if (m_dmm->isOpen())
        return QString();
    const QVector<BridgeChoice::Bridge> listed = BridgeChoice::fromDevices(m_link->deviceList());
    const int position = BridgeChoice::find(listed, {m_serial, QString()});
    if (position < 0)
        return tr("The meter's bridge %1 is not plugged in.").arg(BridgeTexts::escaped(m_serial));
    if (!m_link->openAt(position))
        return m_link->lastError();
    return QString();
}

void AddedMeter::close()
{
    m_reconnect.cancel();
    if (m_dmm && m_dmm->isOpen())
        m_dmm->close();
}

bool AddedMeter::isOpen() const
{
    return m_dmm->isOpen();
}

void AddedMeter::setPanel(MeterPanel *panel)
{
    m_panel = panel;
    markPanelDue();
}

void AddedMeter::setFiguresShown(bool shown)
{
    if (shown == m_figuresShown)
        return;
    m_figuresShown = shown;
    markPanelDue();
}

void AddedMeter::takeChunk(QByteArray &data)
{
    m_session->takeChunk(data);
    emit chunkTaken();
}

void AddedMeter::bridgesListed()
{
    if (m_dmm->isOpen())
        return;
    QStringList serials;
    for (const UsbDevice *device : m_link->deviceList())
        serials << device->serial;
    if (!m_reconnect.isBack(serials))
        return;
    if (m_link->openSerial(m_serial)) {
        m_reconnect.cancel();
        emit linkBack();
    }
    markPanelDue(); // why it did not open is on the panel
}

void AddedMeter::markPanelDue()
{
    m_panelDue = true;
    emit changed();
}

void AddedMeter::showPending()
{
    const QList<DMMData *> taken = m_session->takeRecorded();
    for (DMMData *reading : taken) {
        if (m_chart)
            m_chart->addMeterPoint(m_seriesId, new ChartPoint(*reading));
        m_readings.append(reading);
    }
    if (!taken.isEmpty())
        m_panelDue = true;
}

MeterPanel::Contents AddedMeter::panelContents() const
{
    MeterPanel::Contents contents;
    contents.value = m_state.value;
    contents.unit = m_state.unit;
    contents.function = m_state.function;
    if (m_reconnect.isArmed())
        contents.state = tr("link lost");
    else if (!m_dmm->isOpen())
        contents.state = tr("closed");
    else if (m_session->room() == RecordingRules::Room::Off)
        contents.state = tr("not recording");
    else if (m_session->room() == RecordingRules::Room::Full)
        contents.state = tr("full");
    const qint64 recorded = m_session->recordedCount();
    contents.recorded = recorded == 1 ? tr("1 recorded") : tr("%1 recorded").arg(recorded);
    if (m_figuresShown)
        contents.figures =
            MeterPanel::figuresLine(m_session->statistics(), m_state.function, m_state.unit);
    return contents;
}

void AddedMeter::showPanel()
{
    if (!m_panelDue)
        return;
    m_panelDue = false;
    m_shownState = m_state;
    if (m_panel)
        m_panel->setContents(panelContents());
}

QVector<BridgeChoice::Bridge> AddedMeter::freeBridges(const QVector<BridgeChoice::Bridge> &listed,
                                                      const QStringList &held)
{
    QVector<BridgeChoice::Bridge> free;
    for (const BridgeChoice::Bridge &bridge : listed)
        if (!bridge.serial.isEmpty() && !held.contains(bridge.serial))
            free << bridge;
    return free;
}
