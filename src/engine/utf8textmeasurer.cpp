// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/utf8textmeasurer.h"

#include "engine/textmapping.h"

void Utf8TextMeasurer::addLine(QByteArrayView line) {
    settlePending();
    m_decoder.feed(line, [this](char32_t c) { addCodePoint(c); });
    settlePending();
    endLine();
}

void Utf8TextMeasurer::addText(QByteArrayView text) {
    const auto sink = [this](char32_t c) { addCodePoint(c); };
    for (const char byte : text) {
        if (byte > ' ' && byte < 0x7f && !m_pendingCr && !m_decoder.pending()) {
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
}

void Utf8TextMeasurer::endLine() {
    m_parts.appendLine(m_line);
    m_line = {};
    m_pendingCr = false;
}
