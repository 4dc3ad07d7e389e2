#pragma once

// The dialog of a calculated value: its name, its unit and its expression, checked as they are
// typed (the fault and where it is, in the field it is in, under the fields; "OK" is enabled
// only while there is none), and its own limits and trigger on a page of their own. The names
// an expression may use and the names the value may not take are the window's.

#include "calcdefinition.h"
#include "watchsettings.h"

#include <QDialog>
#include <QStringList>

class LimitsPage;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

class CalcDialog : public QDialog
{
    Q_OBJECT

public:
    // `known`: the names the expression may use (the window's meters, the calculated values
    // defined before this one); `taken`: the names the value may not have (every meter's
    // serial, every other calculated value's name).
    CalcDialog(const QStringList &known, const QStringList &taken, QWidget *parent = nullptr);

    void setDefinition(const CalcDefinition &definition);
    void setWatch(const WatchSettings &watch);
    // What the fields hold, as a definition; meaningful while problem() is empty.
    CalcDefinition definition() const;
    WatchSettings watch() const;
    // Why the fields cannot be taken, with where ("unknown name "KVC" at position 7 of the
    // expression"); empty when they can.
    QString problem() const { return m_problem; }

    // Checks a value of `name`, `unit` and `expression` against the names an expression may
    // use and those the value may not take. The fault's message says where it is in the field
    // it is in; `position` is the 1-based character of that field (-1: none), `field` the
    // field ("name", "unit", "expression").
    struct Check {
        QString message; // empty: none
        QString field;
        int position = -1;
        CalcDefinition definition; // parsed, when there is no fault
    };
    static Check check(const QString &name, const QString &unit, const QString &expression,
                       const QStringList &known, const QStringList &taken);

    QLineEdit *nameEdit = nullptr;
    QLineEdit *unitEdit = nullptr;
    QLineEdit *expressionEdit = nullptr;
    QLabel *lblProblem = nullptr;
    QTabWidget *tabs = nullptr; // "Value", "Limits and trigger"
    LimitsPage *limitsPage = nullptr;
    QPushButton *btnOk = nullptr;

public slots:
    void accept() override;

private:
    void recheck();

    QStringList m_known;
    QStringList m_taken;
    QString m_problem;
    CalcDefinition m_definition;
};
