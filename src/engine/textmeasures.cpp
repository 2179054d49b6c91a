// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textmeasures.h"

// Runs of space, tab and CR become one space and are dropped at both ends, because a pending space
// is only written before a following character. Example: " a \t b\r" gives "a b".
QByteArray normalizeSpaces(const QByteArray &text) {
    QByteArray result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r') {
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace)
            result.append(' ');
        pendingSpace = false;
        result.append(c);
    }
    return result;
}

void TextMeasurer::addLine(const QByteArray &line) {
    ++m_lineCount;
    const QByteArray normalized = normalizeSpaces(line);
    // A blank line counts as a paragraph break and adds nothing else.
    if (normalized.isEmpty()) {
        ++m_counts.paragraphs;
        return;
    }
    const qint64 spaces = normalized.count(' ');
    // With no leading, trailing or doubled spaces left, words are spaces plus one: "a b" gives 2
    // words, 2 characters and 3 with spaces.
    m_counts.words += spaces + 1;
    m_counts.characters += normalized.size() - spaces;
    m_counts.charactersWithSpaces += normalized.size();
}

TextMeasures TextMeasurer::result() const {
    TextMeasures counts = m_counts;
    // A text of one line, or of none, reports 0 lines.
    counts.lines = m_lineCount > 1 ? m_lineCount : 0;
    return counts;
}

TextMeasures measureText(const QList<QByteArray> &lines) {
    TextMeasurer measurer;
    for (const QByteArray &line : lines)
        measurer.addLine(line);
    return measurer.result();
}
