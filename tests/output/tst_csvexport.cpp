// The table exported as a recording CSV file, read back and compared with the table.

#include "csvexport.h"
#include "dmmmodel.h"
#include "readingfixture.h"
#include "recordingcsv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Exports table models with exportCsv and checks the result three ways. First, the header and
// every reading, read back through RecordingCsvReader, must equal the models' rows. Second, a
// failed export must leave the folder exactly as it was, old file contents included. Third, marker
// notes must land in an optional last column that Python's csv module also reads. Failures are
// forced by a missing folder, by a folder sitting at the file's path, or by a small RLIMIT_FSIZE.
// Registering Marker lets QVector<Marker> serve as a test data column.
Q_DECLARE_METATYPE(Marker)

class TstCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void writesTheTable_data();
    void writesTheTable();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void notesInTheLastColumn_data();
    void notesInTheLastColumn();
};

void TstCsvExport::writesTheTable_data()
{
    QTest::addColumn<QList<int>>("pages"); // readings per table model
    QTest::newRow("empty table") << QList<int>{0};
    QTest::newRow("one page") << QList<int>{7};
    // The empty middle page must not disturb the running index or the order of rows.
    QTest::newRow("several pages, one empty") << QList<int>{3, 0, 5};
    QTest::newRow("more than one write block") << QList<int>{3000};
}

void TstCsvExport::writesTheTable()
{
    QFETCH(QList<int>, pages);
    std::vector<std::unique_ptr<DMMModel>> models;
    for (int i = 0; i < pages.size(); ++i)
        models.push_back(makeModel(pages[i], i));
    // Codes, flags and the aux state travel too.
    auto *overload = new DMMData;
    // makeModel sets no code, status or aux state, so this reading is the only one where those
    // fields carry values.
    overload->setCode(0x0C);
    overload->setFunction(QStringLiteral("AC"));
    overload->setUnit(QStringLiteral("V"));
    // Two status bits together, so a round trip that kept only one flag would fail.
    overload->setStatus(0x040 | 0x008);
    overload->setRange(750);
    // Leading and trailing spaces of the value text must survive the export.
    overload->setValueText(QStringLiteral("  OL "));
    overload->setAuxState(3);
    // 23:59:59.999 checks that milliseconds are written and read back.
    overload->setTime(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999)));
    // Appended to the last model, so it becomes the last row of the file; with pages {0} it is the
    // only row.
    models.back()->addReading(overload);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    QString error;
    QVERIFY(exportCsv(modelList(models), path, &error));
    QVERIFY(error.isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The header must match byte for byte, with CRLF line ends.
    QVERIFY(data.startsWith("time,index,code,function,range,value_text,value,unit,status,aux\r\n"));
    const RecordingCsvReader::Result back = RecordingCsvReader::parse(data);
    QVERIFY2(back.ok(), qPrintable(back.error));

    // Starts at 1 for the overload reading; for {3, 0, 5} the total is 9.
    int total = 1;
    for (const int n : pages)
        total += n;
    QCOMPARE(int(back.readings.size()), total);
    // i runs over the parsed readings across all models, since the file holds the models' rows one
    // after another.
    size_t i = 0;
    for (const auto &model : models) {
        for (int row = 0; row < model->rowCount(); ++row, ++i) {
            const DMMData *shown = model->reading(row);
            const DMMData &read = *back.readings[i];
            QCOMPARE(read.time(), shown->time());
            QCOMPARE(read.code(), shown->code());
            QCOMPARE(read.function(), shown->function());
            QCOMPARE(read.range(), shown->range());
            QCOMPARE(read.valueText(), shown->valueText());
            QCOMPARE(read.value(), shown->value());
            QCOMPARE(read.unit(), shown->unit());
            QCOMPARE(read.status(), shown->status());
            QCOMPARE(read.auxState(), shown->auxState());
        }
    }
    // index counts the rows of the whole table.
    const QList<QByteArray> lines = data.split('\n');
    // lines[0] is the header, so lines.at(total) is the last reading. For {3, 0, 5} its index
    // field must be 8: numbering starts at 0 and does not restart per page.
    QCOMPARE(lines.at(total).split(',').at(1), QByteArray::number(total - 1));
}

void TstCsvExport::failureLeavesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing"); // a file of that name was there before
    QTest::addColumn<bool>("diskFull"); // writes fail past a small file size limit
    QTest::newRow("missing folder") << "missing/readings.csv" << false << false;
    QTest::newRow("a folder in the way") << "folder.csv" << false << false;
    QTest::newRow("disk full, new file") << "new.csv" << false << true;
    QTest::newRow("disk full, existing file") << "old.csv" << true << true;
}

void TstCsvExport::failureLeavesNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    QFETCH(bool, diskFull);
    QTemporaryDir dir;
    // Made for every row, so "folder.csv" finds a directory at its path; the other rows just see
    // it in the listing.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
    const QString path = dir.filePath(name);
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
        old.close();
    }
    // Taken after the old file is written; after the export the listing must match exactly, so no
    // temporary or partial file may remain.
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // Well past one write block, so the limit strikes in the middle of the export.
    const auto model = makeModel(3000);
    QString error;
    bool written;
    {
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process; ignored, the
        // write fails with an error that exportCsv must report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (diskFull) {
            struct rlimit limited = saved;
            // 4096 bytes is far below what 3000 rows need, so the export fails partway.
            limited.rlim_cur = 4096;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        written = exportCsv({model.get()}, path, &error);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             before);
    // An existing file must keep its old content, so a failed export may not truncate or replace
    // it.
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old contents\n"));
    }
}

void TstCsvExport::notesInTheLastColumn_data()
{
    QTest::addColumn<QVector<Marker>>("markers");
    QTest::addColumn<QStringList>("notes"); // of rows 0..5; none: no note column

    QTest::newRow("no markers: the file as before") << QVector<Marker>() << QStringList();
    // Rows are 0 to 5, so a marker at index 6 adds no column.
    QTest::newRow("markers only past the table: as before")
        << QVector<Marker>{makeMarker(1, 6, QStringLiteral("gone"))} << QStringList();
    QTest::newRow("a note, and what happened on a marker without one")
        << QVector<Marker>{makeMarker(1, 4, QStringLiteral("probe moved")),
                           makeMarker(2, 0, QString(), Marker::Kind::LinkBack)}
        << QStringList{"link back", "", "", "", "probe moved", ""};
    // Notes on one row are joined with "; "; LinkLost (id 1) comes before the first listed marker
    // (id 3). A user marker without a note reads "marker".
    QTest::newRow("two on one row in the order left; the user's without a note")
        << QVector<Marker>{makeMarker(3, 2, QStringLiteral("heater on")),
                           makeMarker(1, 2, QString(), Marker::Kind::LinkLost),
                           makeMarker(2, 5, QString())}
        << QStringList{"", "", "link lost; heater on", "", "", "marker"};
    // Quotes and commas must be CSV-quoted, and "=1+1" must come back unchanged.
    QTest::newRow("quotes, commas and a non-Latin note stay whole")
        << QVector<Marker>{makeMarker(1, 1, QStringLiteral("a \"b\", c")),
                           makeMarker(2, 3, QStringLiteral("\u6E29\u5EA6 =1+1"))}
        << QStringList{"", "a \"b\", c", "", "\u6E29\u5EA6 =1+1", "", ""};
}

void TstCsvExport::notesInTheLastColumn()
{
    QFETCH(QVector<Marker>, markers);
    QFETCH(QStringList, notes);
    // Rows of two models count on from one to the next.
    std::vector<std::unique_ptr<DMMModel>> models;
    // The first model gives rows 0 and 1 and the second gives rows 2 to 5; marker indexes count
    // across both.
    models.push_back(makeModel(2, 0));
    models.push_back(makeModel(4, 1));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("marked.csv"));
    QString error;
    QVERIFY2(exportCsv(modelList(models), path, &error, markers), qPrintable(error));

    const RecordingCsvReader::Result back =
        RecordingCsvReader::readFile(path, RecordingCsvReader::Tail::Strict);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(int(back.readings.size()), 6);
    // The note column appears only when some marker falls on a row, and no serial column is
    // written here.
    QCOMPARE(back.columns.note, !notes.isEmpty());
    QCOMPARE(back.columns.serial, false);
    QStringList read;
    for (const QString &note : back.notes)
        read << note;
    QCOMPARE(read, notes);

    // The same file through Python's csv module: the last column is `note` when there is one.
    QProcess python;
    // Prints the header's last field and then the last field of each row, as Python's csv module
    // parses the quoting.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "rows = list(csv.reader(open(sys.argv[1], newline='', "
                                 "encoding='utf-8')))\n"
                                 "print(json.dumps([rows[0][-1]] + [r[-1] for r in rows[1:]]))"),
                  path});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray column = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // One header plus six readings.
    QCOMPARE(column.size(), 7);
    if (notes.isEmpty()) {
        // Without notes the file ends with the aux column, as it does without markers.
        QCOMPARE(column.at(0).toString(), QStringLiteral("aux"));
    } else {
        QCOMPARE(column.at(0).toString(), QStringLiteral("note"));
        for (int row = 0; row < 6; ++row)
            QCOMPARE(column.at(row + 1).toString(), notes.at(row));
    }
}

QTEST_GUILESS_MAIN(TstCsvExport)
#include "tst_csvexport.moc"
