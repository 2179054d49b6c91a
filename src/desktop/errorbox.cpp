// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/errorbox.h"

// The answer is not used: with the Ok button alone there is nothing for the user to choose.
void ErrorBox::reportFailure(const FailureReport &report) {
    m_dialogs.showMessage(applicationErrorText(report), caption(), Dialogs::Buttons::Ok,
                          Dialogs::Icon::Warning);
}
