// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/utf8textmeasurer.h"

#include "engine/textmapping.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

namespace {
// Thai, Lao, Myanmar (with its extensions) and Khmer (with its symbols).
bool inDictionaryScriptBlock(char32_t c) {
    return (c >= 0x0e00 && c <= 0x0eff) || (c >= 0x1000 && c <= 0x109f) ||
           (c >= 0x1780 && c <= 0x17ff) || (c >= 0x19e0 && c <= 0x19ff) ||
           (c >= 0xa9e0 && c <= 0xa9ff) || (c >= 0xaa60 && c <= 0xaa7f);
}

bool isDictionaryLetter(char32_t c) {
    return inDictionaryScriptBlock(c) &&
           (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// The zero-width space that some Khmer and Myanmar text puts between words,
// and the joiners, are split by the iterator like any other break.
bool continuesDictionaryRun(char32_t c) {
    return c == 0x200b || c == 0x200c || c == 0x200d;
}

// The words ICU's word break iterator finds in `run`, with the dictionaries it
// has for these scripts. One iterator per thread: making one reads its rules
// and dictionaries, which costs far more than splitting a run.
qint64 dictionaryWords(const std::u16string &run) {
    thread_local std::unique_ptr<icu::BreakIterator> words = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!words)
        return 1;
    const icu::UnicodeString text(false, run.data(), static_cast<int32_t>(run.size()));
    words->setText(text);
    qint64 count = 0;
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
        if (words->getRuleStatus() != UBRK_WORD_NONE)
            ++count;
    }
    return count;
}
} // namespace

void Utf8TextMeasurer::addLine(QByteArrayView line) {
    settlePending();
    m_decoder.feed(line, [this](char32_t c) { addCodePoint(c); });
    settlePending();
    endLine();
}

void Utf8TextMeasurer::addText(QByteArrayView text) {
    const auto sink = [this](char32_t c) { addCodePoint(c); };
    for (const char byte : text) {
        if (byte > ' ' && byte < 0x7f && !m_pendingCr && !m_decoder.pending() && m_run.empty()) {
            // Printable ASCII maps to itself: most text takes this way.
            ++m_parts.printable;
            m_line.appendCharacter(char32_t(byte));
        } else if (byte == '\n') {
            m_decoder.flush(sink);
            endLine();
        } else {
            m_decoder.push(static_cast<unsigned char>(byte), sink);
        }
    }
}

PartialMeasures Utf8TextMeasurer::partial() const {
    Utf8TextMeasurer settled = *this;
    settled.settlePending();
    PartialMeasures parts = settled.m_parts;
    parts.appendOpen(settled.m_line);
    return parts;
}

void Utf8TextMeasurer::addCodePoint(char32_t codePoint) {
    if (isDictionaryLetter(codePoint) || (!m_run.empty() && continuesDictionaryRun(codePoint))) {
        m_run.push_back(char16_t(codePoint)); // all of these scripts lie in the BMP
    } else if (!m_run.empty()) {
        endRun();
    }
    char32_t mapped[MaxMappedCharacters];
    const int count = mapForCounting(codePoint, mapped);
    for (int i = 0; i < count; ++i) {
        // Lines are found in the mapped text, so a CR that only dropped code
        // points separate from an LF still belongs to the line end.
        if (m_pendingCr)
            addCharacter(U'\r');
        m_pendingCr = mapped[i] == U'\r';
        if (!m_pendingCr)
            addCharacter(mapped[i]);
    }
}

void Utf8TextMeasurer::addCharacter(char32_t mapped) {
    if (isPrintableForNoText(mapped))
        ++m_parts.printable;
    else
        m_parts.sawUnprintable = true;
    m_line.appendCharacter(mapped);
}

void Utf8TextMeasurer::settlePending() {
    m_decoder.flush([this](char32_t c) { addCodePoint(c); });
    if (m_pendingCr) {
        m_pendingCr = false;
        addCharacter(U'\r');
    }
    endRun();
}

void Utf8TextMeasurer::endLine() {
    endRun();
    m_parts.appendLine(m_line);
    m_line = {};
    m_pendingCr = false;
}

void Utf8TextMeasurer::endRun() {
    if (m_run.empty())
        return;
    // The run already counts as (a part of) one word of its piece; its own
    // words make the rest. A run of marks alone has none.
    m_line.words += std::max<qint64>(0, dictionaryWords(m_run) - 1);
    m_run.clear();
}
