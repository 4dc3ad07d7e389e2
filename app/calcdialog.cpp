/*
 * Builds a two-tab dialog and runs the static check() again on every edit of the name, unit and
 * expression fields. recheck() keeps the message and the parsed definition that check() gives, and
 * enables OK only while the message is empty. check() builds the definition text "name [unit] =
 * expression" and parses it. It then refuses a taken name, runs the text through a CalcEngine that
 * knows each name in `known`, and maps the fault's position back into the field it falls in.
 * accept() checks once more and also refuses while the limits page reports a problem.
 */
#include "calcdialog.h"

#include "calcengine.h"
#include "limitspage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

// `known` and `taken` are copied, so later changes in the window do not reach an open dialog.
CalcDialog::CalcDialog(const QStringList &known, const QStringList &taken, QWidget *parent)
    : QDialog(parent), m_known(known), m_taken(taken)
{
    setObjectName(QStringLiteral("calcDialog"));
    setWindowTitle(tr("Calculated value"));

    auto *valuePage = new QWidget;
    auto *form = new QFormLayout(valuePage);
    nameEdit = new QLineEdit;
    nameEdit->setObjectName(QStringLiteral("calcName"));
    nameEdit->setPlaceholderText(QStringLiteral("P"));
    unitEdit = new QLineEdit;
    unitEdit->setObjectName(QStringLiteral("calcUnit"));
    unitEdit->setPlaceholderText(QStringLiteral("W"));
    expressionEdit = new QLineEdit;
    expressionEdit->setObjectName(QStringLiteral("calcExpression"));
    expressionEdit->setPlaceholderText(QStringLiteral("KVA * KVB"));
    expressionEdit->setMinimumWidth(360);
    form->addRow(tr("Name:"), nameEdit);
    form->addRow(tr("Unit:"), unitEdit);
    form->addRow(tr("Expression:"), expressionEdit);
    auto *names = new QLabel(
        known.isEmpty()
            ? tr("No meter in the window yet: an expression names meters by their serials.")
            : tr("Names: %1. Functions: integral(x), avg(x, n), first(x), sqrt, abs, min, "
                 "max, ...")
                  .arg(known.join(QStringLiteral(", "))));
    names->setObjectName(QStringLiteral("calcNames"));
    names->setWordWrap(true);
    form->addRow(names);

    limitsPage = new LimitsPage;
    tabs = new QTabWidget;
    tabs->addTab(valuePage, tr("Value"));
    tabs->addTab(limitsPage, tr("Limits and trigger"));

    lblProblem = new QLabel;
    lblProblem->setObjectName(QStringLiteral("calcProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->setStyleSheet(QStringLiteral("color: #b00000"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    btnOk = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &CalcDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CalcDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addWidget(tabs);
    column->addWidget(lblProblem);
    column->addWidget(buttons);

    for (QLineEdit *edit : {nameEdit, unitEdit, expressionEdit})
        connect(edit, &QLineEdit::textChanged, this, &CalcDialog::recheck);
    nameEdit->setFocus();
    // Running once here makes the label and OK button reflect the empty fields from the start.
    recheck();
}

void CalcDialog::setDefinition(const CalcDefinition &definition)
{
    nameEdit->setText(definition.name);
    unitEdit->setText(definition.unit);
    expressionEdit->setText(definition.expression);
    // setText() emits textChanged only when the text differs, so this call covers a definition
    // equal to what the fields already hold.
    recheck();
}

void CalcDialog::setWatch(const WatchSettings &watch)
{
    limitsPage->setSettings(watch);
}

CalcDefinition CalcDialog::definition() const
{
    // The definition from the last recheck(), which is a default CalcDefinition while there is a
    // fault.
    return m_definition;
}

WatchSettings CalcDialog::watch() const
{
    return limitsPage->settings();
}

CalcDialog::Check CalcDialog::check(const QString &name, const QString &unit,
                                    const QString &expression, const QStringList &known,
                                    const QStringList &taken)
{
    Check result;
    const QString trimmedName = name.trimmed();
    const QString trimmedUnit = unit.trimmed();
    // A bracket would end the unit of the definition text; a control character is refused
    // there too: both are said where they are in the field.
    for (int at = 0; at < unit.size(); ++at) {
        const QChar c = unit.at(at);
        const bool bracket = c == QLatin1Char('[') || c == QLatin1Char(']');
        if (!bracket && c.category() != QChar::Other_Control)
            continue;
        result.field = QStringLiteral("unit");
        result.position = at + 1;
        result.message = (bracket ? tr("a bracket in the unit at position %1 of the unit")
                                  : tr("a control character in the unit at position %1 of the "
                                       "unit"))
                             .arg(at + 1);
        return result;
    }
    // The definition as it is written in options.ini and on the command line; a fault's
    // position in it is found again in the field it falls in.
    const QString head = trimmedUnit.isEmpty()
                             ? trimmedName
                             : QStringLiteral("%1 [%2]").arg(trimmedName, trimmedUnit);
    const QString prefix = head + QStringLiteral(" = ");
    const QString text = prefix + expression;
    // The spaces before the name and the unit in their fields.
    const auto leading = [](const QString &field) {
        int spaces = 0;
        while (spaces < field.size() && field.at(spaces).isSpace())
            ++spaces;
        return spaces;
    };
    CalcError error;
    CalcDefinition parsed;
    bool ok = CalcDefinition::parse(text, &parsed, &error);
    if (ok && taken.contains(parsed.name)) {
        ok = false;
        // The fault is put at position 1, which the mapping below sends to the name field.
        error.position = 1;
        error.message = tr("the name \"%1\" is taken (a meter or a calculated value) at "
                           "position 1")
                            .arg(parsed.name);
    }
    if (ok) {
        CalcEngine engine;
        for (const QString &known1 : known)
            engine.addMeter(known1);
        ok = engine.check(text, &error);
    }
    if (ok) {
        result.definition = parsed;
        return result;
    }
    // "... at position N" of the whole text becomes "... at position K of the field".
    QString message = error.message;
    // The whole-text " at position N" is dropped so that the field's own position can replace it.
    message.remove(QRegularExpression(QStringLiteral("\\s+at position \\d+$")));
    const int position = error.position; // 1-based in `text`
    // With the prefix "P [W] = " (8 characters), a fault at 11 is the expression's 3rd character.
    // A fault at 4 (the "W") lands in the unit as 4 − 1 − 2 = 1, plus the unit's leading spaces.
    // Anything earlier goes to the name, where qMin limits it to one past the name, so a fault at
    // the bracket (3) becomes 2.
    if (position > prefix.size()) {
        result.field = QStringLiteral("expression");
        result.position = position - int(prefix.size());
        result.message =
            tr("%1 at position %2 of the expression").arg(message).arg(result.position);
    } else if (!trimmedUnit.isEmpty() && position > trimmedName.size() + 2 &&
               position <= head.size()) {
        result.field = QStringLiteral("unit");
        result.position = position - int(trimmedName.size()) - 2 + leading(unit);
        result.message = tr("%1 at position %2 of the unit").arg(message).arg(result.position);
    } else {
        result.field = QStringLiteral("name");
        result.position = qMin(position, int(trimmedName.size()) + 1) + leading(name);
        result.message = tr("%1 at position %2 of the name").arg(message).arg(result.position);
    }
    return result;
}

void CalcDialog::recheck()
{
    const Check checked =
        check(nameEdit->text(), unitEdit->text(), expressionEdit->text(), m_known, m_taken);
    m_problem = checked.message;
    m_definition = checked.definition;
    // Nothing typed yet is no fault to show; "OK" waits for it all the same.
    const bool blank = nameEdit->text().trimmed().isEmpty() &&
                       unitEdit->text().trimmed().isEmpty() &&
                       expressionEdit->text().trimmed().isEmpty();
    // The message is hidden while all three fields are blank, but OK still follows m_problem.
    lblProblem->setText(blank ? QString() : m_problem);
    btnOk->setEnabled(m_problem.isEmpty());
}

void CalcDialog::accept()
{
    // The decision uses the fields as they are now.
    recheck();
    if (!m_problem.isEmpty())
        return;
    const QString limits = limitsPage->problem();
    if (!limits.isEmpty()) {
        // The value's own fields are checked first; a limits problem switches to its tab, shows in
        // the same label and keeps the dialog open.
        tabs->setCurrentWidget(limitsPage);
        lblProblem->setText(limits);
        return;
    }
    QDialog::accept();
}
