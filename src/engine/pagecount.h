// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

class CancelToken;
class FailureSink;
struct ToolSet;

// The fewest bytes one page can take in a PDF file. Every page is an object
// of its own, named in its parent's /Kids and in the cross-reference data;
// packed in a Flate-compressed object stream with a compressed
// cross-reference stream, a page of nothing but "<</Type/Page/Parent 2 0 R>>"
// still takes about 7 bytes, since the object numbers and offsets differ from
// page to page and do not compress away (qpdf's own object streams take
// about 8). Half of that leaves room for a cleverer writer.
inline constexpr qint64 MinimumBytesPerPage = 4;

// Whether a file of `fileSize` bytes can hold `pages` pages. A larger figure
// is what the file claims, not what it holds: a page tree's /Count or a line
// in a tool's report that the document wrote itself.
bool pageCountFitsFile(qint64 pages, qint64 fileSize);

// The page count that "qpdf --show-npages" prints: one whole number on a line
// by itself. 0 for any other output.
qint64 parseShownPageCount(const QByteArray &output);

// The number on the first "NumberOfPages:" line of the toolkit's report; the
// lines after it may hold text from the document. A value that is not a whole
// number is a failure, reported through `failures` under the toolkit
// fallback's location; 0 when there is no such line.
qint64 parseNumberOfPages(const QByteArray &report, FailureSink &failures);

// The page-count fallback for a document that Poppler cannot read: asks
// "qpdf --show-npages", and, when qpdf is missing or gives no count (none,
// 0, or one that does not fit the file's size; see pageCountFitsFile), the
// toolkit ("pdftk A=<file> dump_data_annots output <reportPath>", whose
// report begins with the page count and which is removed afterwards). The
// password goes to either on standard input. 0 when neither tool gives a
// count that fits, when both are missing, or when `timeLimit` (when that is
// not zero) runs out: the two runs share it.
qint64 pageCountFromToolkit(const ToolSet &tools, const QString &pdfPath, const QString &password,
                            const QString &reportPath, FailureSink &failures,
                            const CancelToken *cancel = nullptr,
                            std::chrono::milliseconds timeLimit = {});

// A path that a child process can be given for `path`. Names that are not
// valid UTF-8 cannot pass through an argument list as text, so they are
// reached through a link in `scratchFolder`; `cleanup` then names that link.
QString toolVisiblePath(const QString &path, const QString &scratchFolder, QString *cleanup);
