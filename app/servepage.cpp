/*
 * Stores the serve choice, whether the meters are served and on which port, in the "Serve" group
 * of a settings file, and edits it on the dialog's "Serve" page. The page's update() runs on each
 * toggle and port change and after setChoice(). It greys the port and the resource text while
 * serving is off and writes the port into the shown resource string.
 */
#include "servepage.h"

#include "settingsfile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
const QString kGroup = QStringLiteral("Serve");
}

ServeChoice ServeChoice::read(QSettings &settings)
{
    ServeChoice choice;
    settings.beginGroup(kGroup);
    choice.enabled = settings.value(QStringLiteral("Enabled"), false).toBool();
    const int port = settingsInt(settings.value(QStringLiteral("Port"), kDefaultPort));
    // A stored port outside 1 to 65535, such as 70000 or 0, falls back to kDefaultPort, the same
    // range the spin box allows.
    choice.port = port >= 1 && port <= 65535 ? port : kDefaultPort;
    settings.endGroup();
    return choice;
}

void ServeChoice::write(QSettings &settings) const
{
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("Enabled"), enabled);
    settings.setValue(QStringLiteral("Port"), port);
    settings.endGroup();
}

ServePage::ServePage(QWidget *parent) : QWidget(parent)
{
    chkServe = new QCheckBox(tr("Serve the meters as SCPI instruments (test scripts)"));
    spinPort = new QSpinBox;
    spinPort->setRange(1, 65535);
    spinPort->setValue(ServeChoice::kDefaultPort);
    lblResource = new QLabel;
    // The resource text can be selected with the mouse, to be copied into a script.
    lblResource->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *note = new QLabel(tr("Each meter is an instrument on a port of its own: the first on "
                               "this port, the next on the port after it, and so on. Only "
                               "programs on this computer reach them."));
    note->setWordWrap(true);

    // A grid, not a form: the dialog's one form layout is the "Recording" page's.
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Port")), 0, 0);
    grid->addWidget(spinPort, 0, 1);
    grid->addWidget(new QLabel(tr("PyVISA resource")), 1, 0);
    grid->addWidget(lblResource, 1, 1);
    grid->setColumnStretch(1, 1);
    // The layout is given this page as parent, so it is set on the page directly.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chkServe);
    layout->addLayout(grid);
    layout->addWidget(note);
    layout->addStretch(1);

    connect(chkServe, &QCheckBox::toggled, this, &ServePage::update);
    connect(spinPort, QOverload<int>::of(&QSpinBox::valueChanged), this, &ServePage::update);
    update();
}

void ServePage::setChoice(const ServeChoice &choice)
{
    chkServe->setChecked(choice.enabled);
    spinPort->setValue(choice.port);
    update();
}

ServeChoice ServePage::choice() const
{
    ServeChoice choice;
    choice.enabled = chkServe->isChecked();
    choice.port = spinPort->value();
    return choice;
}

void ServePage::update()
{
    spinPort->setEnabled(chkServe->isChecked());
    lblResource->setEnabled(chkServe->isChecked());
    lblResource->setText(QStringLiteral("TCPIP::127.0.0.1::%1::SOCKET").arg(spinPort->value()));
}
