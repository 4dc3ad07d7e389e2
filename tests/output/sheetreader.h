#pragma once

// Reads a workbook file back for the export tests, through openpyxl.

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QVector>

// A sheet of a workbook file (the first one unless asked for another) as read by openpyxl: the
// names of all sheets, its name and, for each cell of its
// rows, the text a spreadsheet shows (a number with the decimals of its format, in scientific
// form for an "E+00" format, a date-time of a "yyyy-mm-dd hh:mm:ss[.000]" format as such, a
// time of day as hh:mm:ss; "" for an empty cell), openpyxl's type ("s" text, "n" number, "d" date
// or time; "" for an empty cell), the number format and the value itself (a number as Python's repr
// of it as a float, a time in ISO form, a text as Python's repr of it).
struct SheetContents {
    bool ok = false;
    QStringList sheetNames;
    QString sheetName;
    QVector<QStringList> rows;
    QVector<QStringList> types;
    QVector<QStringList> formats;
    QVector<QStringList> values;
};

inline SheetContents readWorkbook(const QString &path, int sheet = 0)
{
    static const char script[] = R"(
import datetime, json, re, sys, openpyxl
with open(sys.argv[1], "rb") as f:  # a file object: any suffix is read as a workbook
    wb = openpyxl.load_workbook(f)
ws = wb.worksheets[int(sys.argv[2])]

def shown(c):
    v = c.value
    if v is None:
        return ""
    if isinstance(v, datetime.datetime) and c.number_format.startswith("yyyy-mm-dd"):
        text = v.strftime("%Y-%m-%d %H:%M:%S")
        return text + ".%03d" % (v.microsecond // 1000) if c.number_format.endswith(".000") else text
    if isinstance(v, (datetime.time, datetime.datetime)):
        return v.strftime("%H:%M:%S" if c.number_format == "hh:mm:ss" else "%H:%M")
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        m = re.fullmatch(r"0(?:\.(0+))?(E\+00)?", c.number_format)
        if m:
            return ("%.*E" if m.group(2) else "%.*f") % (len(m.group(1) or ""), v)
        if c.number_format == "General" and float(v).is_integer():
            return str(int(v))
        return repr(v)
    return str(v)

def value(v):
    if v is None:
        return ""
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return repr(float(v))
    if isinstance(v, (datetime.time, datetime.datetime)):
        return v.isoformat()
    return repr(v)

def cells(row):
    return [{"shown": shown(c), "type": "" if c.value is None else c.data_type,
             "format": c.number_format, "value": value(c.value)} for c in row]

print(json.dumps({"names": wb.sheetnames, "name": ws.title,
                  "rows": [cells(row) for row in ws.iter_rows()]}))
)";
    SheetContents contents;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), path, QString::number(sheet)});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return contents;
    }
    const QJsonObject doc = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    contents.ok = true;
    contents.sheetName = doc.value(QLatin1String("name")).toString();
    for (const QJsonValue &name : doc.value(QLatin1String("names")).toArray())
        contents.sheetNames.append(name.toString());
    for (const QJsonValue &row : doc.value(QLatin1String("rows")).toArray()) {
        QStringList shown, types, formats, values;
        for (const QJsonValue &value : row.toArray()) {
            const QJsonObject cell = value.toObject();
            shown.append(cell.value(QLatin1String("shown")).toString());
            types.append(cell.value(QLatin1String("type")).toString());
            formats.append(cell.value(QLatin1String("format")).toString());
            values.append(cell.value(QLatin1String("value")).toString());
        }
        contents.rows.append(shown);
        contents.types.append(types);
        contents.formats.append(formats);
        contents.values.append(values);
    }
    return contents;
}
