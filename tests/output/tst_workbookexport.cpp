// The workbook export: what lands in the file, the calls it makes, and how it fails.

#include "csvexport.h"
#include "excelautomation.h"
#include "meterjoin.h"
#include "readingfixture.h"
#include "sheetreader.h"
#include "workbookexport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

QStringList folderEntries(const QString &path)
{
    // Hidden entries are included, so a temporary or backup file left next to the target would
    // show up. Entries come in QDir's default name order.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Wraps an automation object and its sub-objects, and makes the member named failing fail
// once allowed calls of it have gone through: querySubObject gives no object, dynamicCall
// reports an error, setControl returns false.
class FailingObject : public AutomationObject
{
public:
    // One Plan is shared by a wrapper and every sub-object wrapper it hands out, so the allowance
    // counts across the whole object tree. For example, failing "Cells(int,int)" with allowed 9
    // lets nine cell queries through from any sheet and refuses the tenth.
    struct Plan {
        QByteArray failing;
        int allowed = 0;
        // Counts the FailingObject wrappers currently alive. It returns to 0 only when the export
        // has released every object it was given.
        int liveObjects = 0;
    };

    FailingObject(std::unique_ptr<AutomationObject> inner, std::shared_ptr<Plan> plan)
        : inner(std::move(inner)), plan(std::move(plan))
    {
        ++this->plan->liveObjects;
    }
    ~FailingObject() override { --plan->liveObjects; }

    bool setControl(const QString &control) override
    {
        // The check comes before the inner call, so a refused setControl never reaches the traced
        // object underneath.
        return !fails("setControl") && inner->setControl(control);
    }
    std::unique_ptr<AutomationObject> querySubObject(const char *name, const QVariant &var1,
                                                     const QVariant &var2) override
    {
        // Cleared on each call, so lastError reports this wrapper's refusal only for the call that
        // was refused, and otherwise the inner object's error.
        error.clear();
        if (fails(name)) {
            error = QStringLiteral("refused");
            return nullptr;
        }
        auto sub = inner->querySubObject(name, var1, var2);
        // A null inner result passes through unwrapped.
        if (!sub)
            return nullptr;
        // Every sub-object is wrapped with the same plan, so failures can be planted anywhere
        // below the application.
        return std::make_unique<FailingObject>(std::move(sub), plan);
    }
    QVariant dynamicCall(const char *function, const QVariant &var1) override
    {
        error.clear();
        if (fails(function)) {
            error = QStringLiteral("refused");
            return QVariant();
        }
        return inner->dynamicCall(function, var1);
    }
    bool setProperty(const char *name, const QVariant &value) override
    {
        error.clear();
        return !fails(name) && inner->setProperty(name, value);
    }
    QString lastError() const override { return error.isEmpty() ? inner->lastError() : error; }

private:
    // Only the named member counts down. The decrement happens after the comparison, so with
    // allowed 2 the first two calls pass (2→1, 1→0) and the third fails. From then on allowed
    // stays at or below zero, so every later call of that member fails too.
    bool fails(const char *member)
    {
        if (plan->failing != member)
            return false;
        return plan->allowed-- <= 0;
    }

    std::unique_ptr<AutomationObject> inner;
    std::shared_ptr<Plan> plan;
    QString error;
};

} // namespace

// Registers the result enum so it can serve as a QTest data column.
Q_DECLARE_METATYPE(WorkbookExportResult)

class TstWorkbookExport : public QObject
{
    Q_OBJECT

private slots:
    void writesHeaderAndEveryCell_data();
    void writesHeaderAndEveryCell();
    void callSequenceForOneRow();
    void writesTheNamedFile_data();
    void writesTheNamedFile();
    void replacingKeepsTheFileAsSetUp_data();
    void replacingKeepsTheFileAsSetUp();
    void unwritableTarget_data();
    void unwritableTarget();
    void missingObjectEndsExport_data();
    void missingObjectEndsExport();
    void noApplication();
    void textsBecomeCellsAsTyped();
    void timesAndValuesAreTyped();
    void markersSheet();
    void wideTableOfSeveralMeters();
};

void TstWorkbookExport::writesHeaderAndEveryCell_data()
{
    QTest::addColumn<QVector<int>>("rowCounts");
    // An empty table still produces the header row.
    QTest::newRow("empty table") << QVector<int>{0};
    QTest::newRow("one row") << QVector<int>{1};
    QTest::newRow("rows of every kind") << QVector<int>{12};
    // The second table is numbered from 10001 and continues directly below the first.
    QTest::newRow("two tables continue the rows") << QVector<int>{3, 4};
}

void TstWorkbookExport::writesHeaderAndEveryCell()
{
    QFETCH(QVector<int>, rowCounts);
    std::vector<std::unique_ptr<DMMModel>> models;
    int total = 0;
    for (int count : rowCounts) {
        // The table's index is passed on, so each table gets its own numbering.
        models.push_back(makeModel(count, int(models.size())));
        total += count;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("readings.xls"));

    // The trace records each call made on the automation objects and counts how many of them are
    // alive.
    AutomationTrace trace;
    {
        // The application object is destroyed at the end of this block, which is what lets
        // liveObjects drop to 0 afterwards.
        auto app = createExcelAutomation(&trace);
        QCOMPARE(exportWorkbook(*app, modelList(models), path), WorkbookExportResult::Saved);
        // After a successful export only the application object itself is still alive; every
        // workbook, sheet and cell object has been released.
        QCOMPARE(trace.liveObjects, 1);
    }
    QCOMPARE(trace.liveObjects, 0);
    // Exactly the named file remains, with no temporary file next to it.
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("readings.xls")});

    const SheetContents sheet = readWorkbook(path);
    QVERIFY(sheet.ok);
    QCOMPARE(sheet.sheetName, QStringLiteral("Sheet1"));
    // One header row plus one row per reading, across all tables.
    QCOMPARE(sheet.rows.size(), total + 1);
    QCOMPARE(sheet.rows.at(0), (QStringList{"No.", "Time", "Function", "Range", "Value", "Unit"}));
    // The header is text, type "s".
    QCOMPARE(sheet.types.at(0), (QStringList{"s", "s", "s", "s", "s", "s"}));
    // Each cell holds the table's row; numbers and times are numbers a sum or a chart can
    // use: the time the reading's date and time to the millisecond, the value a number of
    // the column's one format.
    int sheetRow = 1;
    for (const auto &model : models) {
        for (int r = 0; r < model->rowCount(); ++r, ++sheetRow) {
            QStringList expected, types;
            for (int c = 0; c < model->columnCount(); ++c)
                expected.append(model->index(r, c).data(Qt::DisplayRole).toString().trimmed());
            // The Time cell holds the reading's full date and time to the millisecond, not the
            // table's shorter text.
            expected[1] = model->reading(r)->time().toString("yyyy-MM-dd hh:mm:ss.zzz");
            // The Value cell is the display text read as a number and printed with up to 15
            // significant digits. For example, " .1234" becomes 0.1234, shown as "0.1234".
            expected[4] = QString::number(expected.at(4).toDouble(), 'g', 15);
            QCOMPARE(sheet.rows.at(sheetRow), expected);
            QCOMPARE(sheet.types.at(sheetRow),
                     (QStringList{"n", "d", "s", "n", "n", expected.at(5).isEmpty() ? "" : "s"}));
            // Only the first five columns' number formats are checked. Time carries its
            // millisecond format and the rest stay General.
            QCOMPARE(sheet.formats.at(sheetRow).mid(0, 5),
                     (QStringList{"General", "yyyy-mm-dd hh:mm:ss.000", "General", "General",
                                  "General"}));
        }
    }
    if (total > 0) // the table's text, not the reading's: the lost zero is back
        QCOMPARE(sheet.rows.at(1),
                 (QStringList{"1", "2026-03-01 14:05:09.000", "DC", "2", "0.1234", "V"}));
    // The second table's first row directly follows the first table and the header, at sheet row
    // rowCounts[0] + 1.
    if (rowCounts.size() > 1)
        QCOMPARE(sheet.rows.at(rowCounts.at(0) + 1).at(0), QStringLiteral("10001"));
}

void TstWorkbookExport::callSequenceForOneRow()
{
    auto model = makeModel(1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.xls"));
    AutomationTrace trace;
    auto app = createExcelAutomation(&trace);
    QCOMPARE(exportWorkbook(*app, {model.get()}, path), WorkbookExportResult::Saved);

    // The order matters for planted failures. The application is started hidden with alerts off,
    // then a workbook is added and its first sheet fetched. The header cells are written one at a
    // time, and the Time column gets its format and width before any data. Data cells are written
    // row by row, then the workbook is saved under the native path, closed without saving again,
    // and the application quits.
    const QStringList expected = {
        "application setControl Excel.Application",
        "application dynamicCall SetVisible(bool) false",
        "application setProperty DisplayAlerts false",
        "application querySubObject Workbooks",
        "workbooks dynamicCall Add",
        "application querySubObject ActiveWorkBook",
        "workbook querySubObject Sheets",
        "sheets querySubObject Item(int) 1",
        "sheet querySubObject Cells(int,int) 1 1",
        "cell(1,1) dynamicCall Value No.",
        "sheet querySubObject Cells(int,int) 1 2",
        "cell(1,2) dynamicCall Value Time",
        "sheet querySubObject Cells(int,int) 1 3",
        "cell(1,3) dynamicCall Value Function",
        "sheet querySubObject Cells(int,int) 1 4",
        "cell(1,4) dynamicCall Value Range",
        "sheet querySubObject Cells(int,int) 1 5",
        "cell(1,5) dynamicCall Value Value",
        "sheet querySubObject Cells(int,int) 1 6",
        "cell(1,6) dynamicCall Value Unit",
        "sheet querySubObject Columns(int) 2",
        "column(2) setProperty NumberFormat yyyy-mm-dd hh:mm:ss.000",
        "column(2) setProperty ColumnWidth 23",
        "sheet querySubObject Cells(int,int) 2 1",
        "cell(2,1) dynamicCall Value 1",
        "sheet querySubObject Cells(int,int) 2 2",
        "cell(2,2) dynamicCall Value 2026-03-01T14:05:09.000",
        "sheet querySubObject Cells(int,int) 2 3",
        "cell(2,3) dynamicCall Value DC",
        "sheet querySubObject Cells(int,int) 2 4",
        "cell(2,4) dynamicCall Value 2",
        "sheet querySubObject Cells(int,int) 2 5",
        "cell(2,5) dynamicCall Value 0.1234",
        "sheet querySubObject Cells(int,int) 2 6",
        "cell(2,6) dynamicCall Value V",
        "workbook dynamicCall SaveAs(const QString &) " + QDir::toNativeSeparators(path),
        "workbook dynamicCall Close(Boolean) false",
        "application dynamicCall Quit(void)",
    };
    QCOMPARE(trace.calls, expected);
}

void TstWorkbookExport::writesTheNamedFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("existing"); // files there before, each holding "old"
    QTest::addColumn<WorkbookExportResult>("result");
    // An empty value means no file may hold the workbook.
    QTest::addColumn<QString>("written"); // the file that holds the workbook afterwards
    QTest::newRow("existing file replaced")
        << "old.xls" << QStringList{"old.xls"} << WorkbookExportResult::Saved << "old.xls";
    // A name without a suffix gets ".xlsx".
    QTest::newRow("missing suffix added")
        << "plain" << QStringList{} << WorkbookExportResult::Saved << "plain.xlsx";
    // Adding the suffix would overwrite data.xlsx, which the user did not name, so the export
    // fails and that file keeps "old".
    QTest::newRow("added suffix never replaces a file")
        << "data" << QStringList{"data.xlsx"} << WorkbookExportResult::Failed << QString();
    // The existing file named "data" is left alone, and the workbook goes to data.xlsx.
    QTest::newRow("file without suffix stays")
        << "data" << QStringList{"data"} << WorkbookExportResult::Saved << "data.xlsx";
    // A suffix the user typed is kept, and the neighbouring data.xlsx stays untouched.
    QTest::newRow("typed suffix kept")
        << "data.xls" << QStringList{"data.xlsx"} << WorkbookExportResult::Saved << "data.xls";
}

void TstWorkbookExport::writesTheNamedFile()
{
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QFETCH(WorkbookExportResult, result);
    QFETCH(QString, written);
    auto model = makeModel(2);
    QTemporaryDir dir;
    for (const QString &file : existing) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    auto app = createExcelAutomation();
    QCOMPARE(exportWorkbook(*app, {model.get()}, dir.filePath(name)), result);

    // The folder must hold exactly the files that were there before, plus the written one.
    QStringList expected = existing;
    if (!written.isEmpty() && !expected.contains(written))
        expected.append(written);
    expected.sort();
    QCOMPARE(folderEntries(dir.path()), expected);
    for (const QString &file : expected) {
        if (file == written) {
            // The written file holds the header and both readings.
            QCOMPARE(readWorkbook(dir.filePath(file)).rows.size(), 3);
        } else {
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("old"));
        }
    }
}

// Replacing a file keeps what the user set up around it.
void TstWorkbookExport::replacingKeepsTheFileAsSetUp_data()
{
    QTest::addColumn<QString>("name");
    // When set, name is a link to "real/<name>", and the replacement must land in that target.
    QTest::addColumn<bool>("throughLink"); // name is a link to "real/<name>"
    QTest::addColumn<int>("mode");
    QTest::newRow("private file") << "private.xls" << false << 0600;
    QTest::newRow("shared file") << "shared.xls" << false << 0664;
    QTest::newRow("through a symbolic link") << "linked.xls" << true << 0640;
    // 250 letters plus ".xlsx" make 255 characters, the usual longest file name on Linux file
    // systems.
    QTest::newRow("longest name") << QString(250, QLatin1Char('n')) + ".xlsx" << false << 0644;
}

void TstWorkbookExport::replacingKeepsTheFileAsSetUp()
{
    QFETCH(QString, name);
    QFETCH(bool, throughLink);
    QFETCH(int, mode);
    auto model = makeModel(2);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString path = dir.filePath(name);
    // real is the file actually on disk, either the link's target or the named file itself.
    const QString real = throughLink ? dir.filePath(QStringLiteral("real/") + name) : path;
    {
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
    if (throughLink)
        QVERIFY(QFile::link(QStringLiteral("real/") + name, path));

    auto app = createExcelAutomation();
    QCOMPARE(exportWorkbook(*app, {model.get()}, path), WorkbookExportResult::Saved);
    // The workbook replaced the contents of the real file, reaching it through the link where
    // there is one.
    QCOMPARE(readWorkbook(real).rows.size(), 3);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(real).constData(), &st), 0);
    // All permission bits, including setuid, setgid and sticky, must be those set before the
    // export.
    QCOMPARE(int(st.st_mode & 07777), mode);
    // The link is still a link and was not replaced by a plain file.
    QCOMPARE(QFileInfo(path).isSymLink(), throughLink);
    QStringList expected{name, QStringLiteral("real")};
    expected.sort();
    QCOMPARE(folderEntries(dir.path()), expected);
    // No leftover file in either folder; "real" holds only the linked file, if any.
    QCOMPARE(folderEntries(dir.filePath(QStringLiteral("real"))).size(), throughLink ? 1 : 0);
}

void TstWorkbookExport::unwritableTarget_data()
{
    // The first two rows name a path whose folder does not exist and a path that is an existing
    // folder.
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("missing folder") << QStringLiteral("missing/readings.xls") << false << false;
    QTest::newRow("name of a folder") << QStringLiteral("sub") << false << false;
    QTest::newRow("read-only folder") << QStringLiteral("sub/readings.xls") << true << false;
    QTest::newRow("disk full") << QStringLiteral("sub/readings.xls") << false << true;
}

void TstWorkbookExport::unwritableTarget()
{
    QFETCH(QString, target);
    QFETCH(bool, readOnlyFolder);
    QFETCH(bool, diskFull);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString sub = dir.filePath(QStringLiteral("sub"));
    if (readOnlyFolder) {
        // Leaves the owner read and search rights but no write right.
        QVERIFY(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
        // Under rights that ignore folder permissions, such as root, the probe write succeeds.
        // Write access is then restored and the case is skipped, since the folder cannot refuse
        // the export.
        QFile probe(sub + QLatin1String("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("Running with rights that ignore folder permissions");
        }
    }
    // 2000 rows make the workbook larger than the 4 KiB limit set below. Three rows would fit.
    auto model = makeModel(diskFull ? 2000 : 3);
    AutomationTrace trace;
    auto app = createExcelAutomation(&trace);
    // A file size limit makes every write past 4 KiB fail the way a full disk does.
    rlimit saved{};
    if (diskFull) {
        // Without this, exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the
        // process. Ignored, the offending write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const auto result = exportWorkbook(*app, {model.get()}, dir.filePath(target));
    // The old limit is restored right after the export, so the reading and cleanup below are not
    // cut short.
    if (diskFull)
        setrlimit(RLIMIT_FSIZE, &saved);
    // Restores write access so QTemporaryDir can remove the folder.
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(result, WorkbookExportResult::Failed);
    // A failed export leaves nothing behind, not even a partial file.
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("sub")});
    QCOMPARE(folderEntries(sub), QStringList());
    // Even on failure the application is told to quit last.
    QCOMPARE(trace.calls.constLast(), QStringLiteral("application dynamicCall Quit(void)"));
    // Only the application object is still alive; every sub-object has been released.
    QCOMPARE(trace.liveObjects, 1);
}

void TstWorkbookExport::missingObjectEndsExport_data()
{
    QTest::addColumn<QByteArray>("failing");
    QTest::addColumn<int>("allowed");
    // workbookClosed says whether Close should be called. Once the active workbook was obtained, a
    // later failure still closes it; failures before that point have no workbook to close.
    QTest::addColumn<bool>("workbookClosed");
    QTest::newRow("no workbooks") << QByteArray("Workbooks") << 0 << false;
    QTest::newRow("new workbook refused") << QByteArray("Add") << 0 << false;
    QTest::newRow("no active workbook") << QByteArray("ActiveWorkBook") << 0 << false;
    QTest::newRow("no sheets") << QByteArray("Sheets") << 0 << true;
    QTest::newRow("no first sheet") << QByteArray("Item(int)") << 0 << true;
    QTest::newRow("no header cell") << QByteArray("Cells(int,int)") << 0 << true;
    // With allowed 9, the six header queries and three data queries pass, and the tenth, the first
    // reading's fourth cell, is refused.
    QTest::newRow("no data cell midway") << QByteArray("Cells(int,int)") << 9 << true;
    QTest::newRow("no time column") << QByteArray("Columns(int)") << 0 << true;
    QTest::newRow("time column refuses its format") << QByteArray("NumberFormat") << 0 << true;
    // Six header values and eight data values pass, and the fifteenth, the second reading's third
    // cell, is refused.
    QTest::newRow("cell refuses its value") << QByteArray("Value") << 14 << true;
    QTest::newRow("save refused") << QByteArray("SaveAs(const QString &)") << 0 << true;
}

void TstWorkbookExport::missingObjectEndsExport()
{
    QFETCH(QByteArray, failing);
    QFETCH(int, allowed);
    QFETCH(bool, workbookClosed);
    auto model = makeModel(4);
    QTemporaryDir dir;
    AutomationTrace trace;
    auto plan = std::make_shared<FailingObject::Plan>();
    plan->failing = failing;
    plan->allowed = allowed;
    {
        // The wrapper sits between the export and the traced objects, so both the wrapper count
        // and the trace's count can be checked.
        FailingObject app(createExcelAutomation(&trace), plan);
        QCOMPARE(exportWorkbook(app, {model.get()}, dir.filePath(QStringLiteral("r.xls"))),
                 WorkbookExportResult::Failed);
        // Inside the block only the application wrapper is alive, so everything the export
        // obtained has been released.
        QCOMPARE(plan->liveObjects, 1);
        QCOMPARE(trace.liveObjects, 1);
    }
    QCOMPARE(plan->liveObjects, 0);
    QCOMPARE(trace.liveObjects, 0);
    // No workbook file may appear.
    QCOMPARE(folderEntries(dir.path()), QStringList());
    QCOMPARE(trace.calls.constLast(), QStringLiteral("application dynamicCall Quit(void)"));
    QCOMPARE(trace.calls.contains(QStringLiteral("workbook dynamicCall Close(Boolean) false")),
             workbookClosed);
    // SaveAs is never traced: either it was refused by the wrapper before reaching the traced
    // object, or the export stopped before calling it.
    QVERIFY(trace.calls.filter(QStringLiteral("SaveAs")).isEmpty());
}

void TstWorkbookExport::noApplication()
{
    auto model = makeModel(2);
    QTemporaryDir dir;
    AutomationTrace trace;
    auto plan = std::make_shared<FailingObject::Plan>();
    // allowed stays 0, so the very first setControl is refused.
    plan->failing = "setControl";
    FailingObject app(createExcelAutomation(&trace), plan);
    QCOMPARE(exportWorkbook(app, {model.get()}, dir.filePath(QStringLiteral("r.xls"))),
             WorkbookExportResult::NoApplication);
    // The trace is empty: the refused setControl never reached the traced object, and the export
    // made no other call after it.
    QCOMPARE(trace.calls, QStringList());
    QCOMPARE(folderEntries(dir.path()), QStringList());
}

void TstWorkbookExport::textsBecomeCellsAsTyped()
{
    // A text handed to a cell, and the cell the workbook holds: type, number format, what a
    // spreadsheet shows and the value. The meter's value texts come with blanks and a
    // blank after the minus; overloads and error displays stay text.
    struct Case {
        const char *text;
        // In the order type, number format, shown text and stored value. A text value appears in
        // single quotes, or in double quotes when it holds an apostrophe.
        const char *cell;
    };
    // Worked cases: " 5.000" becomes a number formatted "0.000", so it still shows 5.000 while
    // holding 5.0. "7:30" becomes a time shown as 07:30, while "24:00:00" and "12:60" stay text.
    // "-0.000" shows 0.000. Seventeen digits stay text.
    const Case cases[] = {
        {" 5.000", "n|0.000|5.000|5.0"},
        {"- 2.345", "n|0.000|-2.345|-2.345"},
        {"-12.34", "n|0.00|-12.34|-12.34"},
        {"0.1234", "n|0.0000|0.1234|0.1234"},
        {".5", "n|0.0|0.5|0.5"},
        {"5.", "n|General|5|5.0"},
        {"+7", "n|General|7|7.0"},
        {"10001", "n|General|10001|10001.0"},
        {"-0.000", "n|0.000|0.000|0.0"},
        {"1.5e3", "n|0.0E+00|1.5E+03|1500.0"},
        {"14:05:09", "d|hh:mm:ss|14:05:09|14:05:09"},
        {"23:59:59", "d|hh:mm:ss|23:59:59|23:59:59"},
        {"7:30", "d|hh:mm|07:30|07:30:00"},
        {"24:00:00", "s|General|24:00:00|'24:00:00'"},
        {"12:60", "s|General|12:60|'12:60'"},
        {"  .OL ", "s|General|  .OL |'  .OL '"},
        {"-  .OL ", "s|General|-  .OL |'-  .OL '"},
        {" . Err", "s|General| . Err|' . Err'"},
        {"1:;>?", "s|General|1:;>?|'1:;>?'"},
        {"nan", "s|General|nan|'nan'"},
        {"inf", "s|General|inf|'inf'"},
        {"1e400", "s|General|1e400|'1e400'"},
        {"1,5", "s|General|1,5|'1,5'"},
        {"5 V", "s|General|5 V|'5 V'"},
        {"- -5", "s|General|- -5|'- -5'"},
        {".", "s|General|.|'.'"},
        {"1e", "s|General|1e|'1e'"},
        {"12345678901234567", "s|General|12345678901234567|'12345678901234567'"},
        {"DC", "s|General|DC|'DC'"},
        // After an apostrophe, text whatever it holds; the apostrophe is not shown.
        {"'12:30", "s|General|12:30|'12:30'"},
        {"' 5.000", "s|General| 5.000|' 5.000'"},
        {"'=1+1", "s|General|=1+1|'=1+1'"},
        {"''", "s|General|'|\"'\""},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.xlsx"));
    {
        auto app = createExcelAutomation();
        // Drives the automation objects directly, the way the export does, so each text reaches a
        // cell as it stands.
        QVERIFY(app->setControl(QStringLiteral("Excel.Application")));
        auto books = app->querySubObject("Workbooks");
        books->dynamicCall("Add");
        auto book = app->querySubObject("ActiveWorkBook");
        auto sheet = book->querySubObject("Sheets")->querySubObject("Item(int)", 1);
        int row = 1;
        // One case per row, in column 1.
        for (const Case &c : cases)
            sheet->querySubObject("Cells(int,int)", row++, 1)
                ->dynamicCall("Value", QString::fromUtf8(c.text));
        book->dynamicCall("SaveAs(const QString &)", path);
        // A failed save is reported with the workbook's own error text.
        QVERIFY2(book->lastError().isEmpty(), qPrintable(book->lastError()));
    }
    const SheetContents sheet = readWorkbook(path);
    QVERIFY(sheet.ok);
    QStringList expected, actual;
    // All cases are collected into one list compared once, so a failure shows every mismatching
    // case along with its input text.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        expected << QStringLiteral("%1 -> %2").arg(cases[i].text, cases[i].cell);
        actual << QStringLiteral("%1 -> %2|%3|%4|%5")
                      .arg(cases[i].text, sheet.types.value(int(i)).value(0),
                           sheet.formats.value(int(i)).value(0), sheet.rows.value(int(i)).value(0),
                           sheet.values.value(int(i)).value(0));
    }
    QCOMPARE(actual, expected);
}

void TstWorkbookExport::timesAndValuesAreTyped()
{
    // A reading, and the Time and Value cells the first sheet holds for it (type, number
    // format, value): a date-time to the millisecond, a number of one format whatever
    // decimals the meter showed, an overload's or an error's display as text.
    struct Case {
        QDateTime time;
        ReadingShape shape;
        const char *timeCell;
        // In the order type, number format and value; the Time cell's format is checked on its own
        // below.
        const char *valueCell;
    };
    const QString timeFormat = QStringLiteral("yyyy-mm-dd hh:mm:ss.000");
    const QDate day(2026, 3, 1);
    // Unlike texts typed straight into cells, exported values stay General whatever decimals the
    // meter showed: " 5.000" gives 5, shown as 5. A whole-second time stores no fraction, and a
    // reading with an offset keeps its own clock time (08:00:00.500).
    const Case cases[] = {
        {QDateTime(day, QTime(14, 5, 9, 125)),
         {QStringLiteral("DC"), 20, QStringLiteral(" 5.000"), QStringLiteral("V")},
         "d|2026-03-01 14:05:09.125|2026-03-01T14:05:09.125000",
         "n|General|5|5.0"},
        {QDateTime(day, QTime(14, 5, 9, 0)),
         {QStringLiteral("DC"), 2, QStringLiteral(" .1234"), QStringLiteral("V")},
         "d|2026-03-01 14:05:09.000|2026-03-01T14:05:09",
         "n|General|0.1234|0.1234"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)),
         {QStringLiteral("DC"), 20, QStringLiteral("- 2.345"), QStringLiteral("V")},
         "d|2026-12-31 23:59:59.999|2026-12-31T23:59:59.999000",
         "n|General|-2.345|-2.345"},
        {QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 1)),
         {QStringLiteral("RES"), 200, QStringLiteral("123.4"), QStringLiteral("\u03A9")},
         "d|2027-01-01 00:00:00.001|2027-01-01T00:00:00.001000",
         "n|General|123.4|123.4"},
        {QDateTime(day, QTime(8, 0, 0, 500), Qt::OffsetFromUTC, -5 * 3600),
         {QStringLiteral("AC"), 20, QStringLiteral("-12.34"), QStringLiteral("mV")},
         "d|2026-03-01 08:00:00.500|2026-03-01T08:00:00.500000",
         "n|General|-12.34|-12.34"},
        {QDateTime(day, QTime(14, 5, 10, 250)),
         {QStringLiteral("DC"), 20, QStringLiteral("  .OL "), QStringLiteral("V")},
         "d|2026-03-01 14:05:10.250|2026-03-01T14:05:10.250000",
         "s|General|  .OL |'  .OL '"},
        {QDateTime(day, QTime(14, 5, 10, 750)),
         {QStringLiteral("Freq"), 0, QStringLiteral(" . Err"), QStringLiteral("Hz")},
         "d|2026-03-01 14:05:10.750|2026-03-01T14:05:10.750000",
         "s|General| . Err|' . Err'"},
    };
    // The readings are added one after another, in case order.
    DMMModel model(0, 10000);
    QStringList expected;
    for (const Case &c : cases) {
        model.addReading(makeReading(c.shape, c.time));
        expected << QStringLiteral("%1 | %2").arg(c.timeCell, c.valueCell);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.xlsx"));
    auto app = createExcelAutomation();
    // The marker points at the third reading, row index 2.
    const QVector<Marker> markers = {makeMarker(1, 2, QStringLiteral("on the third"))};
    QCOMPARE(exportWorkbook(*app, {&model}, path, markers), WorkbookExportResult::Saved);

    const SheetContents sheet = readWorkbook(path);
    QVERIFY(sheet.ok);
    QCOMPARE(sheet.rows.size(), int(std::size(cases)) + 1);
    // Joins type, format, shown text and value with "|". Without the format, the empty field
    // leaves "||", which the replace collapses, giving the three-field form the Time cases use.
    const auto cellOf = [](const SheetContents &sheet, int row, int column, bool withFormat) {
        return QStringList{sheet.types.at(row).value(column),
                           withFormat ? sheet.formats.at(row).value(column) : QString(),
                           sheet.rows.at(row).value(column), sheet.values.at(row).value(column)}
            .join(QLatin1Char('|'))
            .replace(QLatin1String("||"), QLatin1String("|"));
    };
    QStringList actual;
    for (int r = 1; r < sheet.rows.size(); ++r) {
        // Every Time cell carries the millisecond date-time format.
        QCOMPARE(sheet.formats.at(r).value(1), timeFormat);
        actual << QStringLiteral("%1 | %2").arg(cellOf(sheet, r, 1, false),
                                                cellOf(sheet, r, 4, true));
    }
    QCOMPARE(actual, expected);

    // The markers' sheet holds its reading's time and value alike.
    const SheetContents marked = readWorkbook(path, 1);
    QVERIFY(marked.ok);
    // A header row plus the single marker's row.
    QCOMPARE(marked.rows.size(), 2);
    QCOMPARE(marked.formats.at(1).value(1), timeFormat);
    // On the markers sheet, Time and Value sit in columns 1 and 2, and they must match the third
    // reading's cells on the first sheet.
    QCOMPARE(QStringLiteral("%1 | %2").arg(cellOf(marked, 1, 1, false), cellOf(marked, 1, 2, true)),
             expected.at(2));
}

void TstWorkbookExport::markersSheet()
{
    // Two tables, as the window may hold them; markers count their rows in order.
    std::vector<std::unique_ptr<DMMModel>> models;
    // Two tables of six rows. The second is numbered from 10001, so across both, row 7 is its
    // second row (10002).
    models.push_back(makeModel(6));
    models.push_back(makeModel(6, 1));
    // The note mixes non-ASCII text, a comma and double quotes.
    const QString unusual = QString::fromUtf8("5 \xce\xa9 \xc2\xb1 2 %, \"quoted\"");
    // Rows count across both tables. Two markers share row 7 and keep their given order. The empty
    // note of the link-lost marker reads "link lost", while the other empty note stays empty. Row
    // 12 lies past the twelve rows.
    const QVector<Marker> markers = {
        makeMarker(1, 3, QStringLiteral("probe moved")),
        makeMarker(2, 0, QString(), Marker::Kind::LinkLost),
        makeMarker(3, 7, QStringLiteral("12:30")),
        makeMarker(4, 7, QStringLiteral("=1+1")),
        makeMarker(5, 9, QString()),
        makeMarker(6, 11, unusual),
        makeMarker(7, 12, QStringLiteral("past the table")),
    };
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.xlsx"));
    const QString marked = dir.filePath(QStringLiteral("marked.xlsx"));
    auto app = createExcelAutomation();
    QCOMPARE(exportWorkbook(*app, modelList(models), plain), WorkbookExportResult::Saved);
    // The same application object serves two exports in a row.
    QCOMPARE(exportWorkbook(*app, modelList(models), marked, markers), WorkbookExportResult::Saved);

    // The first sheet is the one written without markers, cell for cell.
    const SheetContents first = readWorkbook(marked);
    const SheetContents without = readWorkbook(plain);
    QVERIFY(first.ok && without.ok);
    QCOMPARE(without.sheetNames, QStringList{"Sheet1"});
    QCOMPARE(first.sheetNames, (QStringList{"Sheet1", "Markers"}));
    QCOMPARE(first.sheetName, without.sheetName);
    // The markers add a sheet but change nothing on the first one.
    QCOMPARE(first.rows, without.rows);
    QCOMPARE(first.types, without.types);
    QCOMPARE(first.formats, without.formats);
    QCOMPARE(first.values, without.values);

    // The second: a row per marker on the table, in the order of their readings, with the
    // reading's No., Time and Value as the first sheet has them, and the note as text.
    const SheetContents sheet = readWorkbook(marked, 1);
    QVERIFY(sheet.ok);
    QCOMPARE(sheet.sheetName, QStringLiteral("Markers"));
    // Table row r sits at sheet row r + 1, below the header. Its No., Time and Value are columns
    // 0, 1 and 4.
    const auto cellsOf = [&first](int tableRow, const QString &note) {
        const QStringList row = first.rows.at(tableRow + 1);
        return QStringList{row.at(0), row.at(1), row.at(4), note};
    };
    // Ordered by row, with the marker past the table left out.
    const QVector<QStringList> expected = {
        {"No.", "Time", "Value", "Note"},
        cellsOf(0, "link lost"),
        cellsOf(3, "probe moved"),
        cellsOf(7, "12:30"),
        cellsOf(7, "=1+1"),
        cellsOf(9, ""),
        cellsOf(11, unusual),
    };
    QCOMPARE(sheet.rows.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        QStringList row = sheet.rows.at(r);
        while (row.size() < 4)
            row.append(QString()); // an empty last cell is no cell
        QCOMPARE(row, expected.at(r));
    }
    // The row-9 marker falls on the second table's fourth row, hence 10004.
    QCOMPARE(sheet.rows.at(5).at(0), QStringLiteral("10004")); // the second table's No.
    // Numbers and times as on the first sheet; notes text, whatever they look like.
    QCOMPARE(sheet.types.at(3), (QStringList{"n", "d", "n", "s"}));
    // "=1+1" is stored as text, not as a formula.
    QCOMPARE(sheet.values.at(4).at(3), QStringLiteral("'=1+1'"));
}

void TstWorkbookExport::wideTableOfSeveralMeters()
{
    // Two meters of their own pace and units, one with an overload and a change of function:
    // the CSV file and the workbook hold the same wide table, the join's.
    const QDateTime start(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::OffsetFromUTC, 3600);
    std::vector<std::unique_ptr<DMMData>> volts, amps;
    const ReadingShape dc{QStringLiteral("DC"), 20, QStringLiteral(" 5.000"), QStringLiteral("V")};
    const ReadingShape ac{QStringLiteral("AC"), 20, QStringLiteral(" 6.250"), QStringLiteral("V")};
    const ReadingShape ol{QStringLiteral("DC"), 20, QStringLiteral("  OL "), QStringLiteral("V")};
    const ReadingShape amp{QStringLiteral("DC"), 2, QStringLiteral("-0.125"), QStringLiteral("A")};
    volts.emplace_back(makeReading(dc, start));
    volts.emplace_back(makeReading(ol, start.addMSecs(500)));
    volts.back()->setStatus(0x40);
    volts.emplace_back(makeReading(dc, start.addMSecs(1000)));
    volts.emplace_back(makeReading(ac, start.addMSecs(1500)));
    amps.emplace_back(makeReading(amp, start.addMSecs(20)));
    amps.emplace_back(makeReading(amp, start.addMSecs(1020)));
    // The accessor captures the vector by reference, so volts and amps must outlive the join.
    const auto meterOf = [](const QString &name, const std::vector<std::unique_ptr<DMMData>> &r) {
        return MeterJoin::Meter{name, qint64(r.size()),
                                [&r](qint64 i) -> const DMMData & { return *r[size_t(i)]; }};
    };
    const MeterJoin join(
        {meterOf(QStringLiteral("KVA"), volts), meterOf(QStringLiteral("KVB"), amps)});
    QCOMPARE(join.defaultToleranceMs(), qint64(500)); // half of KVB's second
    // KVA's change of function gives it two columns, DC V and AC V. KVB's readings at +20 ms and
    // +1020 ms fall within the 500 ms tolerance of KVA's rows at 0 s and 1 s and join them. Values
    // print in their shortest form (" 6.250" → 6.25), the overload text is trimmed to "OL", and
    // gaps are empty fields. Lines end in CRLF.
    const QByteArray expected = "time,KVA DC V,KVA AC V,KVB DC A\r\n"
                                "2026-03-01T14:05:09.000+01:00,5,,-0.125\r\n"
                                "2026-03-01T14:05:09.500+01:00,OL,,\r\n"
                                "2026-03-01T14:05:10.000+01:00,5,,-0.125\r\n"
                                "2026-03-01T14:05:10.500+01:00,,6.25,\r\n";

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("wide.csv"));
    QString error;
    QVERIFY2(exportWideCsv(join, csv, &error), qPrintable(error));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    // A file that cannot be written is reported, and nothing is left behind.
    QVERIFY(!exportWideCsv(join, dir.filePath(QStringLiteral("no/such/folder/wide.csv")), &error));
    QVERIFY(!error.isEmpty());
    // The failed attempt left no file, and the earlier CSV is untouched.
    QCOMPARE(folderEntries(dir.path()), QStringList{"wide.csv"});

    const QString xlsx = dir.filePath(QStringLiteral("wide.xlsx"));
    auto app = createExcelAutomation();
    QCOMPARE(exportWideWorkbook(*app, join, xlsx), WorkbookExportResult::Saved);
    const SheetContents sheet = readWorkbook(xlsx);
    QVERIFY(sheet.ok);
    QCOMPARE(sheet.sheetNames, QStringList{"Sheet1"});
    // The final CRLF leaves an empty last element after the split, hence one line fewer.
    const QList<QByteArray> lines = expected.split('\n');
    QCOMPARE(sheet.rows.size(), lines.size() - 1);
    for (int r = 0; r < sheet.rows.size(); ++r) {
        // trimmed() also removes the "\r" left by the CRLF.
        QStringList cells = QString::fromUtf8(lines.at(r).trimmed()).split(',');
        // The file's time with offset becomes the cell's text in the same clock time. For example,
        // "2026-03-01T14:05:09.000+01:00" becomes "2026-03-01 14:05:09.000".
        if (r > 0) // the time of day the file writes, with its date, to the millisecond
            cells[0] = QDateTime::fromString(cells.at(0), Qt::ISODateWithMs)
                           .toString("yyyy-MM-dd hh:mm:ss.zzz");
        QStringList row = sheet.rows.at(r);
        while (row.size() < cells.size())
            row.append(QString()); // an empty last cell is no cell
        QCOMPARE(row, cells);
    }
    // Times are date-times, values numbers of one format, an overload's display text; a gap
    // is no cell.
    QCOMPARE(sheet.types.at(1), (QStringList{"d", "n", "", "n"}));
    QCOMPARE(sheet.formats.at(1),
             (QStringList{"yyyy-mm-dd hh:mm:ss.000", "General", "General", "General"}));
    // The overload row's KVA DC cell is text.
    QCOMPARE(sheet.types.at(2).mid(0, 2), (QStringList{"d", "s"}));
    // A whole-second time stores no fractional part, while the next row keeps its .500.
    QCOMPARE(sheet.values.at(1).at(0), QStringLiteral("2026-03-01T14:05:09"));
    QCOMPARE(sheet.values.at(2).at(0), QStringLiteral("2026-03-01T14:05:09.500000"));
    QCOMPARE(sheet.values.at(4).at(2), QStringLiteral("6.25"));
    QCOMPARE(sheet.values.at(1).at(3), QStringLiteral("-0.125"));
}

QTEST_GUILESS_MAIN(TstWorkbookExport)
#include "tst_workbookexport.moc"
