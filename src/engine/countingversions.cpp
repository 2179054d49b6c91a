// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingversions.h"

#include "engine/ocrreader.h"

#include <poppler-config.h>

QString extractorVersion() {
    return QStringLiteral("poppler " POPPLER_VERSION);
}

QString programVersion() {
    return QStringLiteral("tallywick " TALLYWICK_VERSION);
}

CountCacheVersions countCacheVersions(const QString &ocrLanguages) {
    QString extractor = extractorVersion();
    if (!ocrLanguages.isEmpty())
        extractor += QStringLiteral(" + OCR ") + ocrLanguages + QStringLiteral(" (") +
                     ocrFingerprint(ocrLanguages) + QLatin1Char(')');
    return {QString::number(CountingRulesVersion), extractor, programVersion()};
}
