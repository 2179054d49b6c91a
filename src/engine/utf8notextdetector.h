#pragma once

#include <QByteArrayView>

// Decides, line by line, whether extracted UTF-8 text holds no real text:
// fewer than six printable characters in all and at least one that is not.
// Code points are mapped as mapForCounting() says; printable mapped characters
// are 32 to 126, 160 to 255 and everything from U+0100 up.
class Utf8NoTextDetector {
public:
    // One line without its line end.
    void addLine(QByteArrayView line);
    bool noText() const { return !m_decided && m_sawUnprintable; }
    // True once six printable characters were seen: later lines change nothing.
    bool decided() const { return m_decided; }

private:
    int m_printable = 0;
    bool m_sawUnprintable = false;
    bool m_decided = false;
};
