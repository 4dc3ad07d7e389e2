#pragma once

// The meter as the program sees it: opens and closes its link, relays the
// link's signals and holds the meter function table.

#include <QByteArray>
#include <QList>
#include <QObject>

class SerialDev;
struct DMMFunction;

class DMM : public QObject
{
    Q_OBJECT
public:
    // `device` is not owned. Builds the function table and connects the relays.
    explicit DMM(SerialDev *device, QObject *parent = nullptr);
    // Deletes the function table entries; never the device.
    ~DMM() override;

    bool isOpen() const;
    // False without touching the device when it is open already; otherwise its open().
    virtual bool open();
    // Closes the device when it is open; otherwise does nothing.
    virtual void close();
    // The function table; the entries belong to this object.
    QList<DMMFunction *> functionList() const { return m_functions; }

signals:
    void opened();
    void closed();
    // The link's own buffer, passed on by reference.
    void read(QByteArray &data);

public slots:
    void slotSerialDevOpend();
    void slotSerialDevClosed();
    virtual void slotSerialDevRead(QByteArray &data);

private:
    SerialDev *m_device = nullptr;
    QList<DMMFunction *> m_functions;
};
