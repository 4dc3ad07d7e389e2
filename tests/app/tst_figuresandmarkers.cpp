// The window's figures panel and markers: the figures of the recording and of the chart's
// view as the panel shows them, the panel shown or hidden as the user left it, and markers
// left, edited and taken away from the window, shown on the chart and in the table, and
// brought back with a recording that is opened or restored.

#include "../filesizelimit.h"
#include "chartfigures.h"
#include "dmmdata.h"
#include "mainwindowprobe.h"
#include "markedtablemodel.h"
#include "markerfile.h"
#include "markerstore.h"
#include "modaldriver.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjournal.h"
#include "recordingstatistics.h"
#include "sessionmarkers.h"
#include "sheetreader.h"
#include "statisticspanel.h"
#include "testframes.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>

using TestFrames::frame;

namespace
{

// DC 20 V: "1x.xxx" for i, 10 + i / 1000.
QByteArray dc20(int i)
{
    return frame(0x04, QStringLiteral("%1").arg(10000 + i, 5, 10, QLatin1Char('0')), 3);
}

void record(MainWindowProbe &p, const QByteArray &f)
{
    p.tick();
    QByteArray bytes = f;
    p.read(bytes);
}

// "index:kind[:note]" of each marker, in order.
QString describe(const QVector<Marker> &markers)
{
    QStringList list;
    for (const Marker &m : markers) {
        QString item =
            QStringLiteral("%1:%2").arg(m.index).arg(QString::fromLatin1(Marker::kindName(m.kind)));
        if (!m.note.isEmpty())
            item += QLatin1Char(':') + m.note;
        list << item;
    }
    return list.join(QLatin1Char(' '));
}

// A drag of the left button from `from` to `to`, the button held on the way.
void drag(QWidget *widget, const QPoint &from, const QPoint &to)
{
    const auto send = [widget](QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, from + (to - from) * step / 4, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A line of the panel as "heading|count|min|max|mean|sd|overloads|errors".
QString lineText(const StatisticsTexts::Line &line)
{
    return line.heading + QLatin1Char('|') + line.cells.join(QLatin1Char('|'));
}

// Plays the user at the menus and the note dialog the window opens: picks the menu entry
// that starts with `choice` (noting every entry), and gives the note dialog `note`, or
// cancels it when `note` is null.
class UserAtMenus : public QObject
{
public:
    UserAtMenus(const QString &choice, const QString &note) : choice(choice), note(note)
    {
        connect(&timer, &QTimer::timeout, this, &UserAtMenus::act);
        timer.start(10);
    }
    QString choice;
    QString note;
    QStringList menuEntries;
    QStringList dialogTexts; // the initial text of each note dialog

private:
    void act()
    {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QAction *picked = nullptr;
            for (QAction *a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                menuEntries << a->text();
                if (!picked && a->text().startsWith(choice))
                    picked = a;
            }
            if (!picked) {
                menu->close();
                return;
            }
            menu->setActiveAction(picked);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
            if (dialog->objectName() != QLatin1String("markerNote"))
                return;
            dialogTexts << dialog->textValue();
            if (note.isNull()) {
                dialog->reject();
            } else {
                dialog->setTextValue(note);
                dialog->accept();
            }
        }
    }
    QTimer timer;
};

} // namespace

class TstFiguresAndMarkers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void figuresLines_data();
    void figuresLines();
    void panelIsHiddenUntilShownThenRemembered();
    void panelFollowsRecordingViewAndClear();
    void markersFromTheWindow_data();
    void markersFromTheWindow();
    void programMarksTheLinkLostAndBack();
    void markersOfOpenedAndRestoredRecordings_data();
    void markersOfOpenedAndRestoredRecordings();
    void markersGoIntoTheSavedTable_data();
    void markersGoIntoTheSavedTable();
    void markersFileTroublesAreSaid_data();
    void markersFileTroublesAreSaid();

private:
    QString folder() const { return RecordingFolder::defaultPath(); }
};

void TstFiguresAndMarkers::init()
{
    QFile::remove(settingsFilePath());
    qputenv("KV4410_SIM", "");
    QDir(folder()).removeRecursively();
}

void TstFiguresAndMarkers::cleanup()
{
    QDir(folder()).removeRecursively();
    QFile::remove(settingsFilePath());
}

void TstFiguresAndMarkers::figuresLines_data()
{
    // Readings "FUNCTION:UNIT:VALUE" (OL an overload, E an error display; a '!' in front
    // for one the chart holds and the recording does not, as while a file loads); the view is the
    // readings first..last; each line "heading|count|min|max|mean|sd|overloads|errors".
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("nothing recorded: no line") << QStringList() << 0 << -1 << QStringList();
    QTest::newRow("one reading: no deviation")
        << QStringList{"DC:V:1.5"} << 0 << 0
        << QStringList{"DC (V)|1|1.5|1.5|1.5||0|0", "in view|1|1.5|1.5|1.5||0|0"};
    QTest::newRow("equal values: deviation 0")
        << QStringList{"DC:V:2", "DC:V:2", "DC:V:2"} << 0 << 2
        << QStringList{"DC (V)|3|2|2|2|0|0|0", "in view|3|2|2|2|0|0|0"};
    QTest::newRow("a view of a part; overloads and errors apart")
        << QStringList{"DC:V:1", "DC:V:OL", "DC:V:2", "DC:V:3", "DC:V:E", "DC:V:4"} << 2 << 4
        << QStringList{"DC (V)|4|1|4|2.5|1.291|1|1", "in view|2|2|3|2.5|0.7071|0|1"};
    QTest::newRow("a view of only an overload: no value figures")
        << QStringList{"DC:V:1", "DC:V:OL"} << 1 << 1
        << QStringList{"DC (V)|1|1|1|1||1|0", "in view|0|||||1|0"};
    QTest::newRow("several functions: each view beside its recording, in the order they came")
        << QStringList{"AC:mV:5", "DC:V:1", "DC:V:3", "Diode::0.5"} << 1 << 3
        << QStringList{"AC (mV)|1|5|5|5||0|0", "DC (V)|2|1|3|2|1.414|0|0",
                       "in view|2|1|3|2|1.414|0|0", "Diode|1|0.5|0.5|0.5||0|0",
                       "in view|1|0.5|0.5|0.5||0|0"};
    QTest::newRow("the view's function and unit unknown to the recording: named in full")
        << QStringList{"!AC:V:1", "DC:V:2"} << 0 << 1
        << QStringList{"DC (V)|1|2|2|2||0|0", "in view|1|2|2|2||0|0",
                       "AC (V) in view|1|1|1|1||0|0"};
    QTest::newRow("a view out of the series: the recording alone")
        << QStringList{"DC:V:1"} << 5 << 9 << QStringList{"DC (V)|1|1|1|1||0|0"};
    QTest::newRow("far from zero: the spread survives")
        << QStringList{"DC:V:1000000.001", "DC:V:1000000.002", "DC:V:1000000.003"} << 0 << 2
        << QStringList{"DC (V)|3|1000000.001|1000000.003|1000000.002|0.001|0|0",
                       "in view|3|1000000.001|1000000.003|1000000.002|0.001|0|0"};
}

void TstFiguresAndMarkers::figuresLines()
{
    QFETCH(QStringList, readings);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QStringList, lines);
    RecordingStatistics recording;
    ChartFigures chart;
    for (QString token : readings) {
        const bool chartOnly = token.startsWith(QLatin1Char('!'));
        token.remove(QLatin1Char('!'));
        const QStringList parts = token.split(QLatin1Char(':'));
        DMMData r;
        r.setFunction(parts[0]);
        r.setUnit(parts[1]);
        ChartFigures::Shows shows = ChartFigures::Shows::Value;
        if (parts[2] == QLatin1String("OL")) {
            r.setStatus(0x040);
            shows = ChartFigures::Shows::Overload;
        } else if (parts[2] == QLatin1String("E")) {
            r.setStatus(0x100);
            shows = ChartFigures::Shows::Error;
        }
        r.setValueText(parts[2]);
        if (!chartOnly)
            recording.add(r);
        chart.append(parts[0], parts[1], shows, parts[2].toDouble());
    }
    const std::vector<ChartFigures::Group> view =
        last < first ? std::vector<ChartFigures::Group>()
                     : chart.range(std::size_t(first), std::size_t(last));
    QStringList shown;
    for (const StatisticsTexts::Line &line : StatisticsTexts::lines(recording, view))
        shown << lineText(line);
    QCOMPARE(shown, lines);
}

void TstFiguresAndMarkers::panelIsHiddenUntilShownThenRemembered()
{
    {
        MainWindow w;
        MainWindowProbe p(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The window looks as before: the panel hidden, the table below the live panel.
        QVERIFY(p.statisticsPanel()->isHidden());
        QVERIFY(!p.actStatistics()->isChecked());
        QCOMPARE(p.markerToolBar()->actions(),
                 (QList<QAction *>{p.actAddMarker(), p.actStatistics()}));
        QVERIFY(p.markerToolBar()->isVisible());
        const int tableHeight = p.tableViews().last()->height();
        p.actStatistics()->trigger();
        QVERIFY(p.statisticsPanel()->isVisible());
        QApplication::processEvents();
        // Shown, it takes its room from the table, which keeps most of its own.
        QVERIFY(p.tableViews().last()->height() < tableHeight);
        QVERIFY2(
            p.tableViews().last()->height() > tableHeight * 3 / 5,
            qPrintable(
                QStringLiteral("%1 of %2").arg(p.tableViews().last()->height()).arg(tableHeight)));
    }
    {
        MainWindow w;
        MainWindowProbe p(w);
        QVERIFY(p.actStatistics()->isChecked());
        QVERIFY(!p.statisticsPanel()->isHidden());
        p.actStatistics()->trigger();
    }
    MainWindow w;
    MainWindowProbe p(w);
    QVERIFY(p.statisticsPanel()->isHidden());
}

void TstFiguresAndMarkers::panelFollowsRecordingViewAndClear()
{
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    w.resize(1000, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    p.actStatistics()->setChecked(true);
    for (int i = 0; i < 40; ++i)
        record(p, dc20(i % 4 == 3 ? 30 : i % 4)); // 10.000 10.001 10.002 10.030, ten times
    QTRY_COMPARE(p.statisticsPanel()->shown().size(), 2);
    // Line 0 the recording's, line 1 the view's.
    const auto cells = [&](int line) { return p.statisticsPanel()->shown().at(line).cells; };
    // The table shows what the panel holds.
    QCOMPARE(p.statisticsPanel()->table()->rowCount(), 2);
    QCOMPARE(p.statisticsPanel()->table()->item(0, 3)->text(), cells(0).at(3));
    QCOMPARE(p.statisticsPanel()->table()->verticalHeaderItem(1)->text(),
             QStringLiteral("in view"));
    QCOMPARE(cells(0).mid(0, 4), (QStringList{"40", "10", "10.03", "10.0083"}));
    QCOMPARE(cells(1), cells(0));

    // Zoomed on a stretch (a drag toward the lower right), the view's figures are those of
    // the readings it shows.
    DMMChart *chart = p.chart();
    const QRect plot = chart->plotArea();
    drag(chart, plot.topLeft() + QPoint(2, 2), plot.center());
    QTRY_VERIFY(chart->isZoomed());
    const ChartNavigator::Shown view = chart->shownView();
    QVERIFY(view.view.last - view.view.first + 1 < 40);
    double sum = 0;
    int n = 0;
    for (int i = view.view.first; i <= view.view.last; ++i, ++n)
        sum += p.tableModels().last()->reading(i)->value();
    QTRY_COMPARE(cells(1).at(0), QString::number(n));
    QCOMPARE(cells(1).at(3).toDouble(), QString::number(sum / n, 'g', 6).toDouble());
    QCOMPARE(cells(0).at(0), QStringLiteral("40"));

    // New readings go into the recording's figures with the next frames.
    record(p, dc20(100));
    QTRY_COMPARE(cells(0).at(0), QStringLiteral("41"));
    QCOMPARE(cells(0).at(2), QStringLiteral("10.1"));

    // "Clear" starts them again.
    p.actClear()->trigger();
    QTRY_VERIFY(p.statisticsPanel()->shown().isEmpty());
    QCOMPARE(p.statisticsPanel()->table()->rowCount(), 0);
}

void TstFiguresAndMarkers::markersFromTheWindow_data()
{
    // What the user does after three readings were recorded (0..2), with a marker of the
    // user "old" left on reading 1 first: "key" Ctrl+M, "button" the tool button, "chart R"
    // and "table R" the context menu at reading R, "chart near" the chart's menu at the
    // marker's line. `choice` is the menu entry picked, `note` what the note dialog is given
    // (null: cancelled). Then the markers, and the tool tip of each row.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("markers");
    QTest::addColumn<QStringList>("tips");

    QTest::newRow("Ctrl+M: on the newest reading, with a note")
        << "key" << QString() << "probe moved"
        << "1:user:old 2:user:probe moved" << QStringList{"", "old", "probe moved"};
    QTest::newRow("tool button, no note")
        << "button" << QString() << ""
        << "1:user:old 2:user" << QStringList{"", "old", "Marker"};
    QTest::newRow("cancelled: nothing")
        << "key" << QString() << QString() << "1:user:old" << QStringList{"", "old", ""};
    QTest::newRow("chart menu at a reading")
        << "chart 0"
        << "Add marker here"
        << "heater on"
        << "0:user:heater on 1:user:old" << QStringList{"heater on", "old", ""};
    QTest::newRow("table menu: remove")
        << "table 1"
        << "Remove marker" << QString() << "" << QStringList{"", "", ""};
    QTest::newRow("table menu: edit the note")
        << "table 1"
        << "Edit note"
        << "  new\tnote "
        << "1:user:new note" << QStringList{"", "new note", ""};
    QTest::newRow("chart menu near the line: remove")
        << "chart near"
        << "Remove marker" << QString() << "" << QStringList{"", "", ""};
}

void TstFiguresAndMarkers::markersFromTheWindow()
{
    QFETCH(QString, how);
    QFETCH(QString, choice);
    QFETCH(QString, note);
    QFETCH(QString, markers);
    QFETCH(QStringList, tips);
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    for (int i = 0; i < 3; ++i)
        record(p, dc20(i));
    MarkerStore &store = p.markers()->store();
    const QDateTime time1 = p.tableModels().last()->reading(1)->time();
    QVERIFY(store.add(1, time1, Marker::Kind::User, QStringLiteral("old")) > 0);
    // The marker goes into the markers file beside the journal at once.
    QCOMPARE(store.filePath(), MarkerFile::pathFor(p.journal()->filePath()));

    UserAtMenus user(choice, note);
    DMMChart *chart = p.chart();
    chart->repaint();
    const auto xOf = [&](int index) {
        for (int x = chart->plotArea().left(); x <= chart->plotArea().right(); ++x) {
            if (chart->readingAt(QPoint(x, chart->plotArea().center().y())) == index)
                return x;
        }
        return -1;
    };
    if (how == QLatin1String("key")) {
        QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier);
    } else if (how == QLatin1String("button")) {
        QWidget *button = p.markerToolBar()->widgetForAction(p.actAddMarker());
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (how.startsWith(QLatin1String("chart"))) {
        // At the reading, or on the marker's label.
        QPoint at;
        if (how == QLatin1String("chart near")) {
            QCOMPARE(chart->markerLabelsShown().size(), 1);
            QCOMPARE(chart->markerLabelsShown().first().text, QStringLiteral("old"));
            at = chart->markerLabelsShown().first().rect.center();
            QVERIFY(chart->markersAt(at).contains(store.markers().first().id));
        } else {
            at = QPoint(xOf(how.section(' ', 1).toInt()), chart->plotArea().bottom() - 5);
            QVERIFY(at.x() >= 0);
            QVERIFY(chart->markersAt(at).isEmpty());
        }
        emit chart->customContextMenuRequested(at);
    } else {
        QTableView *view = p.tableViews().last();
        const int row = how.section(' ', 1).toInt();
        emit view->customContextMenuRequested(
            view->visualRect(view->model()->index(row, 2)).center());
    }
    if (!choice.isEmpty())
        QVERIFY2(!user.menuEntries.isEmpty(), "no menu");
    QCOMPARE(describe(store.markers()), markers);
    // The chart draws them, the table marks their rows.
    QCOMPARE(chart->markers(), store.markers());
    const QAbstractItemModel *model = p.tableViews().last()->model();
    for (int row = 0; row < 3; ++row) {
        const QModelIndex cell = model->index(row, 0);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tips.at(row));
        QCOMPARE(cell.data(Qt::DecorationRole).isValid(), !tips.at(row).isEmpty());
        QCOMPARE(model->index(row, 1).data(Qt::ToolTipRole).isValid(), false);
    }
    // What the file beside the journal holds is what the window shows.
    const MarkerFile::Contents file = MarkerFile::readFile(store.filePath());
    QVERIFY2(file.ok(), qPrintable(file.error));
    QCOMPARE(file.markers, store.markers());
}

void TstFiguresAndMarkers::programMarksTheLinkLostAndBack()
{
    // The bridge lost and back, as the driver tells the window; then "Clear" takes them.
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    // Nothing to mark yet: no question, a word in the status bar.
    p.actAddMarker()->trigger();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("There is no reading to mark yet."));
    w.slotOpend();
    record(p, dc20(0));
    record(p, dc20(1));
    w.slotClosed();
    w.slotLinkLost(QStringLiteral("The bridge went away."));
    w.slotOpend();
    record(p, dc20(2));
    const MarkerStore &store = p.markers()->store();
    QCOMPARE(describe(store.markers()), QStringLiteral("1:link-lost 2:link-back"));
    QCOMPARE(p.chart()->markers(), store.markers());
    QCOMPARE(p.tableModels().last()->index(1, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("link lost"));
    p.actClear()->trigger();
    QVERIFY(store.isEmpty());
    QVERIFY(p.chart()->markers().isEmpty());
}

void TstFiguresAndMarkers::markersOfOpenedAndRestoredRecordings_data()
{
    QTest::addColumn<bool>("restore"); // a recording not ended cleanly, restored
    QTest::newRow("opened") << false;
    QTest::newRow("restored") << true;
}

void TstFiguresAndMarkers::markersOfOpenedAndRestoredRecordings()
{
    QFETCH(bool, restore);
    // A recording of four DC 20 V readings with a marker on reading 2.
    QVERIFY(QDir().mkpath(folder()));
    const QString name = restore ? QStringLiteral("2026-12-13_09-05-07.250_DC.open.csv")
                                 : QStringLiteral("2026-12-13_09-05-07.250_DC.csv");
    const QString path = QDir(folder()).filePath(name);
    {
        QByteArray data = RecordingCsvWriter::header();
        RecordingCsvWriter writer;
        QDateTime time;
        for (int i = 0; i < 4; ++i) {
            DMMData r;
            r.setCode(4);
            r.setFunction(QStringLiteral("DC"));
            r.setUnit(QStringLiteral("V"));
            r.setRange(20);
            r.setValueText(QStringLiteral("1%1.000").arg(i));
            r.setTime(QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7, 250)).addSecs(i));
            data += writer.row(i, r);
            if (i == 2)
                time = r.time();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), qint64(data.size()));
        Marker m;
        m.id = 1;
        m.index = 2;
        m.time = time;
        m.note = QStringLiteral("probe moved");
        QFile markers(MarkerFile::pathFor(path));
        QVERIFY(markers.open(QIODevice::WriteOnly));
        markers.write(MarkerFile::header() + MarkerFile::addLine(m));
    }
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    const QString error =
        restore ? w.restoreRecording(RecordingFolder::inspect(path)) : w.openRecording(path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    MarkerStore &store = p.markers()->store();
    QCOMPARE(describe(store.markers()), QStringLiteral("2:user:probe moved"));
    QCOMPARE(p.chart()->markers(), store.markers());
    QCOMPARE(p.tableModels().last()->index(2, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("probe moved"));

    // Recorded on: a restored recording goes on in its file and marks where it went on; an
    // opened one goes into a new journal, its markers with it.
    record(p, dc20(4));
    const QString journal = p.journal()->filePath();
    QCOMPARE(journal == path, restore);
    QCOMPARE(describe(store.markers()), restore ? QStringLiteral("2:user:probe moved 4:restored")
                                                : QStringLiteral("2:user:probe moved"));
    const MarkerFile::Contents file = MarkerFile::readFile(MarkerFile::pathFor(journal));
    QVERIFY2(file.ok(), qPrintable(file.error));
    QCOMPARE(file.markers, store.markers());
}

void TstFiguresAndMarkers::markersGoIntoTheSavedTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("CSV: a last column note") << "table.csv";
    QTest::newRow("workbook: a sheet Markers") << "table.xlsx";
}

void TstFiguresAndMarkers::markersGoIntoTheSavedTable()
{
    QFETCH(QString, name);
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    for (int i = 0; i < 3; ++i)
        record(p, dc20(i));
    MarkerStore &store = p.markers()->store();
    const DMMModel *model = p.tableModels().last();
    store.add(2, model->reading(2)->time(), Marker::Kind::LinkLost);
    store.add(1, model->reading(1)->time(), Marker::Kind::User, QStringLiteral("probe, moved"));

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    ModalDriver driver(path);
    w.slotSaveToXls();
    QCOMPARE(driver.boxes, QStringList{QStringLiteral("information: File saved successfully.")});
    if (name.endsWith(QLatin1String(".csv"))) {
        const RecordingCsvReader::Result back =
            RecordingCsvReader::readFile(path, RecordingCsvReader::Tail::Strict);
        QVERIFY2(back.ok(), qPrintable(back.error));
        QVERIFY(back.columns.note);
        QCOMPARE(QStringList(back.notes.begin(), back.notes.end()),
                 (QStringList{"", "probe, moved", "link lost"}));
    } else {
        const SheetContents sheet = readWorkbook(path, 1);
        QVERIFY(sheet.ok);
        QCOMPARE(sheet.sheetNames, (QStringList{sheet.sheetNames.value(0), "Markers"}));
        QCOMPARE(sheet.rows.size(), 3);
        QCOMPARE(sheet.rows.at(1).value(0), QStringLiteral("2"));
        QCOMPARE(sheet.rows.at(1).value(3), QStringLiteral("probe, moved"));
        QCOMPARE(sheet.rows.at(2).value(0), QStringLiteral("3"));
        QCOMPARE(sheet.rows.at(2).value(3), QStringLiteral("link lost"));
    }
}

void TstFiguresAndMarkers::markersFileTroublesAreSaid_data()
{
    QTest::addColumn<bool>("restore"); // a recording not ended cleanly, restored
    QTest::newRow("opened") << false;
    QTest::newRow("restored") << true;
}

void TstFiguresAndMarkers::markersFileTroublesAreSaid()
{
    QFETCH(bool, restore);
    // A recording of three readings whose markers file was edited by hand: LF line ends, a
    // bad line between good ones, the last line without its end.
    QVERIFY(QDir().mkpath(folder()));
    const QString path =
        QDir(folder()).filePath(restore ? QStringLiteral("2026-12-13_09-05-07.250_DC.open.csv")
                                        : QStringLiteral("2026-12-13_09-05-07.250_DC.csv"));
    const QString markersPath = MarkerFile::pathFor(path);
    {
        QByteArray data = RecordingCsvWriter::header();
        RecordingCsvWriter writer;
        QByteArray markers = "op,id,index,time,kind,note\n";
        for (int i = 0; i < 3; ++i) {
            DMMData r;
            r.setCode(4);
            r.setFunction(QStringLiteral("DC"));
            r.setUnit(QStringLiteral("V"));
            r.setRange(20);
            r.setValueText(QStringLiteral("1%1.000").arg(i));
            r.setTime(QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7, 250)).addSecs(i));
            data += writer.row(i, r);
            Marker m;
            m.id = i + 1;
            m.index = i;
            m.time = r.time();
            m.note = QStringLiteral("note %1").arg(i);
            markers += MarkerFile::addLine(m).chopped(2) + '\n';
            if (i == 0)
                markers += "spoilt,by,hand\n";
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), qint64(data.size()));
        QFile markersFile(markersPath);
        QVERIFY(markersFile.open(QIODevice::WriteOnly));
        markersFile.write(markers.chopped(1));
    }
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000;
    const QString error =
        restore ? w.restoreRecording(RecordingFolder::inspect(path)) : w.openRecording(path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    MarkerStore &store = p.markers()->store();
    QCOMPARE(describe(store.markers()),
             QStringLiteral("0:user:note 0 1:user:note 1 2:user:note 2"));
    // The line left out is said, and where it is kept when the file is written on.
    const QList<QMessageBox *> unreadable =
        w.findChildren<QMessageBox *>(QStringLiteral("markersUnreadable"));
    QCOMPARE(unreadable.size(), 1);
    const QString said = unreadable[0]->text();
    QVERIFY2(said.contains(QDir::toNativeSeparators(markersPath)) && said.contains("line 3: "),
             qPrintable(said));
    QCOMPARE(said.contains(QDir::toNativeSeparators(MarkerFile::restPath(markersPath, 3))),
             restore);
    QCOMPARE(QFile::exists(MarkerFile::restPath(markersPath, 3)), restore);

    // The disk fills: said once; the markers go on in memory and into the file once it can
    // take them.
    record(p, dc20(3));
    const QString written = MarkerFile::pathFor(p.journal()->filePath());
    QVERIFY(QFile::exists(written));
    {
        const FileSizeLimit limit(QFileInfo(written).size() + 10);
        QVERIFY(limit.active);
        store.add(3, p.tableModels().last()->reading(3)->time(), Marker::Kind::User,
                  QStringLiteral("held"));
        store.add(1, p.tableModels().last()->reading(1)->time(), Marker::Kind::User,
                  QStringLiteral("held too"));
        QCOMPARE(store.unsavedCount(), 2);
    }
    const QList<QMessageBox *> failures =
        w.findChildren<QMessageBox *>(QStringLiteral("markersFailure"));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0]->text().contains(QDir::toNativeSeparators(written)),
             qPrintable(failures[0]->text()));
    QCOMPARE(failures[0]->icon(), QMessageBox::Warning);
    QCOMPARE(store.count(), restore ? 6 : 5); // a restored recording marks where it went on
    store.retry();
    QVERIFY2(w.statusBar()->currentMessage().contains(QDir::toNativeSeparators(written)),
             qPrintable(w.statusBar()->currentMessage()));
    const MarkerFile::Contents file = MarkerFile::readFile(written);
    QVERIFY2(file.ok(), qPrintable(file.error));
    QCOMPARE(describe(file.markers), describe(store.markers()));
}

QTEST_MAIN(TstFiguresAndMarkers)
#include "tst_figuresandmarkers.moc"
