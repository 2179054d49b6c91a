// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The key with which the sample list is scrambled for the settings store.
inline constexpr char SampleListKey[] = "pinwheel";

// Shifts each byte of `text` up by the code of the key byte at the same
// position (the key repeats), wrapping so that every result lies in 1..255:
// a sum above 255 loses 255. The result has the text's length. An empty key
// leaves the text as it is.
QByteArray scrambleText(const QByteArray &text, const QByteArray &key);

// The inverse walk: subtracts the key byte, adding 255 to a difference below
// 1. unscrambleText(scrambleText(t, k), k) == t for every text whose bytes
// lie in 1..255.
QByteArray unscrambleText(const QByteArray &text, const QByteArray &key);

// The text stored under "Snapshot" for a list of sample paths: the paths
// joined with "|" as UTF-8 bytes (a name that is not UTF-8 keeps its bytes),
// scrambled with SampleListKey, each byte held as one character (Latin-1) so
// that the store keeps it exactly. Empty for an empty list.
QString storedSampleList(const QStringList &paths);

// The paths back from a stored text, in their stored order; nothing when the
// unscrambled text is empty. A text that was never stored this way gives
// parts that name no existing file.
QStringList sampleListFromStored(const QString &stored);

// The folder of sample files for a program whose executable is in
// `applicationFolder`: "Samples" beside it when that folder exists (a build
// tree), otherwise "../share/tallywick/samples" from it when that exists (an
// installed, unpacked or moved tree), otherwise "Samples" beside it.
QString samplesFolderFor(const QString &applicationFolder);
