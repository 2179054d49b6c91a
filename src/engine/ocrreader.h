// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace tesseract {
class TessBaseAPI;
}

// Reading scanned pages with Tesseract. Languages are named as Tesseract names
// its data files ("eng", "deu", "chi_sim"); several are joined by '+'.

// The languages whose data Tesseract finds installed, sorted; its own data
// for orientation and equations are no languages. Asked of Tesseract once per
// process.
QStringList installedOcrLanguages();

// English, plus the language of `locale` when its data is installed; only
// the installed ones of the two, joined by '+'. Empty when neither is.
QString defaultOcrLanguages(const QStringList &installed,
                            const QLocale &locale = QLocale::system());

// One line for a usage error when `languages` is empty or names a language
// that is not installed: which one, and the installed ones; empty when all
// are installed.
QString ocrLanguagesProblem(const QString &languages, const QStringList &installed);

// Tesseract's version, as "tesseract 5.3.0".
QString ocrEngineVersion();

// What decides the text that reading with `languages` gives: Tesseract's
// version and the size and time of each language's data file. A result read
// with OCR is kept under it.
QString ocrFingerprint(const QString &languages);

// Reads the text of pictures of pages, one at a time, in the calling thread.
// The languages' data are loaded once, at the first page, and again only
// when other languages are asked for.
class OcrReader {
public:
    OcrReader();
    ~OcrReader();
    OcrReader(const OcrReader &) = delete;
    OcrReader &operator=(const OcrReader &) = delete;

    // The text of an 8-bit grey picture drawn at `dpi` (one byte a pixel,
    // rows of `rowBytes` bytes, top row first), as UTF-8 with LF after each
    // line. Nothing, with one line in `failure`, when the languages cannot be
    // loaded or reading takes longer than `limit` (zero: no limit).
    std::optional<QByteArray> read(const QString &languages, const uchar *pixels, int width,
                                   int height, int rowBytes, int dpi,
                                   std::chrono::milliseconds limit, QString *failure);

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    QString m_languages; // loaded into m_api
};
