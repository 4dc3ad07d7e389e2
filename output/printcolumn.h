#pragma once

// One column of the table printout: its heading and its share of the table width.

#include <QString>

class PrintColumn
{
public:
    PrintColumn() = default;
    PrintColumn(const QString &title, int weight) : title(title), weight(weight) {}

    QString title;
    int weight = 1;
};
