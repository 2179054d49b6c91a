// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// One file of a multiple selection as the open-file command adds it: the
// folder, a separator and the name, with doubled separators collapsed by
// fixPathSlashes. A folder that the dialog names with its trailing separator
// (a root, "/" or "C:\") thus still gives a single separator before the name.
QString joinSelectedFile(const QString &folder, const QString &name, QChar separator,
                         int leadingRun);

// The rows that one choice in the open-file dialog adds, in the dialog's
// order. A single chosen path is taken as it is. Each path of a multiple
// selection is split into its folder (a root keeps its separator) and its
// name and joined again with joinSelectedFile. Nothing for an empty choice.
QStringList rowsFromOpenSelection(const QStringList &chosenPaths);
