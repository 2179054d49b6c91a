// SPDX-License-Identifier: GPL-3.0-or-later
#include "readback.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {
// Runs readback.py from the source tree with the kind and the path, and parses its stdout as JSON.
// error is only ever written, never cleared, so callers pass it empty.
QJsonDocument runReader(const QString &kind, const QString &path, QString *error) {
    QProcess reader;
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral(TALLYWICK_SOURCE_DIR "/tests/report/readback.py"), kind, path});
    // A timeout, a crash or a non-zero exit puts the script's stderr into error and returns a null
    // document, whose object() and array() are empty.
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        *error =
            QStringLiteral("reader failed: ") + QString::fromUtf8(reader.readAllStandardError());
        return {};
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(reader.readAllStandardOutput(), &parse);
    // On a parse error the message goes into error, and the null document is still returned.
    if (parse.error != QJsonParseError::NoError)
        *error = parse.errorString();
    return document;
}
} // namespace

XlsxContent readXlsx(const QString &path) {
    XlsxContent content;
    // On failure root is empty, so every field below stays empty and content.error explains why.
    const QJsonObject root = runReader(QStringLiteral("xlsx"), path, &content.error).object();
    for (const QJsonValue &sheet : root.value(QLatin1String("sheets")).toArray())
        content.sheets << sheet.toString();
    const QJsonObject cells = root.value(QLatin1String("cells")).toObject();
    for (auto cell = cells.begin(); cell != cells.end(); ++cell) {
        const QJsonObject object = cell.value().toObject();
        content.cells.insert(cell.key(), {object.value(QLatin1String("type")).toString(),
                                          object.value(QLatin1String("value")).toString(),
                                          object.value(QLatin1String("formula")).toBool()});
    }
    const QJsonObject widths = root.value(QLatin1String("widths")).toObject();
    for (auto width = widths.begin(); width != widths.end(); ++width)
        content.widths.insert(width.key().toInt(), width.value().toDouble());
    return content;
}

QList<QStringList> readCsv(const QString &path, QString *error) {
    QList<QStringList> records;
    // Each element of the JSON array is one record, and each element inside it is one field.
    for (const QJsonValue &record : runReader(QStringLiteral("csv"), path, error).array()) {
        QStringList fields;
        for (const QJsonValue &field : record.toArray())
            fields << field.toString();
        records << fields;
    }
    return records;
}
