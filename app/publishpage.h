#pragma once

// The "Publish" page of the options dialog: where the window publishes the readings it
// records besides its table, an MQTT broker with a topic prefix and an InfluxDB write
// endpoint. Off until the user turns it on; what a URL needs is checked on "Ok".

#include "recordingpublisher.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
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

    static PublishChoice read(QSettings &settings);
    void write(QSettings &settings) const;
};

class PublishPage : public QWidget
{
    Q_OBJECT

public:
    explicit PublishPage(QWidget *parent = nullptr);

    void setChoice(const PublishChoice &choice);
    PublishChoice choice() const;
    // Whether the URLs can be used (always when off); otherwise says why on the page.
    bool check();

    QCheckBox *chkPublish = nullptr;
    QLineEdit *editBroker = nullptr;
    QLineEdit *editPrefix = nullptr;
    QLineEdit *editDatabase = nullptr;
    QCheckBox *chkDiscovery = nullptr;
    QLineEdit *editDiscoveryPrefix = nullptr;
    QLabel *lblProblem = nullptr;

private:
    void enableFields();
};
