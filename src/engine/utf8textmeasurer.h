// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/partialmeasures.h"
#include "engine/utf8decoder.h"

#include <QByteArrayView>

#include <string>

// Measures extracted UTF-8 text as it streams past, without keeping it. Every
// code point is first mapped as mapForCounting() says; the figures then follow
// PartialMeasures: a blank line is a paragraph, words are split at white space
// and by the CJK rule, characters count mapped code points, and a text of
// exactly one line counts 0 lines. Thai, Lao, Khmer and Myanmar are written
// without spaces between words: within a piece, a run of their letters and
// marks (as extracted, before mapping drops the marks) is split into words by
// ICU's word break iterator, and the run's first and last words join whatever
// touches them, as any run of letters does.
class Utf8TextMeasurer {
public:
    // One whole line without its line end, as a line reader gives it; a CR in
    // it is white space.
    void addLine(QByteArrayView line);
    // A piece of the text as extracted, cut anywhere: an LF ends a line, and a
    // CR just before an LF (in the mapped text) belongs to the line end, also
    // when the two arrive in different pieces.
    void addText(QByteArrayView text);

    // The figures so far, with the text after the last line end as an open
    // line that a following part may continue. A CR or a cut UTF-8 sequence
    // at the very end counts as a character.
    PartialMeasures partial() const;
    TextMeasures result() const { return partial().result(); }
    bool noText() const { return partial().noText(); }

private:
    void addCodePoint(char32_t codePoint);
    void addCharacter(char32_t mapped);
    void settlePending();
    void endLine();
    void endRun();

    PartialMeasures m_parts;
    LineStretch m_line;
    Utf8Decoder m_decoder;
    bool m_pendingCr = false;
    std::u16string m_run; // Thai, Lao, Khmer or Myanmar letters not yet split into words
};
