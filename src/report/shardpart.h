// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/measure.h"
#include "report/pricequote.h"
#include "report/reportformat.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The JSON Lines part that one shard of a count writes, and that a merge
// reads back into the report of the whole list.
//
// A part begins with its header record:
//   {"shard":K,"shards":N,"files":F,"fingerprint":"sha256:...","options":{...},
//    "version":"..."}
// then holds one record for each file of the shard, in list order: the JSON
// report's record with every measure (whatever is shown, so that units and
// prices can be worked out again) and "index", the file's position in the
// whole list, first; "name" is how the file is named in tables and CSV.
// Names and paths that are not UTF-8 add "nameBytes" and "pathBytes", their
// exact bytes in base64.

// The counting options that change the figures of a report.
struct CountingTerms {
    QList<Measure> measures = allMeasures();
    QuoteTerms quote;
    int timeoutSeconds = 0;
    bool password = false; // a password was given
    QString ocrLanguages;  // pages without text read with OCR in these; empty: no OCR

    QJsonObject toJson() const;
    static std::optional<CountingTerms> fromJson(const QJsonObject &object);
};

struct ShardHeader {
    int shard = 0;
    int shards = 1;
    qint64 files = 0;    // in the whole list
    QString fingerprint; // of the whole list, as ListFingerprint gives it
    QJsonObject options; // CountingTerms::toJson()
    QString version;     // of the program that counted

    QByteArray toLine() const;
    // Nothing when `object` is not a header.
    static std::optional<ShardHeader> fromJson(const QJsonObject &object);
};

// A hash of the paths of a list, in order.
class ListFingerprint {
public:
    ListFingerprint();
    void add(const QString &path);
    // "sha256:" and the hash in hexadecimal.
    QString result() const;

private:
    QCryptographicHash m_hash;
};

// The record of `row` at `index` of the whole list, with its line end.
QByteArray shardRecord(const ReportRow &row, qint64 index, const QuoteTerms &quote);

// One line of a part, read back.
struct PartLine {
    enum class Kind { Header, Record, Total, Invalid };
    Kind kind = Kind::Invalid;
    std::optional<ShardHeader> header; // for a header
    ReportRow row;                     // for a record
    qint64 index = -1;                 // for a record
};

// Reads one line (without its line end). Every member of a record that the
// reports need is read here, and only here (readRecord() in shardpart.cpp):
// a member added to the JSON record must be read back there too, or a
// merged report would lose it. Members it does not know are passed over.
PartLine readPartLine(const QByteArray &line);
