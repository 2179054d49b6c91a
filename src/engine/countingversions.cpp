// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingversions.h"

#include <poppler-config.h>

QString extractorVersion() {
    return QStringLiteral("poppler " POPPLER_VERSION);
}

QString programVersion() {
    return QStringLiteral("tallywick " TALLYWICK_VERSION);
}

CountCacheVersions countCacheVersions() {
    return {QString::number(CountingRulesVersion), extractorVersion(), programVersion()};
}
