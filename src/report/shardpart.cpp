// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/shardpart.h"

#include "engine/filecounter.h"
#include "report/billingunit.h"
#include "support/filehelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstring>
#include <functional>

namespace {
// Any rounding other than Exact is written "up"; fromJson reads every value but "exact" back as
// StartedUnit, so the two agree.
QString roundingName(UnitRounding rounding) {
    return rounding == UnitRounding::Exact ? QStringLiteral("exact") : QStringLiteral("up");
}

// Tries the six categories in turn and returns the first whose name equals `name`; a name matching
// none gives nothing, which makes readRecord reject the whole record.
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
    // The text is always stored under `key`; only when isPlainPath() turns it down is "<key>Bytes"
    // added, the native bytes in base64, which takeName() prefers when reading back.
    object.insert(key, text);
    if (!isPlainPath(text))
        object.insert(key + QStringLiteral("Bytes"),
                      QString::fromLatin1(toNativePath(text).toBase64()));
}

} // namespace

// Optional members are written only when they apply: "ocr" with languages, "unit" and "round" with
// a unit, "rate", "currency" and "minimum" with a price. Rate and minimum go out as decimal
// strings so that fromJson parses them back exactly.
QJsonObject CountingTerms::toJson() const {
    QJsonArray keys;
    for (const Measure measure : measures)
        keys << measureKey(measure);
    QJsonObject object{{QStringLiteral("measures"), keys},
                       {QStringLiteral("timeout"), timeoutSeconds},
                       {QStringLiteral("password"), password}};
    if (!ocrLanguages.isEmpty())
        object.insert(QStringLiteral("ocr"), ocrLanguages);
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

// The inverse of toJson(): a missing timeout reads as 0, a missing password as false and a missing
// "ocr" as no OCR; only an unknown measure key, an unknown unit or an unparsable rate or minimum
// rejects the terms.
std::optional<CountingTerms> CountingTerms::fromJson(const QJsonObject &object) {
    CountingTerms terms;
    // The default is every measure, so it is cleared first; a missing or empty "measures" array
    // then leaves no measures at all.
    terms.measures.clear();
    for (const QJsonValue &key : object.value(QStringLiteral("measures")).toArray()) {
        const std::optional<Measure> measure = measureFromKey(key.toString());
        if (!measure)
            return std::nullopt;
        terms.measures << *measure;
    }
    terms.timeoutSeconds = object.value(QStringLiteral("timeout")).toInt();
    terms.password = object.value(QStringLiteral("password")).toBool();
    terms.ocrLanguages = object.value(QStringLiteral("ocr")).toString();
    if (object.contains(QStringLiteral("unit"))) {
        terms.quote.unit = billingUnitFromText(object.value(QStringLiteral("unit")).toString());
        if (!terms.quote.unit)
            return std::nullopt;
        // A missing or unrecognised "round" gives StartedUnit, the same way roundingName() writes
        // every non-exact rounding as "up".
        terms.quote.rounding =
            object.value(QStringLiteral("round")).toString() == QLatin1String("exact")
                ? UnitRounding::Exact
                : UnitRounding::StartedUnit;
    }
    // Rate and minimum are read together: both must parse, the rate to RateDecimals places and the
    // minimum to 2, or the terms are rejected.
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

// The header as one compact JSON object with a '\n' appended, the first line of a part.
QByteArray ShardHeader::toLine() const {
    const QJsonObject object{
        {QStringLiteral("shard"), shard},     {QStringLiteral("shards"), shards},
        {QStringLiteral("files"), files},     {QStringLiteral("fingerprint"), fingerprint},
        {QStringLiteral("options"), options}, {QStringLiteral("version"), version}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A numeric "shards" and an object "options" mark the header; readPartLine relies on this to tell
// a header from other lines that lack an index.
std::optional<ShardHeader> ShardHeader::fromJson(const QJsonObject &object) {
    if (!object.value(QStringLiteral("shards")).isDouble() ||
        !object.value(QStringLiteral("options")).isObject())
        return std::nullopt;
    ShardHeader header;
    // Missing members default to -1 for shard and files, so they fail the range check below
    // instead of passing as zero.
    header.shard = object.value(QStringLiteral("shard")).toInt(-1);
    header.shards = object.value(QStringLiteral("shards")).toInt(0);
    header.files = object.value(QStringLiteral("files")).toInteger(-1);
    header.fingerprint = object.value(QStringLiteral("fingerprint")).toString();
    header.options = object.value(QStringLiteral("options")).toObject();
    header.version = object.value(QStringLiteral("version")).toString();
    // Shards are numbered from 0: with shards 3, shard may be 0, 1 or 2, and shard 3 is rejected.
    if (header.shards < 1 || header.shard < 0 || header.shard >= header.shards || header.files < 0)
        return std::nullopt;
    return header;
}

ListFingerprint::ListFingerprint() : m_hash(QCryptographicHash::Sha256) {}

void ListFingerprint::add(const QString &path) {
    // Each path with its end, so that no two lists give the same bytes.
    m_hash.addData(toNativePath(path));
    // The NUL after each path keeps the lists ["ab","c"] and ["a","bc"] apart: they hash "ab\0c\0"
    // and "a\0bc\0".
    m_hash.addData(QByteArrayView("\0", 1));
}

// The hex digest of the SHA-256 hash of every path added so far, prefixed with "sha256:".
QString ListFingerprint::result() const {
    return QStringLiteral("sha256:") + QString::fromLatin1(m_hash.result().toHex());
}

// Writes "index" and the name members by hand so that they come before the JSON report's own
// members; "path" is not added here because the report's record already carries it.
QByteArray shardRecord(const ReportRow &row, qint64 index, const QuoteTerms &quote) {
    QJsonObject names;
    putName(names, QStringLiteral("name"), row.shownName);
    putName(names, QStringLiteral("path"), row.absolutePath);
    QByteArray front = "{\"index\":" + QByteArray::number(index);
    // nameBytes and pathBytes exist only for names that are not UTF-8, so the contains() check
    // skips them for ordinary files.
    for (const QString &key :
         {QStringLiteral("name"), QStringLiteral("nameBytes"), QStringLiteral("pathBytes")}) {
        // Each value is written as a one-element JSON array with its brackets cut off, which gives
        // a fully escaped JSON string: ["a\"b"] becomes "a\"b".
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
    // mid(1) drops the record's opening brace, so its members follow the front after the comma;
    // the record's closing brace and its line end are kept.
    return front + ',' + record.mid(1);
}

namespace {
// The members of a record, by name.
using MemberLookup = std::function<QJsonValue(QLatin1StringView)>;

// The members of a flat object of strings, whole numbers, true, false and
// null, as records are: read directly, at a fraction of QJsonDocument's cost
// over a million records. Nothing for anything else (a nested value, a
// fraction), which QJsonDocument then reads.
class FlatObject {
public:
    // Reads one line into m_members and returns false on anything outside the flat subset, so that
    // the caller can fall back to QJsonDocument. Only whitespace may follow the closing brace.
    bool parse(const QByteArray &line) {
        m_text = line.constData();
        m_end = m_text + line.size();
        m_at = m_text;
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return atEnd();
        for (;;) {
            skipSpace();
            std::optional<QString> key = string();
            skipSpace();
            if (!key || !take(':'))
                return false;
            skipSpace();
            std::optional<QJsonValue> value = scalar();
            if (!value)
                return false;
            m_members.append({std::move(*key), std::move(*value)});
            skipSpace();
            if (take('}'))
                return atEnd();
            if (!take(','))
                return false;
        }
    }
    // A linear search in which the first member with the key wins; a missing key gives Undefined,
    // as QJsonObject::value() does.
    QJsonValue value(QLatin1StringView key) const {
        for (const auto &member : m_members) {
            if (member.first == key)
                return member.second;
        }
        return QJsonValue(QJsonValue::Undefined);
    }

private:
    bool take(char c) {
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    void skipSpace() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\r' || *m_at == '\n'))
            ++m_at;
    }
    bool atEnd() {
        skipSpace();
        return m_at == m_end;
    }
    // Matches a literal at the cursor without looking past it; text such as "nullx" then fails at
    // the ',' or '}' that parse() expects next.
    bool word(const char *text) {
        const qsizetype length = qsizetype(std::strlen(text));
        if (m_end - m_at < length || std::memcmp(m_at, text, size_t(length)) != 0)
            return false;
        m_at += length;
        return true;
    }
    // Accepts only strings without escapes or control characters and decodes their bytes as UTF-8;
    // a backslash or an unterminated string gives nothing, and the whole line then goes to
    // QJsonDocument.
    std::optional<QString> string() {
        if (!take('"'))
            return std::nullopt;
        const char *start = m_at;
        while (m_at < m_end && *m_at != '"' && *m_at != '\\' &&
               static_cast<unsigned char>(*m_at) >= 0x20)
            ++m_at;
        if (m_at < m_end && *m_at == '"') {
            const QString text = QString::fromUtf8(start, m_at - start);
            ++m_at;
            return text;
        }
        return std::nullopt; // an escape: for QJsonDocument
    }
    // A string, null, true, false or a whole number; everything else gives nothing.
    std::optional<QJsonValue> scalar() {
        if (m_at < m_end && *m_at == '"') {
            std::optional<QString> text = string();
            if (!text)
                return std::nullopt;
            return QJsonValue(*text);
        }
        if (word("null"))
            return QJsonValue(QJsonValue::Null);
        if (word("true"))
            return QJsonValue(true);
        if (word("false"))
            return QJsonValue(false);
        const char *start = m_at;
        take('-');
        qint64 number = 0;
        int digits = 0;
        // At most 15 digits, so the value stays below 2^53 and a double holds it exactly:
        // 999999999999999 is accepted.
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9' && digits < 15) {
            number = number * 10 + (*m_at - '0');
            ++m_at;
            ++digits;
        }
        // A 16th digit, a fraction or an exponent gives nothing instead of a rounded value; a lone
        // '-' has no digits and fails the same way.
        if (digits == 0 || (m_at < m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E' ||
                                             (*m_at >= '0' && *m_at <= '9'))))
            return std::nullopt;
        return QJsonValue(*start == '-' ? -number : number);
    }

    const char *m_text = nullptr;
    const char *m_end = nullptr;
    const char *m_at = nullptr;
    QList<std::pair<QString, QJsonValue>> m_members;
};

// A name or path: its exact bytes when it is not UTF-8, its text otherwise.
std::optional<QString> takeName(const MemberLookup &value, QLatin1StringView key,
                                QLatin1StringView bytesKey) {
    // The base64 bytes take precedence over the text; when neither member is a string, the record
    // is invalid.
    const QJsonValue bytes = value(bytesKey);
    if (bytes.isString())
        return fromNativePath(QByteArray::fromBase64(bytes.toString().toLatin1()));
    const QJsonValue text = value(key);
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

// A record from its members.
PartLine readRecord(const MemberLookup &value) {
    PartLine part;
    part.index = value(QLatin1StringView("index")).toInteger(-1);
    const std::optional<QString> name =
        takeName(value, QLatin1StringView("name"), QLatin1StringView("nameBytes"));
    const std::optional<QString> path =
        takeName(value, QLatin1StringView("path"), QLatin1StringView("pathBytes"));
    const std::optional<Unreadable> unreadable =
        unreadableFromName(value(QLatin1StringView("unreadable")).toString());
    if (part.index < 0 || !name || !path || !unreadable)
        return part;
    ReportRow &row = part.row;
    row.shownName = *name;
    row.absolutePath = *path;
    // The result's path is the absolute path, the same as absolutePath.
    row.result.path = *path;
    row.result.unreadable = *unreadable;
    FileCounts &counts = row.result.counts;
    // All six measures must be numbers. shardRecord writes every measure, so a null here, as the
    // ordinary report gives for an unselected measure, rejects the record.
    const std::pair<const char *, qint64 *> measures[] = {
        {"pages", &counts.pages},           {"words", &counts.words},
        {"characters", &counts.characters}, {"charactersWithSpaces", &counts.charactersWithSpaces},
        {"paragraphs", &counts.paragraphs}, {"lines", &counts.lines}};
    for (const auto &[key, field] : measures) {
        const QJsonValue number = value(QLatin1StringView(key));
        if (!number.isDouble())
            return part;
        *field = number.toInteger(-1);
    }
    // Pages without text are optional, but when present they must be a string that
    // pagesFromRanges() accepts, such as "3-7,12".
    const QJsonValue pages = value(QLatin1StringView("pagesWithoutTextList"));
    if (!pages.isUndefined()) {
        const std::optional<QList<qint32>> list = pagesFromRanges(pages.toString());
        if (!pages.isString() || !list)
            return part;
        row.result.pagesWithoutText = *list;
    }
    const QJsonValue ocrPages = value(QLatin1StringView("ocrPages"));
    // OCR pages are optional, but when present they must be a non-negative number.
    if (!ocrPages.isUndefined()) {
        if (!ocrPages.isDouble() || ocrPages.toInteger(-1) < 0)
            return part;
        row.result.ocrPages = static_cast<qint32>(ocrPages.toInteger());
    }
    part.kind = PartLine::Kind::Record;
    return part;
}
} // namespace

// Tries the cheap FlatObject first and keeps its result only when the line parsed and has a
// numeric index. Headers, whose "options" member is nested, and records with escapes or fractions
// are read by QJsonDocument instead.
PartLine readPartLine(const QByteArray &line) {
    // Records first, the way that costs least.
    FlatObject flat;
    if (flat.parse(line) && flat.value(QLatin1StringView("index")).isDouble())
        return readRecord([&](QLatin1StringView key) { return flat.value(key); });

    PartLine part;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return part;
    const QJsonObject object = document.object();
    // A totals line is recognised by "total":true, and none of its other members are read.
    if (object.value(QStringLiteral("total")).toBool()) {
        part.kind = PartLine::Kind::Total;
        return part;
    }
    // An object without a numeric index can only be a header; if ShardHeader::fromJson() turns it
    // down, the line stays Invalid.
    if (!object.value(QStringLiteral("index")).isDouble()) {
        part.header = ShardHeader::fromJson(object);
        if (part.header)
            part.kind = PartLine::Kind::Header;
        return part;
    }
    return readRecord([&](QLatin1StringView key) { return object.value(key); });
}
