// The markers of a recording: their notes, their file beside the journal as it is written,
// read back (also when it is damaged or hostile), restored after a crash, and following the
// recording through retention.

#include "../filesizelimit.h"
#include "markerfile.h"
#include "markerstore.h"
#include "recordingcsv.h"
#include "recordingfolder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1796479387125, Qt::OffsetFromUTC, 3600);

QDateTime timeOf(qint64 index)
{
    return t0.addMSecs(500 * index);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A marker as the file writes it, for building files by hand.
QByteArray addLine(qint64 id, qint64 index, const QString &note = QString(),
                   Marker::Kind kind = Marker::Kind::User)
{
    Marker m;
    m.id = id;
    m.index = index;
    m.time = timeOf(index);
    m.kind = kind;
    m.note = note;
    return MarkerFile::addLine(m);
}

QString ids(const QVector<Marker> &markers)
{
    QStringList list;
    for (const Marker &m : markers)
        list.append(QString::number(m.id));
    return list.join(QLatin1Char(' '));
}

} // namespace

class TstMarkers : public QObject
{
    Q_OBJECT

private slots:
    void cleanNote_data();
    void cleanNote();
    void storeKeepsOrderAndFile();
    void pendingMarkersTakeTheNextReading();
    void openedRecordingGoesOnIntoANewJournal();
    void parse_data();
    void parse();
    void killedRightAfterAMarker();
    void resumeAfterCrash();
    void resumeKeepsEveryGoodLine_data();
    void resumeKeepsEveryGoodLine();
    void openedFileIsOnlyRead();
    void failuresKeepMarkersInMemory();
    void unsavedMarkersAreWrittenLater();
    void followsTheRecordingsFolder();
};

void TstMarkers::cleanNote_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    const QString longText = QString(Marker::longestNote + 50, QLatin1Char('x'));
    QString cutPair = QString(Marker::longestNote - 1, QLatin1Char('y'));
    cutPair += QString::fromUtf8("\xF0\x9F\x94\xA5"); // a character of two UTF-16 units
    QTest::newRow("plain") << "probe moved"
                           << "probe moved";
    QTest::newRow("blanks at the ends") << "  heater on \t"
                                        << "heater on";
    QTest::newRow("line breaks and tabs") << "a\r\nb\nc\rd\te"
                                          << "a b c d e";
    QTest::newRow("control characters go") << QString::fromUtf8("a\x01"
                                                                "b\x7f"
                                                                "c\xc2\x85"
                                                                "d")
                                           << "abcd";
    QTest::newRow("no note") << "   "
                             << "";
    QTest::newRow("too long") << longText << QString(Marker::longestNote, QLatin1Char('x'));
    QTest::newRow("a pair is never cut")
        << cutPair << QString(Marker::longestNote - 1, QLatin1Char('y'));
    QTest::newRow("a lone half of a pair goes")
        << QString(QLatin1String("a")) + QChar(0xD800) + QLatin1String("b") << "ab";
    QTest::newRow("quotes and commas stay")
        << QString::fromUtf8("\"5 V\", 20 \xce\xa9") << QString::fromUtf8("\"5 V\", 20 \xce\xa9");
}

void TstMarkers::cleanNote()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(Marker::cleanNote(typed), kept);
    QVERIFY(Marker::isCleanNote(kept));

    // The note goes into the file and comes back as it is kept.
    Marker m;
    m.id = 1;
    m.index = 3;
    m.time = timeOf(3);
    m.note = typed;
    const MarkerFile::Contents back =
        MarkerFile::parse(MarkerFile::header() + MarkerFile::addLine(m));
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.markers.size(), 1);
    QCOMPARE(back.markers[0].note, kept);
}

void TstMarkers::storeKeepsOrderAndFile()
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("2026-12-13_14-03-07.125_DC.open.csv");
    MarkerStore store;
    QSignalSpy changed(&store, &MarkerStore::changed);
    QSignalSpy failures(&store, &MarkerStore::failed);

    // Markers left before the journal has its file are written when it has one.
    const qint64 a = store.add(5, timeOf(5), Marker::Kind::User, QStringLiteral("probe moved"));
    QCOMPARE(a, qint64(1));
    store.attach(journal);
    const QString path = dir.filePath("2026-12-13_14-03-07.125_DC.markers");
    QCOMPARE(store.filePath(), path);
    QVERIFY(store.isWriting());
    QByteArray expected = MarkerFile::header() + addLine(1, 5, "probe moved");
    QCOMPARE(readAll(path), expected);

    // Every change is in the file as soon as it is made, before any sync.
    const qint64 b = store.add(2, timeOf(2), Marker::Kind::LinkLost);
    const qint64 c = store.add(5, timeOf(5), Marker::Kind::User, QStringLiteral("again"));
    expected += addLine(b, 2, QString(), Marker::Kind::LinkLost) + addLine(c, 5, "again");
    QCOMPARE(readAll(path), expected);
    QVERIFY(store.setNote(a, QStringLiteral("probe moved, heater on")));
    expected += "note,1,,,,\"probe moved, heater on\"\r\n";
    QCOMPARE(readAll(path), expected);
    QVERIFY(store.remove(b));
    expected += "remove,2,,,,\r\n";
    QCOMPARE(readAll(path), expected);
    QVERIFY(!store.remove(b));
    QVERIFY(!store.setNote(b, QStringLiteral("x")));
    QCOMPARE(store.add(-1, timeOf(0), Marker::Kind::User), qint64(0));
    QCOMPARE(store.add(1, QDateTime(), Marker::Kind::User), qint64(0));
    QCOMPARE(changed.count(), 5);

    // In the order of their readings, on one reading in the order they were left.
    const qint64 d = store.add(0, timeOf(0), Marker::Kind::FunctionChanged);
    QCOMPARE(ids(store.markers()), QStringLiteral("4 1 3"));
    QCOMPARE(ids(store.on(5)), QStringLiteral("1 3"));
    QVERIFY(store.hasMarker(0));
    QVERIFY(!store.hasMarker(2));
    QCOMPARE(store.between(1, 5), qMakePair(1, 3));
    QCOMPARE(store.between(6, 100), qMakePair(3, 3));
    QCOMPARE(store.between(5, 4), qMakePair(1, 1));
    QCOMPARE(store.find(d)->kind, Marker::Kind::FunctionChanged);
    QCOMPARE(store.find(d)->label(), QStringLiteral("function changed"));
    QCOMPARE(store.find(a)->label(), QStringLiteral("probe moved, heater on"));

    // The file reads back as the store holds them.
    const MarkerFile::Contents back = MarkerFile::readFile(path);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.markers, store.markers());
    QCOMPARE(back.nextId, qint64(5));

    // A fresh recording: the file is let go as it is, ids start again.
    store.clear();
    QVERIFY(store.isEmpty());
    QVERIFY(!store.isWriting());
    QCOMPARE(MarkerFile::readFile(path).markers, back.markers);
    QCOMPARE(store.add(9, timeOf(9), Marker::Kind::User), qint64(1));
    store.add(4, timeOf(4), Marker::Kind::LinkBack); // left later on an earlier reading

    // A new journal of the same name (made anew) gets a fresh file; a journal that was
    // removed takes its markers file along.
    store.attach(journal);
    const MarkerFile::Contents fresh = MarkerFile::readFile(path);
    QVERIFY2(fresh.ok(), qPrintable(fresh.error));
    QCOMPARE(fresh.markers, store.markers());
    store.detach(true);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(store.count(), 2);
    QCOMPARE(failures.count(), 0);
}

void TstMarkers::pendingMarkersTakeTheNextReading()
{
    MarkerStore store;
    store.recorded(0, timeOf(0)); // nothing waits
    QVERIFY(store.isEmpty());
    store.addToNext(Marker::Kind::LinkBack);
    store.addToNext(Marker::Kind::FunctionChanged, QStringLiteral("DC to AC"));
    QCOMPARE(store.pendingCount(), 2);
    QVERIFY(store.isEmpty());
    store.recorded(7, timeOf(7));
    QCOMPARE(store.pendingCount(), 0);
    QCOMPARE(store.count(), 2);
    QCOMPARE(store.markers()[0].index, qint64(7));
    QCOMPARE(store.markers()[0].time, timeOf(7));
    QCOMPARE(store.markers()[0].kind, Marker::Kind::LinkBack);
    QCOMPARE(store.markers()[1].note, QStringLiteral("DC to AC"));
    store.recorded(8, timeOf(8));
    QCOMPARE(store.count(), 2);
    // A fresh recording forgets what waited.
    store.addToNext(Marker::Kind::LinkBack);
    store.clear();
    store.recorded(0, timeOf(0));
    QVERIFY(store.isEmpty());
}

void TstMarkers::openedRecordingGoesOnIntoANewJournal()
{
    // A recording ended cleanly, opened from its file: its markers come with it, those on
    // readings it does not hold left out, and its file is only read.
    QTemporaryDir dir;
    const QString opened = dir.filePath("2026-12-13_14-03-07.125_DC.csv");
    // The markers file keeps its name through the journal's rename at a clean end.
    QCOMPARE(MarkerFile::pathFor(opened),
             MarkerFile::pathFor(dir.filePath("2026-12-13_14-03-07.125_DC.open.csv")));
    const QByteArray before = MarkerFile::header() + addLine(1, 2, "a") + addLine(2, 40, "b") +
                              addLine(3, 9, "c") + "remove,1,,,,\r\n";
    writeFile(MarkerFile::pathFor(opened), before);
    MarkerStore store;
    QSignalSpy changed(&store, &MarkerStore::changed);
    const MarkerFile::Contents contents = store.load(opened, 10);
    QVERIFY(contents.ok());
    QCOMPARE(contents.beyondReadings, 1);
    QCOMPARE(ids(store.markers()), QStringLiteral("3"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!store.isWriting());
    store.add(4, timeOf(4), Marker::Kind::User, QStringLiteral("new"));
    QCOMPARE(readAll(MarkerFile::pathFor(opened)), before);

    // Recorded on, it goes into a new journal: the new markers file holds them all, ids
    // going on from those the opened file used.
    const QString journal = dir.filePath("2026-12-13_15-00-00.000_DC.open.csv");
    store.attach(journal);
    const MarkerFile::Contents written = MarkerFile::readFile(MarkerFile::pathFor(journal));
    QVERIFY(written.ok());
    QCOMPARE(written.markers, store.markers());
    QCOMPARE(ids(written.markers), QStringLiteral("4 3"));
    QCOMPARE(readAll(MarkerFile::pathFor(opened)), before);

    // A file that cannot be read gives no markers and says why.
    writeFile(MarkerFile::pathFor(opened), "garbage\r\n");
    QVERIFY(!store.load(opened, 10).ok());
    QVERIFY(store.isEmpty());
}

void TstMarkers::parse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("readings");
    QTest::addColumn<QString>("ids"); // of the markers read
    QTest::addColumn<int>("badLine"); // the first line that is no record
    QTest::addColumn<int>("badLines");
    QTest::addColumn<bool>("droppedTail");

    const QByteArray h = MarkerFile::header();
    const QByteArray one = addLine(1, 4, "first");
    const QByteArray two = addLine(2, 1, "second, \"quoted\"");
    const auto lf = [](const QByteArray &line) { return line.chopped(2) + '\n'; };
    const qint64 all = -1;
    QTest::newRow("no file") << QByteArray() << all << "" << 0 << 0 << false;
    QTest::newRow("header alone") << h << all << "" << 0 << 0 << false;
    QTest::newRow("header cut off") << h.left(10) << all << "" << 1 << 1 << true;
    QTest::newRow("adds, notes, removes")
        << h + one + two + "note,1,,,,new\r\n" + addLine(3, 9) + "remove,3,,,,\r\n"
        << all << "2 1" << 0 << 0 << false;
    QTest::newRow("last line cut off") << h + one + two.left(20) << all << "1" << 3 << 1 << true;
    QTest::newRow("last line cut off after its CR")
        << h + one + two.chopped(1) << all << "2 1" << 0 << 0 << false;
    QTest::newRow("last line without its end")
        << h + one + two.chopped(2) << all << "2 1" << 0 << 0 << false;
    QTest::newRow("NUL block after a crash")
        << h + one + QByteArray(4096, '\0') << all << "1" << 3 << 1 << true;
    QTest::newRow("NUL block with a line end, good lines after it")
        << h + one + QByteArray(100, '\0') + "\r\n" + two << all << "2 1" << 3 << 1 << false;
    QTest::newRow("NUL bytes in a note")
        << h + one + "add,2,4,2026-12-13T14:03:07.125+01:00,user,a" + QByteArray(3, '\0') +
               "b\r\n" + QByteArray(two).replace("add,2,", "add,3,")
        << all << "3 1" << 3 << 1 << false;
    QTest::newRow("NUL bytes in place of a line end")
        << h + one.chopped(2) + QByteArray(2, '\0') + addLine(2, 1) << all << "" << 2 << 1 << false;
    QTest::newRow("markers past the readings left out")
        << h + one + two << qint64(4) << "2" << 0 << 0 << false;
    QTest::newRow("wrong header, good lines after it")
        << "op,id\r\n" + one << all << "1" << 1 << 1 << false;
    QTest::newRow("a recording is no markers file")
        << QByteArray("time,index,code,function,range,value_text,value,unit,status,aux\r\n") << all
        << "" << 1 << 1 << false;
    QTest::newRow("a byte-order mark before the header")
        << "\xef\xbb\xbf" + h + one << all << "1" << 0 << 0 << false;
    // Line ends as an editor leaves them: LF alone, mixed with CRLF, empty lines.
    QTest::newRow("LF line ends") << lf(h) + lf(one) + lf(two) + "note,1,,,,new\n"
                                  << all << "2 1" << 0 << 0 << false;
    QTest::newRow("LF line ends, last line without its end")
        << lf(h) + lf(one) + "remove,1,,,," << all << "" << 0 << 0 << false;
    QTest::newRow("mixed line ends") << h + lf(one) + two + "note,2,,,,x\n" + "remove,1,,,,\r\n"
                                     << all << "2" << 0 << 0 << false;
    QTest::newRow("empty lines hold nothing") << h + "\r\n" + one + "\n\n" + two + "\r\n"
                                              << all << "2 1" << 0 << 0 << false;
    QTest::newRow("a CR alone is no line end")
        << h + one.chopped(2) + "\r" + two << all << "" << 2 << 1 << false;
    QTest::newRow("two CRs before the LF")
        << h + one.chopped(2) + "\r\r\n" + two << all << "2" << 2 << 1 << false;
    // A bad line hides none of the good ones, before or after it.
    QTest::newRow("a bad line amid good ones")
        << h + one + "garbage\r\n" + two << all << "2 1" << 3 << 1 << false;
    QTest::newRow("several bad lines")
        << h + "x\r\n" + one + QByteArray(5, '\0') + "\n" + two + "y,\"" << all << "2 1" << 2 << 3
        << true;
    QTest::newRow("unknown operation") << h + one + "move,1,,,,\r\n"
                                       << all << "1" << 3 << 1 << false;
    QTest::newRow("id 0") << h + addLine(0, 1) << all << "" << 2 << 1 << false;
    QTest::newRow("id used twice") << h + one + addLine(1, 2) << all << "1" << 3 << 1 << false;
    QTest::newRow("ids go up") << h + two + addLine(1, 2) << all << "2" << 3 << 1 << false;
    QTest::newRow("removed id used again")
        << h + one + "remove,1,,,,\r\n" + addLine(1, 2) << all << "" << 4 << 1 << false;
    QTest::newRow("note of no marker") << h + one + "note,2,,,,x\r\n"
                                       << all << "1" << 3 << 1 << false;
    QTest::newRow("removed twice") << h + one + "remove,1,,,,\r\n" + "remove,1,,,,\r\n"
                                   << all << "" << 4 << 1 << false;
    QTest::newRow("remove with fields") << h + one + "remove,1,4,,,\r\n"
                                        << all << "1" << 3 << 1 << false;
    QTest::newRow("negative index") << h + "add,1,-4,2026-12-13T14:03:07.125+01:00,user,\r\n"
                                    << all << "" << 2 << 1 << false;
    QTest::newRow("leading zero") << h + "add,01,4,2026-12-13T14:03:07.125+01:00,user,\r\n"
                                  << all << "" << 2 << 1 << false;
    QTest::newRow("huge index")
        << h + "add,1,99999999999999999999,2026-12-13T14:03:07.125+01:00,user,\r\n"
        << all << "" << 2 << 1 << false;
    QTest::newRow("bad time") << h + "add,1,4,2026-13-13T14:03:07.125+01:00,user,\r\n"
                              << all << "" << 2 << 1 << false;
    QTest::newRow("no time") << h + "add,1,4,,user,\r\n" << all << "" << 2 << 1 << false;
    QTest::newRow("unknown kind") << h + "add,1,4,2026-12-13T14:03:07.125+01:00,boss,\r\n"
                                  << all << "" << 2 << 1 << false;
    QTest::newRow("control character in a note")
        << h + "add,1,4,2026-12-13T14:03:07.125+01:00,user,a\tb\r\n"
        << all << "" << 2 << 1 << false;
    QTest::newRow("blank at the end of a note")
        << h + "add,1,4,2026-12-13T14:03:07.125+01:00,user,\"a \"\r\n"
        << all << "" << 2 << 1 << false;
    QTest::newRow("note not UTF-8")
        << h + "add,1,4,2026-12-13T14:03:07.125+01:00,user,a\xff\xfe\r\n"
        << all << "" << 2 << 1 << false;
    QTest::newRow("note too long") << h + "add,1,4,2026-12-13T14:03:07.125+01:00,user," +
                                          QByteArray(Marker::longestNote + 1, 'x') + "\r\n"
                                   << all << "" << 2 << 1 << false;
    QTest::newRow("line too long, last")
        << h + one + QByteArray(MarkerFile::longestLine + 1, 'x') << all << "1" << 3 << 1 << true;
    QTest::newRow("huge line amid good ones")
        << h + one + QByteArray(1 << 20, 'x') + "\r\n" + two << all << "2 1" << 3 << 1 << false;
    QTest::newRow("huge line of NUL bytes amid good ones")
        << h + one + QByteArray(1 << 20, '\0') + "\n" + two << all << "2 1" << 3 << 1 << false;
    QTest::newRow("too few fields") << h + "add,1,4\r\n" << all << "" << 2 << 1 << false;
    QTest::newRow("too many fields") << h + one.chopped(2) + ",x\r\n"
                                     << all << "" << 2 << 1 << false;
    QTest::newRow("quote not closed") << h + "add,1,4,2026-12-13T14:03:07.125+01:00,user,\"abc\r\n"
                                      << all << "" << 2 << 1 << false;
    QTest::newRow("text after a quote")
        << h + "add,1,4,2026-12-13T14:03:07.125+01:00,user,\"abc\"d\r\n"
        << all << "" << 2 << 1 << false;
    QTest::newRow("quote inside a field")
        << h + "add,1,4,2026-12-13T14:03:07.125+01:00,user,ab\"c\r\n"
        << all << "" << 2 << 1 << false;
    QTest::newRow("a quoted line break")
        << h + "add,1,4,2026-12-13T14:03:07.125+01:00,user,\"a\r\nb\"\r\n"
        << all << "" << 2 << 2 << false;
}

void TstMarkers::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(qint64, readings);
    QFETCH(QString, ids);
    QFETCH(int, badLine);
    QFETCH(int, badLines);
    QFETCH(bool, droppedTail);
    const MarkerFile::Contents contents = MarkerFile::parse(data, readings);
    QCOMPARE(::ids(contents.markers), ids);
    QCOMPARE(contents.badLine, badLine);
    QCOMPARE(contents.badLines, badLines);
    QCOMPARE(contents.error.isEmpty(), badLine == 0);
    if (badLine > 0)
        QVERIFY2(contents.error.startsWith(QStringLiteral("line %1: ").arg(badLine)),
                 qPrintable(contents.error));
    if (badLines > 1)
        QVERIFY2(contents.error.endsWith(QStringLiteral("and %1 more line%2")
                                             .arg(badLines - 1)
                                             .arg(badLines > 2 ? "s" : "")),
                 qPrintable(contents.error));
    QCOMPARE(contents.droppedTail, droppedTail);
    QCOMPARE(contents.size, qint64(data.size()));
    // The lines before the first bad one read whole.
    const MarkerFile::Contents head = MarkerFile::parse(data.left(int(contents.validLength)));
    QVERIFY2(head.ok(), qPrintable(head.error));
    // Taken out of the file, the bad lines leave a file that reads whole to the same
    // markers; they are kept as they were, every byte of the file in one or the other.
    const QByteArray bad = MarkerFile::badLines(data, contents);
    const QByteArray kept = MarkerFile::withoutBadLines(data, contents);
    const MarkerFile::Contents good = MarkerFile::parse(kept, readings);
    QVERIFY2(good.ok(), qPrintable(good.error));
    QCOMPARE(good.markers, contents.markers);
    QCOMPARE(good.beyondReadings, contents.beyondReadings);
    QCOMPARE(bad.isEmpty(), badLines == 0);
    if (data.endsWith('\n') && badLine != 1)
        QCOMPARE(bad.size() + kept.size(), data.size());
    if (badLines == 0 && data.endsWith('\n'))
        QCOMPARE(kept, data);
}

void TstMarkers::killedRightAfterAMarker()
{
    // A program killed right after it left a marker (no sync, no end) loses nothing.
    QTemporaryDir dir;
    const QString journal = dir.filePath("2026-12-13_14-03-07.125_DC.open.csv");
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        MarkerStore store;
        store.attach(journal);
        store.add(3, timeOf(3), Marker::Kind::User, QStringLiteral("before"));
        store.add(8, timeOf(8), Marker::Kind::User, QStringLiteral("probe moved"));
        store.setNote(1, QStringLiteral("edited"));
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    MarkerStore store;
    const MarkerFile::Contents back = store.resume(journal, 10);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(store.count(), 2);
    QCOMPARE(store.markers()[0].note, QStringLiteral("edited"));
    QCOMPARE(store.markers()[1].note, QStringLiteral("probe moved"));
    QCOMPARE(store.markers()[1].index, qint64(8));
    QCOMPARE(store.markers()[1].time, timeOf(8));
}

void TstMarkers::resumeAfterCrash()
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("2026-12-13_14-03-07.125_DC.open.csv");
    const QString path = MarkerFile::pathFor(journal);
    const QByteArray good = MarkerFile::header() + addLine(1, 2, "kept") + addLine(2, 5, "late") +
                            addLine(3, 3, "kept too");
    const QByteArray garbage = QByteArray("add,4,oops\r\n") + QByteArray(64, '\0');
    writeFile(path, good + garbage);

    // The journal kept 5 readings: the marker on reading 5 belongs to one it lost.
    MarkerStore store;
    QSignalSpy failures(&store, &MarkerStore::failed);
    QSignalSpy notRead(&store, &MarkerStore::notRead);
    const MarkerFile::Contents contents = store.resume(journal, 5);
    QCOMPARE(contents.badLine, 5);
    QCOMPARE(contents.beyondReadings, 1);
    QCOMPARE(ids(store.markers()), QStringLiteral("1 3"));
    QVERIFY(store.isWriting());
    QCOMPARE(failures.count(), 0);
    // What could not be read is kept beside it, and said; the file goes on after its
    // readable lines, taking back the lost reading's marker.
    QCOMPARE(readAll(MarkerFile::restPath(path, 5)), garbage);
    QCOMPARE(readAll(path), good + "remove,2,,,,\r\n");
    QCOMPARE(notRead.count(), 1);
    QCOMPARE(notRead.at(0).at(0).toString(), path);
    QCOMPARE(notRead.at(0).at(1).toString(), contents.error);
    QCOMPARE(notRead.at(0).at(2).toString(), MarkerFile::restPath(path, 5));

    // New markers go on with new ids; the file reads back as the store holds them.
    const qint64 next = store.add(5, timeOf(5), Marker::Kind::Restored);
    QCOMPARE(next, qint64(4));
    store.detach();
    QCOMPARE(MarkerFile::readFile(path).markers, store.markers());

    // A cut-off line is kept too, never over what was kept before; no markers file, none to
    // resume, and nothing said.
    writeFile(path, good + "add,9,1,2026-");
    QCOMPARE(store.resume(journal, 10).markers.size(), 3);
    QCOMPARE(notRead.count(), 2);
    QCOMPARE(notRead.at(1).at(2).toString(), MarkerFile::restPath(path, 5, 2));
    QVERIFY(
        store.resume(dir.filePath("2027-01-01_00-00-00.000_DC.open.csv"), 10).markers.isEmpty());
    QCOMPARE(notRead.count(), 2);
    QCOMPARE(readAll(path), good);
    QCOMPARE(readAll(MarkerFile::restPath(path, 5)), garbage);
    QCOMPARE(readAll(MarkerFile::restPath(path, 5, 2)), QByteArray("add,9,1,2026-"));

    // A file that is no markers file at all is kept whole beside and made afresh.
    writeFile(path, "not markers\r\n");
    store.resume(journal, 10);
    QVERIFY(store.isEmpty());
    QCOMPARE(readAll(MarkerFile::restPath(path, 1)), QByteArray("not markers\r\n"));
    QCOMPARE(readAll(path), MarkerFile::header());
    QCOMPARE(failures.count(), 0);
}

void TstMarkers::resumeKeepsEveryGoodLine_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("ids");     // the markers resumed
    QTest::addColumn<QByteArray>("rest"); // kept beside the file; empty: no such file
    QTest::addColumn<int>("badLine");     // in the name of the file kept beside

    const QByteArray h = MarkerFile::header();
    const QByteArray one = addLine(1, 4, "first");
    const QByteArray two = addLine(2, 1, "second");
    const QByteArray three = addLine(3, 2, "third");
    const auto lf = [](const QByteArray &line) { return line.chopped(2) + '\n'; };
    QTest::newRow("LF line ends") << lf(h) + lf(one) + lf(two) + lf(three) << "2 3 1"
                                  << QByteArray() << 0;
    QTest::newRow("mixed line ends, the last without its end")
        << h + lf(one) + two + three.chopped(2) << "2 3 1" << QByteArray() << 0;
    QTest::newRow("the last line cut after its CR")
        << h + one + two + three.chopped(1) << "2 3 1" << QByteArray() << 0;
    QTest::newRow("a bad line amid good ones")
        << h + one + "add,x\r\n" + two + three << "2 3 1" << QByteArray("add,x\r\n") << 3;
    QTest::newRow("bad lines here and there")
        << h + QByteArray(10, '\0') + "\n" + one + "note,7,,,,x\n" + two + three + "add,4,1,20"
        << "2 3 1" << QByteArray(10, '\0') + "\nnote,7,,,,x\nadd,4,1,20" << 2;
    QTest::newRow("no header") << one + two + three << "2 3" << one << 1;
}

void TstMarkers::resumeKeepsEveryGoodLine()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, ids);
    QFETCH(QByteArray, rest);
    QFETCH(int, badLine);
    QTemporaryDir dir;
    const QString journal = dir.filePath("2026-12-13_14-03-07.125_DC.open.csv");
    const QString path = MarkerFile::pathFor(journal);
    writeFile(path, data);

    MarkerStore store;
    QSignalSpy failures(&store, &MarkerStore::failed);
    QSignalSpy notRead(&store, &MarkerStore::notRead);
    const MarkerFile::Contents contents = store.resume(journal, 10);
    QCOMPARE(::ids(store.markers()), ids);
    QCOMPARE(contents.badLine, badLine);
    QCOMPARE(failures.count(), 0);
    // What was kept aside is said, with the file that holds it; a file read whole says
    // nothing.
    QStringList kept = QDir(dir.path()).entryList({QStringLiteral("*.unreadable")});
    if (rest.isEmpty()) {
        QCOMPARE(kept, QStringList());
        QCOMPARE(notRead.count(), 0);
    } else {
        const QString restPath = MarkerFile::restPath(path, badLine);
        QCOMPARE(kept, QStringList{QFileInfo(restPath).fileName()});
        QCOMPARE(readAll(restPath), rest);
        QCOMPARE(notRead.count(), 1);
        QCOMPARE(notRead.at(0).at(1).toString(), contents.error);
        QCOMPARE(notRead.at(0).at(2).toString(), restPath);
    }
    // The file reads whole now, and goes on: what is written after reads back as the store
    // holds it.
    const MarkerFile::Contents now = MarkerFile::readFile(path);
    QVERIFY2(now.ok(), qPrintable(now.error));
    QCOMPARE(now.markers, store.markers());
    QVERIFY(store.add(7, timeOf(7), Marker::Kind::User, QStringLiteral("after")) > 0);
    QVERIFY(store.setNote(store.markers().first().id, QStringLiteral("edited")));
    store.detach();
    const MarkerFile::Contents back = MarkerFile::readFile(path);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.markers, store.markers());
    QVERIFY(readAll(path).endsWith("\r\n"));
}

void TstMarkers::openedFileIsOnlyRead()
{
    // A recording opened from its file: its markers file, good lines and bad, stays as it
    // was; what was left out is said, with no file beside it.
    QTemporaryDir dir;
    const QString recording = dir.filePath("2026-12-13_14-03-07.125_DC.csv");
    const QString path = MarkerFile::pathFor(recording);
    const QByteArray data =
        MarkerFile::header() + addLine(1, 2, "a") + "bad\n" + addLine(2, 3, "b").chopped(2) + "\n";
    writeFile(path, data);
    MarkerStore store;
    QSignalSpy notRead(&store, &MarkerStore::notRead);
    const MarkerFile::Contents contents = store.load(recording, 10);
    QCOMPARE(ids(store.markers()), QStringLiteral("1 2"));
    QCOMPARE(notRead.count(), 1);
    QCOMPARE(notRead.at(0).at(0).toString(), path);
    QCOMPARE(notRead.at(0).at(1).toString(), contents.error);
    QVERIFY(notRead.at(0).at(1).toString().startsWith(QStringLiteral("line 3: ")));
    QCOMPARE(notRead.at(0).at(2).toString(), QString());
    QCOMPARE(readAll(path), data);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});

    // A file that cannot be read at all is said too.
    writeFile(path, data);
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    if (QFile(path).open(QIODevice::ReadOnly))
        QSKIP("Running with rights that ignore file permissions");
    store.load(recording, 10);
    QVERIFY(store.isEmpty());
    QCOMPARE(notRead.count(), 2);
    QVERIFY(!notRead.at(1).at(1).toString().isEmpty());
}

void TstMarkers::failuresKeepMarkersInMemory()
{
    QTemporaryDir dir;
    {
        // A folder that cannot be written (below a plain file).
        writeFile(dir.filePath("file"), "x");
        MarkerStore store;
        QSignalSpy failures(&store, &MarkerStore::failed);
        store.attach(dir.filePath("file/2026-12-13_14-03-07.125_DC.open.csv"));
        store.add(1, timeOf(1), Marker::Kind::User, QStringLiteral("a"));
        store.add(2, timeOf(2), Marker::Kind::User, QStringLiteral("b"));
        QCOMPARE(failures.count(), 1);
        QVERIFY(!failures.at(0).at(1).toString().isEmpty());
        QCOMPARE(store.count(), 2);
        QVERIFY(!store.isWriting());
    }
    {
        // The disk fills after two markers: the file keeps whole lines only.
        const QString journal = dir.filePath("2026-12-13_14-03-07.125_DC.open.csv");
        MarkerStore store;
        QSignalSpy failures(&store, &MarkerStore::failed);
        const int lineSize = addLine(1, 1, "a").size();
        {
            const FileSizeLimit limit(MarkerFile::header().size() + 2 * lineSize + 10);
            QVERIFY(limit.active);
            store.attach(journal);
            for (int i = 1; i <= 5; ++i)
                store.add(i, timeOf(i), Marker::Kind::User, QStringLiteral("a"));
        }
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), MarkerFile::pathFor(journal));
        QCOMPARE(failures.at(0).at(1).toString(), QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(store.count(), 5);
        const MarkerFile::Contents back = MarkerFile::readFile(MarkerFile::pathFor(journal));
        QVERIFY(back.ok());
        QVERIFY(!back.droppedTail);
        QCOMPARE(back.markers.size(), 2);
    }
    {
        // A FIFO in the file's place is refused without blocking.
        const QString journal = dir.filePath("2026-12-14_00-00-00.000_DC.open.csv");
        QCOMPARE(::mkfifo(QFile::encodeName(MarkerFile::pathFor(journal)).constData(), 0644), 0);
        MarkerStore store;
        QSignalSpy failures(&store, &MarkerStore::failed);
        store.attach(journal);
        store.add(1, timeOf(1), Marker::Kind::User);
        QCOMPARE(failures.count(), 1);
        QVERIFY(MarkerFile::readFile(MarkerFile::pathFor(journal)).readFailed);
        store.resume(journal, 10);
        QCOMPARE(failures.count(), 2);
    }
}

void TstMarkers::unsavedMarkersAreWrittenLater()
{
    QTemporaryDir dir;
    {
        // The disk fills after the first marker: the markers left meanwhile are held, said
        // to be unsaved, and go into the file once it takes them again, with every change.
        const QString journal = dir.filePath("2026-12-13_14-03-07.125_DC.open.csv");
        const QString path = MarkerFile::pathFor(journal);
        MarkerStore store;
        QSignalSpy failures(&store, &MarkerStore::failed);
        QSignalSpy recovered(&store, &MarkerStore::recovered);
        QSignalSpy notSaved(&store, &MarkerStore::notSaved);
        store.attach(journal);
        store.add(1, timeOf(1), Marker::Kind::User, QStringLiteral("a"));
        {
            const FileSizeLimit limit(readAll(path).size() + 10);
            QVERIFY(limit.active);
            store.add(2, timeOf(2), Marker::Kind::User, QStringLiteral("b"));
            store.add(3, timeOf(3), Marker::Kind::LinkLost);
            QVERIFY(store.setNote(1, QStringLiteral("edited")));
            QVERIFY(store.remove(2));
            store.retry();
        }
        QCOMPARE(failures.count(), 1);
        QCOMPARE(recovered.count(), 0);
        QCOMPARE(store.unsavedCount(), 4);
        QCOMPARE(MarkerFile::readFile(path).markers.size(), 1);
        store.retry();
        QCOMPARE(recovered.count(), 1);
        QCOMPARE(recovered.at(0).at(0).toString(), path);
        QCOMPARE(store.unsavedCount(), 0);
        QVERIFY(store.isWriting());
        QCOMPARE(MarkerFile::readFile(path).markers, store.markers());
        QCOMPARE(ids(store.markers()), QStringLiteral("1 3"));
        // Fails again: said again.
        {
            const FileSizeLimit limit(readAll(path).size() + 10);
            store.add(4, timeOf(4), Marker::Kind::User, QStringLiteral("c"));
        }
        QCOMPARE(failures.count(), 2);
        store.detach(); // tries a last time
        QCOMPARE(notSaved.count(), 0);
        QCOMPARE(recovered.count(), 2);
        QCOMPARE(MarkerFile::readFile(path).markers, store.markers());
    }
    {
        // The folder cannot be written at first, then can: the timer makes the file with every
        // marker held, without another change.
        const QString folder = dir.filePath("later");
        writeFile(folder, "x");
        const QString journal = folder + "/2026-12-13_14-03-07.125_DC.open.csv";
        MarkerStore store;
        QSignalSpy failures(&store, &MarkerStore::failed);
        QSignalSpy recovered(&store, &MarkerStore::recovered);
        store.attach(journal);
        store.add(1, timeOf(1), Marker::Kind::User, QStringLiteral("a"));
        store.add(2, timeOf(2), Marker::Kind::User, QStringLiteral("b"));
        QCOMPARE(failures.count(), 1);
        QCOMPARE(store.unsavedCount(), 2);
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkdir(folder));
        QTRY_COMPARE_WITH_TIMEOUT(recovered.count(), 1, 10000);
        QCOMPARE(MarkerFile::readFile(MarkerFile::pathFor(journal)).markers, store.markers());
        QCOMPARE(store.count(), 2);
    }
    {
        // Let go while the file still cannot be written: how many changes never went into it
        // is said; the markers stay in memory.
        writeFile(dir.filePath("never"), "x");
        MarkerStore store;
        QSignalSpy notSaved(&store, &MarkerStore::notSaved);
        store.attach(dir.filePath("never/2026-12-13_14-03-07.125_DC.open.csv"));
        store.add(1, timeOf(1), Marker::Kind::User);
        store.add(2, timeOf(2), Marker::Kind::User);
        store.detach();
        QCOMPARE(notSaved.count(), 1);
        QCOMPARE(notSaved.at(0).at(1).toInt(), 2);
        QCOMPARE(store.count(), 2);
        QCOMPARE(store.unsavedCount(), 0); // let go: nothing waits for a file any more
        store.detach();
        QCOMPARE(notSaved.count(), 1);
    }
}

void TstMarkers::followsTheRecordingsFolder()
{
    QTemporaryDir dir;
    const QByteArray header = "time,index,code,function,range,value_text,value,unit,status,aux\r\n";
    QByteArray rows;
    for (int i = 0; i < 3; ++i)
        rows += RecordingCsvWriter::timeText(timeOf(i)) + ',' + QByteArray::number(i) +
                ",4,DC,20,\" 5.000\",5,V,0,0\r\n";
    const QString a = dir.filePath("2026-01-01_00-00-00.000_DC.csv");
    const QString b = dir.filePath("2026-02-01_00-00-00.000_DC.open.csv");
    writeFile(a, header + rows);
    writeFile(b, header + rows);
    // Markers on readings 1 and 7 of a recording of three: one counts.
    writeFile(MarkerFile::pathFor(a), MarkerFile::header() + addLine(1, 1) + addLine(2, 7));
    writeFile(MarkerFile::pathFor(b), MarkerFile::header() + addLine(1, 0) + addLine(2, 2));
    const QString orphan = dir.filePath("2025-01-01_00-00-00.000_DC.markers");
    writeFile(orphan, MarkerFile::header());

    // Markers files are no recordings, and are counted with theirs.
    QCOMPARE(RecordingFolder::recordings(dir.path()), (QStringList{a, b}));
    const RecordingFolder::Info info = RecordingFolder::inspect(a);
    QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
    QCOMPARE(info.count, 3);
    QCOMPARE(info.markers, 1);
    QCOMPARE(RecordingFolder::inspect(b).markers, 2);

    // Retention takes a recording's markers file along, and one whose recording is gone.
    const qint64 sizeB = QFileInfo(b).size() + QFileInfo(MarkerFile::pathFor(b)).size();
    QCOMPARE(RecordingFolder::applyRetention(dir.path(), sizeB, QString()), QStringList{a});
    QVERIFY(!QFile::exists(MarkerFile::pathFor(a)));
    QVERIFY(QFile::exists(MarkerFile::pathFor(b)));
    QVERIFY(!QFile::exists(orphan));
    // Its markers file counts with a recording: one byte less and it goes too.
    QCOMPARE(RecordingFolder::applyRetention(dir.path(), sizeB - 1, QString()), QStringList{b});
    QVERIFY(!QFile::exists(MarkerFile::pathFor(b)));
}

QTEST_GUILESS_MAIN(TstMarkers)
#include "tst_markers.moc"
