#pragma once

// Reads a workbook file back for the export tests, through openpyxl.

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QVector>

// The first sheet of a workbook file as read by openpyxl: its name, its rows of cell texts
// (an empty cell reads as ""), and whether every non-empty cell is stored as a string.
struct SheetContents {
    bool ok = false;
    QString sheetName;
    QVector<QStringList> rows;
    bool allStrings = true;
};

inline SheetContents readWorkbook(const QString &path)
{
    static const char script[] = R"(
import json, sys, openpyxl
with open(sys.argv[1], "rb") as f:  # a file object: any suffix is read as a workbook
    wb = openpyxl.load_workbook(f)
ws = wb.worksheets[0]
rows = [[("" if c.value is None else c.value) for c in row] for row in ws.iter_rows()]
types = sorted({c.data_type for row in ws.iter_rows() for c in row if c.value is not None})
print(json.dumps({"name": ws.title, "rows": rows, "types": types}))
)";
    SheetContents contents;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return contents;
    }
    const QJsonObject doc = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    contents.ok = true;
    contents.sheetName = doc.value(QLatin1String("name")).toString();
    for (const QJsonValue &row : doc.value(QLatin1String("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray()) {
            if (!cell.isString())
                contents.allStrings = false;
            cells.append(cell.toVariant().toString());
        }
        contents.rows.append(cells);
    }
    for (const QJsonValue &type : doc.value(QLatin1String("types")).toArray()) {
        if (type.toString() != QLatin1String("s"))
            contents.allStrings = false;
    }
    return contents;
}
