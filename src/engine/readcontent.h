// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/fileidentity.h"

#include <QByteArray>

// The content a worker read: a BLAKE2b-256 digest of the very bytes it parsed
// (empty unless it was asked for), and the state of the file they came from,
// as the open descriptor showed it.
struct ReadContent {
    QByteArray hash;
    FileIdentity identity;
    // The file's times were old enough, as its reading began, for its status
    // data to stand for this content from now on: a file written again within
    // one tick of a coarse file system clock keeps its times.
    bool settled = false;

    // Read from the same bytes of the same file, whenever it was read.
    bool sameAs(const ReadContent &other) const {
        return hash == other.hash && identity.device == other.identity.device &&
               identity.inode == other.identity.inode && identity.size == other.identity.size &&
               identity.modified == other.identity.modified;
    }

    bool operator==(const ReadContent &) const = default;
};
