// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

// The "Options:" block of a --help text for `options`, in their order: each
// option's names ("-j, --jobs=N"; a long-only name indented past the place of
// a short one) in a column of their own, the description beside it, wrapped
// to 79 columns. Hidden options are left out. Ends with a line end.
QString optionHelp(const QList<QCommandLineOption> &options);
