#pragma once

// The words after a command, read one at a time: options that take a value ("--name VALUE"
// or "--name=VALUE", "-o FILE"), plain options, and the other words (files). "-" is a word,
// and every word after "--" is one.

#include <QString>
#include <QStringList>

class CommandArguments
{
public:
    explicit CommandArguments(const QStringList &args) : m_args(args) {}

    // Moves to the next word; false after the last.
    bool next();
    // Whether the word is an option; its name ("--tolerance" of "--tolerance=5"), or the
    // word itself when it is none.
    bool isOption() const { return m_option; }
    QString name() const { return m_name; }
    // Whether the option came with "=VALUE".
    bool hasInlineValue() const { return m_inline; }
    // The option's value: after its "=", or the next word. False, with "NAME needs a value"
    // in `error`, when there is none.
    bool takeValue(QString &value, QString &error);
    // The word as it was given.
    QString word() const { return m_args.value(m_at); }

private:
    const QStringList m_args;
    int m_at = -1;
    bool m_optionsEnded = false;
    bool m_option = false;
    bool m_inline = false;
    QString m_name;
    QString m_value;
};
