/*
 * Gives the no-text verdict for UTF-8 lines: each line is decoded, each code point is mapped by
 * mapForCounting(), and each mapped character counts as printable or not, with the counts carried
 * across calls.
 */
#include "engine/utf8notextdetector.h"

#include "engine/textmapping.h"
#include "engine/utf8decoder.h"

void Utf8NoTextDetector::addLine(QByteArrayView line) {
    if (m_decided)
        return;
    const auto judge = [this](char32_t codePoint) {
        char32_t mapped[MaxMappedCharacters];
        const int count = mapForCounting(codePoint, mapped);
        for (int i = 0; i < count; ++i) {
            if (!isPrintableForNoText(mapped[i]))
                m_sawUnprintable = true;
            else if (++m_printable >= 6)
                m_decided = true;
        }
    };
    // Each line gets a fresh decoder, so a sequence cut at its end is flushed as U+FFFD, which
    // stays as itself and counts as printable.
    Utf8Decoder decoder;
    for (const char byte : line) {
        decoder.push(static_cast<unsigned char>(byte), judge);
        if (m_decided)
            return;
    }
    decoder.flush(judge);
}
