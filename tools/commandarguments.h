#pragma once

// The words after a command, read one at a time: options that take a value ("--name VALUE"
// or "--name=VALUE", "-o FILE"), plain options, and the other words (files). "-" is a word,
// and every word after "--" is one. An option that takes a value is taken once: given a
// second time it is refused, rather than one of its values silently winning, unless it is
// one that may be repeated (each value counting).

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// "1 reading", "2 readings": a count and its noun.
QString countText(qint64 count, const char *one, const char *many);

// The value of "--seconds S": a positive number of seconds up to 1e9, in milliseconds (at
// least 1). False, with the message, for anything else.
bool parseSecondsOption(const QString &value, qint64 &ms, QString &error);
// The value of one "--bridge INDEX|SERIAL", added to `bridges`. False, with the message, for
// an empty value or one given before.
bool addBridgeOption(const QString &value, QStringList &bridges, QString &error);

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
    // in `error`, when there is none, or with "NAME is given twice" when the option had a
    // value before and is not repeatable.
    bool takeValue(QString &value, QString &error);
    // Options whose every value counts ("--bridge A --bridge B").
    void setRepeatable(const QStringList &names)
    {
        m_repeatable = QSet<QString>(names.begin(), names.end());
    }
    // Whether the option was given with a value, and the value (the last, if repeatable).
    bool wasGiven(const QString &name) const { return m_given.contains(name); }
    QString given(const QString &name) const { return m_given.value(name); }
    // The word as it was given.
    QString word() const { return m_args.value(m_at); }

private:
    bool remember(const QString &value, QString &error);

    const QStringList m_args;
    int m_at = -1;
    bool m_optionsEnded = false;
    bool m_option = false;
    bool m_inline = false;
    QString m_name;
    QString m_value;
    QSet<QString> m_repeatable;
    QHash<QString, QString> m_given;
};
