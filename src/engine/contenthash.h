// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/fileidentity.h"

#include <QByteArray>

#include <optional>

class QString;

// A file's content as one digest, and the state of the file it was read from.
struct ContentHash {
    QByteArray digest; // BLAKE2b-256 of every byte of the file
    FileIdentity identity;
};

// Reads the whole file that `path` names and hashes its content. Nothing when
// it cannot be read, or when it changed while it was being read, so that a
// digest always belongs to one state of the file.
std::optional<ContentHash> hashFileContent(const QString &path);
