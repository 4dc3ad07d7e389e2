#pragma once

// Where one meter's recorded readings are published, as the options keep it in options.ini
// in a group of its own ("Publish"): an MQTT broker with a topic prefix, an InfluxDB write
// endpoint, and Home Assistant's discovery. Off until the user turns it on. The options
// dialog's "Publish" page edits it (app/publishpage.h); it needs no window.

#include "recordingpublisher.h"

#include <QString>

class QSettings;

// The page's values as options.ini keeps them, in a group of their own ("Publish").
struct PublishChoice {
    bool enabled = false;
    QString broker;          // "mqtt://HOST:1883"; empty: no broker
    QString prefix;          // the topic levels before the meter's serial
    QString database;        // "http://HOST:8086/write?db=lab"; empty: no database
    bool discovery = false;  // announce the meter to Home Assistant through the broker
    QString discoveryPrefix; // Home Assistant's discovery prefix; empty: "homeassistant"

    bool operator==(const PublishChoice &other) const;
    bool operator!=(const PublishChoice &other) const { return !(*this == other); }
    // Where the readings go: nowhere when off.
    PublishSettings settings() const;
    // Why the choice cannot be used as it is (on, but nowhere to go; discovery without a
    // broker; a URL that cannot be used); empty when it can, and always when off.
    QString problem() const;

    // The group "Publish" of the current group of `settings`.
    static PublishChoice read(QSettings &settings);
    void write(QSettings &settings) const;
};
