// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class CancelToken;
class FailureSink;
struct ToolSet;

// The number on pdfinfo's "Pages:" line, or nothing when there is none.
std::optional<qint64> parsePdfinfoPages(const QByteArray &pdfinfoOutput);

// The number on the toolkit report's "NumberOfPages:" line; a later such line
// wins. A value that is not a whole number is a failure, reported through
// `failures` under the toolkit fallback's location; 0 when there is no line.
qint64 parseNumberOfPages(const QByteArray &report, FailureSink &failures);

// The toolkit fallback: runs "pdftk A=<file> dumpdata output <report>" with
// the report in `scratchFolder`, giving the password on standard input, and
// reads the page count from the report. 0 when the toolkit is missing, fails
// or leaves no report.
qint64 pageCountFromToolkit(const ToolSet &tools, const QString &pdfPath, const QString &password,
                            const QString &reportPath, FailureSink &failures,
                            const CancelToken *cancel = nullptr);

// The true page count when the text could not be extracted: pdfinfo first,
// then the toolkit, whose report goes to `reportPath`. 0 when neither could
// open the file.
qint64 countPages(const ToolSet &tools, const QString &pdfPath, const QString &password,
                  const QString &reportPath, FailureSink &failures,
                  const CancelToken *cancel = nullptr);
