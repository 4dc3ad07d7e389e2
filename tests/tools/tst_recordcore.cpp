// The parts of kv4410-cli record that need no bridge: which readings its recording session
// keeps, the summary, the JSON and line-protocol rows and the command line.

#include "dmmdata.h"
#include "readingformats.h"
#include "recordcommand.h"
#include "recordingsession.h"
#include "recordingstatistics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace
{

// Status bits set on readings in these tests; the filter cases use only kHold, and the other three
// mark negative, overload and error-display readings for the statistics and row formats.
constexpr quint16 kHold = 0x010;
constexpr quint16 kOverload = 0x040;
constexpr quint16 kNegative = 0x080;
constexpr quint16 kError = 0x100;

// Builds a heap reading with the fields the recorder uses and a fixed timestamp, so each row
// format can be compared with literal text; range defaults to 20, which is why "range=20i" appears
// in most influx rows.
std::unique_ptr<DMMData> reading(quint8 code, const QString &function, const QString &unit,
                                 const QString &text, quint16 status = 0, int range = 20)
{
    auto r = std::make_unique<DMMData>();
    r->setCode(code);
    r->setFunction(function);
    r->setUnit(unit);
    r->setRange(range);
    r->setStatus(status);
    r->setValueText(text);
    // The +3600 s offset is what makes the JSON time end in "+01:00", and it puts the UTC instant
    // one hour earlier, which the influx nanosecond stamp below carries.
    r->setTime(QDateTime(QDate(2026, 12, 13), QTime(14, 3, 7, 125), Qt::OffsetFromUTC, 3600));
    return r;
}

// One offered reading of a filter case: "code:text@ms", with a trailing "H" for HOLD.
struct Offer {
    // Code of the reading; 25 is given the function "RES" by filter(), and any other code gets
    // "DC", so a change of code is a change of function.
    quint8 code;
    QString text;
    qint64 ms;
    bool hold;
};

// Turns a space-separated description such as "3:1@0 3:2@10H" into offers, in order; empty items
// from repeated spaces are skipped.
QList<Offer> offers(const QString &description)
{
    QList<Offer> list;
    for (const QString &item : description.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Group 1 is the code, 2 the display text (anything up to '@'), 3 the clock time in ms,
        // and 4 an optional H for HOLD.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(\\d+):([^@]+)@(\\d+)(H?)$")).match(item);
        // A malformed item ends the whole test run at once, so a typo in a data row cannot quietly
        // shorten the list of offered readings.
        if (!m.hasMatch())
            qFatal("bad offer %s", qPrintable(item));
        list.append({quint8(m.captured(1).toUInt()), m.captured(2), m.captured(3).toLongLong(),
                     !m.captured(4).isEmpty()});
    }
    return list;
}

} // namespace

class TstRecordCore : public QObject
{
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
    void statistics();
    void durationText_data();
    void durationText();
    void jsonLine_data();
    void jsonLine();
    void influxLine_data();
    void influxLine();
    void influxTimesIncrease();
    void arguments_data();
    void arguments();
    void limitArguments_data();
    void limitArguments();
    void publishArguments_data();
    void publishArguments();
    void calcArguments_data();
    void calcArguments();
    void destinationGaveUp_data();
    void destinationGaveUp();
};

// Each row offers readings at set clock times and lists which of them the session records, and
// whether it has finished after the last one.
void TstRecordCore::filter_data()
{
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<qint64>("points");
    QTest::addColumn<bool>("skipRepeat");
    QTest::addColumn<QString>("offered");
    // Indices into the offered list, in the order the recorded signal fired.
    QTest::addColumn<QList<int>>("kept"); // positions in `offered`
    QTest::addColumn<bool>("finished");

    // With no interval, no point limit and no skip-repeat, even identical readings at the same
    // millisecond are all kept.
    QTest::newRow("interval 0 keeps every reading")
        << qint64(0) << qint64(0) << false << "3:1@0 3:1@0 3:2@1 3:2@1" << QList<int>{0, 1, 2, 3}
        << false;
    // Ticks fall at 0, 500, 1000, 1500: @0 is kept, @100 and @499 are too early, @500 opens tick
    // 500, @999 is still inside it, and @1700 is the first reading past tick 1000, so positions 0,
    // 3 and 5 are kept.
    QTest::newRow("interval: one per tick, the first at once")
        << qint64(500) << qint64(0) << false << "3:1@0 3:2@100 3:3@499 3:4@500 3:5@999 3:6@1700"
        << QList<int>{0, 3, 5} << false;
    // Ticks stay on the 100 ms grid from the start: @950 is the first reading after a long gap and
    // is kept once, @960 falls in the same tick, and @1000 is the next tick, only 50 ms later.
    QTest::newRow("interval: a silent stretch opens the gate once")
        << qint64(100) << qint64(0) << false << "3:1@0 3:2@950 3:3@960 3:4@1000"
        << QList<int>{0, 1, 3} << false;
    // Both HOLD readings are dropped without using up tick 0, so @20 is still the first kept
    // reading and @30 then falls in the same tick.
    QTest::newRow("HOLD is not recorded and leaves the gate open")
        << qint64(500) << qint64(0) << false << "3:1@0H 3:2@10H 3:3@20 3:4@30" << QList<int>{2}
        << false;
    QTest::newRow("HOLD with interval 0")
        << qint64(0) << qint64(0) << false << "3:1@0 3:2@1H 3:3@2" << QList<int>{0, 2} << false;
    // @100 repeats the kept "1", is dropped, but tick 100 is spent; @150 is new text yet still in
    // that spent tick; @200 opens tick 200 and @300 tick 300, so positions 0, 3 and 4 are kept.
    QTest::newRow("skip-repeat drops equal texts, a repeat uses up the tick")
        << qint64(100) << qint64(0) << true << "3:1@0 3:1@100 3:2@150 3:2@200 3:1@300"
        << QList<int>{0, 3, 4} << false;
    // "1"@4 is kept although "1" was seen before, because the last kept text at that moment is
    // "2".
    QTest::newRow("skip-repeat compares with the last kept, not the last seen")
        << qint64(0) << qint64(0) << true << "3:1@0 3:1@1 3:2@2 3:2@3 3:1@4 3:1@5"
        << QList<int>{0, 2, 4} << false;
    // Code 25 changes the function to RES, so its "1" is not a repeat of the DC "1"; the second
    // RES "1" is.
    QTest::newRow("skip-repeat: a new function with the same text is kept")
        << qint64(0) << qint64(0) << true << "3:1@0 25:1@1 25:1@2" << QList<int>{0, 1} << false;
    QTest::newRow("a change of function goes on recording")
        << qint64(0) << qint64(0) << false << "3:1@0 25:1@1 3:1@2" << QList<int>{0, 1, 2} << false;
    // After two kept readings the session reports finished and records nothing more.
    QTest::newRow("points end the recording")
        << qint64(0) << qint64(2) << false << "3:1@0 3:2@1 3:3@2 3:4@3" << QList<int>{0, 1} << true;
    // Neither the repeated "1" nor the HOLD reading counts toward the two points, so the second
    // point is "2"@3 and "3"@4 comes after the end.
    QTest::newRow("points count kept readings only")
        << qint64(0) << qint64(2) << true << "3:1@0 3:1@1 3:1@2H 3:2@3 3:3@4" << QList<int>{0, 3}
        << true;
    QTest::newRow("points not reached")
        << qint64(0) << qint64(5) << false << "3:1@0 3:2@1" << QList<int>{0, 1} << false;
}

// Drives a RecordingSession through one filter row with a clock the test sets before each reading,
// and records which offers made it emit recorded.
void TstRecordCore::filter()
{
    QFETCH(qint64, interval);
    QFETCH(qint64, points);
    QFETCH(bool, skipRepeat);
    QFETCH(QString, offered);
    QFETCH(QList<int>, kept);
    QFETCH(bool, finished);

    RecordOptions options;
    options.intervalMs = interval;
    options.points = points;
    options.skipRepeat = skipRepeat;
    // The factory handed to the session returns nullptr for every code it is asked about.
    RecordingSession session([](quint8) { return nullptr; });
    session.setOptions(recordSessionOptions(options));
    qint64 now = 0;
    // The session reads time only through this clock, so each reading sees exactly the ms of its
    // offer.
    session.setClock([&now] { return now; });
    // Opening the link at clock 0 sets the start the interval ticks count from.
    session.linkOpened(); // at 0, as the recording starts
    QList<int> actual;
    int offering = -1;
    // The slot reads offering at emit time, so it must stay the loop variable and not a copy taken
    // before the loop.
    QObject::connect(&session, &RecordingSession::recorded, [&] { actual.append(offering); });
    const QList<Offer> list = offers(offered);
    // now is set before takeReading so the session's clock shows the offer's time while it
    // decides.
    for (offering = 0; offering < list.size(); ++offering) {
        const Offer &o = list[offering];
        now = o.ms;
        // release() passes the raw pointer on; the test keeps no owner of the reading after this
        // call.
        session.takeReading(
            reading(o.code, o.code == 25 ? "RES" : "DC", "V", o.text, o.hold ? kHold : quint16(0))
                .release());
    }
    // Besides the kept positions, the session's own count must match them, and finished must hold
    // only where a points limit was reached.
    QCOMPARE(actual, kept);
    QCOMPARE(session.recordedCount(), qint64(kept.size()));
    QCOMPARE(session.isFinished(), finished);
}

// Feeds six readings into RecordingStatistics and checks the per-group figures and the summary
// text built from them.
void TstRecordCore::statistics()
{
    RecordingStatistics stats;
    // Groups follow function and unit, not code: the code 4 overload below joins this DC V group.
    stats.add(*reading(3, "DC", "V", "1.5"));
    stats.add(*reading(3, "DC", "V", "- 0.5", kNegative));
    // Overload readings are counted in the group but add no number, so the DC V figures come from
    // 1.5, -0.5 and 2.0 only.
    stats.add(*reading(4, "DC", "V", "  OL ", kOverload, 20)); // value 20 kept out of the figures
    stats.add(*reading(25, "RES", "k\u03A9", "0.1"));
    stats.add(*reading(3, "DC", "V", "2.0"));
    stats.add(*reading(3, "DC", "mV", "  Err", kError)); // error display, own unit
    QCOMPARE(stats.readings(), qint64(6));
    // Three groups: DC V, RES kΩ and DC mV; the index checks show they are listed in the order
    // they first appear.
    QCOMPARE(int(stats.groups().size()), 3);
    // Mean of 1.5, -0.5 and 2.0 is 3.0 / 3 = 1.0; the sample deviation is sqrt((0.25 + 2.25 + 1.0)
    // / 2) = sqrt(1.75) = 1.322876.
    const RecordingStatistics::Group &dc = stats.groups()[0];
    QCOMPARE(dc.figures.count, qint64(3));
    QCOMPARE(dc.overloads, qint64(1));
    QCOMPARE(dc.figures.min, -0.5);
    QCOMPARE(dc.figures.max, 2.0);
    QCOMPARE(dc.figures.mean(), 1.0);
    // The DC mV group has only an error display, so it has no figures, just an error count.
    QCOMPARE(stats.groups()[2].figures.count, qint64(0));
    QCOMPARE(stats.groups()[2].errors, qint64(1));

    // The deviation (sample, n - 1) from two values on, to seven digits as the mean.
    QCOMPARE(ReadingFormats::summary(stats, 62500, 1, 2),
             QByteArray("Recorded 6 readings in 1:02.5, 1 checksum error, 2 reconnections\n"
                        "  DC (V): 3 readings, min -0.5, max 2, mean 1, sd 1.322876, 1 overload\n"
                        "  RES (k\u03A9): 1 reading, min 0.1, max 0.1, mean 0.1\n"
                        "  DC (mV): 0 readings, 1 error display\n"));
    // An empty recording still prints the header line, with plural counts for zero and a duration
    // of "0.0 s".
    QCOMPARE(ReadingFormats::summary(RecordingStatistics(), 0, 0, 0),
             QByteArray("Recorded 0 readings in 0.0 s, 0 checksum errors, 0 reconnections\n"));
}

// Durations under a minute print as seconds with one decimal; from a minute on as M:SS.s, and from
// an hour on as H:MM:SS.s.
void TstRecordCore::durationText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QByteArray>("text");
    // Tenths are cut off, not rounded: 99 ms shows as 0.0 s and 59999 ms as 59.9 s.
    QTest::newRow("below a second") << qint64(99) << QByteArray("0.0 s");
    QTest::newRow("seconds") << qint64(59999) << QByteArray("59.9 s");
    QTest::newRow("minutes") << qint64(60000) << QByteArray("1:00.0");
    // Hours are not folded into days: three days plus 3723.4 s is 262923400 ms, shown as 73 hours,
    // 2 minutes and 3.4 s.
    QTest::newRow("hours") << qint64(3 * 86400000LL + 3723400) << QByteArray("73:02:03.4");
}

void TstRecordCore::durationText()
{
    QFETCH(qint64, ms);
    QFETCH(QByteArray, text);
    QCOMPARE(ReadingFormats::duration(ms), text);
}

// Checks one JSON line per reading; value is the number read from the display text, or null when
// the display shows no number.
void TstRecordCore::jsonLine_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint16>("status");
    // An invalid QVariant here means the "value" key must be present and null.
    QTest::addColumn<QVariant>("value"); // invalid: null expected
    QTest::newRow("plain") << "DC"
                           << "1.2345" << quint16(0) << QVariant(1.2345);
    QTest::newRow("negative") << "DC"
                              << "- 2.345" << kNegative << QVariant(-2.345);
    QTest::newRow("overload has no value") << "AC"
                                           << "  OL " << kOverload << QVariant();
    QTest::newRow("error display has no value") << "DC"
                                                << "  Err" << kError << QVariant();
    // The function holds a quote, a backslash, a newline, a tab and a control character, all of
    // which must be escaped so the row stays one parsable line.
    QTest::newRow("text that needs escapes") << "say \"hi\"\\\n\t\x01"
                                             << "0.5" << quint16(0) << QVariant(0.5);
}

// Parses the produced line back with QJsonDocument and checks all ten keys, so neither a missing
// nor an extra key passes.
void TstRecordCore::jsonLine()
{
    QFETCH(QString, function);
    QFETCH(QString, text);
    QFETCH(quint16, status);
    QFETCH(QVariant, value);
    const auto r = reading(7, function, "\u03A9", text, status, 750);
    // A non-zero aux state shows the field is copied from the reading rather than left at a
    // default.
    r->setAuxState(2);
    const QByteArray line = ReadingFormats::jsonLine(41, *r);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
    const QJsonObject o = doc.object();
    // Exactly ten keys: time, index, code, function, range, value_text, unit, status, aux and
    // value.
    QCOMPARE(o.keys().size(), 10);
    // The time keeps the reading's own offset and its milliseconds, rather than being turned into
    // UTC.
    QCOMPARE(o.value("time").toString(), QString("2026-12-13T14:03:07.125+01:00"));
    QCOMPARE(o.value("index").toInt(), 41);
    QCOMPARE(o.value("code").toInt(), 7);
    QCOMPARE(o.value("function").toString(), function);
    QCOMPARE(o.value("range").toInt(), 750);
    QCOMPARE(o.value("value_text").toString(), r->valueText());
    QCOMPARE(o.value("unit").toString(), QString("\u03A9"));
    QCOMPARE(o.value("status").toInt(), int(status));
    QCOMPARE(o.value("aux").toInt(), 2);
    if (value.isValid())
        QCOMPARE(o.value("value").toDouble(), value.toDouble());
    else
        QVERIFY(o.value("value").isNull());
}

// Each row is the full line-protocol text: measurement kv4410, function and unit as tags, then the
// fields and a nanosecond timestamp.
void TstRecordCore::influxLine_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint16>("status");
    QTest::addColumn<QByteArray>("line");
    // The fixed reading time in nanoseconds since the epoch, as influxLine() gets it from the
    // caller below.
    const QByteArray stamp = " 1797166987125000000\n";
    QTest::newRow("plain")
        << "DC"
        << "V"
        << "1.2345" << quint16(0)
        << "kv4410,function=DC,unit=V value=1.2345,value_text=\"1.2345\",range=20i,status=0i,"
           "flags=\"\"" +
               stamp;
    // Status 137 is 0x080 + 0x008 + 0x001; the flags field spells the set bits as words, and the
    // integer fields carry the "i" suffix.
    QTest::newRow("flags, negative")
        << "DC"
        << "V"
        << "- 2.345" << quint16(kNegative | 0x008 | 0x001)
        << "kv4410,function=DC,unit=V value=-2.345,value_text=\"- 2.345\",range=20i,"
           "status=137i,flags=\"MIN REL NEG\"" +
               stamp;
    QTest::newRow("overload: no value field")
        << "AC"
        << "V"
        << "  OL " << kOverload
        << "kv4410,function=AC,unit=V value_text=\"  OL \",range=20i,status=64i,flags=\"OL\"" +
               stamp;
    QTest::newRow("error display: no value field")
        << "DC"
        << "V"
        << "  Err" << kError
        << "kv4410,function=DC,unit=V value_text=\"  Err\",range=20i,status=256i,flags=\"ERR\"" +
               stamp;
    // Tag values escape space, comma, equals sign and backslash with a backslash; string fields
    // escape the double quote; the unit's Ω is written as its UTF-8 bytes.
    QTest::newRow("escapes in tags and strings")
        << "a b,c=d\\"
        << "k\u03A9"
        << "1\"2" << quint16(0)
        << QByteArray("kv4410,function=a\\ b\\,c\\=d\\\\,unit=k\xCE\xA9 value=0,"
                      "value_text=\"1\\\"2\",range=20i,status=0i,flags=\"\"") +
               stamp;
    // With empty function and unit, the tags are left out entirely, so the measurement name is
    // followed directly by the fields.
    QTest::newRow("empty texts leave their tags out")
        << ""
        << ""
        << "0.5" << quint16(0)
        << "kv4410 value=0.5,value_text=\"0.5\",range=20i,status=0i,flags=\"\"" + stamp;
}

// The timestamp is passed in by the caller, here the reading's time in ms times 1000000, so the
// row itself never reads a clock.
void TstRecordCore::influxLine()
{
    QFETCH(QString, function);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QFETCH(quint16, status);
    QFETCH(QByteArray, line);
    const auto r = reading(3, function, unit, text, status);
    QCOMPARE(ReadingFormats::influxLine(*r, r->time().toMSecsSinceEpoch() * 1000000), line);
}

// IncreasingNanoseconds keeps the last stamp it handed out, so the stamps it returns keep rising
// even when reading times do not.
void TstRecordCore::influxTimesIncrease()
{
    // Readings that share a millisecond, or come with an earlier time (a clock set back),
    // get stamps of their own a nanosecond apart; a later one its own time again.
    const qint64 t =
        QDateTime(QDate(2026, 12, 13), QTime(14, 3, 7, 125), Qt::UTC).toMSecsSinceEpoch();
    // Traced: t, t, t give t·1e6, +1, +2; t+1 is later, so it gets (t+1)·1e6; t-2000 is earlier
    // and gets one more than that; t+5 is later again and gets its own time.
    const qint64 offered[] = {t, t, t, t + 1, t - 2000, t + 5};
    const qint64 expected[] = {t * 1000000,       t * 1000000 + 1,       t * 1000000 + 2,
                               (t + 1) * 1000000, (t + 1) * 1000000 + 1, (t + 5) * 1000000};
    ReadingFormats::IncreasingNanoseconds stamps;
    for (std::size_t i = 0; i < std::size(offered); ++i)
        QCOMPARE(stamps.next(QDateTime::fromMSecsSinceEpoch(offered[i], Qt::UTC)), expected[i]);
}

// Covers the basic record options; each accepted row is compared as one comma-joined string of the
// parsed fields.
void TstRecordCore::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    // format prints as its enum number: 0 when no format is given, 1 for jsonl and 2 for influx.
    QTest::addColumn<QString>("parsed"); // interval,points,ms,skip,reconnect,bridge,format,file

    // The defaults are a 500 ms interval, no point or time limit, and "-" as the output file.
    QTest::newRow("defaults") << QStringList() << true << "500,0,0,0,0,,0,-";
    // --seconds 1.5 becomes 1500 ms, and a bridge name with a space arrives as one argument.
    QTest::newRow("everything") << QStringList{"--interval",    "0",
                                               "--points",      "10",
                                               "--seconds",     "1.5",
                                               "--skip-repeat", "--bridge",
                                               "KV 1",          "--reconnect",
                                               "--format",      "influx",
                                               "out.csv"}
                                << true << "0,10,1500,1,1,KV 1,2,out.csv";
    // Options accept "--name=value" as well as a separate value, and "-" counts as the file
    // argument.
    QTest::newRow("inline values, dash")
        << QStringList{"--interval=250", "--format=jsonl", "--bridge=2", "-"} << true
        << "250,0,0,0,0,2,1,-";
    // The file may come before the options.
    QTest::newRow("file before options")
        << QStringList{"x.csv", "--points", "3"} << true << "500,3,0,0,0,,0,x.csv";
    QTest::newRow("negative interval") << QStringList{"--interval", "-1"} << false << "";
    QTest::newRow("interval not a number") << QStringList{"--interval", "fast"} << false << "";
    QTest::newRow("zero points") << QStringList{"--points", "0"} << false << "";
    QTest::newRow("zero seconds") << QStringList{"--seconds", "0"} << false << "";
    QTest::newRow("nan seconds") << QStringList{"--seconds", "nan"} << false << "";
    QTest::newRow("missing value") << QStringList{"--points"} << false << "";
    QTest::newRow("unknown format") << QStringList{"--format", "xml"} << false << "";
    QTest::newRow("unknown option") << QStringList{"--verbose"} << false << "";
    QTest::newRow("flag with a value") << QStringList{"--reconnect=1"} << false << "";
    QTest::newRow("two files") << QStringList{"a.csv", "b.csv"} << false << "";
    QTest::newRow("empty bridge") << QStringList{"--bridge", ""} << false << "";
}

// The error text must be empty exactly when parsing succeeds, so every refusal carries a reason.
void TstRecordCore::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(QString, parsed);
    RecordOptions options;
    QString error;
    // The parsed fields are compared only for accepted rows, since on a refusal the options are
    // left unspecified.
    QCOMPARE(parseRecordArguments(args, options, error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok)
        return;
    // Joins the fields in the same order as the column comment above.
    const QString actual =
        QStringList{QString::number(options.intervalMs),  QString::number(options.points),
                    QString::number(options.durationMs),  QString::number(options.skipRepeat),
                    QString::number(options.reconnect),   options.bridge,
                    QString::number(int(options.format)), options.file}
            .join(QLatin1Char(','));
    QCOMPARE(actual, parsed);
}

// A row starting with '!' expects a refusal whose reason begins with the rest of the row; any
// other row is the parsed limits and trigger.
void TstRecordCore::limitArguments_data()
{
    QTest::addColumn<QStringList>("args");
    // The limits and the trigger read, or the start of the reason they were refused with.
    QTest::addColumn<QString>("parsed");

    // upper,lower,hysteresis,unit;start,level,stop,level,readings,ms,pre-ms,unit
    QTest::newRow("none") << QStringList() << "-,-,0,;0,0,0,0,0,0,0,";
    // Without units, the levels are plain numbers and the unit stays empty.
    QTest::newRow("alarms with band")
        << QStringList{"--alarm-above", "8", "--alarm-below=3", "--hysteresis", "0.1"}
        << "8,3,0.1,;0,0,0,0,0,0,0,";
    QTest::newRow("alarms with units")
        << QStringList{"--alarm-above", "8V", "--alarm-below", "3 V", "--hysteresis", "0.1"}
        << "8,3,0.1,V;0,0,0,0,0,0,0,";
    QTest::newRow("negative levels, mV")
        << QStringList{"--alarm-above", "-100mV", "--alarm-below", "-200mV"}
        << "-100,-200,0,mV;0,0,0,0,0,0,0,";
    // Levels of one group in several units of a quantity are kept in its base unit; a number
    // without a unit is in the base unit.
    QTest::newRow("mV and a number without a unit")
        << QStringList{"--alarm-above", "-100mV", "--alarm-below", "-200"}
        << "-0.1,-200,0,V;0,0,0,0,0,0,0,";
    // --start-above gives start 1 and --stop-below gives stop 2; --pre-trigger 2.5 is 2500 ms.
    QTest::newRow("trigger") << QStringList{"--start-above", "4.5", "--stop-below", "3",
                                            "--pre-trigger", "2.5"}
                             << "-,-,0,;1,4.5,2,3,0,0,2500,";
    // --start-below gives start 2; "1kohm" is read as 1 in kΩ, and 60 s becomes 60000 ms.
    QTest::newRow("trigger by count and time")
        << QStringList{"--start-below=1kohm", "--stop-after-readings", "100",
                       "--stop-after-seconds", "60"}
        << "-,-,0,;2,1,0,0,100,60000,0,k\u03A9";
    QTest::newRow("stop only") << QStringList{"--stop-above", "12"} << "-,-,0,;0,0,1,12,0,0,0,";
    // The limits and the trigger each keep a unit of their own, so V and mV may be mixed between
    // them.
    QTest::newRow("limits and trigger in different units")
        << QStringList{"--alarm-above", "8V", "--start-above", "100mV"}
        << "8,-,0,V;1,100,0,0,0,0,0,mV";
    // A repeated option is refused with both values named, even when the two values are the same.
    QTest::newRow("same option twice: refused")
        << QStringList{"--alarm-above", "8", "--alarm-above", "9"}
        << "!--alarm-above is given twice (8, then 9): give it once";
    QTest::newRow("same trigger option twice: refused")
        << QStringList{"--stop-after-readings", "8", "--stop-after-readings=8"}
        << "!--stop-after-readings is given twice (8, then 8): give it once";

    QTest::newRow("not a number") << QStringList{"--alarm-above", "high"} << "!--alarm-above: ";
    QTest::newRow("empty level") << QStringList{"--alarm-below="} << "!--alarm-below: ";
    QTest::newRow("missing value") << QStringList{"--start-above"} << "!--start-above needs";
    QTest::newRow("nan") << QStringList{"--alarm-above", "nan"} << "!--alarm-above: ";
    QTest::newRow("infinite") << QStringList{"--stop-below", "1e400"} << "!--stop-below: ";
    QTest::newRow("unknown unit") << QStringList{"--start-above", "4.5 furlong"}
                                  << "!--start-above: the meter shows no unit";
    // The limits are printed with three decimals in the reason.
    QTest::newRow("lower above upper") << QStringList{"--alarm-above", "3", "--alarm-below", "8"}
                                       << "!the lower limit 8.000 is above the upper limit 3.000";
    QTest::newRow("negative hysteresis")
        << QStringList{"--alarm-above", "3", "--hysteresis", "-1"} << "!--hysteresis: ";
    QTest::newRow("hysteresis without a limit")
        << QStringList{"--hysteresis", "1"} << "!--hysteresis needs";
    // Levels of one quantity in different prefixes are kept in the base unit: 3 mV becomes 0.003
    // V.
    QTest::newRow("prefixes that differ")
        << QStringList{"--alarm-above", "8V", "--alarm-below", "3mV"}
        << "8,0.003,0,V;0,0,0,0,0,0,0,";
    QTest::newRow("hysteresis with another prefix")
        << QStringList{"--alarm-above", "8V", "--hysteresis", "1mV"}
        << "8,-,0.001,V;0,0,0,0,0,0,0,";
    // Trigger levels are converted the same way: 1.5 kHz becomes 1500 Hz.
    QTest::newRow("trigger levels in kHz and Hz")
        << QStringList{"--start-above", "1.5kHz", "--stop-below", "900Hz"}
        << "-,-,0,;1,1500,2,900,0,0,0,Hz";
    // Levels in different quantities cannot be put in one unit, so the pair is refused.
    QTest::newRow("quantities that differ")
        << QStringList{"--alarm-above", "8V", "--alarm-below", "3mA"}
        << "!--alarm-below is in mA, --alarm-above in V: give them in one quantity";
    QTest::newRow("hysteresis in another quantity")
        << QStringList{"--alarm-above", "8V", "--hysteresis", "1mA"}
        << "!--hysteresis is in mA, --alarm-above in V";
    QTest::newRow("two start levels") << QStringList{"--start-above", "4", "--start-below", "3"}
                                      << "!--start-below: one start level at most";
    QTest::newRow("two stop levels") << QStringList{"--stop-below", "4", "--stop-above", "3"}
                                     << "!--stop-above: one stop level at most";
    QTest::newRow("negative pre-trigger")
        << QStringList{"--start-above", "4", "--pre-trigger", "-1"} << "!--pre-trigger: ";
    QTest::newRow("pre-trigger without start")
        << QStringList{"--pre-trigger", "5"} << "!--pre-trigger needs";
    QTest::newRow("zero readings")
        << QStringList{"--stop-after-readings", "0"} << "!--stop-after-readings: ";
    QTest::newRow("fractional readings")
        << QStringList{"--stop-after-readings", "1.5"} << "!--stop-after-readings: ";
    QTest::newRow("zero seconds") << QStringList{"--stop-after-seconds", "0"}
                                  << "!--stop-after-seconds: ";
    // 1e-9 s rounds to 0 ms, so it is refused with its own reason.
    QTest::newRow("seconds below a millisecond")
        << QStringList{"--stop-after-seconds", "1e-9"}
        << "!--stop-after-seconds: 1e-9 is less than a millisecond";
    QTest::newRow("seconds beyond reason")
        << QStringList{"--stop-after-seconds", "1e30"} << "!--stop-after-seconds: ";
    // The argument holds an escape sequence; the loop in limitArguments() checks that no control
    // character reaches the reason.
    QTest::newRow("control characters")
        << QStringList{"--alarm-above", QStringLiteral("8\x1b[2J")} << "!--alarm-above: ";
    QTest::newRow("flag form") << QStringList{"--alarm-above"} << "!--alarm-above needs";
}

// Prints an unset level as "-", so a missing limit can be told apart from a limit of 0.
void TstRecordCore::limitArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, parsed);
    RecordOptions options;
    QString error;
    const bool ok = parseRecordArguments(args, options, error);
    // On a refusal every character of the reason must be printable, which also rules out a newline
    // inside it.
    if (parsed.startsWith(QLatin1Char('!'))) {
        QVERIFY(!ok);
        QVERIFY2(error.startsWith(parsed.mid(1)), qPrintable(error));
        // The reason is one line of printable text, whatever the argument held.
        for (const QChar c : error)
            QVERIFY2(c.isPrint(), qPrintable(error));
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    // QString::number gives the shortest form, so 0.1 prints as "0.1" and -0.1 as "-0.1".
    const auto level = [](const std::optional<double> &v) {
        return v ? QString::number(*v) : QStringLiteral("-");
    };
    const RecordingLimits::Settings &l = options.limits;
    const RecordingTrigger::Settings &t = options.trigger;
    // Limits and trigger are joined with ',' and the two parts with ';', following the column
    // comment in limitArguments_data().
    const QString actual =
        QStringList{level(l.upper), level(l.lower), QString::number(l.hysteresis), l.unit}.join(
            ',') +
        ';' +
        QStringList{QString::number(int(t.start)),        QString::number(t.startLevel),
                    QString::number(int(t.stop)),         QString::number(t.stopLevel),
                    QString::number(t.stopAfterReadings), QString::number(t.stopAfterMs),
                    QString::number(t.preTriggerMs),      t.unit}
            .join(',');
    QCOMPARE(actual, parsed);
}

// The error column is a prefix the reason must start with; parsed is mqtt URL, CA file, influx URL
// and the --mqtt-value flag, joined by '|'.
void TstRecordCore::publishArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // empty: accepted
    QTest::addColumn<QString>("parsed"); // mqtt|ca|influx|value

    // The CA file only has to be readable, so the test's own source file found by QFINDTESTDATA
    // serves.
    const QString ca = QFINDTESTDATA("tst_recordcore.cpp"); // any readable file
    QTest::newRow("none") << QStringList() << QString() << "|||0";
    QTest::newRow("both") << QStringList{"--mqtt", "mqtt://b/lab", "--influx",
                                         "http://db:8086/write?db=lab", "--mqtt-value"}
                          << QString() << "mqtt://b/lab||http://db:8086/write?db=lab|1";
    // User and password in the URL and a port are accepted as given, and the URL is kept
    // unchanged.
    QTest::newRow("inline, ca") << QStringList{"--mqtt=mqtts://u:p@b:8884/a/b", "--mqtt-ca=" + ca}
                                << QString() << "mqtts://u:p@b:8884/a/b|" + ca + "||0";
    QTest::newRow("mqtt without prefix")
        << QStringList{"--mqtt", "mqtt://b"}
        << "bad MQTT URL: it needs a topic prefix after the host, as in mqtt://HOST/lab"
        << "";
    QTest::newRow("mqtt other scheme") << QStringList{"--mqtt", "http://b/lab"} << "bad MQTT URL: "
                                       << "";
    QTest::newRow("influx without database")
        << QStringList{"--influx", "http://db/write"}
        << "bad InfluxDB URL: it needs the database, as in /write?db=lab"
        << "";
    QTest::newRow("influx other precision")
        << QStringList{"--influx", "http://db/write?db=lab&precision=s"} << "bad InfluxDB URL: "
        << "";
    QTest::newRow("empty url") << QStringList{"--mqtt", ""} << "--mqtt wants a value"
                               << "";
    QTest::newRow("missing url") << QStringList{"--influx"} << "--influx needs a value"
                                 << "";
    QTest::newRow("ca without mqtt")
        << QStringList{"--mqtt-ca", ca} << "--mqtt-ca and --mqtt-value go with --mqtt"
        << "";
    QTest::newRow("value without mqtt")
        << QStringList{"--mqtt-value"} << "--mqtt-ca and --mqtt-value go with --mqtt"
        << "";
    QTest::newRow("value with a value")
        << QStringList{"--mqtt", "mqtt://b/lab", "--mqtt-value=1"} << "unknown option "
        << "";
    QTest::newRow("unreadable ca")
        << QStringList{"--mqtt", "mqtts://b/lab", "--mqtt-ca", "/nonexistent/ca.pem"}
        << "--mqtt-ca: cannot read /nonexistent/ca.pem"
        << "";
}

// An empty expected error means the parse must succeed; startsWith with an empty prefix then
// always holds.
void TstRecordCore::publishArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, parsed);
    RecordOptions options;
    QString actualError;
    QCOMPARE(parseRecordArguments(args, options, actualError), error.isEmpty());
    // For refusals only the start of the reason is compared, so rows can give just a fixed lead
    // such as "bad MQTT URL: ".
    QVERIFY2(actualError.startsWith(error), qPrintable(actualError));
    if (!error.isEmpty()) {
        QVERIFY(!actualError.isEmpty());
        return;
    }
    const PublishSettings &p = options.publish;
    QCOMPARE(QStringList({p.mqttUrl, p.mqttCaFile, p.influxUrl, QString::number(p.plainValue)})
                 .join(QLatin1Char('|')),
             parsed);
}

// Each --calc definition is kept as its text, in the order given; empty or blank definitions are
// refused.
void TstRecordCore::calcArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("calcs"); // kept, in order; empty with a refusal
    QTest::addColumn<QString>("error");
    QTest::newRow("several, in order, one inline")
        << QStringList{"--calc", "P [W] = KVA * KVB", "--calc=E [Wh] = integral(P) / 3600"}
        << QStringList{"P [W] = KVA * KVB", "E [Wh] = integral(P) / 3600"} << QString();
    QTest::newRow("empty") << QStringList{"--calc", ""} << QStringList()
                           << "--calc wants a definition: NAME [UNIT] = EXPRESSION";
    QTest::newRow("blank") << QStringList{"--calc=  "} << QStringList()
                           << "--calc wants a definition: NAME [UNIT] = EXPRESSION";
    // A bare --calc has no value; only its leading "--calc" is required of the reason.
    QTest::newRow("no value") << QStringList{"--calc"} << QStringList() << "--calc";
}

// The definitions are compared only when accepted; on a refusal the reason's start is checked
// instead.
void TstRecordCore::calcArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, calcs);
    QFETCH(QString, error);
    RecordOptions options;
    QString why;
    QCOMPARE(parseRecordArguments(args, options, why), error.isEmpty());
    if (error.isEmpty())
        QCOMPARE(options.calcs, calcs);
    else
        QVERIFY2(why.startsWith(error), qPrintable(why));
}

// Each summary line names a destination with its published, queued and dropped counts; a non-zero
// dropped count on any line means that destination gave up.
void TstRecordCore::destinationGaveUp_data()
{
    QTest::addColumn<QStringList>("summary");
    QTest::addColumn<bool>("gaveUp");
    QTest::newRow("all published") << QStringList{"MQTT: 10 published, 0 queued, 0 dropped",
                                                  "InfluxDB: 10 published, 0 queued, 0 dropped"}
                                   << false;
    QTest::newRow("queued, not given up")
        << QStringList{"MQTT: 0 published, 40 queued, 0 dropped"} << false;
    QTest::newRow("dropped by one of two")
        << QStringList{"MQTT: 10 published, 0 queued, 0 dropped",
                       "InfluxDB: 7 published, 0 queued, 3 dropped"}
        << true;
    QTest::newRow("ten dropped") << QStringList{"MQTT: 0 published, 0 queued, 10 dropped"} << true;
    // The dropped count may carry a thousands separator and still counts as non-zero.
    QTest::newRow("thousands dropped")
        << QStringList{"MQTT: 0 published, 0 queued, 1,234 dropped"} << true;
    QTest::newRow("none") << QStringList() << false;
}

// The leading :: calls the free function destinationGaveUp, not this test slot of the same name.
void TstRecordCore::destinationGaveUp()
{
    QFETCH(QStringList, summary);
    QFETCH(bool, gaveUp);
    QCOMPARE(::destinationGaveUp(summary), gaveUp);
}

// Runs the tests without a GUI application object, as none of them need one.
QTEST_GUILESS_MAIN(TstRecordCore)
#include "tst_recordcore.moc"
