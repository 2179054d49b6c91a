// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/textmeasures.h"

#include <QtGlobal>

class QDataStream;

// What the measures need to know of a stretch of one line, in mapped
// characters, to join it with the stretch that follows it on the same line.
// A piece is a run of characters between white space; a run is a stretch of a
// piece without CJK word characters.
struct LineStretch {
    enum class Edge : quint8 {
        CjkWord,     // the piece begins (or ends) with a CJK word character
        Punctuation, // with a run made only of CJK punctuation so far
        Other,       // with a run that counts as a word
    };

    qint64 characters = 0; // characters other than white space
    qint64 pieces = 0;
    qint64 words = 0;
    bool hasCharacters = false; // white space included
    bool startsWithSpace = false;
    bool endsWithSpace = false;
    bool singleRun = false; // exactly one piece, and that piece is one run
    Edge firstEdge = Edge::CjkWord;
    Edge lastEdge = Edge::CjkWord;

    // Appends one mapped character.
    void appendCharacter(char32_t mapped);
    // Appends the stretch that follows this one on the same line.
    void append(const LineStretch &next);

    bool operator==(const LineStretch &) const = default;
};

// The figures of a part of an extracted text, measured alone, that can be
// joined with the figures of the part that follows it; the joined figures are
// exactly those of the two parts measured as one text. Lines end at LF; a CR
// just before the LF belongs to the line end. The text after the last line end
// stays open, and the next part's first line continues it, as the form feed
// that ends a page begins the line that holds the next page's first line.
// Exact whenever parts are cut neither inside a UTF-8 sequence nor between a
// CR and its LF; an extracted page range always ends with a form feed.
struct PartialMeasures {
    LineStretch head; // up to the first line end, or all when there is none
    bool hasLineEnd = false;
    TextMeasures inner; // the complete lines after the head (lines unused)
    qint64 innerLines = 0;
    LineStretch tail;     // after the last line end
    qint64 printable = 0; // for the no-text test
    bool sawUnprintable = false;

    // Appends a stretch that a line end closes.
    void appendLine(const LineStretch &line);
    // Appends a stretch that no line end closes (yet).
    void appendOpen(const LineStretch &stretch);
    // Appends the figures of the part that follows this one.
    void append(const PartialMeasures &next);

    // The five measures of the text so far, as if it were measured whole: a
    // blank line is a paragraph, words are split at white space and by the
    // CJK rule, a text of exactly one line counts 0 lines.
    TextMeasures result() const;
    // Fewer than six printable characters and at least one that is not.
    bool noText() const { return printable < 6 && sawUnprintable; }

    bool operator==(const PartialMeasures &) const = default;
};

// PartialMeasures as bytes, for handing them from one process to another.
// Reading sets the stream's status to ReadCorruptData when the bytes do not
// hold figures.
QDataStream &operator<<(QDataStream &out, const PartialMeasures &figures);
QDataStream &operator>>(QDataStream &in, PartialMeasures &figures);
