/*
 * Turns the URLs a user gives into an MQTT or an InfluxDB publishing target, refusing any unusable
 * one with a one-line reason. splitUrl() does the checks both kinds share and fills a UrlParts
 * with the scheme, decoded login, host (in ASCII form), port and raw path and query. Each
 * fromUrl() then checks its own scheme, fills in the default port, and turns the path into a topic
 * prefix or a write endpoint. splitQuery() then checks the query against the keys that kind knows.
 * Each step stops at its first failure and writes its reason through the optional `error` pointer,
 * and fromUrl() adds the kind's prefix to it.
 */
#include "publishtarget.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>

namespace
{

// Counted in UTF-16 units of the QString, before anything else is looked at.
constexpr int kLongestUrl = 4096;

// The parts of a URL as this program takes them: scheme://[user[:password]@]host[:port]
// path[?query]. Login texts are decoded; path and query are kept as given.
struct UrlParts {
    QString scheme;
    // Set when the authority holds an '@'. MqttTarget::fromUrl() needs this to tell "user@host"
    // (no password given) from no login at all.
    bool hasLogin = false;
    QString user;
    // Separates "user:@host", an empty password given on purpose, from "user@host", where MQTT
    // looks to the environment.
    bool hasPassword = false;
    QString password;
    QString host;
    // -1 when the URL names no port; callers test > 0 to choose their scheme's default.
    int port = -1;
    // Raw bytes from the first '/' after the host up to the first '?'. It may be empty, and it is
    // never decoded here.
    QByteArray path;
    QByteArray query;
    bool hasQuery = false;
};

// Value 0 to 15 of one hex digit in either case; -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; false when an escape is broken.
bool percentDecode(const QByteArray &in, QByteArray &out)
{
    // Decoded bytes can take any value, NUL included; callers that need text check them
    // afterwards.
    out.clear();
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        // A '%' too near the end gets -1 here, so "ab%4" and "ab%" are refused like "%zz".
        const int high = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
        const int low = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        out.append(char(high * 16 + low));
        // Together with the loop's ++i this skips both digits: "a%2Fb" becomes "a/b".
        i += 2;
    }
    return true;
}

// Decoded text that must be valid UTF-8 without control characters.
bool decodeText(const QByteArray &in, QString &out)
{
    QByteArray bytes;
    if (!percentDecode(in, bytes))
        return false;
    // Checked on the decoded bytes, so an escaped "%0A" is refused as well as a raw control
    // character.
    for (const char c : bytes)
        if (uchar(c) < 0x20 || c == 0x7f)
            return false;
    out = QString::fromUtf8(bytes);
    return out.toUtf8() == bytes; // no replacement characters: the bytes were valid UTF-8
}

// `schemes` only fills the message for a URL without "://". On failure `parts` may be half filled,
// and callers then drop it.
bool splitUrl(const QString &url, const QString &schemes, UrlParts &parts, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (url.isEmpty())
        return fail(QStringLiteral("the URL is empty"));
    if (url.size() > kLongestUrl)
        return fail(QStringLiteral("the URL is longer than %1 characters").arg(kLongestUrl));
    // Any space must therefore arrive as %20. No byte in the URL can be a control character or
    // whitespace.
    for (const QChar c : url)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return fail(QStringLiteral("the URL holds a space or a control character"));
    const QByteArray text = url.toUtf8();
    const int schemeEnd = text.indexOf("://");
    // -1 (no "://") and 0 (an empty scheme, as in "://h") are both refused.
    if (schemeEnd <= 0)
        return fail(QStringLiteral("%1 is not a URL: it must start with %2").arg(url, schemes));
    parts.scheme = QString::fromUtf8(text.left(schemeEnd)).toLower();

    int authorityEnd = schemeEnd + 3;
    while (authorityEnd < text.size() && text[authorityEnd] != '/' && text[authorityEnd] != '?' &&
           text[authorityEnd] != '#')
        ++authorityEnd;
    QByteArray authority = text.mid(schemeEnd + 3, authorityEnd - schemeEnd - 3);
    QByteArray rest = text.mid(authorityEnd);
    // A raw '#' anywhere after the host is refused, in the query too. The authority cannot hold
    // one, since its scan stops there.
    if (rest.contains('#'))
        return fail(QStringLiteral("the URL holds a '#' (a fragment); write it as %23 where it "
                                   "belongs to a name"));

    // The last '@' splits, so a raw '@' in the login stays in it: "a@b:pw@h" gives the login
    // "a@b:pw" and the host "h".
    const int at = authority.lastIndexOf('@');
    if (at >= 0) {
        parts.hasLogin = true;
        const QByteArray login = authority.left(at);
        authority = authority.mid(at + 1);
        // The first ':' splits, so a password may hold ':' but a user name needs "%3A".
        const int colon = login.indexOf(':');
        const QByteArray user = colon < 0 ? login : login.left(colon);
        if (!decodeText(user, parts.user))
            return fail(QStringLiteral("the user name in the URL is not valid"));
        // An empty password is allowed; an empty user name is not, so "@h" and ":pw@h" fail.
        if (parts.user.isEmpty())
            return fail(QStringLiteral("the URL has an '@' but no user name before it"));
        if (colon >= 0) {
            parts.hasPassword = true;
            if (!decodeText(login.mid(colon + 1), parts.password))
                return fail(QStringLiteral("the password in the URL is not valid"));
        }
    }

    QByteArray host;
    QByteArray port;
    bool hasPort = false;
    if (authority.startsWith('[')) {
        const int close = authority.indexOf(']');
        if (close < 0)
            return fail(QStringLiteral("the URL's IPv6 address has no closing ']'"));
        host = authority.mid(1, close - 1);
        const QByteArray after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (after[0] != ':')
                return fail(QStringLiteral("the URL has text after its IPv6 address"));
            hasPort = true;
            port = after.mid(1);
        }
        QHostAddress address;
        if (!address.setAddress(QString::fromLatin1(host)) ||
            address.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("[%1] is not an IPv6 address").arg(QString::fromUtf8(host)));
    } else {
        // The last ':' splits the host from the port. An unbracketed "::1" leaves the host ":",
        // which the character check below refuses, so IPv6 needs brackets.
        const int colon = authority.lastIndexOf(':');
        host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) {
            hasPort = true;
            port = authority.mid(colon + 1);
        }
        if (host.isEmpty())
            return fail(QStringLiteral("the URL names no host"));
        // Bytes 0x80 and above are the UTF-8 of a non-ASCII name, which is converted further down.
        for (const char c : host) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            uchar(c) >= 0x80;
            if (!ok)
                return fail(
                    QStringLiteral("the host name %1 is not valid").arg(QString::fromUtf8(host)));
        }
        // These reject names that begin with '.' or '-' or hold an empty label; a trailing '.'
        // passes.
        if (host.startsWith('.') || host.startsWith('-') || host.contains(".."))
            return fail(
                QStringLiteral("the host name %1 is not valid").arg(QString::fromUtf8(host)));
    }
    if (host.isEmpty())
        return fail(QStringLiteral("the URL names no host"));
    parts.host = QString::fromUtf8(host);
    // QUrl::toAce() gives an empty result for a name it cannot convert, and that is refused.
    // Otherwise the host carries the ASCII form from here on.
    if (std::any_of(host.begin(), host.end(), [](char c) { return uchar(c) >= 0x80; })) {
        // An international name travels in its ASCII form.
        const QByteArray ace = QUrl::toAce(parts.host);
        if (ace.isEmpty())
            return fail(QStringLiteral("the host name %1 is not valid").arg(parts.host));
        parts.host = QString::fromLatin1(ace);
    }
    if (hasPort) {
        // One to five digits, then range checked. "99999" passes the digit test but is refused by
        // value, as are "0", "+80" and an empty port after "host:". "00080" gives 80.
        bool digits = !port.isEmpty() && port.size() <= 5;
        for (const char c : port)
            digits = digits && c >= '0' && c <= '9';
        const int number = digits ? port.toInt() : 0;
        if (number < 1 || number > 65535)
            return fail(QStringLiteral("the port must be a number from 1 to 65535"));
        parts.port = number;
    }

    // Split at the first '?'. "…/lab?" sets hasQuery with an empty query, and a URL ending at the
    // host gives an empty path.
    const int question = rest.indexOf('?');
    parts.path = question < 0 ? rest : rest.left(question);
    if (question >= 0) {
        parts.hasQuery = true;
        parts.query = rest.mid(question + 1);
    }
    return true;
}

// The query's key=value pairs, decoded ('+' stays a plus). False with `error` set when a
// pair is broken, a key repeats or is not one of `known`.
bool splitQuery(const QByteArray &query, const QStringList &known, const QString &what,
                QList<QPair<QString, QString>> &pairs, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (query.isEmpty())
        return true;
    // Empty pieces from "&&" or a trailing '&' are skipped.
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        // A pair without '=' gets an empty value, so "?version" is a key with the value "".
        const int equals = pair.indexOf('=');
        QString key;
        QString value;
        if (!decodeText(equals < 0 ? pair : pair.left(equals), key) ||
            !decodeText(equals < 0 ? QByteArray() : pair.mid(equals + 1), value))
            return fail(QStringLiteral("the %1 URL's query is not valid").arg(what));
        // Keys are compared case-sensitively, after decoding.
        if (!known.contains(key))
            return fail(QStringLiteral("unknown parameter '%1' in the %2 URL (known: %3)")
                            .arg(key, what, known.join(QStringLiteral(", "))));
        // A key already in `pairs` is refused, so each key is seen at most once. Callers pass an
        // empty list.
        for (const auto &seen : pairs)
            if (seen.first == key)
                return fail(QStringLiteral("the parameter '%1' is given twice in the %2 URL")
                                .arg(key, what));
        pairs.append({key, value});
    }
    return true;
}

QString hostPortText(const QString &host, quint16 port)
{
    // Only an IPv6 address can hold ':', since names with one are refused. For example, "::1" and
    // 1883 give "[::1]:1883".
    const QString shown =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

} // namespace

std::optional<MqttTarget> MqttTarget::fromUrl(const QString &url, QString *error,
                                              const QProcessEnvironment &environment)
{
    const auto fail = [error](const QString &text) -> std::optional<MqttTarget> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    UrlParts parts;
    QString partError;
    if (!splitUrl(url, QStringLiteral("mqtt:// or mqtts://"), parts, &partError))
        return fail(QStringLiteral("bad MQTT URL: ") + partError);
    MqttTarget target;
    if (parts.scheme == QLatin1String("mqtt"))
        target.tls = false;
    else if (parts.scheme == QLatin1String("mqtts"))
        target.tls = true;
    else
        return fail(QStringLiteral("bad MQTT URL: the scheme must be mqtt or mqtts, not ") +
                    parts.scheme);
    target.host = parts.host;
    // The port from the URL, else 8883 with TLS, else 1883.
    target.port = quint16(parts.port > 0 ? parts.port : (target.tls ? 8883 : 1883));
    target.user = parts.user;
    // The URL's password, even an empty one, wins. With a user but no password the environment
    // supplies one, and without a login the password stays empty.
    if (parts.hasPassword)
        target.password = parts.password;
    else if (parts.hasLogin)
        target.password = environment.value(QStringLiteral("KV4410_MQTT_PASSWORD"));

    QByteArray prefix;
    // The whole path is decoded, so "%2F" becomes a level separator: "/lab%2Fbench" gives the
    // prefix "lab/bench".
    if (!percentDecode(parts.path, prefix))
        return fail(QStringLiteral("bad MQTT URL: the topic prefix has a broken %-escape"));
    // The slashes are trimmed, so "/lab/" gives "lab". A path of only slashes becomes empty and is
    // refused below.
    while (prefix.startsWith('/'))
        prefix.remove(0, 1);
    while (prefix.endsWith('/'))
        prefix.chop(1);
    if (prefix.isEmpty())
        return fail(QStringLiteral("bad MQTT URL: it needs a topic prefix after the host, as in "
                                   "mqtt://HOST/lab"));
    for (const char c : prefix) {
        // A '#' can only arrive here as "%23", since a raw one was refused earlier.
        if (c == '+' || c == '#')
            return fail(QStringLiteral("bad MQTT URL: the topic prefix cannot hold the "
                                       "wildcards + or #"));
        if (uchar(c) < 0x20 || c == 0x7f)
            return fail(QStringLiteral("bad MQTT URL: the topic prefix holds a control character"));
    }
    if (QString::fromUtf8(prefix).toUtf8() != prefix)
        return fail(QStringLiteral("bad MQTT URL: the topic prefix is not valid UTF-8"));
    if (prefix.startsWith('$'))
        return fail(QStringLiteral("bad MQTT URL: topics that start with $ belong to the broker"));
    // The limit counts the decoded UTF-8 bytes.
    if (prefix.size() > 1024)
        return fail(QStringLiteral("bad MQTT URL: the topic prefix is longer than 1024 bytes"));
    target.prefix = prefix;

    QList<QPair<QString, QString>> pairs;
    // "version" is the only key allowed, so any other key fails the whole URL.
    if (!splitQuery(parts.query, {QStringLiteral("version")}, QStringLiteral("MQTT"), pairs,
                    &partError))
        return fail(QStringLiteral("bad MQTT URL: ") + partError);
    // Four spellings are accepted. Without the key the default, 3.1.1, stays.
    for (const auto &pair : pairs) {
        if (pair.second == QLatin1String("3.1.1") || pair.second == QLatin1String("311"))
            target.version = Version::V311;
        else if (pair.second == QLatin1String("5") || pair.second == QLatin1String("5.0"))
            target.version = Version::V5;
        else
            return fail(QStringLiteral("bad MQTT URL: version must be 3.1.1 or 5"));
    }
    return target;
}

QString MqttTarget::hostPort() const
{
    return hostPortText(host, port);
}

bool MqttTarget::checkCaFile(const QString &path, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QFile file(path);
    // The isFile() check keeps a directory or a missing path from passing.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the CA file %1 cannot be read").arg(path));
    // Without a TLS library Qt can use, the certificates are left to the connection's check.
    if (QSslSocket::supportsSsl() && QSslCertificate::fromDevice(&file, QSsl::Pem).isEmpty())
        return fail(QStringLiteral("the CA file %1 is not a readable certificate (PEM)").arg(path));
    return true;
}

std::optional<InfluxTarget> InfluxTarget::fromUrl(const QString &url, QString *error,
                                                  const QProcessEnvironment &environment)
{
    const auto fail = [error](const QString &text) -> std::optional<InfluxTarget> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    UrlParts parts;
    QString partError;
    if (!splitUrl(url, QStringLiteral("http:// or https://"), parts, &partError))
        return fail(QStringLiteral("bad InfluxDB URL: ") + partError);
    InfluxTarget target;
    if (parts.scheme == QLatin1String("http"))
        target.tls = false;
    else if (parts.scheme == QLatin1String("https"))
        target.tls = true;
    else
        return fail(QStringLiteral("bad InfluxDB URL: the scheme must be http or https, not ") +
                    parts.scheme);
    target.host = parts.host;
    // The port from the URL, else 443 with TLS, else 80.
    target.port = quint16(parts.port > 0 ? parts.port : (target.tls ? 443 : 80));
    target.user = parts.user;
    target.password = parts.password;
    // The token is read whatever login the URL gives, and authorization() prefers it. It goes into
    // a header, hence the control character check.
    target.token = environment.value(QStringLiteral("KV4410_INFLUX_TOKEN")).toUtf8();
    for (const char c : target.token)
        if (uchar(c) < 0x20 || c == 0x7f)
            return fail(QStringLiteral("KV4410_INFLUX_TOKEN holds a control character"));

    QByteArray path;
    // The decoded path is only used to choose the API. The raw, still-encoded path is what is
    // stored and sent.
    if (!percentDecode(parts.path, path))
        return fail(QStringLiteral("bad InfluxDB URL: the path has a broken %-escape"));
    QStringList known;
    // "/api/v2/write" is tested first because it ends in "/write" too. "/db/write" gives 1.x, and
    // "/writes" gives neither.
    if (path.endsWith("/api/v2/write")) {
        target.api = Api::V2;
        known = QStringList{QStringLiteral("org"), QStringLiteral("orgID"),
                            QStringLiteral("bucket"), QStringLiteral("precision")};
    } else if (path.endsWith("/write")) {
        target.api = Api::V1;
        known = QStringList{QStringLiteral("db"),        QStringLiteral("rp"),
                            QStringLiteral("precision"), QStringLiteral("consistency"),
                            QStringLiteral("u"),         QStringLiteral("p")};
    } else {
        return fail(QStringLiteral("bad InfluxDB URL: the path must end in /write (InfluxDB 1.x) "
                                   "or /api/v2/write (2.x)"));
    }
    for (const char c : parts.path)
        if (c == '\\')
            return fail(QStringLiteral("bad InfluxDB URL: the path holds a backslash"));
    target.path = parts.path;

    QList<QPair<QString, QString>> pairs;
    if (!splitQuery(parts.query, known, QStringLiteral("InfluxDB"), pairs, &partError))
        return fail(QStringLiteral("bad InfluxDB URL: ") + partError);
    bool precision = false;
    for (const auto &pair : pairs) {
        if (pair.first == QLatin1String("precision")) {
            if (pair.second != QLatin1String("ns"))
                return fail(QStringLiteral("bad InfluxDB URL: precision must be ns, the "
                                           "readings' times are in nanoseconds"));
            precision = true;
        } else if (pair.first == QLatin1String("db") || pair.first == QLatin1String("bucket")) {
            target.database = pair.second;
        } else if (pair.first == QLatin1String("org") || pair.first == QLatin1String("orgID")) {
            // org and orgID are different keys that splitQuery() lets through together, so giving
            // both is refused here.
            if (!target.organisation.isEmpty())
                return fail(QStringLiteral("bad InfluxDB URL: give org or orgID, not both"));
            target.organisation = pair.second;
        }
    }
    if (target.database.isEmpty())
        return fail(target.api == Api::V1
                        ? QStringLiteral("bad InfluxDB URL: it needs the database, as in "
                                         "/write?db=lab")
                        : QStringLiteral("bad InfluxDB URL: it needs the bucket, as in "
                                         "/api/v2/write?org=ORG&bucket=lab"));
    if (target.api == Api::V2 && target.organisation.isEmpty())
        return fail(QStringLiteral("bad InfluxDB URL: it needs the organisation, as in "
                                   "/api/v2/write?org=ORG&bucket=lab"));
    // The query is kept encoded as given, without trailing '&'. precision=ns is added when absent:
    // "db=lab&" becomes "db=lab&precision=ns".
    target.query = parts.query;
    while (target.query.endsWith('&'))
        target.query.chop(1);
    if (!precision)
        target.query.append(target.query.isEmpty() ? "" : "&").append("precision=ns");
    return target;
}

QString InfluxTarget::hostPort() const
{
    return hostPortText(host, port);
}

QByteArray InfluxTarget::writeUrl() const
{
    const QByteArray shownHost =
        host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1();
    return (tls ? "https://" : "http://") + shownHost + ':' + QByteArray::number(port) + path +
           '?' + query;
}

QByteArray InfluxTarget::authorization() const
{
    // A token wins over a URL login. Basic sends "user:password" as UTF-8 in base64.
    if (!token.isEmpty())
        return "Token " + token;
    if (!user.isEmpty())
        return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    return QByteArray();
}
