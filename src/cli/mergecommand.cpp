// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mergecommand.h"

#include "report/xlsxspreadsheet.h"
#include "support/filehelpers.h"
#include "support/outputfile.h"
#include "support/printablename.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>

#include <memory>
#include <utility>
#include <vector>

namespace {
// Writes a report to standard output or to a file, in chunks.
class ReportSink {
public:
    // An empty path sends the report to `m_out` (standard output); any other path is written
    // through an OutputFile, which is only created here and opened by open().
    ReportSink(const QString &path, QIODevice &out) : m_out(out) {
        if (!path.isEmpty())
            m_file = std::make_unique<OutputFile>(path);
    }
    // With no file there is nothing to open, so this succeeds; otherwise the stop callback is
    // handed to the file's open so a stop request can cut it short.
    bool open(const std::function<bool()> &stop) { return !m_file || m_file->open(stop); }
    bool write(const QByteArray &bytes) {
        m_buffer += bytes;
        // Bytes gather in memory and go out only once the buffer reaches 1 MiB: two writes of 600
        // KiB return true, then 1.2 MiB, and the second triggers a flush whose result becomes the
        // return value.
        return m_buffer.size() < 1024 * 1024 || flush();
    }
    // The rest of the buffer is flushed first; the file's commit runs only when that flush
    // succeeded, because of the short-circuit.
    bool finish() { return flush() && (!m_file || m_file->commit()); }
    // The message comes from whichever device was last written: the output file when there is one,
    // else standard output.
    QString errorString() const { return m_file ? m_file->errorString() : m_out.errorString(); }

private:
    bool flush() {
        // The buffer is emptied before writing, so bytes that failed to go out are dropped rather
        // than sent again by a later flush.
        const QByteArray bytes = std::exchange(m_buffer, {});
        if (bytes.isEmpty())
            return true;
        if (m_file)
            return m_file->write(bytes);
        // A short write counts as failure; on a QFileDevice the flush also has to succeed, so an
        // error surfaces here rather than later.
        auto *file = qobject_cast<QFileDevice *>(&m_out);
        return m_out.write(bytes) == bytes.size() && (!file || file->flush());
    }

    QIODevice &m_out;
    std::unique_ptr<OutputFile> m_file;
    QByteArray m_buffer;
};

// Singular and plural for messages, e.g. 1 gives "1 file" and 3 gives "3 files".
QString filesText(qint64 files) {
    return files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
}

// What differs between two headers, as "the list (a, b)"; empty when nothing.
QString difference(const ShardHeader &a, const ShardHeader &b) {
    // Only the first difference found is named, in this order: the list (its fingerprint or file
    // count), the shard count, the options, the version. Two parts differing in both shards and
    // version are reported as differing in the number of shards.
    if (a.fingerprint != b.fingerprint || a.files != b.files)
        return QStringLiteral("the list of files (%1, %2; %3, %4)")
            .arg(filesText(a.files), a.fingerprint, filesText(b.files), b.fingerprint);
    if (a.shards != b.shards)
        return QStringLiteral("the number of shards (%1, %2)").arg(a.shards).arg(b.shards);
    if (a.options != b.options)
        return QStringLiteral("the counting options");
    if (a.version != b.version)
        return QStringLiteral("the version of tallywick-count (%1, %2)").arg(a.version, b.version);
    return {};
}

// The entries of a list of paths, one at a time, as a count reads them:
// empty entries are skipped.
class ListReader {
public:
    // The separator is the NUL byte for a null-separated list and a newline otherwise.
    ListReader(const QString &path, bool nullSeparated)
        : m_file(path), m_end(nullSeparated ? '\0' : '\n') {}
    bool open() { return m_file.open(QIODevice::ReadOnly); }
    QString errorString() const { return m_file.errorString(); }
    // The next entry; nothing at the end.
    std::optional<QString> next() {
        // Searches for the separator from `m_start`. While none is found and the file has more,
        // the unread tail is kept, 256 KiB more is appended and the search restarts from 0. At end
        // of file, an entry without a final separator runs to the end of the buffer. Empty entries
        // loop again, so "a\n\nb" gives "a", then "b", then nothing: after "b", `m_start` is 5 in
        // a buffer of 4 bytes.
        for (;;) {
            qsizetype end = m_buffer.indexOf(m_end, m_start);
            while (end < 0 && !m_file.atEnd()) {
                m_buffer = m_buffer.mid(m_start) + m_file.read(256 * 1024);
                m_start = 0;
                end = m_buffer.indexOf(m_end);
            }
            if (end < 0)
                end = m_buffer.size();
            // Everything in the buffer has been used and the file is exhausted: the list has
            // ended.
            if (m_start >= m_buffer.size())
                return std::nullopt;
            const QByteArray entry = m_buffer.mid(m_start, end - m_start);
            m_start = end + 1;
            if (!entry.isEmpty())
                return fromNativePath(entry);
        }
    }

private:
    QFile m_file;
    char m_end;
    QByteArray m_buffer;
    qsizetype m_start = 0;
};

// Relative entries are resolved against the current folder, so the fingerprint built from them
// depends on the folder the merge runs from.
QString absolutePath(const QString &given) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(given));
}

// One part being read, a record ahead.
struct PartReader {
    QFile file;
    // The record read ahead, valid only while `ended` is false.
    PartLine next;
    bool ended = false;
    bool broken = false; // ended early: a damaged or unfinished line

    // Returns true only when `next` holds a record. A total line is skipped by reading again. End
    // of file ends the part cleanly; a line without its newline, or any other kind of line, ends
    // it and marks it broken.
    bool advance() {
        if (ended)
            return false;
        const QByteArray line = file.readLine();
        if (line.isEmpty()) {
            ended = true;
            return false;
        }
        if (!line.endsWith('\n')) {
            // A part written by --output is whole or absent; one on standard
            // output may have been cut short.
            ended = broken = true;
            return false;
        }
        // The newline is removed before parsing, since the check above guarantees it is there.
        next = readPartLine(line.chopped(1));
        if (next.kind == PartLine::Kind::Total)
            return advance();
        if (next.kind != PartLine::Kind::Record) {
            ended = broken = true;
            return false;
        }
        return true;
    }
};
} // namespace

MergeCommand::MergeCommand(CliOptions options, QIODevice &out, QIODevice &err,
                           std::function<StopRequest()> stopRequested)
    : m_options(std::move(options)), m_out(out), m_err(err),
      m_stopRequested(std::move(stopRequested)) {}

void MergeCommand::printError(const QString &line) {
    m_err.write((QStringLiteral("tallywick-count: ") + line + QLatin1Char('\n')).toUtf8());
}

// Without a callback the merge never stops early.
bool MergeCommand::shouldStop() const {
    return m_stopRequested && m_stopRequested() != StopRequest::None;
}

// Reads only the first line of each part, which must be a shard's header. The first part's header
// then serves as the model: it supplies the counting terms, the file count and the shard count,
// and every part must match it. A second part claiming the same shard is a problem, not a failure:
// the first one is kept.
bool MergeCommand::readHeaders() {
    for (const QString &path : std::as_const(m_options.paths)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            printError(QStringLiteral("cannot read the part %1: %2. Give the parts that "
                                      "--shard wrote.")
                           .arg(printableName(path), file.errorString()));
            return false;
        }
        const QByteArray line = file.readLine();
        const PartLine first = readPartLine(line.endsWith('\n') ? line.chopped(1) : line);
        if (first.kind != PartLine::Kind::Header) {
            printError(QStringLiteral("%1 is not a part that tallywick-count --shard wrote: it "
                                      "does not begin with a shard's header. Give the parts "
                                      "that --shard wrote.")
                           .arg(printableName(path)));
            return false;
        }
        m_parts.append({path, *first.header});
    }
    const Part &model = m_parts.constFirst();
    // The options stored as JSON must be understood by this build, or the merge cannot render the
    // parts' records.
    const std::optional<CountingTerms> terms = CountingTerms::fromJson(model.header.options);
    if (!terms) {
        printError(QStringLiteral("%1 names counting options this version does not know. "
                                  "Merge it with the version of tallywick-count that wrote it "
                                  "(%2).")
                       .arg(printableName(model.path), model.header.version));
        return false;
    }
    m_terms = *terms;
    m_files = model.header.files;
    m_shards = model.header.shards;
    // Maps each shard number to the index of the part holding it; -1 means no part was given for
    // it.
    m_byShard.fill(-1, m_shards);
    for (qsizetype p = 0; p < m_parts.size(); ++p) {
        const Part &part = m_parts.at(p);
        if (const QString differs = difference(model.header, part.header); !differs.isEmpty()) {
            printError(QStringLiteral("the part %1 does not belong with %2: they differ in %3. "
                                      "Merge the parts of one list, counted with the same "
                                      "options and version.")
                           .arg(printableName(part.path), printableName(model.path), differs));
            return false;
        }
        qsizetype &holder = m_byShard[part.header.shard];
        if (holder >= 0) {
            m_problems << QStringLiteral("%1 and %2 are both shard %3/%4, so each of its "
                                         "positions is found twice; the first is used.")
                              .arg(printableName(m_parts.at(holder).path), printableName(part.path))
                              .arg(part.header.shard)
                              .arg(m_shards);
            continue;
        }
        holder = p;
    }
    for (int shard = 0; shard < m_shards; ++shard) {
        // Shard s holds positions s, s + shards, and so on, below the file count. With 10 files
        // and 4 shards: shard 0 gets (10-0-1)/4+1 = 3 (0, 4, 8) and shard 3 gets (10-3-1)/4+1 = 2
        // (3, 7). A shard at or past the file count holds none, so its absence is not reported.
        const qint64 files = shard < m_files ? (m_files - shard - 1) / m_shards + 1 : 0;
        if (m_byShard.at(shard) < 0 && files > 0)
            m_problems << QStringLiteral("shard %1/%2 is missing: its %3, from position %1 on, "
                                         "are not counted. Count it with --shard %1/%2 and "
                                         "merge again.")
                              .arg(shard)
                              .arg(m_shards)
                              .arg(filesText(files));
    }
    return true;
}

// Runs only with --files-from: it reads the whole list and compares the entry count and the
// fingerprint of the absolute paths with the model header. A mismatch is fatal, because rows are
// matched to entries by position.
bool MergeCommand::checkList() {
    if (m_options.filesFrom.isEmpty())
        return true;
    ListReader list(m_options.filesFrom, m_options.nullSeparated);
    if (!list.open()) {
        printError(QStringLiteral("cannot read the list %1: %2")
                       .arg(printableName(m_options.filesFrom), list.errorString()));
        return false;
    }
    ListFingerprint fingerprint;
    qint64 entries = 0;
    while (const std::optional<QString> entry = list.next()) {
        fingerprint.add(absolutePath(*entry));
        ++entries;
    }
    if (entries != m_files || fingerprint.result() != m_parts.constFirst().header.fingerprint) {
        printError(QStringLiteral("the list %1 is not the one the parts were counted from (%2, "
                                  "%3; the parts: %4, %5). Give that list, run from the same "
                                  "folder, or leave out --files-from.")
                       .arg(printableName(m_options.filesFrom), filesText(entries),
                            fingerprint.result(), filesText(m_files),
                            m_parts.constFirst().header.fingerprint));
        return false;
    }
    return true;
}

// Walks the whole list in position order, taking position p from the part of shard p % shards, so
// the parts merge without being held in memory. It may run several times for one report, reopening
// the list and every part each time. Only the first pass counts rows, gathers unreadable files and
// records problems, so later passes add nothing twice.
bool MergeCommand::forEachRow(const std::function<bool(const ReportRow &)> &visit) {
    const bool first = m_passes++ == 0;
    std::optional<ListReader> list;
    if (!m_options.filesFrom.isEmpty()) {
        list.emplace(m_options.filesFrom, m_options.nullSeparated);
        if (!list->open()) {
            printError(QStringLiteral("cannot read the list %1 again: %2")
                           .arg(printableName(m_options.filesFrom), list->errorString()));
            return false;
        }
    }
    // A file that no part holds, when the list names it: its row says it is missing.
    const auto visitMissing = [&](const std::optional<QString> &entry) {
        // Without a list there is no name to show, so the position is passed over: no row is
        // visited and none is counted.
        if (!entry)
            return true;
        ReportRow row{*entry, absolutePath(*entry), {}};
        row.result.path = row.absolutePath;
        row.result.unreadable = Unreadable::Missing;
        if (first) {
            ++m_rows;
            m_unread << printableName(row.shownName) + unreadSuffix(row.result.unreadable);
        }
        return visit(row);
    };
    std::vector<std::unique_ptr<PartReader>> readers(static_cast<size_t>(m_shards));
    for (int shard = 0; shard < m_shards; ++shard) {
        const qsizetype p = m_byShard.at(shard);
        if (p < 0)
            continue;
        auto reader = std::make_unique<PartReader>();
        reader->file.setFileName(m_parts.at(p).path);
        if (!reader->file.open(QIODevice::ReadOnly)) {
            printError(QStringLiteral("cannot read the part %1 again: %2")
                           .arg(printableName(m_parts.at(p).path), reader->file.errorString()));
            return false;
        }
        // The header line is skipped, since readHeaders() already checked it.
        reader->file.readLine(); // the header, read before
        // Primes the first record; if there is none, `ended` is set and every position of this
        // shard comes out missing.
        reader->advance();
        readers[static_cast<size_t>(shard)] = std::move(reader);
    }
    QList<qint64> missing(m_shards, 0), firstMissing(m_shards, -1);
    QList<qint64> twice(m_shards, 0), firstTwice(m_shards, -1);
    for (qint64 position = 0; position < m_files; ++position) {
        // The stop callback is asked only once every 4096 positions (0, 4096, 8192…), which keeps
        // the loop cheap.
        if ((position & 0xfff) == 0 && shouldStop())
            return false;
        const int shard = static_cast<int>(position % m_shards);
        // The list advances once per position, whether or not a part holds it, so its entry always
        // names the file at this position.
        const std::optional<QString> entry = list ? list->next() : std::nullopt;
        PartReader *reader = readers[static_cast<size_t>(shard)].get();
        if (!reader) {
            if (!visitMissing(entry))
                return false;
            continue;
        }
        // A record before this position was found already.
        while (!reader->ended && reader->next.index < position) {
            if (firstTwice[shard] < 0)
                firstTwice[shard] = reader->next.index;
            ++twice[shard];
            reader->advance();
        }
        // A record ahead of the position is not consumed: it waits for its own position, and this
        // one counts as missing.
        if (reader->ended || reader->next.index != position) {
            if (firstMissing[shard] < 0)
                firstMissing[shard] = position;
            ++missing[shard];
            if (!visitMissing(entry))
                return false;
            continue;
        }
        if (first) {
            ++m_rows;
            if (reader->next.row.result.unreadable != Unreadable::None)
                m_unread << printableName(reader->next.row.shownName) +
                                unreadSuffix(reader->next.row.result.unreadable);
        }
        if (!visit(reader->next.row))
            return false;
        reader->advance();
    }
    // Problems are recorded only on the first pass, so they are not repeated.
    if (!first)
        return true;
    for (int shard = 0; shard < m_shards; ++shard) {
        PartReader *reader = readers[static_cast<size_t>(shard)].get();
        if (!reader)
            continue;
        const QString name = printableName(m_parts.at(m_byShard.at(shard)).path);
        if (twice.at(shard) > 0)
            m_problems << QStringLiteral("%1 holds %2 found twice, or out of order, the first "
                                         "at position %3; the first of each is used.")
                              .arg(name, twice.at(shard) == 1
                                             ? QStringLiteral("1 position")
                                             : QStringLiteral("%1 positions").arg(twice.at(shard)))
                              .arg(firstTwice.at(shard));
        if (missing.at(shard) > 0)
            m_problems << QStringLiteral("%1 (shard %2/%3) is incomplete: %4 of its files are "
                                         "not counted, the first at position %5. "
                                         "Count it again with --shard %2/%3 and merge again.")
                              .arg(name)
                              .arg(shard)
                              .arg(m_shards)
                              .arg(missing.at(shard))
                              .arg(firstMissing.at(shard));
        else if (!reader->ended || reader->broken)
            m_problems << QStringLiteral("%1 (shard %2/%3) holds more than the records of its "
                                         "shard, or a damaged line after them; they are left "
                                         "out.")
                              .arg(name)
                              .arg(shard)
                              .arg(m_shards);
    }
    return true;
}

// Chooses how many passes over the rows are needed. An extra first pass decides the
// pages-without-text column, but only for CSV or TSV written to a file. A workbook gathers every
// row. A table is measured in one pass and written in another. Every other report is streamed in a
// single pass.
bool MergeCommand::writeReport() {
    const auto stop = [this] { return shouldStop(); };
    const QList<Measure> &measures = m_terms.measures;
    const QuoteTerms &quote = m_terms.quote;
    const ReportLines lines = m_options.lines;
    // The column of pages without text is there when OCR was asked, and in a
    // report written to a file also when some file has such a page: as in a
    // single count, whose records on standard output go out before that is
    // known.
    bool pagesColumn = !m_terms.ocrLanguages.isEmpty();
    if (!pagesColumn && !m_options.outputWorkbook && !m_options.outputPath.isEmpty() &&
        (m_options.format == ReportFormat::Csv || m_options.format == ReportFormat::Tsv)) {
        if (!forEachRow([&](const ReportRow &row) {
                pagesColumn = pagesColumn || !row.result.pagesWithoutText.isEmpty();
                return true;
            }))
            return false;
    }
    if (m_options.outputWorkbook) {
        // A workbook is written whole; it holds a million rows at most anyway.
        QList<ReportRow> rows;
        if (!forEachRow([&](const ReportRow &row) {
                rows.append(row);
                return true;
            }))
            return false;
        if (const std::optional<QString> failure =
                saveTableAsXlsx(toTableSnapshot(measures, rows, lines, quote,
                                                pagesColumn || anyPagesWithoutText(rows)),
                                m_options.outputPath, stop)) {
            // No message is printed when the failure came from a stop request.
            if (!shouldStop())
                printError(*failure + QStringLiteral(". Choose another file or folder."));
            return false;
        }
        return true;
    }

    std::optional<TableLayout> table;
    // The table's column widths are known only after every row has been measured, so this pass
    // must finish before any line is written.
    if (m_options.format == ReportFormat::Table) {
        table.emplace(measures, lines, quote);
        if (!forEachRow([&](const ReportRow &row) {
                table->measure(row);
                return true;
            }))
            return false;
        table->finish();
    }
    ReportSink sink(m_options.outputPath, m_out);
    // Prints the write error unless a stop was asked for; it always returns false so callers can
    // return it directly.
    const auto failed = [&] {
        if (!shouldStop())
            printError(QStringLiteral("cannot write %1: %2. Choose another file or folder.")
                           .arg(m_options.outputPath.isEmpty()
                                    ? QStringLiteral("the report to standard output")
                                    : printableName(m_options.outputPath),
                                sink.errorString()));
        return false;
    };
    if (!sink.open(stop))
        return failed();
    bool writeFailed = false;
    ReportTotals totals;
    const auto put = [&](const QByteArray &bytes) {
        // After the first failed write nothing more is sent, and the false return ends the current
        // row pass.
        writeFailed = writeFailed || !sink.write(bytes);
        return !writeFailed;
    };
    if (table) {
        put(table->header());
        if (!forEachRow([&](const ReportRow &row) { return put(table->line(row)); }))
            return writeFailed ? failed() : false;
        put(table->ending());
    } else {
        put(reportHeader(m_options.format, measures, quote, pagesColumn));
        if (!forEachRow([&](const ReportRow &row) {
                // Totals build up in the same pass as the records, so the ending written after it
                // has them all.
                totals.add(row, quote);
                return put(
                    reportRecord(m_options.format, measures, row, lines, quote, pagesColumn));
            }))
            return writeFailed ? failed() : false;
        put(reportEnding(m_options.format, measures, totals, lines, quote, pagesColumn));
    }
    if (writeFailed || !sink.finish())
        return failed();
    return true;
}

// Any problem with the parts, any unreadable file, or an empty merge gives SomeUnreadable, yet the
// report has already been written. Setup failures return before anything is written. A failed
// report is Interrupted only when a stop was asked for.
ExitCode MergeCommand::exec() {
    if (!readHeaders() || !checkList())
        return ExitCode::UsageOrSetup;
    if (!writeReport())
        return shouldStop() ? ExitCode::Interrupted : ExitCode::UsageOrSetup;
    for (const QString &problem : std::as_const(m_problems))
        printError(problem);
    if (!m_unread.isEmpty()) {
        m_err.write(QStringLiteral("The following files could not be read:\n").toUtf8());
        for (const QString &line : std::as_const(m_unread))
            m_err.write((line + QLatin1Char('\n')).toUtf8());
    }
    // Printed only when nothing was counted and no problem already explains why.
    if (m_rows == 0 && m_problems.isEmpty())
        printError(QStringLiteral("no PDF file was found, so nothing was counted"));
    return m_problems.isEmpty() && m_unread.isEmpty() && m_rows > 0 ? ExitCode::Success
                                                                    : ExitCode::SomeUnreadable;
}
