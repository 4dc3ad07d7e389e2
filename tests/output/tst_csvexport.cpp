// The table exported as a recording CSV file, read back and compared with the table.

#include "csvexport.h"
#include "dmmmodel.h"
#include "readingfixture.h"
#include "recordingcsv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class TstCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void writesTheTable_data();
    void writesTheTable();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
};

void TstCsvExport::writesTheTable_data()
{
    QTest::addColumn<QList<int>>("pages"); // readings per table model
    QTest::newRow("empty table") << QList<int>{0};
    QTest::newRow("one page") << QList<int>{7};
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
    overload->setCode(0x0C);
    overload->setFunction(QStringLiteral("AC"));
    overload->setUnit(QStringLiteral("V"));
    overload->setStatus(0x040 | 0x008);
    overload->setRange(750);
    overload->setValueText(QStringLiteral("  OL "));
    overload->setAuxState(3);
    overload->setTime(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999)));
    models.back()->addReading(overload);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    QString error;
    QVERIFY(exportCsv(modelList(models), path, &error));
    QVERIFY(error.isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QVERIFY(data.startsWith("time,index,code,function,range,value_text,value,unit,status,aux\r\n"));
    const RecordingCsvReader::Result back = RecordingCsvReader::parse(data);
    QVERIFY2(back.ok(), qPrintable(back.error));

    int total = 1;
    for (const int n : pages)
        total += n;
    QCOMPARE(int(back.readings.size()), total);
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
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
    const QString path = dir.filePath(name);
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
        old.close();
    }
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // Well past one write block, so the limit strikes in the middle of the export.
    const auto model = makeModel(3000);
    QString error;
    bool written;
    {
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (diskFull) {
            struct rlimit limited = saved;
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
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old contents\n"));
    }
}

QTEST_GUILESS_MAIN(TstCsvExport)
#include "tst_csvexport.moc"
