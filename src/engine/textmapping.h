// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How the counter reads the code points of extracted UTF-8 text. The rules
// give Latin-1 text exactly the figures that the extractor's Latin-1 output
// gave, and extend them to every other script.

constexpr int MaxMappedCharacters = 3;

// Maps one code point, in order, to the characters that the measures see:
// - a code point that the extractor's Latin-1 encoding writes becomes exactly
//   the bytes that encoding writes, each read as the character U+0000 to
//   U+00FF of the same number: U+00A0 gives a space, U+FB01 gives "fi",
//   U+2026 gives "...", U+2013 gives U+00AD;
// - any other code point below U+0100 is dropped (controls other than LF, FF
//   and CR; U+007F to U+009F; U+00AD);
// - from U+0100 up, a space separator (Zs) becomes a space; combining marks,
//   enclosing marks and format characters (Mn, Me, Cf) are dropped; every
//   other code point stays as it is.
// Writes the characters to `mapped` and returns how many: 0 to 3.
int mapForCounting(char32_t codePoint, char32_t mapped[MaxMappedCharacters]);

// White space for the measures: the space, the tab and the carriage return.
inline bool isMeasureSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r';
}

// A letter or digit of Hiragana, Katakana, Katakana Phonetic Extensions, CJK
// Unified Ideographs and Extension A, CJK Compatibility Ideographs, Halfwidth
// Katakana (U+FF66 to U+FF9F) or the supplementary ideograph planes (U+20000
// to U+3FFFF), or U+3005 or U+3007. Each one is a word by itself.
bool isCjkWordCharacter(char32_t c);

// A code point that is neither a letter nor a digit in U+3000 to U+303F,
// U+FE30 to U+FE4F or U+FF00 to U+FFEF, or U+30FB. A run of other characters
// made only of these is no word.
bool isCjkPunctuation(char32_t c);

// Printable for the no-text test: a mapped character from 32 to 126, from 160
// to 255, or from U+0100 up.
inline bool isPrintableForNoText(char32_t mapped) {
    return (mapped >= 32 && mapped <= 126) || mapped >= 160;
}
