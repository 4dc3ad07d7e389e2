#pragma once

// The "Serve" page of the options dialog: whether the window serves its meters as SCPI
// instruments for test scripts (PyVISA's TCPIP::127.0.0.1::PORT::SOCKET), and on which port:
// the first meter on PORT, each meter added after it on the next port. Only this machine
// reaches them (127.0.0.1). Off until the user turns it on.

#include <QWidget>

class QCheckBox;
class QLabel;
class QSettings;
class QSpinBox;

// The page's values as options.ini keeps them, in a group of their own ("Serve").
struct ServeChoice {
    static constexpr int kDefaultPort = 5025;
    bool enabled = false;
    int port = kDefaultPort;

    bool operator==(const ServeChoice &other) const
    {
        return enabled == other.enabled && port == other.port;
    }
    bool operator!=(const ServeChoice &other) const { return !(*this == other); }

    // A port outside 1 to 65535 in the file reads as the default.
    static ServeChoice read(QSettings &settings);
    void write(QSettings &settings) const;
};

class ServePage : public QWidget
{
    Q_OBJECT

public:
    explicit ServePage(QWidget *parent = nullptr);

    void setChoice(const ServeChoice &choice);
    ServeChoice choice() const;

    QCheckBox *chkServe = nullptr;
    QSpinBox *spinPort = nullptr;
    QLabel *lblResource = nullptr; // the VISA resource of the first meter

private:
    void update();
};
