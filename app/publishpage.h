#pragma once

// The "Publish" page of the options dialog: where the window publishes the readings it
// records besides its table, an MQTT broker with a topic prefix and an InfluxDB write
// endpoint. Off until the user turns it on; what a URL needs is checked on "Ok".

#include "publishchoice.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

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
