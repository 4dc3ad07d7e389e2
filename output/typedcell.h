#pragma once

// What a spreadsheet program makes of a text typed into a cell: a number shown with the
// decimals it was typed with, a time of day, or the text as it is.

#include <QString>

struct TypedCell {
    enum class Kind { Text, Number, TimeOfDay };

    Kind kind = Kind::Text;
    // A number's value; a time of day as the fraction of a day.
    double value = 0;
    // The number format that shows the value as typed ("0.000", "0.0E+00", "hh:mm:ss");
    // empty for the general format.
    QString format;

    // Surrounding blanks are left out. A number is an optional sign (blanks may follow it),
    // digits with at most one decimal point and an optional exponent: " 5.000", "- 2.345",
    // ".5", "1e3". A time of day is "h:mm:ss" or "h:mm" with hours below 24. Anything else is
    // text ("  .OL ", " . Err", "nan", "1,5", "5 V"), and so is a number of more than 15
    // significant digits or beyond the range of a double, which a spreadsheet would change.
    // A text typed after an apostrophe is text whatever it holds ("'12:30" is "12:30", as
    // a note that must stay as it was written).
    static TypedCell fromText(const QString &text);
    // What a text cell shows for a typed text: the text, without the apostrophe that makes
    // it one.
    static QString shownText(const QString &typed);
};
