#pragma once

// A calculated value as the user writes it: "P [W] = KVA * KVB", a name, a unit in brackets
// (it may be left out) and an expression over meters and earlier calculated values. This
// only splits and checks the text; CalcEngine compiles and evaluates the expression.

#include <QString>

struct CalcError {
    int position = -1; // 1-based character of the definition where it goes wrong; -1: none
    QString message;   // "unknown name \"KVC\" at position 12"

    bool isError() const { return !message.isEmpty(); }
};

struct CalcDefinition {
    QString name;
    QString unit;
    QString expression;
    int expressionOffset = 0; // where the expression starts in the text (0-based)

    // "P [W] = KVA * KVB", the form parse() reads back.
    QString text() const;

    // The longest expression taken, in characters.
    static constexpr int maxExpressionLength = 1000;

    // Splits "NAME [UNIT] = EXPRESSION" (spaces optional). The name starts with a letter and
    // holds letters, digits and '_'; the unit is any text without brackets; the expression must
    // not be empty or longer than maxExpressionLength. On a fault, error says what and where.
    static bool parse(const QString &text, CalcDefinition *definition, CalcError *error);

    // Whether a name can stand for a meter or a calculated value in an expression.
    static bool isValidName(const QString &name);
};
