// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

// Decodes UTF-8 that arrives in pieces of any size. Surrogates written as
// three-byte sequences, as the extractor writes them, decode to their own code
// points. A byte that can neither start nor continue a sequence, and a
// sequence cut short, decode to U+FFFD.
class Utf8Decoder {
public:
    template <typename Sink> void feed(QByteArrayView bytes, Sink &&sink) {
        for (const char byte : bytes)
            push(static_cast<unsigned char>(byte), sink);
    }

    template <typename Sink> void push(unsigned char byte, Sink &&sink) {
        if (m_needed > 0) {
            if (byte >= m_lowest && byte <= m_highest) {
                m_value = (m_value << 6) | (byte & 0x3fu);
                m_lowest = 0x80;
                m_highest = 0xbf;
                if (--m_needed == 0)
                    sink(m_value);
                return;
            }
            m_needed = 0;
            sink(replacement);
        }
        if (byte < 0x80) {
            sink(char32_t(byte));
        } else if (byte >= 0xc2 && byte <= 0xdf) {
            start(byte & 0x1fu, 1, 0x80, 0xbf);
        } else if (byte >= 0xe0 && byte <= 0xef) {
            start(byte & 0x0fu, 2, byte == 0xe0 ? 0xa0 : 0x80, 0xbf);
        } else if (byte >= 0xf0 && byte <= 0xf4) {
            start(byte & 0x07u, 3, byte == 0xf0 ? 0x90 : 0x80, byte == 0xf4 ? 0x8f : 0xbf);
        } else {
            sink(replacement);
        }
    }

    // Ends a sequence that was cut short.
    template <typename Sink> void flush(Sink &&sink) {
        if (m_needed > 0) {
            m_needed = 0;
            sink(replacement);
        }
    }

    bool pending() const { return m_needed > 0; }

private:
    static constexpr char32_t replacement = 0xfffd;

    void start(char32_t bits, int needed, unsigned char lowest, unsigned char highest) {
        m_value = bits;
        m_needed = needed;
        m_lowest = lowest;
        m_highest = highest;
    }

    char32_t m_value = 0;
    int m_needed = 0;
    unsigned char m_lowest = 0x80;
    unsigned char m_highest = 0xbf;
};
