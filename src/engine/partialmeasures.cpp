// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/partialmeasures.h"

#include "engine/textmapping.h"

#include <QDataStream>

#include <initializer_list>

namespace {
using Edge = LineStretch::Edge;

// Characters below U+3000 are counted as Other without consulting the CJK tables; above it, a CJK
// word character is its own word and CJK punctuation waits to see whether it joins a word.
Edge edgeOf(char32_t c) {
    if (c < 0x3000)
        return Edge::Other;
    if (isCjkWordCharacter(c))
        return Edge::CjkWord;
    return isCjkPunctuation(c) ? Edge::Punctuation : Edge::Other;
}

// A run of punctuation that meets any other character becomes a word.
Edge joinedRun(Edge left, Edge right) {
    return left == Edge::Punctuation && right == Edge::Punctuation ? Edge::Punctuation
                                                                   : Edge::Other;
}

void addCompleteLine(TextMeasures &figures, const LineStretch &line) {
    // A line with no pieces, being empty or white space only, counts only as a paragraph and adds
    // no words or characters.
    if (line.pieces == 0) {
        ++figures.paragraphs;
        return;
    }
    figures.words += line.words;
    figures.characters += line.characters;
    // Each gap between pieces counts as one space, however wide: "ab   cd" gives 4 characters, 2
    // pieces and 5 with spaces.
    figures.charactersWithSpaces += line.characters + line.pieces - 1;
}

void writeStretch(QDataStream &out, const LineStretch &stretch) {
    out << stretch.characters << stretch.pieces << stretch.words << stretch.hasCharacters
        << stretch.startsWithSpace << stretch.endsWithSpace << stretch.singleRun
        << quint8(stretch.firstEdge) << quint8(stretch.lastEdge);
}

// No document comes near this many characters; a figure beyond it, or below
// zero, is a damaged reply, and summing such figures could overflow.
constexpr qint64 MostPlausibleFigure = qint64(1) << 48;

void requirePlausible(QDataStream &in, std::initializer_list<qint64> figures) {
    for (const qint64 figure : figures) {
        if (figure < 0 || figure > MostPlausibleFigure)
            in.setStatus(QDataStream::ReadCorruptData);
    }
}

void readStretch(QDataStream &in, LineStretch &stretch) {
    quint8 first = 0, last = 0;
    in >> stretch.characters >> stretch.pieces >> stretch.words >> stretch.hasCharacters >>
        stretch.startsWithSpace >> stretch.endsWithSpace >> stretch.singleRun >> first >> last;
    // The edges are checked before the cast so that no out-of-range byte becomes an Edge; 2
    // (Other) is the largest valid value.
    if (first > quint8(Edge::Other) || last > quint8(Edge::Other))
        in.setStatus(QDataStream::ReadCorruptData);
    requirePlausible(in, {stretch.characters, stretch.pieces, stretch.words});
    stretch.firstEdge = Edge(first);
    stretch.lastEdge = Edge(last);
}

void addFigures(TextMeasures &figures, const TextMeasures &more) {
    figures.words += more.words;
    figures.characters += more.characters;
    figures.charactersWithSpaces += more.charactersWithSpaces;
    figures.paragraphs += more.paragraphs;
}
} // namespace

// White space only sets flags: it ends the current piece, so the next non-space character starts a
// new one.
void LineStretch::appendCharacter(char32_t mapped) {
    if (isMeasureSpace(mapped)) {
        if (!hasCharacters)
            startsWithSpace = true;
        hasCharacters = true;
        endsWithSpace = true;
        return;
    }
    ++characters;
    const Edge kind = edgeOf(mapped);
    // A character after white space, or the first one, opens a piece. A punctuation-only start is
    // not yet a word, and the second piece clears singleRun.
    if (pieces == 0 || endsWithSpace) {
        if (pieces == 0) {
            firstEdge = kind;
            singleRun = kind != Edge::CjkWord;
        } else {
            singleRun = false;
        }
        ++pieces;
        if (kind != Edge::Punctuation)
            ++words;
        lastEdge = kind;
    } else if (kind == Edge::CjkWord) {
        ++words;
        singleRun = false;
        lastEdge = kind;
    } else {
        // A run after a CJK word character starts afresh. Otherwise it joins the run before it,
        // and a word is added only when the run turns into Other: in "、a" the 'a' adds the word,
        // while in "a、" nothing is added.
        const Edge run = lastEdge == Edge::CjkWord ? kind : joinedRun(lastEdge, kind);
        if (run == Edge::Other && lastEdge != Edge::Other)
            ++words;
        // While the piece is one run, its first edge follows the run's kind, so that a later join
        // at the start sees the right edge.
        if (singleRun)
            firstEdge = run;
        lastEdge = run;
    }
    hasCharacters = true;
    endsWithSpace = false;
}

void LineStretch::append(const LineStretch &next) {
    if (!next.hasCharacters)
        return;
    if (!hasCharacters) {
        *this = next;
        return;
    }
    Edge first = pieces > 0 ? firstEdge : next.firstEdge;
    Edge last = next.pieces > 0 ? next.lastEdge : lastEdge;
    bool single = false;
    characters += next.characters;
    words += next.words;
    // With no white space at the seam, the last piece and the next first piece fuse, so one piece
    // is lost.
    if (pieces > 0 && next.pieces > 0 && !endsWithSpace && !next.startsWithSpace) {
        pieces += next.pieces - 1;
        if (lastEdge != Edge::CjkWord && next.firstEdge != Edge::CjkWord) {
            const Edge run = joinedRun(lastEdge, next.firstEdge);
            // This corrects the word counts for the fused run: "ab"+"cd" gives 1-1-1 = -1, so two
            // words become one; "、"+"a" gives 1-0-1 = 0, because only 'a' had counted.
            words +=
                (run == Edge::Other) - (lastEdge == Edge::Other) - (next.firstEdge == Edge::Other);
            if (singleRun)
                first = run;
            if (next.singleRun)
                last = run;
            single = singleRun && next.singleRun;
        }
    } else {
        // When a space separates the stretches, the result is a single run only if one side has no
        // pieces and the other is a single run.
        single = (pieces == 0 && next.singleRun) || (next.pieces == 0 && singleRun);
        pieces += next.pieces;
    }
    firstEdge = first;
    lastEdge = last;
    singleRun = single;
    endsWithSpace = next.endsWithSpace;
}

void PartialMeasures::appendLine(const LineStretch &line) {
    PartialMeasures closed;
    closed.head = line;
    closed.hasLineEnd = true;
    append(closed);
}

void PartialMeasures::appendOpen(const LineStretch &stretch) {
    PartialMeasures open;
    open.head = stretch;
    append(open);
}

void PartialMeasures::append(const PartialMeasures &next) {
    printable += next.printable;
    sawUnprintable = sawUnprintable || next.sawUnprintable;
    // Until a line end is seen, the next part's first line continues this head, and the next
    // part's complete lines and tail become ours.
    if (!hasLineEnd) {
        head.append(next.head);
        if (!next.hasLineEnd)
            return;
        hasLineEnd = true;
        inner = next.inner;
        innerLines = next.innerLines;
        tail = next.tail;
        return;
    }
    // Our open tail and the next head form one line, which is complete only when the next part has
    // a line end; it then joins inner.
    tail.append(next.head);
    if (!next.hasLineEnd)
        return;
    addCompleteLine(inner, tail);
    addFigures(inner, next.inner);
    innerLines += 1 + next.innerLines;
    tail = next.tail;
}

TextMeasures PartialMeasures::result() const {
    TextMeasures figures = inner;
    qint64 lineCount = innerLines;
    // An open head counts as a line only if it holds something, so an empty text has 0 lines. An
    // empty tail after the last LF is not a line, so "a\n" counts 1 line and reports 0.
    if (hasLineEnd || head.hasCharacters) {
        addCompleteLine(figures, head);
        ++lineCount;
    }
    if (hasLineEnd && tail.hasCharacters) {
        addCompleteLine(figures, tail);
        ++lineCount;
    }
    figures.lines = lineCount > 1 ? lineCount : 0;
    return figures;
}

// The field order here must match operator>> exactly.
QDataStream &operator<<(QDataStream &out, const PartialMeasures &figures) {
    writeStretch(out, figures.head);
    out << figures.hasLineEnd << figures.inner.words << figures.inner.characters
        << figures.inner.charactersWithSpaces << figures.inner.paragraphs << figures.innerLines;
    writeStretch(out, figures.tail);
    return out << figures.printable << figures.sawUnprintable;
}

QDataStream &operator>>(QDataStream &in, PartialMeasures &figures) {
    readStretch(in, figures.head);
    in >> figures.hasLineEnd >> figures.inner.words >> figures.inner.characters >>
        figures.inner.charactersWithSpaces >> figures.inner.paragraphs >> figures.innerLines;
    readStretch(in, figures.tail);
    in >> figures.printable >> figures.sawUnprintable;
    // Checked after reading, so a stream that ran short or held negative or huge figures is marked
    // corrupt instead of being summed.
    requirePlausible(in, {figures.inner.words, figures.inner.characters,
                          figures.inner.charactersWithSpaces, figures.inner.paragraphs,
                          figures.innerLines, figures.printable});
    return in;
}
