#pragma once

// The entries of a menu of bridges ("SERIAL (PATH)") as the tests read and pick them.

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QtTest>

inline QStringList entries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

// Picks the entry with `serial` from the menu shown, as a click on it does.
inline void pickEntry(QMenu *menu, const QString &serial)
{
    QVERIFY(menu && menu->isVisible());
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(serial + QLatin1Char(' '))) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable("no entry for " + serial + " in " + entries(menu).join(", ")));
}
