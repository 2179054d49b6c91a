// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// The five text measures of one extracted text. Each byte is one character.
struct TextMeasures {
    qint64 words = 0;
    qint64 characters = 0;
    qint64 charactersWithSpaces = 0;
    qint64 paragraphs = 0;
    qint64 lines = 0;

    bool operator==(const TextMeasures &) const = default;
};

// Tabs and carriage returns become spaces, runs of spaces become one, and
// leading and trailing spaces go. Every other byte is kept.
QByteArray normalizeSpaces(const QByteArray &text);

// Measures a text line by line without keeping it. A blank line is a
// paragraph; words are split at spaces only; a text of exactly one line
// counts 0 lines.
class TextMeasurer {
public:
    void addLine(const QByteArray &line);
    TextMeasures result() const;

private:
    TextMeasures m_counts;
    qint64 m_lineCount = 0;
};

TextMeasures measureText(const QList<QByteArray> &lines);
