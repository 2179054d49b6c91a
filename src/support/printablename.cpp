// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/printablename.h"

#include <QByteArray>
#include <QList>

namespace {
// Bytes that are not UTF-8 are held as U+DC80 to U+DCFF, the byte being c - 0xDC00. For example,
// U+DCC8 stands for byte 200.
bool isByteHeldAsSurrogate(char32_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// C0 controls, DEL and C1 controls, the line and paragraph separators, the bidirectional
// embeddings, overrides and isolates, and every surrogate.
bool needsEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0xD800 && c <= 0xDFFF);
}

// Three octal digits, zero-padded: byte 200 gives "\310".
QString octal(unsigned char byte) {
    return QStringLiteral("\\%1").arg(byte, 3, 8, QLatin1Char('0'));
}

QString escaped(char32_t c) {
    switch (c) {
    case U'\a':
        return QStringLiteral("\\a");
    case U'\b':
        return QStringLiteral("\\b");
    case U'\t':
        return QStringLiteral("\\t");
    case U'\n':
        return QStringLiteral("\\n");
    case U'\v':
        return QStringLiteral("\\v");
    case U'\f':
        return QStringLiteral("\\f");
    case U'\r':
        return QStringLiteral("\\r");
    // Quote and backslash are escaped here, inside the $'...' form, although they alone do not
    // make a name need quoting.
    case U'\'':
        return QStringLiteral("\\'");
    case U'\\':
        return QStringLiteral("\\\\");
    default:
        break;
    }
    if (isByteHeldAsSurrogate(c))
        return octal(static_cast<unsigned char>(c - 0xDC00));
    // A surrogate that stands for no byte has no bytes to show.
    if (c >= 0xD800 && c <= 0xDFFF)
        return QStringLiteral("?");
    // Printable characters pass through unchanged inside the quotes.
    if (!needsEscape(c))
        return QString::fromUcs4(&c, 1);
    // Every other escaped character is shown by its UTF-8 bytes. U+2028 encodes as E2 80 A8 and
    // gives "\342\200\250".
    QString text;
    for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
        text += octal(static_cast<unsigned char>(byte));
    return text;
}
} // namespace

QString printableName(const QString &name) {
    // By hand rather than by toUcs4(), which would turn the bytes held as
    // lone surrogates into replacement characters.
    QList<char32_t> characters;
    characters.reserve(name.size());
    bool plain = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        // Only a well-formed pair is joined; a lone surrogate stays as it is and is escaped later.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        // Checked for every character before any text is built, so a plain name is returned as the
        // very same string.
        plain = plain && !needsEscape(c);
        characters.append(c);
    }
    if (plain)
        return name;
    QString text = QStringLiteral("$'");
    for (const char32_t c : std::as_const(characters))
        text += escaped(c);
    return text + QLatin1Char('\'');
}
