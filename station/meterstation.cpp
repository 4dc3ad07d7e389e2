#include "meterstation.h"

#include "bridgechoice.h"
#include "bridgetexts.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "marker.h"
#include "recordingjournal.h"
#include "recordingsession.h"
#include "sessionmarkers.h"

#include <QStringList>

MeterStation::MeterStation(const QString &serial, const QString &libraryPath, QObject *parent)
    : QObject(parent), m_serial(serial)
{
    m_link = std::make_unique<CP2110>(libraryPath);
    m_dmm = std::make_unique<DMM>(m_link.get());
    const QList<DMMFunction *> functions = m_dmm->functionList();
    m_session = std::make_unique<RecordingSession>(
        [functions](quint8 code) { return findFunctionIn(functions, code); });
    m_publisher = std::make_unique<RecordingPublisher>();

    connect(m_dmm.get(), &DMM::read, this, [this](QByteArray &data) {
        m_session->takeChunk(data);
        emit chunkTaken();
    });
    connect(m_dmm.get(), &DMM::opened, this, [this] {
        m_serial = m_link->openedDevice().serial;
        // A link opened again streams afresh: a frame cut off when it closed has no rest.
        m_session->discardPartialFrame();
        m_session->linkOpened(m_serial);
        updatePublishing();
        emit opened();
    });
    connect(m_dmm.get(), &DMM::closed, this, [this] {
        m_session->linkClosed();
        emit closed();
    });
    connect(m_link.get(), &CP2110::linkLost, this, [this](const QString &reason) {
        m_session->linkLost();
        m_reconnect.linkLost(m_serial);
        emit linkLost(reason);
    });
    connect(m_link.get(), &CP2110::usbRefreshed, this, &MeterStation::bridgesListed);

    wirePublishing();
}

MeterStation::~MeterStation()
{
    close();
    if (m_publisher->isActive())
        m_publisher->finish(m_flushMs);
    // The markers follow the session: they go first; the session ends its journal.
    m_markers.reset();
    m_session.reset();
    m_dmm.reset();
    m_link.reset();
}

void MeterStation::leaveToOwner()
{
    disconnect(m_dmm.get(), nullptr, this, nullptr);
    disconnect(m_link.get(), nullptr, this, nullptr);
    disconnect(m_session.get(), nullptr, this, nullptr);
    disconnect(m_publisher.get(), nullptr, this, nullptr);
    if (m_markers)
        disconnect(m_markers.get(), nullptr, this, nullptr);
    m_reopens = false;
    m_publishMarkers = nullptr;
}

void MeterStation::wirePublishing()
{
    // Each recorded reading goes out with the note of its row; a fresh recording numbers its
    // readings (and its markers) from 0 again, and the ids of its messages name it apart.
    connect(m_session.get(), &RecordingSession::recorded, this,
            [this](const DMMData &reading, qint64 index) {
                QString note;
                if (m_note)
                    note = m_note(index);
                else if (m_publishMarkers)
                    note = Marker::rowNote(m_publishMarkers->store().on(index));
                m_publisher->publish(reading, index, note);
                if (!m_publisher->isActive())
                    return;
                if (m_firstSent < 0)
                    m_firstSent = index;
                m_lastSent = index;
            });
    connect(m_session.get(), &RecordingSession::cleared, this, [this] {
        m_publisher->newRecording();
        m_firstSent = m_lastSent = -1;
        m_newestMarker = 0;
    });
    connect(m_publisher.get(), &RecordingPublisher::stateChanged, this,
            &MeterStation::publishingChanged);
}

void MeterStation::followMarkers(SessionMarkers *markers)
{
    m_publishMarkers = markers;
    // A marker left (or a note edited) later on a reading that went out already goes out on
    // its own.
    connect(markers, &SessionMarkers::changed, this, [this] {
        if (!m_publishMarkers)
            return;
        qint64 newest = m_newestMarker;
        for (const Marker &marker : m_publishMarkers->store().markers()) {
            if (marker.id <= m_newestMarker)
                continue;
            newest = qMax(newest, marker.id);
            if (m_firstSent >= 0 && marker.index >= m_firstSent && marker.index <= m_lastSent)
                m_publisher->publishMarker(marker);
        }
        m_newestMarker = newest;
    });
}

void MeterStation::publishWith(SessionMarkers *markers)
{
    // Connected after those the owner connected before (the markers): a reading goes out with
    // the markers left on it as it was recorded, its alarm's among them.
    wirePublishing();
    if (markers)
        followMarkers(markers);
}

void MeterStation::setJournalFolder(const QString &folder, bool serialColumn)
{
    auto *journal = new RecordingJournal(folder);
    journal->setSerialColumn(serialColumn);
    m_session->setJournal(journal);
    if (m_markers)
        return;
    m_markers = std::make_unique<SessionMarkers>(m_session.get());
    followMarkers(m_markers.get());
}

QString MeterStation::open()
{
    if (m_dmm->isOpen())
        return QString();
    const QVector<BridgeChoice::Bridge> listed = BridgeChoice::fromDevices(m_link->deviceList());
    if (listed.isEmpty())
        return BridgeTexts::noBridgeFound(true, m_link->isLibraryUsable());
    const int position = m_serial.isEmpty() ? 0 : BridgeChoice::find(listed, {m_serial, QString()});
    if (position < 0)
        return tr("The meter's bridge %1 is not plugged in.").arg(BridgeTexts::escaped(m_serial));
    return openAt(position);
}

QString MeterStation::openAt(int position)
{
    if (m_dmm->isOpen())
        return QString();
    m_reconnect.cancel();
    if (!m_link->openAt(position))
        return m_link->lastError();
    return QString();
}

void MeterStation::close()
{
    m_reconnect.cancel();
    if (m_dmm && m_dmm->isOpen())
        m_dmm->close();
}

bool MeterStation::isOpen() const
{
    return m_dmm->isOpen();
}

void MeterStation::bridgesListed()
{
    if (!m_reopens || m_dmm->isOpen())
        return;
    QStringList serials;
    for (const UsbDevice *device : m_link->deviceList())
        serials << device->serial;
    if (!m_reconnect.isBack(serials))
        return;
    if (m_link->openSerial(m_reconnect.serial())) {
        m_reconnect.cancel();
        emit linkBack();
    } else {
        emit reopenFailed(m_link->lastError());
    }
}

bool MeterStation::setPublishing(const PublishSettings &settings, QString *why)
{
    QString error;
    if (!settings.isEmpty() && !RecordingPublisher::check(settings, &error)) {
        if (why)
            *why = error;
        return false;
    }
    m_publishSettings = settings;
    m_publishingSet = true;
    updatePublishing();
    return true;
}

void MeterStation::updatePublishing()
{
    // A publisher its owner starts by itself (the command line's) is left to it.
    if (!m_publishingSet)
        return;
    const PublishSettings &wanted = m_publishSettings;
    const bool stop = wanted.isEmpty();
    const bool restart = !stop && m_session->isLinkOpen() &&
                         (!m_publisher->isActive() || m_publisher->settings() != wanted ||
                          m_publisher->serial() != m_session->serial());
    // A meter no longer announced to Home Assistant there (discovery or publishing turned
    // off, another broker or prefix) leaves it: its sensors are removed as the destinations
    // of before stop.
    const PublishSettings &before = m_publisher->settings();
    if ((stop || restart) && m_publisher->isActive() && !before.discoveryPrefix.isEmpty() &&
        (wanted.discoveryPrefix != before.discoveryPrefix || wanted.mqttUrl != before.mqttUrl))
        m_publisher->withdrawDiscovery();
    if (stop) {
        if (m_publisher->isActive()) {
            m_publisher->stop();
            emit publishingChanged();
        }
    } else if (restart) {
        // Returns at once: the state tells whether the destinations take the readings.
        QString error;
        if (!m_publisher->start(wanted, m_session->serial(), 0, &error))
            emit publishingRefused(error);
        emit publishingChanged();
    }
}
