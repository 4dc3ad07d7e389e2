#pragma once

// Creates the automation object that stands in for the spreadsheet program on this platform.

#include "automationobject.h"

#include <QStringList>

#include <memory>

// What a test wants to know about an automation session: every call, in order, one line
// each ("<object> <kind> <member> <arguments>"), and how many objects are still alive.
struct AutomationTrace {
    bool recordCalls = true;
    QStringList calls;
    int liveObjects = 0;
};

// A new, not yet bound application object. The optional trace must outlive every object of
// the session.
std::unique_ptr<AutomationObject> createExcelAutomation(AutomationTrace *trace = nullptr);
