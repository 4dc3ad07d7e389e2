#pragma once

// A marker: a note the user (or the program) left on one reading of a recording, such as
// "probe moved" or "link lost". It belongs to the reading by its index in the recording and
// keeps the reading's time, so that it still finds its reading in any output.

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

struct Marker {
    // Who left the marker, and why.
    enum class Kind : quint8 {
        User,            // the user, with an optional note
        LinkLost,        // the link to the meter was lost after this reading
        LinkBack,        // the link came back with this reading
        FunctionChanged, // the meter's function changed with this reading
        Restored,        // the recording was restored after it was not ended cleanly
        AlarmEntered,    // the reading left the band of a limit
        AlarmLeft,       // the reading came back into the band
    };
    static constexpr int kindCount = int(Kind::AlarmLeft) + 1;

    // The most characters a note keeps; a longer one is cut there.
    static constexpr int longestNote = 1000;

    qint64 id = 0;     // unique in its recording, from 1; never used again there
    qint64 index = -1; // the reading's index in the recording, from 0
    QDateTime time;    // the reading's time
    Kind kind = Kind::User;
    QString note; // one line, no control characters; may be empty

    bool isUsers() const { return kind == Kind::User; }
    // The text shown for the marker: its note, or what happened when it has none ("link
    // lost"); empty for a marker of the user without note.
    QString label() const;

    // What happened, in words, for a kind the program leaves ("link lost"); empty for User.
    static QString describe(Kind kind);
    // The name of a kind in files ("user", "link-lost", ...), and back; false for a name
    // that is none.
    static const char *kindName(Kind kind);
    static bool kindFromName(const QByteArray &name, Kind *kind);

    // A note as the marker keeps it: line breaks and tabs become blanks, other control
    // characters go, blanks at either end go, and at most longestNote characters stay (a
    // character of two UTF-16 units is never cut in half). Every output carries such a note
    // on one line as it is.
    static QString cleanNote(const QString &text);
    // Whether a text is such a note already.
    static bool isCleanNote(const QString &text);

    // The note a row of the reading carries in a file of readings (the `note` column of
    // CSV, a "note" field elsewhere), from the markers on that reading in the order they were
    // left: their labels, "; " between them; "marker" for one of the user without note.
    // Empty without markers.
    static QString rowNote(const QVector<Marker> &onOneReading);

    // Markers go in the order of their readings, and on one reading in the order they were
    // left.
    bool operator<(const Marker &other) const
    {
        return index != other.index ? index < other.index : id < other.id;
    }
    bool operator==(const Marker &other) const
    {
        return id == other.id && index == other.index && time == other.time && kind == other.kind &&
               note == other.note;
    }
    bool operator!=(const Marker &other) const { return !(*this == other); }
};
