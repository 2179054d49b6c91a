// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The programs the engine runs. On Linux qpdf and pdftk are package
// dependencies found on PATH; a Windows build would write its embedded copies
// here instead.
struct ToolSet {
    QString worker; // tallywick-worker, which reads the PDFs (required)
    QString qpdf;   // first page-count fallback (optional; empty disables it)
    QString pdftk;  // toolkit, page-count fallback after qpdf (optional; empty disables it)

    bool hasRequired() const { return !worker.isEmpty(); }
};

// Looks each program up once: the worker beside the running program, then in
// the libexec folder of the tree it is installed in; qpdf and pdftk on PATH.
// Missing programs are left empty. Needs the application object.
ToolSet locateTools();

// A message for the user naming the missing required programs and what to do
// about it, or an empty string when nothing required is missing.
QString missingToolsMessage(const ToolSet &tools);
