// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textmapping.h"

#include <QChar>

#include <algorithm>
#include <iterator>

namespace {
// The code points from U+0100 up that the extractor's Latin-1 encoding still
// writes (Poppler's resident Latin-1 unicode map). A range maps its first code
// point to the single byte given and the rest to the bytes that follow it.
struct Latin1Substitute {
    // Inclusive range of code points covered by one entry.
    char32_t first;
    char32_t last;
    // NUL-terminated; for a range only its first byte is used.
    const char *bytes;
};

// Must stay sorted by `first` with no overlapping ranges, since mapForCounting() finds an entry by
// binary search on `first`.
constexpr Latin1Substitute latin1Substitutes[] = {
    {0x010c, 0x010c, "C"},    {0x010d, 0x010d, "c"},    {0x0131, 0x0131, "i"},
    {0x0141, 0x0141, "L"},    {0x0142, 0x0142, "l"},    {0x0152, 0x0152, "OE"},
    {0x0153, 0x0153, "oe"},   {0x0160, 0x0160, "S"},    {0x0161, 0x0161, "s"},
    {0x0178, 0x0178, "Y"},    {0x017d, 0x017d, "Z"},    {0x017e, 0x017e, "z"},
    {0x02c6, 0x02c6, "^"},    {0x02da, 0x02da, "\xb0"}, {0x02dc, 0x02dc, "~"},
    {0x2013, 0x2013, "\xad"}, {0x2014, 0x2014, "--"},   {0x2018, 0x2018, "`"},
    {0x2019, 0x2019, "'"},    {0x201a, 0x201a, ","},    {0x201c, 0x201c, "\""},
    {0x201d, 0x201d, "\""},   {0x201e, 0x201e, ",,"},   {0x2022, 0x2022, "\xb7"},
    {0x2026, 0x2026, "..."},  {0x2039, 0x2039, "<"},    {0x203a, 0x203a, ">"},
    {0x2044, 0x2044, "/"},    {0x2122, 0x2122, "TM"},   {0x2212, 0x2212, "-"},
    {0xf6f9, 0xf6f9, "L"},    {0xf6fa, 0xf6fa, "OE"},   {0xf6fc, 0xf6fc, "\xb0"},
    {0xf6fd, 0xf6fd, "S"},    {0xf6fe, 0xf6fe, "~"},    {0xf6ff, 0xf6ff, "Z"},
    {0xf721, 0xf721, "!"},    {0xf724, 0xf724, "$"},    {0xf726, 0xf726, "&"},
    {0xf730, 0xf739, "0"},    {0xf73f, 0xf73f, "?"},    {0xf761, 0xf77a, "A"},
    {0xf7a1, 0xf7a2, "\xa1"}, {0xf7bf, 0xf7bf, "\xbf"}, {0xf7e0, 0xf7f6, "\xc0"},
    {0xf7f8, 0xf7fe, "\xd8"}, {0xf7ff, 0xf7ff, "Y"},    {0xfb00, 0xfb00, "ff"},
    {0xfb01, 0xfb01, "fi"},   {0xfb02, 0xfb02, "fl"},   {0xfb03, 0xfb03, "ffi"},
    {0xfb04, 0xfb04, "ffl"},  {0xfb05, 0xfb05, "st"},   {0xfb06, 0xfb06, "st"},
};

// Letters of all five classes and numbers of all three classes count; marks, punctuation and
// symbols do not.
bool isLetterOrDigit(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}
} // namespace

int mapForCounting(char32_t codePoint, char32_t mapped[MaxMappedCharacters]) {
    // Below U+0100 only the fixed Latin-1 rules apply and the table is never searched.
    if (codePoint < 0x100) {
        if (codePoint == 0xa0) {
            mapped[0] = U' ';
            return 1;
        }
        const bool written = codePoint == 0x0a || codePoint == 0x0c || codePoint == 0x0d ||
                             (codePoint >= 0x20 && codePoint <= 0x7e) ||
                             (codePoint >= 0xa1 && codePoint != 0xad);
        if (!written)
            return 0;
        mapped[0] = codePoint;
        return 1;
    }
    // upper_bound returns the first entry starting after `codePoint`; the entry before it is the
    // only one whose range can hold it. Example: U+F733 lands on the U+F73F entry, and stepping
    // back gives U+F730 to U+F739.
    const auto *substitute =
        std::upper_bound(std::begin(latin1Substitutes), std::end(latin1Substitutes), codePoint,
                         [](char32_t c, const Latin1Substitute &s) { return c < s.first; });
    // The begin check covers code points below the first entry (U+0100 to U+010B), which fall
    // through to the category rules.
    if (substitute != std::begin(latin1Substitutes) && codePoint <= (--substitute)->last) {
        if (substitute->first != substitute->last) {
            // A range maps by offset: U+F733 gives '0' + 3, the character '3'.
            mapped[0] =
                static_cast<unsigned char>(substitute->bytes[0]) + (codePoint - substitute->first);
            return 1;
        }
        // Each byte up to the NUL becomes one character; no entry holds more than
        // MaxMappedCharacters bytes.
        int count = 0;
        for (const char *byte = substitute->bytes; *byte; ++byte)
            mapped[count++] = static_cast<unsigned char>(*byte);
        return count;
    }
    // Only code points in no table entry reach the category rules.
    switch (QChar::category(codePoint)) {
    case QChar::Separator_Space:
        mapped[0] = U' ';
        return 1;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        mapped[0] = codePoint;
        return 1;
    }
}

bool isCjkWordCharacter(char32_t c) {
    // Everything below U+3005 is rejected before the range tests, which spares most text the
    // category lookup.
    if (c < 0x3005)
        return false;
    const bool inBlock = (c >= 0x3040 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) ||
                         (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) ||
                         (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff66 && c <= 0xff9f) ||
                         (c >= 0x20000 && c <= 0x3ffff) || c == 0x3005 || c == 0x3007;
    // A code point must lie in a block and also be a letter or digit. Example: U+30FB lies in
    // 0x3040 to 0x30FF but is punctuation, so it is no word character.
    return inBlock && isLetterOrDigit(c);
}

bool isCjkPunctuation(char32_t c) {
    if (c < 0x3000)
        return false;
    const bool inBlock = (c >= 0x3000 && c <= 0x303f) || (c >= 0xfe30 && c <= 0xfe4f) ||
                         (c >= 0xff00 && c <= 0xffef) || c == 0x30fb;
    // The negated letter-or-digit test keeps the two sets apart: U+3005 is a modifier letter, so
    // it counts as a word character and not as punctuation.
    return inBlock && !isLetterOrDigit(c);
}
