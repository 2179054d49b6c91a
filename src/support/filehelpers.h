// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// Paths are held as QString. Names that are not valid UTF-8 keep their bytes:
// each byte that does not decode is held as the lone surrogate U+DC80..U+DCFF,
// so that every name read from a folder can be opened again.
QString fromNativePath(const QByteArray &native);
QByteArray toNativePath(const QString &path);

// True when the path survives an ordinary UTF-8 round trip, so that Qt's own
// file classes and child processes can be given it as it is.
bool isPlainPath(const QString &path);

// The folder separator of this platform.
QChar pathSeparator();

// True for an existing file or folder whose status can be read.
bool pathExists(const QString &path);

// Deletes a file; never fails and reports nothing.
void removeFileQuietly(const QString &path);

// The text after the last separator; the whole path when it holds none.
QString fileNamePart(const QString &path);

// The path cut before its last "."; the whole path when it holds no ".".
QString pathWithoutExtension(const QString &path);

// Repairs a path joined from a folder and a name. Doubled separators are
// collapsed in one pass (three in a row become two). A leading run of
// separators becomes `leadingRun` separators: two for a Windows network path,
// one for a POSIX root.
QString fixPathSlashes(const QString &path, QChar separator, int leadingRun);
QString fixPathSlashes(const QString &path);

// The size of a file in bytes; 0 when it cannot be opened.
qint64 fileSize(const QString &path);

// True when the path is an existing folder.
bool isFolderPath(const QString &path);

// True when the path is an existing file (not a folder) that can be examined.
bool isOpenableFile(const QString &path);

// The platform's attribute bits of a path, with the Windows values: hidden 2,
// system 4, directory 16, archive 32. On Linux a name that begins with "." is
// hidden; there are no system or archive bits. -1 when it cannot be read.
int fileAttributes(const QString &path);
