#include "engine/countingversions.h"

#include <poppler-config.h>

QString extractorVersion() {
    return QStringLiteral("poppler " POPPLER_VERSION);
}

CountCacheVersions countCacheVersions() {
    return {QString::number(CountingRulesVersion), extractorVersion()};
}
