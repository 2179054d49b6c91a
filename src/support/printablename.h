// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A name as a terminal or a plain-text list can show it without being
// steered by it. A name that holds nothing but printable characters comes
// back unchanged. A name that holds a control character (C0, DEL or C1), a
// line or paragraph separator, a bidirectional embedding, override or isolate,
// or a byte that is not UTF-8 (held as fromNativePath holds it) comes back
// whole in the shell's $'...' quoting, as ls shows it: \a \b \t \n \v \f \r
// by name, every other such character as the octal escapes of its bytes, and
// ' and \ escaped. Pasted into a shell, the quoted form names the same file,
// and it never spans more than one line.
QString printableName(const QString &name);
