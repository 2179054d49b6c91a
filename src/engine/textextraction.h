// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/processrunner.h"

#include <QString>
#include <QStringList>

// The arguments for pdftotext: Latin-1 text (one byte per character), CR LF
// line ends and a form feed after each page, written to `outputPath`. A
// password is given both as owner and as user password.
QStringList pdftotextArguments(const QString &pdfPath, const QString &password,
                               const QString &outputPath);

// The arguments for pdfinfo on one file, with the same password handling.
QStringList pdfinfoArguments(const QString &pdfPath, const QString &password);

// Runs pdftotext and waits for it. Success shows as a file at `outputPath`;
// after an abnormal end (crash, cancel) any partial output is removed.
ProcessOutcome extractPdfText(const QString &extractor, const QString &pdfPath,
                              const QString &password, const QString &outputPath,
                              const CancelToken *cancel = nullptr);

// A path that a child process can be given for `path`. Names that are not
// valid UTF-8 cannot pass through an argument list as text, so they are
// reached through a link in `scratchFolder`; `cleanup` then names that link.
QString toolVisiblePath(const QString &path, const QString &scratchFolder, QString *cleanup);

// The first line of a tool's error output that says something, for messages.
QString firstErrorLine(const QByteArray &standardError);
