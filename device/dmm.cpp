/*
 * Forwards the link's opened, closed and read signals as the meter's own, and guards open and
 * close by the link's open state. The function table built at construction is deleted with this
 * object; the link itself never is.
 */
#include "dmm.h"

#include "dmmfunction.h"
#include "serialdev.h"

DMM::DMM(SerialDev *device, QObject *parent)
    : QObject(parent), m_device(device), m_functions(createFunctionTable())
{
    connect(m_device, &SerialDev::opened, this, &DMM::slotSerialDevOpend);
    connect(m_device, &SerialDev::closed, this, &DMM::slotSerialDevClosed);
    connect(m_device, &SerialDev::read, this, &DMM::slotSerialDevRead);
}

DMM::~DMM()
{
    qDeleteAll(m_functions);
}

bool DMM::isOpen() const
{
    return m_device->isOpen();
}

bool DMM::open()
{
    // This check stops a second open() from ever reaching the device's own open().
    if (m_device->isOpen())
        return false;
    return m_device->open();
}

void DMM::close()
{
    if (m_device->isOpen())
        m_device->close();
}

void DMM::slotSerialDevOpend()
{
    emit opened();
}

void DMM::slotSerialDevClosed()
{
    emit closed();
}

void DMM::slotSerialDevRead(QByteArray &data)
{
    emit read(data);
}
