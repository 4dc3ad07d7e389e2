#pragma once

// One object of a spreadsheet program's automation interface (the application, a
// collection, a workbook, a sheet or a cell), driven by member names such as "Cells(int,int)".

#include <QString>
#include <QVariant>

#include <memory>

class AutomationObject
{
public:
    virtual ~AutomationObject() = default;

    // Binds the object to the automation server named control ("Excel.Application").
    // Returns false when no such server can be had.
    virtual bool setControl(const QString &control) = 0;

    // The object reached through the property or method name, or nullptr when there is none
    // (lastError() says why). The caller owns the result and releases it when done.
    virtual std::unique_ptr<AutomationObject> querySubObject(const char *name,
                                                             const QVariant &var1 = QVariant(),
                                                             const QVariant &var2 = QVariant()) = 0;

    // Calls a method, or sets a property when given a value and reads it when given none.
    // The result is invalid for a method without result and for a failed call.
    virtual QVariant dynamicCall(const char *function, const QVariant &var1 = QVariant()) = 0;

    // Sets a property; returns false when the object has no such property.
    virtual bool setProperty(const char *name, const QVariant &value) = 0;

    // Why the last call on this object failed; empty when it succeeded.
    virtual QString lastError() const = 0;
};
