// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/segmenthasher.h"

#include <QList>
#include <QtGlobal>

#include <vector>

// The repetitions of one file, or of a whole job.
struct Repetitions {
    qint64 segments = 0;
    qint64 repeated = 0; // segments seen before, in this file or an earlier one
    // Words of the repetitions whose earlier occurrence is in the same file,
    // and of those seen before only in earlier files.
    qint64 wordsWithin = 0;
    qint64 wordsAcross = 0;

    // The words that are no repetition, of a file or job of `words` words.
    qint64 newWords(qint64 words) const {
        return qMax<qint64>(0, words - wordsWithin - wordsAcross);
    }
    void add(const Repetitions &more);

    bool operator==(const Repetitions &) const = default;
};

// A set of sentence hashes: flat, open addressing with linear probing. The
// hashes are digests already, so their low bits serve as the slot. Eight
// bytes a slot, at most 70% full: 10 million sentences take 128 MiB (192
// while it grows).
class SegmentHashSet {
public:
    // Adds `hash`: true when it was not there yet.
    bool insert(quint64 hash);
    bool contains(quint64 hash) const;
    qsizetype size() const { return m_count; }

private:
    // 0 marks an empty slot; the one hash that is 0 is kept as 1, which
    // makes two sentences of 2^64 the same.
    static quint64 stored(quint64 hash) { return hash == 0 ? 1 : hash; }
    void grow();

    std::vector<quint64> m_slots;
    qsizetype m_count = 0;
};

// Tells the repetitions of the files of a job, given in list order: the first
// occurrence of a sentence is new, every later one a repetition, within the
// file when the sentence came before in the same file, otherwise across
// files.
class RepetitionTally {
public:
    Repetitions add(const QList<SegmentFigure> &segments);

private:
    SegmentHashSet m_seen;
};
