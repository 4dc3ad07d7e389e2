/*
 * Builds the time axis' label texts. resolutions() lists the formats to try, coarsest first, and
 * text() writes a time in one of them. widest() gives a sample text of the widest label, for
 * measuring. neighboursDiffer() and blankRepeats() judge and thin a run of labels. The functions
 * share no state.
 */
#include "charttimelabels.h"

namespace ChartTimeLabels
{

QVector<Resolution> resolutions(bool withDate)
{
    if (withDate)
        return {Resolution::Minutes, Resolution::Seconds, Resolution::Tenths,
                Resolution::Milliseconds};
    return {Resolution::Seconds, Resolution::Tenths, Resolution::Milliseconds};
}

QString text(const QDateTime &time, Resolution resolution, bool withDate)
{
    const QString date = withDate ? QStringLiteral("yyyy-MM-dd ") : QString();
    switch (resolution) {
    case Resolution::Minutes:
        return time.toString(date + QStringLiteral("hh:mm"));
    case Resolution::Seconds:
        return time.toString(date + QStringLiteral("hh:mm:ss"));
    case Resolution::Tenths:
        // The tenth is the milliseconds divided as integers, so it is cut, not rounded: 517 ms
        // gives ".5" and 999 ms gives ".9".
        return time.toString(date + QStringLiteral("hh:mm:ss")) + QLatin1Char('.') +
               QString::number(time.time().msec() / 100);
    case Resolution::Milliseconds:
        return time.toString(date + QStringLiteral("hh:mm:ss.zzz"));
    }
    return QString();
}

QString widest(Resolution resolution, bool withDate)
{
    // Digits are as wide as each other in the fonts labels use; the separators are the
    // labels' own.
    QString text = withDate ? QStringLiteral("0000-00-00 00:00") : QStringLiteral("00:00");
    if (resolution == Resolution::Minutes)
        return text;
    text += QStringLiteral(":00");
    if (resolution == Resolution::Tenths)
        text += QStringLiteral(".0");
    else if (resolution == Resolution::Milliseconds)
        text += QStringLiteral(".000");
    return text;
}

bool neighboursDiffer(const QStringList &texts)
{
    for (int i = 1; i < texts.size(); ++i)
        if (texts.at(i) == texts.at(i - 1))
            return false;
    return true;
}

void blankRepeats(QStringList &texts)
{
    // last starts null, so an empty first label is never taken for a repeat. Empty labels never
    // become last, so a repeat across blanks is still blanked: "a", "", "a" becomes "a", "", "".
    QString last;
    for (QString &t : texts) {
        if (!last.isNull() && t == last)
            t.clear();
        else if (!t.isEmpty())
            last = t;
    }
}

} // namespace ChartTimeLabels
