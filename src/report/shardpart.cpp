// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/shardpart.h"

#include "report/billingunit.h"
#include "support/filehelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {
QString roundingName(UnitRounding rounding) {
    return rounding == UnitRounding::Exact ? QStringLiteral("exact") : QStringLiteral("up");
}

std::optional<Unreadable> unreadableFromName(const QString &name) {
    for (const Unreadable reason :
         {Unreadable::None, Unreadable::NoText, Unreadable::Protected, Unreadable::InvalidPassword,
          Unreadable::Damaged, Unreadable::Missing}) {
        if (unreadCategoryName(reason) == name)
            return reason;
    }
    return std::nullopt;
}

// A name or path: its exact bytes when it is not UTF-8, its text otherwise.
void putName(QJsonObject &object, const QString &key, const QString &text) {
    object.insert(key, text);
    if (!isPlainPath(text))
        object.insert(key + QStringLiteral("Bytes"),
                      QString::fromLatin1(toNativePath(text).toBase64()));
}

std::optional<QString> takeName(const QJsonObject &object, const QString &key) {
    const QJsonValue bytes = object.value(key + QStringLiteral("Bytes"));
    if (bytes.isString())
        return fromNativePath(QByteArray::fromBase64(bytes.toString().toLatin1()));
    const QJsonValue text = object.value(key);
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}
} // namespace

QJsonObject CountingTerms::toJson() const {
    QJsonArray keys;
    for (const Measure measure : measures)
        keys << measureKey(measure);
    QJsonObject object{{QStringLiteral("measures"), keys},
                       {QStringLiteral("timeout"), timeoutSeconds},
                       {QStringLiteral("password"), password}};
    if (quote.hasUnit()) {
        object.insert(QStringLiteral("unit"), billingUnitText(*quote.unit));
        object.insert(QStringLiteral("round"), roundingName(quote.rounding));
    }
    if (quote.hasPrice()) {
        object.insert(QStringLiteral("rate"), plainDecimal(*quote.rate, RateDecimals));
        object.insert(QStringLiteral("currency"), quote.currency);
        object.insert(QStringLiteral("minimum"), plainDecimal(quote.minimumCents, 2));
    }
    return object;
}

std::optional<CountingTerms> CountingTerms::fromJson(const QJsonObject &object) {
    CountingTerms terms;
    terms.measures.clear();
    for (const QJsonValue &key : object.value(QStringLiteral("measures")).toArray()) {
        const std::optional<Measure> measure = measureFromKey(key.toString());
        if (!measure)
            return std::nullopt;
        terms.measures << *measure;
    }
    terms.timeoutSeconds = object.value(QStringLiteral("timeout")).toInt();
    terms.password = object.value(QStringLiteral("password")).toBool();
    if (object.contains(QStringLiteral("unit"))) {
        terms.quote.unit = billingUnitFromText(object.value(QStringLiteral("unit")).toString());
        if (!terms.quote.unit)
            return std::nullopt;
        terms.quote.rounding =
            object.value(QStringLiteral("round")).toString() == QLatin1String("exact")
                ? UnitRounding::Exact
                : UnitRounding::StartedUnit;
    }
    if (object.contains(QStringLiteral("rate"))) {
        terms.quote.rate =
            parseDecimal(object.value(QStringLiteral("rate")).toString(), RateDecimals);
        terms.quote.currency = object.value(QStringLiteral("currency")).toString();
        const std::optional<qint64> minimum =
            parseDecimal(object.value(QStringLiteral("minimum")).toString(), 2);
        if (!terms.quote.rate || !minimum)
            return std::nullopt;
        terms.quote.minimumCents = *minimum;
    }
    return terms;
}

QByteArray ShardHeader::toLine() const {
    const QJsonObject object{
        {QStringLiteral("shard"), shard},     {QStringLiteral("shards"), shards},
        {QStringLiteral("files"), files},     {QStringLiteral("fingerprint"), fingerprint},
        {QStringLiteral("options"), options}, {QStringLiteral("version"), version}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<ShardHeader> ShardHeader::fromJson(const QJsonObject &object) {
    if (!object.value(QStringLiteral("shards")).isDouble() ||
        !object.value(QStringLiteral("options")).isObject())
        return std::nullopt;
    ShardHeader header;
    header.shard = object.value(QStringLiteral("shard")).toInt(-1);
    header.shards = object.value(QStringLiteral("shards")).toInt(0);
    header.files = object.value(QStringLiteral("files")).toInteger(-1);
    header.fingerprint = object.value(QStringLiteral("fingerprint")).toString();
    header.options = object.value(QStringLiteral("options")).toObject();
    header.version = object.value(QStringLiteral("version")).toString();
    if (header.shards < 1 || header.shard < 0 || header.shard >= header.shards || header.files < 0)
        return std::nullopt;
    return header;
}

ListFingerprint::ListFingerprint() : m_hash(QCryptographicHash::Sha256) {}

void ListFingerprint::add(const QString &path) {
    // Each path with its end, so that no two lists give the same bytes.
    m_hash.addData(toNativePath(path));
    m_hash.addData(QByteArrayView("\0", 1));
}

QString ListFingerprint::result() const {
    return QStringLiteral("sha256:") + QString::fromLatin1(m_hash.result().toHex());
}

QByteArray shardRecord(const ReportRow &row, qint64 index, const QuoteTerms &quote) {
    QJsonObject names;
    putName(names, QStringLiteral("name"), row.shownName);
    putName(names, QStringLiteral("path"), row.absolutePath);
    QByteArray front = "{\"index\":" + QByteArray::number(index);
    for (const QString &key :
         {QStringLiteral("name"), QStringLiteral("nameBytes"), QStringLiteral("pathBytes")}) {
        if (names.contains(key))
            front += ",\"" + key.toLatin1() + "\":" +
                     QJsonDocument(QJsonArray{names.value(key)})
                         .toJson(QJsonDocument::Compact)
                         .chopped(1)
                         .mid(1);
    }
    // The record of the JSON report with every measure, after these.
    const QByteArray record =
        reportRecord(ReportFormat::Json, allMeasures(), row, ReportLines::Files, quote);
    return front + ',' + record.mid(1);
}

PartLine readPartLine(const QByteArray &line) {
    PartLine part;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return part;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("total")).toBool()) {
        part.kind = PartLine::Kind::Total;
        return part;
    }
    const QJsonValue index = object.value(QStringLiteral("index"));
    if (!index.isDouble()) {
        part.header = ShardHeader::fromJson(object);
        if (part.header)
            part.kind = PartLine::Kind::Header;
        return part;
    }
    part.index = index.toInteger(-1);
    const std::optional<QString> name = takeName(object, QStringLiteral("name"));
    const std::optional<QString> path = takeName(object, QStringLiteral("path"));
    const std::optional<Unreadable> unreadable =
        unreadableFromName(object.value(QStringLiteral("unreadable")).toString());
    if (part.index < 0 || !name || !path || !unreadable)
        return part;
    ReportRow &row = part.row;
    row.shownName = *name;
    row.absolutePath = *path;
    row.result.path = *path;
    row.result.unreadable = *unreadable;
    FileCounts &counts = row.result.counts;
    for (const Measure measure : allMeasures()) {
        const QJsonValue value = object.value(measureKey(measure));
        if (!value.isDouble())
            return part;
        const qint64 number = value.toInteger(-1);
        switch (measure) {
        case Measure::Pages:
            counts.pages = number;
            break;
        case Measure::Words:
            counts.words = number;
            break;
        case Measure::Characters:
            counts.characters = number;
            break;
        case Measure::CharactersWithSpaces:
            counts.charactersWithSpaces = number;
            break;
        case Measure::Paragraphs:
            counts.paragraphs = number;
            break;
        case Measure::Lines:
            counts.lines = number;
            break;
        }
    }
    part.kind = PartLine::Kind::Record;
    return part;
}
