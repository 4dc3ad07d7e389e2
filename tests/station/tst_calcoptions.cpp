// The window's calculated values in options.ini: their definitions in order with each value's
// own limits and trigger, read back as written; a hand-edited file whose definitions cannot be
// read leaves those off with the reason; a value no longer defined takes its group with it.

#include "calcoptions.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
}

CalcOptions value(const QString &definition, std::optional<double> upper = std::nullopt)
{
    CalcOptions options;
    options.definition = definition;
    options.watch.limits.upper = upper;
    options.watch.bell = upper.has_value();
    return options;
}

} // namespace

class TstCalcOptions : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("options.ini");
        const QVector<CalcOptions> values = {
            value("P [W] = KVA * KVB", 100.0), value("E [Wh] = integral(P) / 3600"),
            value("R = KVA / (KVB, 1) ? 1 : 0"), // a comma: the list's items are quoted
        };
        {
            QSettings settings(path, QSettings::IniFormat);
            CalcOptions::writeAll(settings, values);
        }
        QSettings settings(path, QSettings::IniFormat);
        QStringList problems;
        const QVector<CalcOptions> read = CalcOptions::readAll(settings, &problems);
        QCOMPARE(problems, QStringList());
        QCOMPARE(read.size(), values.size());
        for (int i = 0; i < values.size(); ++i) {
            QCOMPARE(read.at(i).definition, values.at(i).definition);
            QCOMPARE(read.at(i).watch.limits.upper, values.at(i).watch.limits.upper);
            QCOMPARE(read.at(i).watch.bell, values.at(i).watch.bell);
        }
        QCOMPARE(settings.value("Calc-P/LimitsAndTrigger/AlarmAbove").toDouble(), 100.0);
    }

    // The values of a hand-edited file that cannot be read are left off with their reason; the
    // others are read in their order.
    void handEditedFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("problem"); // a part of the one problem said; empty: none
        QTest::newRow("no [Calc] group")
            << QByteArray("[Options]\nSamplePoints=10\n") << QStringList() << QString();
        QTest::newRow("a definition without '='")
            << QByteArray("[Calc]\nDefinitions=P [W] KVA, I [A] = KVA / 0.1\n")
            << QStringList{"I [A] = KVA / 0.1"} << QString("\"=\" expected");
        QTest::newRow("a name defined twice")
            << QByteArray("[Calc]\nDefinitions=P = KVA, P = KVB\n") << QStringList{"P = KVA"}
            << QString("defined already");
        QTest::newRow("a name that is no name")
            << QByteArray("[Calc]\nDefinitions=2P = KVA\n") << QStringList() << QString("name");
        QTest::newRow("an expression too long")
            << QByteArray("[Calc]\nDefinitions=\"L = " + QByteArray(1001, '1') + "\"\n")
            << QStringList() << QString("longer than 1000");
        QTest::newRow("an empty list item") << QByteArray("[Calc]\nDefinitions=, P = KVA\n")
                                            << QStringList{"P = KVA"} << QString("name");
        QTest::newRow("spaces written loosely are read as written by the window")
            << QByteArray("[Calc]\nDefinitions=P[W]=KVA*KVB\n") << QStringList{"P [W] = KVA*KVB"}
            << QString();
        QTest::newRow("limits that cannot work are left off")
            << QByteArray("[Calc]\nDefinitions=P = KVA\n[Calc-P]\n"
                          "LimitsAndTrigger\\AlarmAbove=high\n")
            << QStringList{"P = KVA"} << QString("[Calc-P] AlarmAbove");
    }
    void handEditedFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, read);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath("options.ini");
        writeFile(path, file);
        QSettings settings(path, QSettings::IniFormat);
        QStringList problems;
        QStringList definitions;
        for (const CalcOptions &options : CalcOptions::readAll(settings, &problems))
            definitions << options.definition;
        QCOMPARE(definitions, read);
        if (problem.isEmpty()) {
            QCOMPARE(problems, QStringList());
        } else {
            QCOMPARE(problems.size(), 1);
            QVERIFY2(problems.first().contains(problem), qPrintable(problems.first()));
        }
    }

    // A value removed takes its limits with it; nothing defined leaves no [Calc] group, and
    // the rest of the file is as it was.
    void removedValuesLeaveNoGroups()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("options.ini");
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue("Meter-KVB/LimitsAndTrigger/AlarmAbove", 3.0);
            CalcOptions::writeAll(settings,
                                  {value("P [W] = KVA * KVB", 5.0), value("Q = KVA", 1.0)});
        }
        {
            QSettings settings(path, QSettings::IniFormat);
            CalcOptions::writeAll(settings, {value("Q = KVA", 2.0)});
            QVERIFY(!settings.childGroups().contains("Calc-P"));
            QCOMPARE(settings.value("Calc-Q/LimitsAndTrigger/AlarmAbove").toDouble(), 2.0);
        }
        QSettings settings(path, QSettings::IniFormat);
        CalcOptions::writeAll(settings, {});
        const QStringList groups = settings.childGroups();
        QVERIFY2(!groups.contains("Calc") && !groups.contains("Calc-Q"),
                 qPrintable(groups.join(',')));
        QCOMPARE(settings.value("Meter-KVB/LimitsAndTrigger/AlarmAbove").toDouble(), 3.0);
    }
};

QTEST_GUILESS_MAIN(TstCalcOptions)
#include "tst_calcoptions.moc"
