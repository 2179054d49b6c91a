// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The five text measures of one extracted text.
struct TextMeasures {
    qint64 words = 0;
    qint64 characters = 0;
    qint64 charactersWithSpaces = 0;
    qint64 paragraphs = 0;
    qint64 lines = 0;

    bool operator==(const TextMeasures &) const = default;
};
