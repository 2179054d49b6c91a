// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/dialogs.h"
#include "support/failurereport.h"

// Shows each failed step in the "Application Error" box: the report's text,
// the warning icon and a single OK button. Returns once the user has pressed
// OK.
class ErrorBox : public FailureSink {
public:
    explicit ErrorBox(Dialogs &dialogs) : m_dialogs(dialogs) {}
    void reportFailure(const FailureReport &report) override;

    static QString caption() { return QStringLiteral("Application Error"); }

private:
    Dialogs &m_dialogs;
};
