/*
 * Compiles calculated values into muparser expressions and evaluates them as meter readings
 * arrive. Meters and calculated values are all Sources, held through unique_ptr so that each slot
 * keeps its address; every parser binds those slots as variables. A value can name only sources
 * that existed when it was added. addCalc() checks and compiles a definition and gives each call
 * of integral, avg or first its own Site holding that call's running state. addReadings() stores
 * the readings, then evaluates in definition order each value that depends on a changed meter, so
 * a value reads the fresh results of those before it.
 */
#include "calcengine.h"

#include <muParser.h>

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>

namespace
{

// NaN marks a missing or stale value. The checks below use isfinite, so an infinity counts as
// missing too.
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// The functions of muparser and our own: no meter or calculated value may take these names.
const QStringList &reservedNames()
{
    // nameTaken() checks this list, so neither a meter nor a calculated value can take one of
    // these names. The list is built once, on the first call.
    static const QStringList names = {
        QStringLiteral("sin"),   QStringLiteral("cos"),      QStringLiteral("tan"),
        QStringLiteral("asin"),  QStringLiteral("acos"),     QStringLiteral("atan"),
        QStringLiteral("sinh"),  QStringLiteral("cosh"),     QStringLiteral("tanh"),
        QStringLiteral("asinh"), QStringLiteral("acosh"),    QStringLiteral("atanh"),
        QStringLiteral("log2"),  QStringLiteral("log10"),    QStringLiteral("log"),
        QStringLiteral("ln"),    QStringLiteral("exp"),      QStringLiteral("sqrt"),
        QStringLiteral("sign"),  QStringLiteral("rint"),     QStringLiteral("abs"),
        QStringLiteral("sum"),   QStringLiteral("avg"),      QStringLiteral("min"),
        QStringLiteral("max"),   QStringLiteral("integral"), QStringLiteral("first"),
        QStringLiteral("atan2"), QStringLiteral("fmod"),     QStringLiteral("pow"),
    };
    return names;
}

// Median of the last intervals of a meter's readings.
class IntervalEstimate
{
public:
    // Only a time later than the latest one adds an interval, into a ring of the last 15. An equal
    // or earlier time adds none and leaves the latest time as it was.
    void add(qint64 timeMs)
    {
        if (m_hasLast && timeMs > m_last) {
            m_intervals[m_next] = timeMs - m_last;
            m_next = (m_next + 1) % m_intervals.size();
            m_count = std::min<int>(m_count + 1, int(m_intervals.size()));
        }
        m_last = std::max(timeMs, m_hasLast ? m_last : timeMs);
        m_hasLast = true;
    }
    bool known() const { return m_count > 0; }
    // Takes the median of the filled intervals only. With an even count it takes the upper middle:
    // 100, 200, 300, 400 gives 300. toleranceOf() calls it only once known() is true.
    qint64 median() const
    {
        std::array<qint64, 15> sorted{};
        std::copy(m_intervals.begin(), m_intervals.begin() + m_count, sorted.begin());
        std::nth_element(sorted.begin(), sorted.begin() + m_count / 2, sorted.begin() + m_count);
        return sorted[m_count / 2];
    }
    void reset() { *this = IntervalEstimate(); }

private:
    std::array<qint64, 15> m_intervals{};
    int m_next = 0;
    int m_count = 0;
    qint64 m_last = 0;
    bool m_hasLast = false;
};

} // namespace

// One meter or calculated value. value holds the latest reading or result and time says when it
// came. slot is what the parsers read: before each evaluation it is set to value when that is
// recent enough, and to NaN otherwise, so a stale input reads as missing while value is kept.
struct CalcEngine::Source {
    QString name;
    int calc = -1; // the calculated value it is; -1 for a meter
    // Above 0, this overrides the tolerance estimated from the intervals.
    qint64 fixedTolerance = 0;
    IntervalEstimate intervals;
    bool has = false;
    qint64 time = 0;
    double value = noValue;
    double slot = noValue; // what the expressions read
};

// Holds the state of one call of integral, avg or first in one expression. muparser passes the
// Site as user data to the static function. engine gives that function the time and gap limit that
// addReadings() sets before each evaluation.
struct CalcEngine::Site {
    enum class Kind { Integral, Average, First } kind = Kind::Integral;
    const CalcEngine *engine = nullptr;
    // integral
    bool hasPrevious = false;
    qint64 previousTime = 0;
    double previous = 0;
    double sum = 0;
    // avg
    std::deque<double> window;
    int size = 0;
    // first
    bool hasFirst = false;
    double firstValue = 0;

    // Clears the running state but keeps kind and engine, so the same call starts over. compile()
    // and CalcEngine::reset() use it.
    void reset()
    {
        hasPrevious = false;
        sum = 0;
        window.clear();
        size = 0;
        windowSum = 0;
        hasFirst = false;
    }
    double windowSum = 0;

    // Keeps a running trapezoidal integral in value-seconds: previous 10 at 0 ms and x = 20 at
    // 2000 ms add (20 + 10) / 2 * 2 = 30. A step longer than the gap limit, or one that does not
    // move forward in time, adds nothing but still becomes the new start. A missing x breaks the
    // chain and yields NaN, while the sum so far is kept.
    static double integral(void *data, double x)
    {
        auto *site = static_cast<Site *>(data);
        const qint64 now = site->engine->m_now;
        if (!std::isfinite(x)) {
            site->hasPrevious = false;
            return noValue;
        }
        if (site->hasPrevious) {
            const qint64 dt = now - site->previousTime;
            if (dt > 0 && dt <= site->engine->m_gapLimitMs)
                site->sum += (x + site->previous) / 2.0 * (double(dt) / 1000.0);
        }
        site->hasPrevious = true;
        site->previousTime = std::max(now, site->previousTime);
        site->previous = x;
        return site->sum;
    }

    // Returns the mean of the last n finite values of x; n must be a whole number from 1 to 1e6,
    // and a change of n empties the window. For avg(x, 3) after 1, 2, 3, 4 the window holds 2, 3,
    // 4 and gives 3. A missing x adds nothing and yields NaN.
    static double average(void *data, double x, double n)
    {
        auto *site = static_cast<Site *>(data);
        if (!(n >= 1 && n <= 1e6) || n != std::floor(n))
            return noValue;
        if (int(n) != site->size) {
            site->window.clear();
            site->windowSum = 0;
            site->size = int(n);
        }
        if (!std::isfinite(x))
            return noValue;
        site->window.push_back(x);
        site->windowSum += x;
        if (int(site->window.size()) > site->size) {
            site->windowSum -= site->window.front();
            site->window.pop_front();
        }
        // A running sum drifts; add the window up again now and then.
        if (site->window.size() == 1 || (site->window.size() & 1023) == 0) {
            site->windowSum = 0;
            for (double v : site->window)
                site->windowSum += v;
        }
        return site->windowSum / double(site->window.size());
    }

    // Returns the first finite x since the last reset, and NaN until one arrives.
    static double first(void *data, double x)
    {
        auto *site = static_cast<Site *>(data);
        if (!site->hasFirst && std::isfinite(x)) {
            site->hasFirst = true;
            site->firstValue = x;
        }
        return site->hasFirst ? site->firstValue : noValue;
    }
};

// The parser keeps raw pointers to these Sites and to the Sources' slots, so both must stay at
// fixed addresses while the Calc exists.
struct CalcEngine::Calc {
    CalcDefinition definition;
    mu::Parser parser;
    std::vector<std::unique_ptr<Site>> sites;
    QVector<int> inputs;      // sources the expression reads
    std::vector<bool> meters; // by meter index: depends on it, directly or not
    // The index of this value's own Source in m_sources.
    int source = -1;
};

CalcEngine::CalcEngine() = default;
CalcEngine::~CalcEngine() = default;

// Reserved function names and every source, meter or calculated value, count as taken. So each
// name in an expression resolves to a single source.
bool CalcEngine::nameTaken(const QString &name) const
{
    if (reservedNames().contains(name))
        return true;
    return std::any_of(m_sources.begin(), m_sources.end(),
                       [&](const std::unique_ptr<Source> &s) { return s->name == name; });
}

bool CalcEngine::addMeter(const QString &name, qint64 toleranceMs, QString *error)
{
    auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!CalcDefinition::isValidName(name))
        return refuse(QStringLiteral("\"%1\" cannot stand in an expression: a name starts with "
                                     "a letter and holds letters, digits and _; give the meter "
                                     "a name")
                          .arg(name));
    if (nameTaken(name))
        return refuse(QStringLiteral("the name \"%1\" is taken").arg(name));
    if (toleranceMs < 0)
        return refuse(QStringLiteral("a negative tolerance"));
    auto source = std::make_unique<Source>();
    source->name = name;
    source->fixedTolerance = toleranceMs;
    // A meter's index counts meters only, in the order added. m_meterSource maps that index to the
    // meter's place in m_sources, which also holds calculated values.
    m_meterSource.push_back(int(m_sources.size()));
    m_sources.push_back(std::move(source));
    ++m_meters;
    // Values added earlier cannot read the new meter, so each gets a false dependency flag for it.
    for (auto &calc : m_calcs)
        calc->meters.push_back(false);
    return true;
}

int CalcEngine::meterCount() const
{
    return m_meters;
}

// Counts only meter sources, in m_sources order, which matches the index addMeter() gave. Returns
// -1 for an unknown name or for a calculated value's name.
int CalcEngine::meterIndex(const QString &name) const
{
    int meter = 0;
    for (const auto &source : m_sources) {
        if (source->calc >= 0)
            continue;
        if (source->name == name)
            return meter;
        ++meter;
    }
    return -1;
}

int CalcEngine::calcCount() const
{
    return int(m_calcs.size());
}

// at() throws std::out_of_range for an index outside 0 to calcCount() - 1.
const CalcDefinition &CalcEngine::calc(int index) const
{
    return m_calcs.at(size_t(index))->definition;
}

int CalcEngine::calcIndex(const QString &name) const
{
    for (size_t i = 0; i < m_calcs.size(); ++i) {
        if (m_calcs[i]->definition.name == name)
            return int(i);
    }
    return -1;
}

QVector<int> CalcEngine::meterInputs(int calc) const
{
    QVector<int> meters;
    const auto &flags = m_calcs.at(size_t(calc))->meters;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i])
            meters.append(int(i));
    }
    return meters;
}

// For a meter, a fixed tolerance above 0 wins. Otherwise it is twice the median interval, so
// readings every 1000 ms stay recent for 2000 ms, or defaultToleranceMs until an interval is
// known. For a calculated value it is the largest tolerance of its inputs, found recursively; the
// recursion ends because a value's inputs are only sources defined before it.
qint64 CalcEngine::toleranceOf(int sourceIndex) const
{
    const Source &source = *m_sources[size_t(sourceIndex)];
    if (source.calc >= 0) {
        // A calculated value is as recent as its inputs allow.
        qint64 tolerance = 0;
        for (int input : m_calcs[size_t(source.calc)]->inputs)
            tolerance = std::max(tolerance, toleranceOf(input));
        return tolerance;
    }
    if (source.fixedTolerance > 0)
        return source.fixedTolerance;
    return source.intervals.known() ? 2 * source.intervals.median() : defaultToleranceMs;
}

namespace
{

// Where the text given to muparser differs from the user's: each stateful call renamed.
struct Renamed {
    std::string text;
    QVector<QPair<int, int>> shifts; // (position in text, characters added before it)

    // Maps a position in the renamed text back to the user's text; the last shift at or before it
    // gives the characters added so far. In "avg(KVA,3)", avg becomes avg__0 with shift (6, 3), so
    // K at 7 maps back to 4.
    int original(int position) const
    {
        int added = 0;
        for (const auto &shift : shifts) {
            if (position >= shift.first)
                added = shift.second;
        }
        return std::max(0, position - added);
    }
};

// Turns a muparser error code into a message. Codes without their own text name the offending
// token, or report a plain syntax error when there is no token.
QString muMessage(const mu::Parser::exception_type &e, const QString &token)
{
    switch (e.GetCode()) {
    case mu::ecUNASSIGNABLE_TOKEN:
        return QStringLiteral("unknown name \"%1\"").arg(token);
    case mu::ecUNEXPECTED_EOF:
        return QStringLiteral("the expression ends too early");
    case mu::ecMISSING_PARENS:
        return QStringLiteral("a \")\" is missing");
    case mu::ecUNEXPECTED_PARENS:
        return QStringLiteral("an unexpected parenthesis");
    case mu::ecTOO_FEW_PARAMS:
        return QStringLiteral("too few arguments for %1").arg(token);
    case mu::ecTOO_MANY_PARAMS:
        return QStringLiteral("too many arguments for %1").arg(token);
    case mu::ecUNEXPECTED_ARG_SEP:
        return QStringLiteral("an unexpected \",\"");
    case mu::ecSTR_RESULT:
    case mu::ecUNEXPECTED_STR:
    case mu::ecUNTERMINATED_STRING:
        return QStringLiteral("text where a number belongs");
    case mu::ecUNEXPECTED_CONDITIONAL:
    case mu::ecMISPLACED_COLON:
    case mu::ecMISSING_ELSE_CLAUSE:
        return QStringLiteral("an incomplete \"? :\"");
    default:
        break;
    }
    if (token.isEmpty())
        return QStringLiteral("a syntax error");
    return QStringLiteral("unexpected \"%1\"").arg(token);
}

} // namespace

// Refuses what muparser would accept but a value must not hold, and rewrites each stateful call to
// a function of its own. It then binds every existing source's slot and evaluates once so that
// muparser parses the text. Any error is reported at expressionOffset + position + 1 in the user's
// definition.
bool CalcEngine::compile(const CalcDefinition &definition, Calc *calc, CalcError *error) const
{
    auto fail = [&](int positionInExpression, const QString &message) {
        if (error) {
            error->position = definition.expressionOffset + positionInExpression + 1;
            error->message = QStringLiteral("%1 at position %2").arg(message).arg(error->position);
        }
        return false;
    };
    const QString &expression = definition.expression;
    // Only arithmetic: no assignment ("KVA = 3" would change a meter's reading).
    for (int i = 0; i < expression.size(); ++i) {
        const QChar c = expression.at(i);
        // Characters above 126 are outside printable ASCII, and a double quote would start a
        // muparser string.
        if (c.unicode() > 126 || (c.unicode() < 32 && !c.isSpace()) || c == QLatin1Char('"'))
            return fail(i, QStringLiteral("the character \"%1\" has no meaning here").arg(c));
        if (c == QLatin1Char('=')) {
            const QChar before = i > 0 ? expression.at(i - 1) : QChar();
            const QChar after = i + 1 < expression.size() ? expression.at(i + 1) : QChar();
            // "=" passes as part of "==", "<=", ">=" or "!=". That holds when the next character
            // is "=" or the one before is one of "<>!=", which also lets the second "=" of "=="
            // through.
            const bool comparison =
                after == QLatin1Char('=') || QStringLiteral("<>!=").contains(before);
            if (!comparison)
                return fail(i, QStringLiteral("\"=\" assigns, and nothing may be assigned here "
                                              "(\"==\" compares)"));
        }
    }
    // The renamed functions contain "__", so the user's text may not hold it and clash with them.
    const int doubleUnderscore = expression.indexOf(QStringLiteral("__"));
    if (doubleUnderscore >= 0)
        return fail(doubleUnderscore, QStringLiteral("\"__\" is not part of any name"));

    // Each call of integral, avg and first gets a function of its own, with its own state.
    static const QRegularExpression call(QStringLiteral("\\b(integral|avg|first)\\s*\\("));
    Renamed renamed;
    QString text;
    int last = 0;
    int added = 0;
    auto it = call.globalMatch(expression);
    while (it.hasNext()) {
        const auto match = it.next();
        const int siteIndex = int(calc->sites.size());
        auto site = std::make_unique<Site>();
        site->engine = this;
        const QString kind = match.captured(1);
        site->kind = kind == QLatin1String("integral") ? Site::Kind::Integral
                     : kind == QLatin1String("avg")    ? Site::Kind::Average
                                                       : Site::Kind::First;
        // The \b in the pattern keeps "myavg(" from matching. The n-th call becomes kind__n, such
        // as avg__0, with the suffix inserted right after the captured name, so the "(" and the
        // arguments stay as written.
        const QString newName = QStringLiteral("%1__%2").arg(kind).arg(siteIndex);
        text += expression.mid(last, match.capturedEnd(1) - last);
        text += QStringLiteral("__%1").arg(siteIndex);
        added += newName.size() - kind.size();
        last = match.capturedEnd(1);
        // The shift is placed at the first character after the suffix in the renamed text and
        // carries the total added so far.
        renamed.shifts.append({last + added, added});
        try {
            const std::string name = newName.toStdString();
            switch (site->kind) {
            case Site::Kind::Integral:
                // The false argument keeps muparser from optimizing the call away, so a call with
                // constant arguments such as first(3) still runs on each evaluation.
                calc->parser.DefineFunUserData(name, &Site::integral, site.get(), false);
                break;
            case Site::Kind::Average:
                calc->parser.DefineFunUserData(name, &Site::average, site.get(), false);
                break;
            case Site::Kind::First:
                calc->parser.DefineFunUserData(name, &Site::first, site.get(), false);
                break;
            }
        } catch (const mu::Parser::exception_type &) {
            return fail(match.capturedStart(1), QStringLiteral("cannot define %1").arg(kind));
        }
        calc->sites.push_back(std::move(site));
    }
    text += expression.mid(last);
    renamed.text = text.toStdString();

    try {
        // Every source that exists now is defined, meter or value, so the expression can name only
        // those defined before it.
        for (size_t i = 0; i < m_sources.size(); ++i)
            calc->parser.DefineVar(m_sources[i]->name.toStdString(), &m_sources[i]->slot);
        calc->parser.SetExpr(renamed.text);
        // The first evaluation parses: an unknown name or a syntax error throws here.
        int results = 0;
        calc->parser.Eval(results);
        // Eval(int&) reports how many comma-separated results the expression gives. More than one
        // is refused, at the position of the first comma.
        if (results != 1) {
            const int comma = expression.indexOf(QLatin1Char(','));
            return fail(std::max(0, comma), QStringLiteral("one expression only (\",\" outside "
                                                           "a function's arguments)"));
        }
        // Inputs are the sources muparser found in the expression, one index per name, since names
        // are unique.
        const auto used = calc->parser.GetUsedVar();
        calc->inputs.clear();
        for (const auto &name : used) {
            for (size_t i = 0; i < m_sources.size(); ++i) {
                if (m_sources[i]->name.toStdString() == name.first)
                    calc->inputs.append(int(i));
            }
        }
    } catch (const mu::Parser::exception_type &e) {
        QString token = QString::fromStdString(e.GetToken());
        // A renamed function's token such as avg__0 is cut back to avg, so the message shows the
        // name the user wrote.
        const int cut = token.indexOf(QStringLiteral("__"));
        if (cut > 0)
            token.truncate(cut);
        const int position = e.GetPos() < 0 ? 0 : renamed.original(int(e.GetPos()));
        return fail(std::min(position, int(expression.size())), muMessage(e, token));
    }
    // The evaluation above already called the stateful functions with whatever the slots held.
    // Their state is cleared here so that real readings start from nothing.
    for (auto &site : calc->sites)
        site->reset();
    return true;
}

// Parses, refuses a taken name, then compiles into a Calc that is thrown away, so a definition can
// be tested without being added. The reported position is the name's first occurrence, which is
// where parse() found it, since only whitespace comes before it.
bool CalcEngine::check(const QString &definitionText, CalcError *error) const
{
    CalcDefinition definition;
    if (!CalcDefinition::parse(definitionText, &definition, error))
        return false;
    if (nameTaken(definition.name)) {
        const int at = definitionText.indexOf(definition.name);
        if (error) {
            error->position = at + 1;
            error->message = QStringLiteral("the name \"%1\" is taken (a meter, a calculated "
                                            "value or a function) at position %2")
                                 .arg(definition.name)
                                 .arg(at + 1);
        }
        return false;
    }
    Calc calc;
    calc.definition = definition;
    return compile(definition, &calc, error);
}

bool CalcEngine::addCalc(const QString &definitionText, CalcError *error)
{
    if (!check(definitionText, error))
        return false;
    // check() compiled into a throwaway Calc. The kept Calc is parsed and compiled again because
    // its parser and Sites must be its own.
    auto calc = std::make_unique<Calc>();
    // This cannot fail, since check() just parsed the same text.
    CalcDefinition::parse(definitionText, &calc->definition, nullptr);
    if (!compile(calc->definition, calc.get(), error))
        return false;
    // A value depends on each meter it reads directly or through any earlier value it reads. The
    // earlier values' flags are already complete, so copying them one level down covers every
    // meter.
    calc->meters.assign(size_t(m_meters), false);
    for (int input : calc->inputs) {
        const Source &source = *m_sources[size_t(input)];
        if (source.calc < 0) {
            calc->meters[size_t(meterIndex(source.name))] = true;
        } else {
            const auto &inner = m_calcs[size_t(source.calc)]->meters;
            for (size_t m = 0; m < inner.size(); ++m) {
                if (inner[m])
                    calc->meters[m] = true;
            }
        }
    }
    auto source = std::make_unique<Source>();
    source->name = calc->definition.name;
    // The new value becomes a Source, so values added after it can name it.
    source->calc = int(m_calcs.size());
    calc->source = int(m_sources.size());
    m_sources.push_back(std::move(source));
    // Expressions compiled before know the new name only if they are compiled again; they
    // cannot use it anyway (a value names only those defined before it).
    m_calcs.push_back(std::move(calc));
    return true;
}

QVector<CalcEngine::Result> CalcEngine::addReading(int meter, qint64 timeMs,
                                                   std::optional<double> value)
{
    return addReadings({{meter, value}}, timeMs);
}

QVector<CalcEngine::Result> CalcEngine::addReadings(const QVector<MeterReading> &readings,
                                                    qint64 timeMs)
{
    QVector<Result> results;
    std::vector<bool> changed(size_t(m_meters), false);
    qint64 now = timeMs;
    for (const MeterReading &reading : readings) {
        // Meter indexes outside 0 to meterCount() - 1 are skipped.
        if (reading.meter < 0 || reading.meter >= m_meters)
            continue;
        Source &source = *m_sources[size_t(m_meterSource[size_t(reading.meter)])];
        // A reading never moves a meter back in time. A reading at 4000 ms for a meter last read
        // at 5000 ms counts as read at 5000 ms, and now becomes 5000.
        const qint64 time = source.has && timeMs < source.time ? source.time : timeMs;
        source.intervals.add(time);
        source.has = true;
        source.time = time;
        // An absent or non-finite reading is stored as NaN, so the meter counts as read but
        // without a value.
        source.value = reading.value && std::isfinite(*reading.value) ? *reading.value : noValue;
        changed[size_t(reading.meter)] = true;
        now = std::max(now, time);
    }
    // m_now is the time that integral reads during the evaluations below.
    m_now = now;
    timeMs = now;

    for (size_t c = 0; c < m_calcs.size(); ++c) {
        Calc &calc = *m_calcs[c];
        bool uses = false;
        // Only values that depend on a meter read in this call are evaluated and reported. The
        // others keep their last result and time.
        for (size_t m = 0; m < changed.size() && !uses; ++m)
            uses = changed[m] && calc.meters[m];
        if (!uses)
            continue;
        bool complete = true;
        qint64 gapLimit = 0;
        for (int input : calc.inputs) {
            Source &in = *m_sources[size_t(input)];
            const qint64 tolerance = toleranceOf(input);
            gapLimit = std::max(gapLimit, tolerance);
            // An input is recent when its last reading or result is at most its tolerance older
            // than now. A value evaluated earlier in this loop has time now, so it counts as
            // recent. The largest tolerance among the inputs becomes the gap limit for integral.
            const bool recent = in.has && timeMs - in.time <= tolerance;
            in.slot = recent ? in.value : noValue;
            if (!std::isfinite(in.slot))
                complete = false;
        }
        m_gapLimitMs = gapLimit;
        double result = noValue;
        try {
            // Evaluated even without every input, so that integral, avg and first see the gap.
            result = calc.parser.Eval();
        } catch (const mu::Parser::exception_type &) {
            result = noValue;
        }
        Source &own = *m_sources[size_t(calc.source)];
        own.has = true;
        own.time = timeMs;
        // The result is kept only when every input had a finite slot. Otherwise it is stored as
        // NaN, and the Result below carries no value.
        own.value = complete && std::isfinite(result) ? result : noValue;
        Result r;
        r.calc = int(c);
        r.timeMs = timeMs;
        if (std::isfinite(own.value))
            r.value = own.value;
        // A value that was evaluated but got no result is still reported, without a value.
        results.append(r);
    }
    return results;
}

// Forgets readings, interval estimates, results and the state of every stateful call. Meters and
// definitions stay.
void CalcEngine::reset()
{
    for (auto &source : m_sources) {
        source->has = false;
        source->value = noValue;
        source->slot = noValue;
        source->intervals.reset();
    }
    for (auto &calc : m_calcs) {
        for (auto &site : calc->sites)
            site->reset();
    }
}
