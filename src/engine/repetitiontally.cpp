// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/repetitiontally.h"

void Repetitions::add(const Repetitions &more) {
    segments += more.segments;
    repeated += more.repeated;
    wordsWithin += more.wordsWithin;
    wordsAcross += more.wordsAcross;
}

// The table grows before any insert that would make it more than 70% full, and so also before the
// first insert into an empty table. Example: with 64 slots and 44 keys, (44+1)*10 = 450 > 448, so
// the table grows to 128 slots.
bool SegmentHashSet::insert(quint64 hash) {
    if ((m_count + 1) * 10 > qsizetype(m_slots.size()) * 7)
        grow();
    const quint64 key = stored(hash);
    const std::size_t mask = m_slots.size() - 1;
    // The probe always ends because the table is never full.
    for (std::size_t at = key & mask;; at = (at + 1) & mask) {
        if (m_slots[at] == key)
            return false;
        if (m_slots[at] == 0) {
            m_slots[at] = key;
            ++m_count;
            return true;
        }
    }
}

bool SegmentHashSet::contains(quint64 hash) const {
    // A set that has had no insert has no slots.
    if (m_slots.empty())
        return false;
    const quint64 key = stored(hash);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = key & mask;; at = (at + 1) & mask) {
        if (m_slots[at] == key)
            return true;
        if (m_slots[at] == 0)
            return false;
    }
}

void SegmentHashSet::grow() {
    // The first size is 64 and each later size doubles it, so the size stays a power of two and
    // `size - 1` is a valid mask.
    std::vector<quint64> old(m_slots.empty() ? 64 : m_slots.size() * 2, 0);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const quint64 key : old) {
        if (key == 0)
            continue;
        std::size_t at = key & mask;
        while (m_slots[at] != 0)
            at = (at + 1) & mask;
        m_slots[at] = key;
    }
}

Repetitions RepetitionTally::add(const QList<SegmentFigure> &segments) {
    Repetitions found;
    // This set is made fresh for each call and holds only this file's hashes.
    SegmentHashSet inFile;
    for (const SegmentFigure &segment : segments) {
        ++found.segments;
        // Both inserts run for every segment, so m_seen gets every hash. A sentence repeated
        // within the file counts as within, even when an earlier file also had it.
        const bool seenInFile = !inFile.insert(segment.hash);
        const bool seenBefore = !m_seen.insert(segment.hash);
        if (seenInFile) {
            ++found.repeated;
            found.wordsWithin += segment.words;
        } else if (seenBefore) {
            ++found.repeated;
            found.wordsAcross += segment.words;
        }
    }
    return found;
}
