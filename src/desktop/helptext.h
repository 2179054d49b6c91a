// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What "Help" tells the user: four paragraphs, the two headings and their
// sentences, separated by CR CR.
QString helpText();
