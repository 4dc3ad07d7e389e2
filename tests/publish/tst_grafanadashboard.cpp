// The Grafana dashboard shipped in share/kv4410/grafana/ over what kv4410 writes to InfluxDB:
// a recording of two simulated meters with alarms and overloads is published by kv4410-cli
// to Debian's influxd (started by the test) and its line-protocol file written there too;
// every query of the dashboard (panels, annotations, template variables) is taken from the
// JSON, Grafana's macros replaced as Grafana replaces them, and run: each must answer the
// series, figures and notes that the recording holds.

#include "servers.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace
{

// The database is created in initTestCase, the recorder writes to it, and every query runs against
// it. The file upload in initTestCase spells out "db=lab" itself, so it must match.
const QString kDatabase = QStringLiteral("lab");

// One line of the recording's line-protocol file, as far as the dashboard shows it.
struct Point {
    // The meter from the serial tag, and the time from the line's last element.
    QString serial;
    qint64 timeNs = 0;
    // hasValue is false for a line without a value field, which is how an overload appears. value
    // is then 0.
    bool hasValue = false;
    double value = 0;
    // note is unescaped, and empty when the line has none. flags is the raw text between the
    // quotes.
    QString note;
    QString flags;
};

// Drops each backslash and keeps the character after it: `a\"b` becomes `a"b` and `\\` becomes
// `\`. A lone backslash at the end is kept.
QString unescaped(const QString &quoted)
{
    QString out;
    for (int i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == QLatin1Char('\\') && i + 1 < quoted.size())
            ++i;
        out.append(quoted[i]);
    }
    return out;
}

// One Point per non-empty line. A file that cannot be opened yields an empty list, which
// initTestCase rejects.
QList<Point> readPoints(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression serial(QStringLiteral(",serial=([^, ]+)"));
    // The leading space ties this to the first field of the field set, so "value_text" never
    // matches. The value must be followed by a comma.
    static const QRegularExpression value(QStringLiteral(" value=([^,]+),"));
    // The quoted note may contain backslash escapes such as \" without ending the match.
    static const QRegularExpression note(QStringLiteral(",note=\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression flags(QStringLiteral(",flags=\"([^\"]*)\""));
    QList<Point> out;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        const QString line = QString::fromUtf8(raw);
        Point point;
        point.serial = serial.match(line).captured(1);
        const auto v = value.match(line);
        point.hasValue = v.hasMatch();
        point.value = v.captured(1).toDouble();
        point.note = unescaped(note.match(line).captured(1));
        point.flags = flags.match(line).captured(1);
        // The timestamp is whatever follows the last space, and a note containing spaces still
        // comes before it.
        point.timeNs = line.mid(line.lastIndexOf(QLatin1Char(' ')) + 1).toLongLong();
        out.append(point);
    }
    return out;
}

// An empty result means success. A null document, an error at the top level of the answer, or an
// error in the first statement's result each yields text.
QString errorOf(const QJsonDocument &answer)
{
    if (answer.isNull())
        return QStringLiteral("no answer");
    QString error = answer.object().value(QStringLiteral("error")).toString();
    if (error.isEmpty())
        error = answer.object()
                    .value(QStringLiteral("results"))
                    .toArray()
                    .at(0)
                    .toObject()
                    .value(QStringLiteral("error"))
                    .toString();
    return error;
}

// The rows of every series of an answer as objects of column names, each with the series'
// tags too.
QList<QVariantMap> rowsOf(const QJsonDocument &answer)
{
    // Row values are paired with columns by position. A column named like a tag replaces the tag's
    // value in the map.
    QList<QVariantMap> out;
    for (const QJsonValue &series : InfluxServer::series(answer)) {
        const QJsonObject s = series.toObject();
        const QJsonArray columns = s.value(QStringLiteral("columns")).toArray();
        const QVariantMap tags = s.value(QStringLiteral("tags")).toObject().toVariantMap();
        for (const QJsonValue &row : s.value(QStringLiteral("values")).toArray()) {
            QVariantMap map = tags;
            for (int i = 0; i < columns.size(); ++i)
                map.insert(columns[i].toString(), row.toArray().at(i).toVariant());
            out.append(map);
        }
    }
    return out;
}

// A query of the dashboard, where it stands in the JSON.
struct DashboardQuery {
    QString where; // "panel Figures of the range shown", "annotation Overloads", ...
    // The raw InfluxQL text, with Grafana's macros and variables still in it.
    QString query;
    // The JSON object the query came from. The tests read its datasource, rawQuery, alias,
    // textColumn and tagsColumn.
    QJsonObject owner; // the target, annotation or variable
};

// The path comes from the build's KV4410_GRAFANA_DASHBOARD definition. On a read or parse error
// `problem` is set and the object is empty, which initTestCase reports with that text.
QJsonObject loadDashboard(QString *problem)
{
    QFile file(QStringLiteral(KV4410_GRAFANA_DASHBOARD));
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        *problem = error.errorString();
    return document.object();
}

// Names each query "panel <title>", "annotation <name>" or "variable <name>", the labels that
// find() and shape() look for. Only the targets of top-level panels are visited. Annotations
// without a query and variables of any type other than "query" are left out.
QList<DashboardQuery> queriesOf(const QJsonObject &dashboard)
{
    QList<DashboardQuery> out;
    for (const QJsonValue &panel : dashboard.value(QStringLiteral("panels")).toArray())
        for (const QJsonValue &target : panel.toObject().value(QStringLiteral("targets")).toArray())
            out.append({QStringLiteral("panel ") +
                            panel.toObject().value(QStringLiteral("title")).toString(),
                        target.toObject().value(QStringLiteral("query")).toString(),
                        target.toObject()});
    for (const QJsonValue &annotation : dashboard.value(QStringLiteral("annotations"))
                                            .toObject()
                                            .value(QStringLiteral("list"))
                                            .toArray())
        if (annotation.toObject().contains(QStringLiteral("query")))
            out.append({QStringLiteral("annotation ") +
                            annotation.toObject().value(QStringLiteral("name")).toString(),
                        annotation.toObject().value(QStringLiteral("query")).toString(),
                        annotation.toObject()});
    for (const QJsonValue &variable : dashboard.value(QStringLiteral("templating"))
                                          .toObject()
                                          .value(QStringLiteral("list"))
                                          .toArray())
        if (variable.toObject().value(QStringLiteral("type")).toString() == QLatin1String("query"))
            out.append({QStringLiteral("variable ") +
                            variable.toObject().value(QStringLiteral("name")).toString(),
                        variable.toObject().value(QStringLiteral("query")).toString(),
                        variable.toObject()});
    return out;
}

// The statement Grafana sends for `query`: its macros and variables replaced as Grafana
// replaces them for InfluxQL (a variable with several values in a regex as "(a|b)").
QString expanded(QString query, qint64 fromMs, qint64 toMs, const QString &serial)
{
    // The range is inclusive at both ends in milliseconds. For example, 0 and 1 give "time >= 0ms
    // and time <= 1ms".
    query.replace(QStringLiteral("$timeFilter"),
                  QStringLiteral("time >= %1ms and time <= %2ms").arg(fromMs).arg(toMs));
    // The interval is fixed at one second, so the recording of several seconds spans several GROUP
    // BY buckets.
    query.replace(QStringLiteral("$__interval"), QStringLiteral("1s"));
    // The text is inserted as given. Callers pass "(KVA|KVB)" where Grafana would expand a
    // multi-value or All selection inside a regex.
    query.replace(QStringLiteral("$serial"), serial);
    return query;
}

} // namespace

class TstGrafanaDashboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shape();
    void serialVariable();
    void valuePerMeterAndQuantity_data();
    void valuePerMeterAndQuantity();
    void figuresOfTheRangeShown_data();
    void figuresOfTheRangeShown();
    void alarmsAndMarkers_data();
    void alarmsAndMarkers();
    void overloadAnnotations();
    void outsideTheRangeNothing();

private:
    // Returns an empty DashboardQuery when no query has that label. run() then gives a null
    // document, which errorOf reports as "no answer".
    DashboardQuery find(const QString &where) const;
    QJsonDocument run(const QString &where, const QString &serial, qint64 fromMs = -1,
                      qint64 toMs = -1) const;
    QList<Point> pointsOf(const QString &serial) const;

    // The server is started once in initTestCase and shared by every test, and cleanupTestCase
    // stops it.
    InfluxServer m_influx;
    // Holds the recording's line-protocol file for the whole run.
    QTemporaryDir m_dir;
    QJsonObject m_dashboard;
    QList<DashboardQuery> m_queries;
    QList<Point> m_points;
    // The inclusive range every query uses by default: from one second before the first point to
    // one second after the last.
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
};

// The dashboard is loaded before the check for influxd, so a broken dashboard fails the run even
// on a machine without InfluxDB.
void TstGrafanaDashboard::initTestCase()
{
    QString problem;
    m_dashboard = loadDashboard(&problem);
    QVERIFY2(!m_dashboard.isEmpty(), qPrintable(problem));
    m_queries = queriesOf(m_dashboard);
    if (!InfluxServer::installed())
        QSKIP("influxd is not installed");
    QVERIFY2(m_influx.start(), m_influx.log().constData());
    // The database must exist before the recorder writes to it.
    QVERIFY(errorOf(m_influx.query(QStringLiteral("CREATE DATABASE ") + kDatabase)).isEmpty());

    // Two meters, every reading, alarms above 6 V (notes), an overload of the simulated meter
    // in each cycle: published to InfluxDB, and written as line protocol with the notes.
    const QString file = m_dir.filePath(QStringLiteral("recording.influx"));
    QProcess recorder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV4410_SIM"),
               QStringLiteral("demo,period=30,serial=KVA;demo,period=30,serial=KVB"));
    // Removed so that only the arguments decide how the recorder talks to InfluxDB.
    env.remove(QStringLiteral("KV4410_INFLUX_TOKEN"));
    recorder.setProcessEnvironment(env);
    // 190 points per meter with no pause, alarms above 6 V, line protocol written to `file`, and
    // the same readings published to the write endpoint.
    recorder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"),
                   {QStringLiteral("record"), QStringLiteral("--bridge"), QStringLiteral("KVA"),
                    QStringLiteral("--bridge"), QStringLiteral("KVB"), QStringLiteral("--interval"),
                    QStringLiteral("0"), QStringLiteral("--points"), QStringLiteral("190"),
                    QStringLiteral("--alarm-above"), QStringLiteral("6"),
                    QStringLiteral("--format"), QStringLiteral("influx"),
                    QStringLiteral("--influx"),
                    m_influx.base() + QStringLiteral("/write?db=") + kDatabase, file});
    // A recorder still running after 60 s fails the run, and its standard error is shown.
    QVERIFY2(recorder.waitForFinished(60000), recorder.readAllStandardError().constData());
    QVERIFY2(recorder.exitStatus() == QProcess::NormalExit && recorder.exitCode() == 0,
             recorder.readAllStandardError().constData());

    // The file's notes (which the live publishing leaves out) join the published points.
    QFile lines(file);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    // Precision ns matches the file's nanosecond timestamps. InfluxDB keeps one point per series
    // and timestamp, so each line merges with the point already published instead of adding a
    // second one, which figuresOfTheRangeShown relies on.
    const TestServers::HttpAnswer written = TestServers::http(
        "POST", m_influx.base() + QStringLiteral("/write?db=lab&precision=ns"), lines.readAll());
    // 204 is InfluxDB's answer to a successful write.
    QVERIFY2(written.status == 204, written.body.constData());

    m_points = readPoints(file);
    QVERIFY(!m_points.isEmpty());
    const auto [first, last] =
        std::minmax_element(m_points.begin(), m_points.end(),
                            [](const Point &a, const Point &b) { return a.timeNs < b.timeNs; });
    // Nanoseconds are truncated to milliseconds, and a second of margin on each side keeps the
    // first and last points inside the inclusive filter.
    m_fromMs = first->timeNs / 1000000 - 1000;
    m_toMs = last->timeNs / 1000000 + 1000;
    // The recording has what the dashboard is to show.
    for (const QString &serial : {QStringLiteral("KVA"), QStringLiteral("KVB")}) {
        const QList<Point> points = pointsOf(serial);
        QVERIFY2(std::count_if(points.begin(), points.end(),
                               [](const Point &p) { return !p.note.isEmpty(); }) > 0,
                 "no alarm in the recording");
        QVERIFY2(std::count_if(points.begin(), points.end(),
                               [](const Point &p) { return !p.hasValue; }) > 0,
                 "no overload in the recording");
    }
}

void TstGrafanaDashboard::cleanupTestCase()
{
    m_influx.stop();
}

DashboardQuery TstGrafanaDashboard::find(const QString &where) const
{
    for (const DashboardQuery &query : m_queries)
        if (query.where == where)
            return query;
    return {};
}

// A negative bound falls back to the recording's range. `serial` replaces $serial as it is, and
// the statement runs on kDatabase.
QJsonDocument TstGrafanaDashboard::run(const QString &where, const QString &serial, qint64 fromMs,
                                       qint64 toMs) const
{
    const DashboardQuery query = find(where);
    if (query.query.isEmpty())
        return {};
    return m_influx.query(
        expanded(query.query, fromMs < 0 ? m_fromMs : fromMs, toMs < 0 ? m_toMs : toMs, serial),
        kDatabase);
}

// The serial's points, in the file's order.
QList<Point> TstGrafanaDashboard::pointsOf(const QString &serial) const
{
    QList<Point> out;
    for (const Point &point : m_points)
        if (point.serial == serial)
            out.append(point);
    return out;
}

void TstGrafanaDashboard::shape()
{
    // Every query of the dashboard is one this test runs; each reads kv4410's measurement
    // through the dashboard's InfluxDB variable, raw InfluxQL, and keeps to the macros and
    // variables the dashboard defines.
    QStringList wanted = {QStringLiteral("panel Value per meter and quantity"),
                          QStringLiteral("panel Figures of the range shown"),
                          QStringLiteral("panel Alarms and markers"),
                          QStringLiteral("annotation Alarms and markers"),
                          QStringLiteral("annotation Overloads"),
                          QStringLiteral("variable serial")};
    QStringList found;
    // Captures the name after each "$". "${datasource}" sits in the owner's datasource, not in the
    // query, so it is not checked here.
    static const QRegularExpression variable(QStringLiteral("\\$(\\w+)"));
    for (const DashboardQuery &query : qAsConst(m_queries)) {
        found.append(query.where);
        QVERIFY2(query.query.contains(QStringLiteral("FROM \"kv4410\"")), qPrintable(query.where));
        // Each owner must name exactly this data source: type influxdb with the dashboard's own
        // datasource variable as uid.
        QCOMPARE(query.owner.value(QStringLiteral("datasource")).toObject(),
                 (QJsonObject{{QStringLiteral("type"), QStringLiteral("influxdb")},
                              {QStringLiteral("uid"), QStringLiteral("${datasource}")}}));
        // Only panels must be marked rawQuery. Annotations and variables are not checked for it.
        if (query.where.startsWith(QStringLiteral("panel ")))
            QVERIFY2(query.owner.value(QStringLiteral("rawQuery")).toBool(),
                     qPrintable(query.where));
        auto it = variable.globalMatch(query.query);
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            QVERIFY2(QStringList({QStringLiteral("timeFilter"), QStringLiteral("__interval"),
                                  QStringLiteral("serial")})
                         .contains(name),
                     qPrintable(query.where + QStringLiteral(": $") + name));
        }
        // Nothing is left for InfluxDB to stumble on once Grafana has filled in.
        QVERIFY(!expanded(query.query, 0, 1, QStringLiteral("KVA"))
                     .contains(QRegularExpression(QStringLiteral("\\$\\w"))));
    }
    // Sorting makes the JSON's order irrelevant. The comparison still catches a missing, extra or
    // doubled query.
    std::sort(wanted.begin(), wanted.end());
    std::sort(found.begin(), found.end());
    QCOMPARE(found, wanted);

    // Variables: the InfluxDB data source, and the meters by serial, several or all.
    const QJsonArray variables = m_dashboard.value(QStringLiteral("templating"))
                                     .toObject()
                                     .value(QStringLiteral("list"))
                                     .toArray();
    // Each variable named "datasource" is taken as the data source, and any other variable is
    // taken as serial.
    QJsonObject datasource, serial;
    for (const QJsonValue &v : variables) {
        const QString name = v.toObject().value(QStringLiteral("name")).toString();
        (name == QLatin1String("datasource") ? datasource : serial) = v.toObject();
    }
    QCOMPARE(datasource.value(QStringLiteral("type")).toString(), QStringLiteral("datasource"));
    QCOMPARE(datasource.value(QStringLiteral("query")).toString(), QStringLiteral("influxdb"));
    QVERIFY(serial.value(QStringLiteral("multi")).toBool());
    QVERIFY(serial.value(QStringLiteral("includeAll")).toBool());
    QVERIFY(!m_dashboard.value(QStringLiteral("uid")).toString().isEmpty());
    QVERIFY(!m_dashboard.contains(QStringLiteral("__inputs"))); // provisioning takes it as is
}

// The serial variable's query runs without a serial. Its rows carry the tag values in a "value"
// column, and they must be exactly KVA then KVB, in that order.
void TstGrafanaDashboard::serialVariable()
{
    const QJsonDocument answer = run(QStringLiteral("variable serial"), QString());
    QVERIFY2(errorOf(answer).isEmpty(), qPrintable(errorOf(answer)));
    QStringList serials;
    for (const QVariantMap &row : rowsOf(answer))
        serials.append(row.value(QStringLiteral("value")).toString());
    QCOMPARE(serials, (QStringList{QStringLiteral("KVA"), QStringLiteral("KVB")}));
}

void TstGrafanaDashboard::valuePerMeterAndQuantity_data()
{
    QTest::addColumn<QString>("serialVariable");
    QTest::addColumn<QStringList>("serials");
    // "(KVA|KVB)" is how Grafana fills the regex for All. KVX matches no meter, so the answer has
    // no series and still no error.
    QTest::newRow("all") << "(KVA|KVB)" << QStringList{"KVA", "KVB"};
    QTest::newRow("one") << "KVB" << QStringList{"KVB"};
    QTest::newRow("none known") << "KVX" << QStringList{};
}

void TstGrafanaDashboard::valuePerMeterAndQuantity()
{
    QFETCH(QString, serialVariable);
    QFETCH(QStringList, serials);
    const QJsonDocument answer =
        run(QStringLiteral("panel Value per meter and quantity"), serialVariable);
    QVERIFY2(errorOf(answer).isEmpty(), qPrintable(errorOf(answer)));
    const QJsonArray series = InfluxServer::series(answer);
    QStringList got;
    for (const QJsonValue &s : series) {
        const QJsonObject tags = s.toObject().value(QStringLiteral("tags")).toObject();
        // A series per meter, function and unit, named by them (the panel's alias).
        QCOMPARE(tags.value(QStringLiteral("function")).toString(), QStringLiteral("DC"));
        QCOMPARE(tags.value(QStringLiteral("unit")).toString(), QStringLiteral("V"));
        const QString serial = tags.value(QStringLiteral("serial")).toString();
        got.append(serial);
        // Interval means lie within the meter's values; no empty interval is filled in.
        const QList<Point> points = pointsOf(serial);
        // The bounds come only from points with a value. If a meter had none, the range would be
        // empty and every mean would fail.
        double low = INFINITY, high = -INFINITY;
        for (const Point &p : points)
            if (p.hasValue) {
                low = std::min(low, p.value);
                high = std::max(high, p.value);
            }
        const QJsonArray values = s.toObject().value(QStringLiteral("values")).toArray();
        // With one-second buckets, a recording of several seconds gives at least four rows.
        QVERIFY(values.size() >= 4); // the recording spans several seconds
        for (const QJsonValue &row : values) {
            // A null mean, as in an empty bucket filled with null, becomes NaN. NaN fails both
            // comparisons, so this check also rejects filled intervals.
            const double mean = row.toArray().at(1).toDouble(NAN);
            QVERIFY2(mean >= low - 1e-9 && mean <= high + 1e-9, qPrintable(serial));
        }
    }
    // The series must come in the order of `serials`, KVA before KVB.
    QCOMPARE(got, serials);
    const QString alias = find(QStringLiteral("panel Value per meter and quantity"))
                              .owner.value(QStringLiteral("alias"))
                              .toString();
    // The alias must name the series by all three tags.
    for (const QString &tag :
         {QStringLiteral("serial"), QStringLiteral("function"), QStringLiteral("unit")})
        QVERIFY2(alias.contains(QStringLiteral("$tag_") + tag), qPrintable(alias));
}

void TstGrafanaDashboard::figuresOfTheRangeShown_data()
{
    QTest::addColumn<QString>("serialVariable");
    QTest::addColumn<QStringList>("serials");
    QTest::newRow("all") << "(KVA|KVB)" << QStringList{"KVA", "KVB"};
    QTest::newRow("one") << "KVA" << QStringList{"KVA"};
}

// Expects one row per meter, in the order of `serials`. The row's figures are checked against the
// file's points that have a value.
void TstGrafanaDashboard::figuresOfTheRangeShown()
{
    QFETCH(QString, serialVariable);
    QFETCH(QStringList, serials);
    const QJsonDocument answer =
        run(QStringLiteral("panel Figures of the range shown"), serialVariable);
    QVERIFY2(errorOf(answer).isEmpty(), qPrintable(errorOf(answer)));
    const QList<QVariantMap> rows = rowsOf(answer);
    QCOMPARE(rows.size(), serials.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap &row = rows[i];
        QCOMPARE(row.value(QStringLiteral("serial")).toString(), serials[i]);
        QCOMPARE(row.value(QStringLiteral("function")).toString(), QStringLiteral("DC"));
        QVector<double> values;
        for (const Point &p : pointsOf(serials[i]))
            if (p.hasValue)
                values.append(p.value);
        // At least two values are needed so that the divisor n-1 of the sample deviation is not
        // zero.
        QVERIFY(values.size() > 1);
        double sum = 0;
        for (const double v : values)
            sum += v;
        // Example: values 1, 2 and 3 give a mean of 2 and a sum of squares of 2. The sd is then
        // sqrt(2/2) = 1.
        const double mean = sum / values.size();
        double squares = 0;
        for (const double v : values)
            squares += (v - mean) * (v - mean);
        // Each reading once: published and written from the file, a point of its own.
        QCOMPARE(row.value(QStringLiteral("readings")).toLongLong(), qint64(values.size()));
        // min and max must match exactly. mean and sd are allowed 1e-9 of rounding.
        QCOMPARE(row.value(QStringLiteral("min")).toDouble(),
                 *std::min_element(values.begin(), values.end()));
        QCOMPARE(row.value(QStringLiteral("max")).toDouble(),
                 *std::max_element(values.begin(), values.end()));
        QVERIFY(std::abs(row.value(QStringLiteral("mean")).toDouble() - mean) < 1e-9);
        QVERIFY(std::abs(row.value(QStringLiteral("sd")).toDouble() -
                         std::sqrt(squares / (values.size() - 1))) < 1e-9);
    }
}

void TstGrafanaDashboard::alarmsAndMarkers_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("textColumn");
    // The table panel's text is in its "note" column. An empty text column makes the annotation
    // row take it from the annotation's own JSON.
    QTest::newRow("table panel") << "panel Alarms and markers"
                                 << "note";
    QTest::newRow("annotation") << "annotation Alarms and markers"
                                << "";
}

void TstGrafanaDashboard::alarmsAndMarkers()
{
    QFETCH(QString, where);
    QFETCH(QString, textColumn);
    const DashboardQuery query = find(where);
    if (textColumn.isEmpty()) {
        // Grafana takes an annotation's text and tags from the columns these name.
        textColumn = query.owner.value(QStringLiteral("textColumn")).toString();
        QCOMPARE(query.owner.value(QStringLiteral("tagsColumn")).toString(),
                 QStringLiteral("serial"));
    }
    // Each meter is queried alone, and every row returned must belong to it.
    for (const QString &serial : {QStringLiteral("KVA"), QStringLiteral("KVB")}) {
        const QJsonDocument answer = run(where, serial);
        QVERIFY2(errorOf(answer).isEmpty(), qPrintable(errorOf(answer)));
        // Both lists are compared in order, so the answer must list the notes in the file's time
        // order, with times in nanoseconds like timeNs.
        QList<QPair<qint64, QString>> expected, got;
        for (const Point &p : pointsOf(serial))
            if (!p.note.isEmpty())
                expected.append({p.timeNs, p.note});
        for (const QVariantMap &row : rowsOf(answer)) {
            QCOMPARE(row.value(QStringLiteral("serial")).toString(), serial);
            got.append(
                {row.value(QStringLiteral("time")).toLongLong(), row.value(textColumn).toString()});
        }
        QVERIFY(!expected.isEmpty());
        QCOMPARE(got, expected);
    }
}

void TstGrafanaDashboard::overloadAnnotations()
{
    // All meters are queried at once, and the text column comes from the annotation's JSON.
    const DashboardQuery query = find(QStringLiteral("annotation Overloads"));
    const QString textColumn = query.owner.value(QStringLiteral("textColumn")).toString();
    const QJsonDocument answer = run(query.where, QStringLiteral("(KVA|KVB)"));
    QVERIFY2(errorOf(answer).isEmpty(), qPrintable(errorOf(answer)));
    QList<QPair<qint64, QString>> expected, got;
    // A point counts as an overload when "OL" is one of its space-separated flags.
    for (const Point &p : m_points)
        if (p.flags.split(QLatin1Char(' ')).contains(QStringLiteral("OL")))
            expected.append({p.timeNs, p.serial});
    // Both lists are sorted by time and then serial, because the answer groups rows by series
    // while the file interleaves the meters.
    std::sort(expected.begin(), expected.end());
    for (const QVariantMap &row : rowsOf(answer)) {
        got.append({row.value(QStringLiteral("time")).toLongLong(),
                    row.value(QStringLiteral("serial")).toString()});
        // The display text of the overload, e.g. "  .OL ".
        QVERIFY2(row.value(textColumn).toString().contains(QStringLiteral("OL")),
                 qPrintable(row.value(textColumn).toString()));
    }
    std::sort(got.begin(), got.end());
    QVERIFY(!expected.isEmpty());
    QCOMPARE(got, expected);
}

// Queries without $timeFilter are skipped. The others run over the range from two hours to one
// hour before the recording, where no point lies.
void TstGrafanaDashboard::outsideTheRangeNothing()
{
    // Every query that has a time filter keeps to the range shown: a range before the
    // recording finds nothing.
    for (const DashboardQuery &query : qAsConst(m_queries)) {
        if (!query.query.contains(QStringLiteral("$timeFilter")))
            continue;
        const QJsonDocument answer =
            run(query.where, QStringLiteral("(KVA|KVB)"), m_fromMs - 7200000, m_fromMs - 3600000);
        QVERIFY2(errorOf(answer).isEmpty(), qPrintable(errorOf(answer)));
        QVERIFY2(rowsOf(answer).isEmpty(), qPrintable(query.where));
    }
}

QTEST_GUILESS_MAIN(TstGrafanaDashboard)
#include "tst_grafanadashboard.moc"
