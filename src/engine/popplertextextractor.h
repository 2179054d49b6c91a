// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/fileidentity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class GooFile;
class PDFDoc;

// Extracts the text of a PDF inside this process with Poppler's own text
// class, byte for byte what `pdftotext -enc UTF-8 -eol dos` writes for the
// same pages: UTF-8, CR LF after every line, a form feed after every page.
// This is the only file that uses Poppler's private API.
//
// Poppler's global state is set up once per process by the first extractor;
// its error messages never reach stderr: they are counted, and the first one
// since open() is kept as the reason for a damaged file. One extractor is used
// by one thread at a time.
class PopplerTextExtractor {
public:
    enum class OpenStatus {
        Ok,
        NeedsPassword, // encrypted, and no password was given
        WrongPassword, // encrypted, and the password opens it neither as owner nor as user
        Damaged,       // not a PDF, or damaged beyond repair
        Missing,       // not there, not a regular file, or not readable
    };

    PopplerTextExtractor();
    ~PopplerTextExtractor();
    PopplerTextExtractor(const PopplerTextExtractor &) = delete;
    PopplerTextExtractor &operator=(const PopplerTextExtractor &) = delete;

    // Opens `path`, closing any document opened before. Only a regular file
    // is opened, and without waiting: anything else is Missing. A password is
    // tried as the owner and as the user password (as UTF-8, and as Latin-1
    // when it has other characters); a document that opens without a
    // password opens whatever password is given.
    OpenStatus open(const QString &path, const QString &password = {});

    // The open document's own page count. After NeedsPassword or
    // WrongPassword, the count that the document's page tree states where it
    // can be read without the password; 0 otherwise.
    int pageCount() const;

    // Streams the text of pages `firstPage` to `lastPage` (counted from 1) to
    // `onText` in pieces of at most about 64 KiB, as the pages are read: the
    // whole text is never held. `shouldStop`, when given, is asked between
    // pages and while a page is drawn; once it says true the text ends early.
    // Returns false, without calling `onText`, when no document is open or the
    // range is not within 1 to pageCount(); returns true otherwise, also when
    // stopped early. `afterEachPage`, when given, is called with the page's
    // number once each page is read and all of its text has gone to `onText`.
    bool extract(int firstPage, int lastPage, const std::function<void(QByteArrayView)> &onText,
                 const std::function<bool()> &shouldStop = {},
                 const std::function<void(int)> &afterEachPage = {});

    // Whether page `page` of the open document draws at least one image:
    // an image XObject or an inline image that its content actually paints,
    // also within forms, patterns and annotations. Images that are only
    // listed among the page's resources do not count. False when no document
    // is open or the page does not exist.
    bool drawsImage(int page);

    // Page `page` drawn at `dpi` in 8-bit grey on white, as Poppler's own
    // renderer draws it: one byte a pixel, rows of `rowBytes` bytes, top row
    // first. A page too large for `maxPixels` at `dpi` is drawn at the
    // resolution that fits, which `dpi` of the result tells. Empty when no
    // document is open, the page does not exist or the picture could not be
    // made.
    struct GreyPage {
        QByteArray pixels;
        int width = 0;
        int height = 0;
        int rowBytes = 0;
        double dpi = 0;
    };
    GreyPage renderGrey(int page, double dpi, double maxPixels);

    // The state of the file open now, as its descriptor shows it; nothing when
    // none is open.
    std::optional<FileIdentity> openIdentity() const;

    // A BLAKE2b-256 digest of the very bytes the open document is parsed from:
    // those read into memory, or for a larger file a pass over it through the
    // same descriptor. Nothing when no document is open, or when the file
    // changed between open() and the end of the hashing, so that a digest
    // always belongs to what is counted.
    std::optional<QByteArray> contentHash();

    // The first error Poppler reported since open(), for messages; empty when
    // there was none.
    QString firstError() const;
    // How many errors Poppler reported since open().
    qint64 errorCount() const;

private:
    std::unique_ptr<GooFile> m_file;
    int m_descriptor = -1; // m_file's, which owns it
    std::optional<FileIdentity> m_identityAtOpen;
    std::optional<QByteArray> m_contentHash;
    // The whole file, when it is small enough to be read at once; the
    // document's stream reads from here rather than from the file.
    QByteArray m_bytes;
    std::unique_ptr<PDFDoc> m_document;
    int m_lockedPageCount = 0;
};
