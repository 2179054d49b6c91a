// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/countcache.h"

#include <QString>

// The version of the rules that turn a document's text into its six counts:
// the measures, the no-text test and how pages are found. Raise it with any
// change that can give some document other figures, so that counts kept from
// before are no longer used.
inline constexpr int CountingRulesVersion = 4;

// The version of the Poppler library that the workers read PDFs with, as
// "poppler 22.12.0".
QString extractorVersion();

// This program's version, as "tallywick 1.2.0": a fix in it can change
// figures without any change to the rules' version.
QString programVersion();

// The versions the count cache keys its counts by; for counts read with OCR
// in `ocrLanguages`, the extractor's names Tesseract and the languages' data
// as well.
CountCacheVersions countCacheVersions(const QString &ocrLanguages = {});
