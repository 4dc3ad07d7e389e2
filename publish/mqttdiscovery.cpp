/*
 * Builds the Home Assistant MQTT discovery messages for one meter from a static table of
 * quantities: each quantity gives one config topic and a compact JSON payload. The payload's Jinja
 * value template turns a reading's value into the sensor's fixed unit. configs() and removals()
 * walk the same table through configTopic(), so removals empty exactly the topics that configs
 * fill. nodeId() feeds both the topics and every unique_id, so the same serial must always map to
 * the same id for Home Assistant to keep matching its sensors. checkPrefix() vets a prefix before
 * it is put into a topic.
 */
#include "mqttdiscovery.h"

#include "publishformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace MqttDiscovery
{

namespace
{

// The limit counts UTF-8 bytes, not characters: 512 two-byte characters (1024 bytes) pass, and 513
// (1026 bytes) fail.
constexpr int kLongestPrefix = 1024; // bytes of UTF-8

const char kManufacturer[] = "Korvane";
const char kModel[] = "KV4410";
const char kOnline[] = "online";
const char kOffline[] = "offline";

bool isControl(uint code)
{
    // Covers the C0 controls below 0x20 as well as DEL and the C1 controls from 0x7f to 0x9f.
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

// A text as a single-quoted Jinja string literal.
QByteArray jinjaString(const QString &text)
{
    // The escaping runs over the UTF-8 bytes. The bytes of a multi-byte character are never the
    // ASCII quote or backslash, so no character is split. For example, O'Brien becomes 'O\'Brien'.
    QByteArray out("'");
    for (const char c : text.toUtf8()) {
        if (c == '\'' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    return out + '\'';
}

} // namespace

// The table is built on the first call and then shared. Its order is the order in which configs()
// and removals() emit messages.
const std::vector<Quantity> &quantities()
{
    // The units are those the meter's function table shows (and their other spellings);
    // each sensor keeps one unit whatever range the meter is on. A sensor's decimals cover
    // the finest step the meter shows in the quantity.
    static const std::vector<Quantity> table = {
        {"voltage_dc",
         "DC voltage",
         "DC",
         "voltage",
         "V",
         6,
         {{QStringLiteral("mV"), 0.001}, {QStringLiteral("V"), 1}}},
        {"voltage_ac",
         "AC voltage",
         "AC",
         "voltage",
         "V",
         6,
         {{QStringLiteral("mV"), 0.001}, {QStringLiteral("V"), 1}}},
        {"current_dc",
         "DC current",
         "DC",
         "current",
         "A",
         9,
         {{QStringLiteral("uA"), 1e-6},
          {QStringLiteral("\u00b5A"), 1e-6},
          {QStringLiteral("mA"), 0.001},
          {QStringLiteral("A"), 1}}},
        {"current_ac",
         "AC current",
         "AC",
         "current",
         "A",
         9,
         {{QStringLiteral("uA"), 1e-6},
          {QStringLiteral("\u00b5A"), 1e-6},
          {QStringLiteral("mA"), 0.001},
          {QStringLiteral("A"), 1}}},
        {"resistance",
         "Resistance",
         "RES",
         nullptr,
         "\u03a9",
         3,
         {{QStringLiteral("\u03a9"), 1},
          {QStringLiteral("k\u03a9"), 1e3},
          {QStringLiteral("M\u03a9"), 1e6}}},
        {"capacitance",
         "Capacitance",
         "Cap",
         nullptr,
         "\u00b5F",
         6,
         {{QStringLiteral("nF"), 0.001},
          {QStringLiteral("uF"), 1},
          {QStringLiteral("\u00b5F"), 1},
          {QStringLiteral("mF"), 1000}}},
        {"frequency",
         "Frequency",
         "Freq",
         "frequency",
         "Hz",
         3,
         {{QStringLiteral("Hz"), 1},
          {QStringLiteral("KHz"), 1e3},
          {QStringLiteral("kHz"), 1e3},
          {QStringLiteral("MHz"), 1e6}}},
        {"duty_cycle", "Duty cycle", "Duty", nullptr, "%", 2, {{QStringLiteral("%"), 1}}},
    };
    return table;
}

bool checkPrefix(const QString &prefix, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = QStringLiteral("bad discovery prefix: ") + why;
        return false;
    };
    // The checks run in order, and only the first one that fails gives the reason.
    if (prefix.isEmpty())
        return fail(QStringLiteral("it is empty"));
    if (prefix.toUtf8().size() > kLongestPrefix)
        return fail(QStringLiteral("longer than %1 bytes").arg(kLongestPrefix));
    if (prefix.startsWith(QLatin1Char('$')))
        return fail(QStringLiteral("a topic beginning with '$' belongs to the broker"));
    // A lone surrogate has no UTF-8: it does not come back from it.
    if (QString::fromUtf8(prefix.toUtf8()) != prefix)
        return fail(QStringLiteral("it is no valid text"));
    // Code points rather than UTF-16 units are checked, so a character outside the BMP is tested
    // as one value.
    for (const uint code : prefix.toUcs4()) {
        if (code == '+' || code == '#')
            return fail(QStringLiteral("'%1' is a wildcard").arg(QChar(code)));
        if (isControl(code))
            return fail(QStringLiteral("it holds a control character"));
    }
    // Splitting "a/b/" gives "a", "b" and an empty string, and "a//b" also yields an empty level;
    // either is refused.
    if (prefix.split(QLatin1Char('/')).contains(QString()))
        return fail(QStringLiteral("an empty topic level (a '/' at an end or twice)"));
    return true;
}

QByteArray nodeId(const QString &serial)
{
    QByteArray id("kv4410_");
    // The loop works per UTF-16 unit, so a character outside the BMP becomes two '_'. The serial
    // "AB 12/é" gives "kv4410_AB_12__". Distinct serials can therefore share a node id.
    for (const QChar c : serial) {
        const ushort u = c.unicode();
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                          (u >= '0' && u <= '9') || u == '_' || u == '-';
        id.append(kept ? char(u) : '_');
    }
    return id;
}

QByteArray configTopic(const QByteArray &prefix, const QString &serial, const Quantity &quantity)
{
    // The prefix is used as given; it is checkPrefix() that vets it.
    return prefix + "/sensor/" + nodeId(serial) + '/' + quantity.id + "/config";
}

QByteArray statusTopic(const QByteArray &prefix)
{
    return prefix + "/status";
}

// Each unit of the quantity becomes a key of the factor dictionary, mapped to its multiplier.
QByteArray valueTemplate(const Quantity &quantity)
{
    QByteArray factors = "{";
    for (const auto &unit : quantity.units) {
        if (factors.size() > 1)
            factors += ", ";
        factors += jinjaString(unit.first) + ": " + PublishFormat::number(unit.second);
    }
    factors += '}';
    // A fixed number of decimals (never an exponent), without trailing zeros, "-0" as "0".
    return "{% set f = " + factors + " %}{% set r = value_json %}{% if r.function == " +
           jinjaString(QString::fromUtf8(quantity.function)) +
           " and r.unit in f and r.value is number %}{% set t = ('%." +
           QByteArray::number(quantity.decimals) +
           "f' | format(r.value * f[r.unit])).rstrip('0').rstrip('.') %}"
           "{{ '0' if t == '-0' else t }}{% else %}None{% endif %}";
}

QByteArray config(const Quantity &quantity, const QString &serial, const QByteArray &topicBase)
{
    // nodeId() emits only ASCII, so Latin-1 decoding keeps it unchanged.
    const QString id = QString::fromLatin1(nodeId(serial));
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id}},
        {QStringLiteral("name"), QStringLiteral("KV4410 ") + serial},
        {QStringLiteral("model"), QString::fromLatin1(kModel)},
        {QStringLiteral("manufacturer"), QString::fromLatin1(kManufacturer)},
    };
    // An empty serial leaves out serial_number, but the device's name and identifier are still
    // built from it.
    if (!serial.isEmpty())
        device.insert(QStringLiteral("serial_number"), serial);
    QJsonObject object{
        {QStringLiteral("name"), QString::fromUtf8(quantity.name)},
        {QStringLiteral("unique_id"), id + QLatin1Char('_') + QString::fromLatin1(quantity.id)},
        {QStringLiteral("state_topic"), QString::fromUtf8(topicBase + "/reading")},
        {QStringLiteral("value_template"), QString::fromUtf8(valueTemplate(quantity))},
        {QStringLiteral("unit_of_measurement"), QString::fromUtf8(quantity.unit)},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("availability_topic"), QString::fromUtf8(topicBase + "/status")},
        {QStringLiteral("payload_available"), QString::fromLatin1(kOnline)},
        {QStringLiteral("payload_not_available"), QString::fromLatin1(kOffline)},
        {QStringLiteral("qos"), 1},
        {QStringLiteral("device"), device},
        {QStringLiteral("origin"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("kv4410")},
                     {QStringLiteral("sw_version"), QStringLiteral(KV4410_VERSION)}}},
    };
    // Quantities with a null deviceClass, such as resistance, capacitance and duty cycle, send no
    // device_class key.
    if (quantity.deviceClass)
        object.insert(QStringLiteral("device_class"), QString::fromLatin1(quantity.deviceClass));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::vector<Message> configs(const QByteArray &prefix, const QString &serial,
                             const QByteArray &topicBase)
{
    std::vector<Message> out;
    // Each quantity gives one message, in table order, all reading the same state and availability
    // topics under topicBase.
    for (const Quantity &quantity : quantities())
        out.push_back({configTopic(prefix, serial, quantity), config(quantity, serial, topicBase)});
    return out;
}

std::vector<Message> removals(const QByteArray &prefix, const QString &serial)
{
    std::vector<Message> out;
    // Each message has the same topic as in configs() and an empty payload, which clears the
    // retained config on the broker.
    for (const Quantity &quantity : quantities())
        out.push_back({configTopic(prefix, serial, quantity), QByteArray()});
    return out;
}

} // namespace MqttDiscovery
