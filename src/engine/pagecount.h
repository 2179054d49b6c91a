// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

class CancelToken;
class FailureSink;
struct ToolSet;

// The number on the toolkit report's "NumberOfPages:" line; a later such line
// wins. A value that is not a whole number is a failure, reported through
// `failures` under the toolkit fallback's location; 0 when there is no line.
qint64 parseNumberOfPages(const QByteArray &report, FailureSink &failures);

// The toolkit fallback: runs "pdftk A=<file> dumpdata output <reportPath>",
// giving the password on standard input, and reads the page count from the
// report, which it removes. 0 when the toolkit is missing, fails, runs longer
// than `timeLimit` (when that is not zero) or leaves no report.
qint64 pageCountFromToolkit(const ToolSet &tools, const QString &pdfPath, const QString &password,
                            const QString &reportPath, FailureSink &failures,
                            const CancelToken *cancel = nullptr,
                            std::chrono::milliseconds timeLimit = {});

// A path that a child process can be given for `path`. Names that are not
// valid UTF-8 cannot pass through an argument list as text, so they are
// reached through a link in `scratchFolder`; `cleanup` then names that link.
QString toolVisiblePath(const QString &path, const QString &scratchFolder, QString *cleanup);
