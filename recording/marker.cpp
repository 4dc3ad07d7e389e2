/*
 * Text handling for markers. A fixed table gives each kind its name in files and its description;
 * label() and rowNote() build on the description, and cleanNote() reduces any text to the
 * single-line, length-limited form a marker keeps. kindName() and describe() index the table by
 * the kind's value, so its entries must stay in the order of Marker::Kind.
 */
#include "marker.h"

#include <cstring>

namespace
{

struct KindText {
    const char *name;
    const char *description;
};

// In the order of Marker::Kind.
constexpr KindText kKinds[Marker::kindCount] = {
    {"user", ""},
    {"link-lost", "link lost"},
    {"link-back", "link back"},
    {"function-changed", "function changed"},
    {"restored", "restored"},
    {"alarm-entered", "alarm"},
    {"alarm-left", "alarm over"},
};

// Category Cc only: the C0 and C1 control codes; other invisible characters stay.
bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

} // namespace

QString Marker::label() const
{
    return note.isEmpty() ? describe(kind) : note;
}

// A link-lost marker followed by a user marker without note gives "link lost; marker".
QString Marker::rowNote(const QVector<Marker> &onOneReading)
{
    QString note;
    for (const Marker &m : onOneReading) {
        if (!note.isEmpty())
            note += QLatin1String("; ");
        const QString label = m.label();
        note += label.isEmpty() ? QStringLiteral("marker") : label;
    }
    return note;
}

QString Marker::describe(Kind kind)
{
    return QString::fromLatin1(kKinds[int(kind)].description);
}

const char *Marker::kindName(Kind kind)
{
    return kKinds[int(kind)].name;
}

bool Marker::kindFromName(const QByteArray &name, Kind *kind)
{
    for (int k = 0; k < kindCount; ++k) {
        // On no match *kind is left as it was.
        if (name == kKinds[k].name) {
            *kind = Kind(k);
            return true;
        }
    }
    return false;
}

QString Marker::cleanNote(const QString &text)
{
    QString clean;
    clean.reserve(qMin(text.size(), longestNote + 1));
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Skipping the CR makes CR LF one blank, not two.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue; // CR LF is one line break
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
            clean += QLatin1Char(' ');
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
        } else if (!c.isSurrogate() && !isControl(c)) {
            clean += c; // a lone half of a pair has no character to write
        }
    }
    clean = clean.trimmed();
    // The cut keeps longestNote units, or one fewer when that would end on a high surrogate, and
    // the text is trimmed again because the cut may leave a blank at the end.
    if (clean.size() > longestNote) {
        int cut = longestNote;
        if (clean.at(cut - 1).isHighSurrogate())
            --cut;
        clean.truncate(cut);
        clean = clean.trimmed();
    }
    return clean;
}

bool Marker::isCleanNote(const QString &text)
{
    // True only when cleaning changes nothing.
    return cleanNote(text) == text;
}
