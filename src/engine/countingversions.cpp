// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingversions.h"

#include "engine/ocrreader.h"

#include <poppler-config.h>
#include <unicode/uversion.h>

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
    // Thai, Lao, Khmer and Myanmar words follow ICU's dictionaries, which
    // change from one ICU to the next.
    return {QString::number(CountingRulesVersion) + QStringLiteral(" icu " U_ICU_VERSION),
            extractor, programVersion()};
}
