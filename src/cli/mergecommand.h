// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/clioptions.h"
#include "cli/countcommand.h"
#include "report/shardpart.h"

#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

// tallywick-count --merge: the report of a whole list, in any format, from
// the JSON Lines parts that its shards wrote (see shardpart.h), byte for byte
// the report that one count of the whole list gives.
//
// The parts are read side by side, each already in list order, one record
// of each at a time, so memory does not grow with the number of records; a
// table, whose columns depend on every row, reads them twice. Only a
// workbook is built whole.
//
// Parts that do not belong together (another list, other options, another
// version, another number of shards) are refused, each named, and nothing is
// written. A shard that is missing or incomplete, and a position found twice,
// are named; the report of what is there is still written, and exec()
// returns SomeUnreadable. With the list the shards were counted from
// (--files-from), which must be that list, the files that no part holds get
// their rows, as missing files.
class MergeCommand {
public:
    MergeCommand(CliOptions options, QIODevice &out, QIODevice &err,
                 std::function<StopRequest()> stopRequested = {});
    ExitCode exec();

private:
    struct Part {
        QString path;
        ShardHeader header;
    };
    // Reads the parts' headers; false, once said, when they cannot be merged.
    bool readHeaders();
    // Every record of the whole list that the parts hold, in list order.
    // Problems are noted on the first pass only. False when stopped or when
    // a part could not be read again.
    bool forEachRow(const std::function<bool(const ReportRow &)> &visit);
    // Checks the --files-from list against the parts; false, once said, when
    // it is not theirs.
    bool checkList();
    void printError(const QString &line);
    bool shouldStop() const;
    bool writeReport();

    CliOptions m_options;
    QIODevice &m_out;
    QIODevice &m_err;
    std::function<StopRequest()> m_stopRequested;
    QList<Part> m_parts;        // as given, headers agreeing
    QList<qsizetype> m_byShard; // the part of each shard; -1 for none
    CountingTerms m_terms;
    qint64 m_files = 0;
    int m_shards = 1;
    int m_passes = 0;
    QStringList m_problems; // shards missing or incomplete, positions twice
    QStringList m_unread;   // the unreadable files, as the list at the end shows them
    qint64 m_rows = 0;
};
