// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingversions.h"

#include <poppler-config.h>

QString extractorVersion() {
    return QStringLiteral("poppler " POPPLER_VERSION);
}

CountCacheVersions countCacheVersions() {
    return {QString::number(CountingRulesVersion), extractorVersion()};
}
