// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class FailureSink;

// Reads a text file line by line, each byte one character. A line ends at LF;
// a CR just before the LF belongs to the line end; a final line needs no line
// end and a line end at the very end adds no empty line; a lone CR stays in
// its line. Calls `onLine` for each line and keeps nothing. Returns false when
// the file cannot be opened or read.
bool forEachLine(const QString &path, const std::function<void(const QByteArray &)> &onLine);

// All lines of a text file. When the file cannot be read the failure is
// reported under the reader's own location and no lines are returned.
QList<QByteArray> readLines(const QString &path, FailureSink &failures);

// Decides, line by line, whether an extracted text holds no real text: fewer
// than six printable characters in all and at least one that is not
// printable. Printable bytes are 32..126 and 160..255.
class NoTextDetector {
public:
    void addLine(const QByteArray &line);
    bool noText() const { return !m_decided && m_sawUnprintable; }
    // True once six printable characters were seen: later lines change nothing.
    bool decided() const { return m_decided; }

private:
    int m_good = 0;
    bool m_sawUnprintable = false;
    bool m_decided = false;
};

// The verdict for a whole file; a file that cannot be read is reported under
// the test's own location and judged to hold text.
bool holdsNoText(const QString &path, FailureSink &failures);
