/*
 * Builds the meter's function table, one heap-allocated DMMFunction for each code from 0x00 to
 * kLastCode, and finds entries in it by code. Codes listed in kEntries get that entry's name, unit
 * and range; every other code gets an entry with empty texts and range 0. The table's index equals
 * its entry's code, but findFunctionIn does not rely on that: it scans any list for a matching
 * code field.
 */
#include "dmmfunction.h"

#include <algorithm>

namespace
{

// One row of the static description table; range 0 marks functions listed without a numeric range.
struct Entry {
    quint8 code;
    const char16_t *name;
    const char16_t *unit;
    int range;
};

// Codes missing here (0x00, 0x02, 0x07, ...) exist with empty texts.
constexpr Entry kEntries[] = {
    {0x01, u"DC", u"mV", 200},
    {0x03, u"DC", u"V", 2},
    {0x04, u"DC", u"V", 20},
    {0x05, u"DC", u"V", 200},
    {0x06, u"DC", u"V", 1000},
    {0x09, u"AC", u"V", 2},
    {0x0A, u"AC", u"V", 20},
    {0x0B, u"AC", u"V", 200},
    {0x0C, u"AC", u"V", 750},
    {0x0D, u"DC", u"uA", 200},
    {0x0E, u"DC", u"mA", 2},
    {0x10, u"AC", u"mA", 2},
    {0x11, u"DC", u"mA", 20},
    {0x12, u"DC", u"mA", 200},
    {0x13, u"AC", u"mA", 20},
    {0x14, u"AC", u"mA", 200},
    {0x16, u"DC", u"A", 20},
    {0x18, u"AC", u"A", 20},
    {0x19, u"RES", u"\u03A9", 200},
    {0x1A, u"RES", u"k\u03A9", 2},
    {0x1B, u"RES", u"k\u03A9", 20},
    {0x1C, u"RES", u"k\u03A9", 200},
    {0x1D, u"RES", u"M\u03A9", 2},
    {0x1F, u"RES", u"M\u03A9", 200},
    {0x22, u"Duty", u"%", 100},
    {0x23, u"Diode", u"V", 0},
    {0x24, u"Short-Circuit", u"\u03A9", 0},
    {0x25, u"hFE", u"\u03B2", 0},
    {0x27, u"Cap", u"nF", 0},
    {0x28, u"Cap", u"uF", 0},
    {0x29, u"Cap", u"mF", 100},
    {0x2A, u"SCR", u"V", 0},
    {0x2B, u"Freq", u"Hz", 0},
    {0x2C, u"Freq", u"KHz", 0},
    {0x2D, u"Freq", u"MHz", 0},
};

// Sets the table size: kLastCode + 1 = 46 entries.
constexpr int kLastCode = 0x2D;

} // namespace

QList<DMMFunction *> createFunctionTable()
{
    // Entries are made from the last code down, then listed in ascending order.
    DMMFunction *byCode[kLastCode + 1] = {};
    for (int code = kLastCode; code >= 0; --code) {
        auto *f = new DMMFunction;
        f->code = quint8(code);
        // Each code scans the 35 listed entries; an unlisted code such as 0x02 keeps the defaults
        // set by DMMFunction.
        const auto it = std::find_if(std::begin(kEntries), std::end(kEntries),
                                     [code](const Entry &e) { return e.code == code; });
        if (it != std::end(kEntries)) {
            f->name = QString::fromUtf16(it->name);
            f->unit = QString::fromUtf16(it->unit);
            f->range = it->range;
        }
        byCode[code] = f;
    }
    QList<DMMFunction *> table;
    table.reserve(kLastCode + 1);
    // byCode is indexed by code, so walking it yields ascending codes whatever order the entries
    // were created in.
    for (DMMFunction *f : byCode)
        table.append(f);
    return table;
}

DMMFunction *findFunctionIn(const QList<DMMFunction *> &table, quint8 code)
{
    // A linear scan that returns the first match, so it also works on reordered or partial tables;
    // a code above 0x2D finds nothing in a table from createFunctionTable.
    for (DMMFunction *f : table) {
        if (f->code == code)
            return f;
    }
    return nullptr;
}
