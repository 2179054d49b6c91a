// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <memory>

// One sentence of a document as it leaves the worker: no text, only a digest
// of its normalised text and its words.
struct SegmentFigure {
    quint64 hash = 0; // the first 8 bytes of BLAKE2b-256 of the normalised text, as UTF-8
    qint32 words = 0; // under the counting rules, of the normalised text

    bool operator==(const SegmentFigure &) const = default;
};

// Cuts extracted UTF-8 text, as it streams past, into sentences and hashes
// each one. A blank line (one of white space only) ends a paragraph, and
// every paragraph is cut by ICU's sentence break iterator, with line ends and
// form feeds read as spaces: a PDF's lines wrap in mid-sentence. A break just
// after a known abbreviation ("Dr.", "e.g.", "z. B.", "usw.", "т. е." and
// the like, in English, German, French, Spanish, Italian, Portuguese, Dutch,
// Polish, Czech and Russian, with ICU's own lists for these languages) is no
// break. A sentence is normalised to NFC with its white space collapsed and
// trimmed; one that is empty then is dropped.
class SegmentHasher {
public:
    SegmentHasher();
    ~SegmentHasher();
    SegmentHasher(const SegmentHasher &) = delete;
    SegmentHasher &operator=(const SegmentHasher &) = delete;

    // A piece of the text, cut anywhere.
    void addText(QByteArrayView text);
    // Ends the text: its last paragraph is cut too. Returns the sentences
    // found since the last call, in order.
    QList<SegmentFigure> finish();
    // The sentences of the paragraphs ended so far, handed over once.
    QList<SegmentFigure> take();

    // Whether the text added so far ends inside a paragraph that holds text.
    bool paragraphOpen() const { return m_hasText; }
    // Drops the sentences found so far and those of the paragraph open now,
    // which belong to whoever read the text before it.
    void skipOpenParagraph();

private:
    class Cutter;
    void endParagraph(bool whole);

    std::unique_ptr<Cutter> m_cutter;
    QByteArray m_paragraph;
    bool m_lineBlank = true; // the line being added holds only white space so far
    bool m_hasText = false;  // the paragraph holds more than white space
    bool m_skipping = false; // the sentences of the paragraph open now are dropped
    QList<SegmentFigure> m_segments;
};

// The figures of `text` as one sentence (normalised first).
SegmentFigure segmentFigure(const QString &text);
