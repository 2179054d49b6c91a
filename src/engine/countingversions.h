// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/countcache.h"
#include "support/tooldeployment.h"

#include <QByteArray>
#include <QString>

class CancelToken;

// The version of the rules that turn a document's text into its six counts:
// the measures, the no-text test and how pages are found. Raise it with any
// change that can give some document other figures, so that counts kept from
// before are no longer used.
inline constexpr int CountingRulesVersion = 1;

// The text extractor's version as "poppler 22.12.0", read from what `pdftotext
// -v` prints; another extractor is named by its own first line. Empty when the
// output names no version.
QString extractorVersionFromOutput(const QByteArray &output);

// The version of the extractor that the engine counts with. Asks the tool
// once per process (at most ten seconds; cancelling `cancel` ends the wait at
// once); empty when it cannot tell. Safe to call from any thread.
QString extractorVersion(const ToolSet &tools, const CancelToken *cancel = nullptr);

// The versions the count cache keys its counts by; an empty extractor version
// means the counts cannot be trusted to be comparable, and no cache is used.
CountCacheVersions countCacheVersions(const ToolSet &tools, const CancelToken *cancel = nullptr);
