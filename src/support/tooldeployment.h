// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The external tools the engine runs. On Linux they are package dependencies
// found on PATH; a Windows build would write its embedded copies here instead.
struct ToolSet {
    QString pdftotext; // text extractor (required)
    QString pdfinfo;   // document information, for page counts (required)
    QString pdftk;     // toolkit, page-count fallback (optional; empty disables it)

    bool hasRequired() const { return !pdftotext.isEmpty() && !pdfinfo.isEmpty(); }
};

// Looks each tool up once, on PATH. Missing tools are left empty.
ToolSet locateTools();

// A message for the user naming the missing required tools and the package
// that provides them, or an empty string when nothing required is missing.
QString missingToolsMessage(const ToolSet &tools);
