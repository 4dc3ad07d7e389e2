#pragma once

// A meter reading as an SCPI instrument answers it: the function in SCPI's names, the value
// in SI units (V, A, ohm, F, Hz), an overload as 9.9E37 and an error display as 9.91E37.

#include <QByteArray>
#include <QMetaType>
#include <QString>

class DMMData;

namespace Scpi
{

// What an instrument answers for an overload, and for a reading that shows no number.
constexpr double kOverload = 9.9e37;
constexpr double kNotANumber = 9.91e37;

// A function of the meter in SCPI's names.
struct Function {
    // The header after MEASure: or CONFigure:, in long form with the short form in upper
    // case and a default node in brackets ("VOLTage:[DC]"), and the short form CONFigure?
    // answers ("VOLT:DC"); empty for a function of the table that SCPI cannot name.
    const char *header = "";
    const char *shortName = "";
    bool isValid() const { return *header != 0; }
};

// The SCPI function of a function table entry's name and unit ("DC", "mV": VOLTage:DC).
Function functionOf(const QString &name, const QString &unit);

// Every function SCPI can name here, in a fixed order (for MEASure: and CONFigure:).
const QList<Function> &functions();

// The factor from `unit` (as the function table writes it: "mV", "k\u03A9", "KHz", "uF") to
// its SI base unit; 1 for units without a prefix (and for "%" and unknown ones).
double siFactor(const QString &unit);

struct Reading {
    quint64 number = 0; // counts the meter's readings from 1
    quint8 code = 0;
    Function function;
    double value = 0;      // in SI units; kOverload or kNotANumber
    double range = 0;      // the range in SI units; 0 when the table gives none
    double resolution = 0; // one step of the last digit shown, in SI units; 0 unknown

    static Reading from(const DMMData &reading);
};

// A number as SCPI instruments answer it: "+1.23400000E-02", "+9.90000000E+37".
QByteArray formatNumber(double value);

} // namespace Scpi

Q_DECLARE_METATYPE(Scpi::Reading)
