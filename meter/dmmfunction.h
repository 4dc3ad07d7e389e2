#pragma once

// The meter function table: what each frame's function code means.

#include <QList>
#include <QString>

struct DMMFunction {
    quint8 code = 0;
    QString name;
    QString unit;
    int range = 0;
};

// Builds the 46 entries for the codes 0x00 to 0x2D, in ascending code order.
// The caller owns the returned entries.
QList<DMMFunction *> createFunctionTable();

// The first entry whose code equals the whole byte `code`; null when none does.
DMMFunction *findFunctionIn(const QList<DMMFunction *> &table, quint8 code);
