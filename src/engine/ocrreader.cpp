// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ocrreader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <mutex>
#include <string>
#include <vector>

namespace {
// The data folder and the installed language names, which are filtered, sorted and unique.
struct InstalledData {
    QString folder;
    QStringList languages;
};

// "osd" and "equ" data files lie among the languages but are not offered as languages.
bool isLanguage(const QString &name) {
    return !name.isEmpty() && name != QLatin1String("osd") && name != QLatin1String("equ");
}

// Loads `languages` into `api`. Tesseract's messages (a missing data file,
// an estimated resolution) go nowhere: the caller says what went wrong.
bool initialise(tesseract::TessBaseAPI &api, const char *languages) {
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{"/dev/null"};
    return api.Init(nullptr, languages, tesseract::OEM_DEFAULT, nullptr, 0, &names, &values,
                    false) == 0;
}

// Tesseract knows where its data lie once a language is loaded. Without
// English, whose data come with it, the folder it looks in by default is
// listed as it would list it.
const InstalledData &installedData() {
    // The statics and call_once make the search run once per process, safely across threads. Data
    // installed afterwards is not seen until the program restarts.
    static InstalledData data;
    static std::once_flag found;
    std::call_once(found, [] {
        tesseract::TessBaseAPI api;
        if (initialise(api, "eng")) {
            data.folder = QString::fromLocal8Bit(api.GetDatapath());
            std::vector<std::string> names;
            api.GetAvailableLanguagesAsVector(&names);
            for (const std::string &name : names)
                data.languages << QString::fromStdString(name);
        } else {
            // Without a loaded language, TESSDATA_PREFIX or a fixed folder is searched. Each
            // language name is the file name before ".traineddata", as "deu" from
            // "deu.traineddata".
            data.folder = qEnvironmentVariable(
                "TESSDATA_PREFIX", QStringLiteral("/usr/share/tesseract-ocr/5/tessdata"));
            for (const QFileInfo &file :
                 QDir(data.folder).entryInfoList({QStringLiteral("*.traineddata")}, QDir::Files))
                data.languages << file.completeBaseName();
        }
        // Sorting before removeDuplicates gives a stable, ordered list, whichever branch filled
        // it.
        data.languages.removeIf([](const QString &name) { return !isLanguage(name); });
        data.languages.sort();
        data.languages.removeDuplicates();
    });
    return data;
}

// Tesseract calls this while it recognises; returning true stops it. `monitor` is the ETEXT_DESC
// that read() passes itself as through cancel_this.
bool cancelWhenLate(void *monitor, int) {
    return static_cast<tesseract::ETEXT_DESC *>(monitor)->deadline_exceeded();
}
} // namespace

QStringList installedOcrLanguages() {
    return installedData().languages;
}

// English comes first when installed, then the locale's own language. A German locale with eng and
// deu installed gives "eng+deu", and an English locale gives only "eng". An empty string means
// neither is installed.
QString defaultOcrLanguages(const QStringList &installed, const QLocale &locale) {
    QStringList chosen;
    if (installed.contains(QLatin1String("eng")))
        chosen << QStringLiteral("eng");
    // Tesseract names most languages by their ISO 639-2 terminology code.
    QString own = QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T);
    // Chinese data comes split by script: a traditional-script locale takes chi_tra, and any other
    // takes chi_sim.
    if (locale.language() == QLocale::Chinese)
        own = locale.script() == QLocale::TraditionalChineseScript ? QStringLiteral("chi_tra")
                                                                   : QStringLiteral("chi_sim");
    if (!own.isEmpty() && installed.contains(own) && !chosen.contains(own))
        chosen << own;
    return chosen.join(QLatin1Char('+'));
}

// An empty string means every language given is installed. Otherwise only the first missing one is
// named: "eng+xyz" with eng installed reports "xyz".
QString ocrLanguagesProblem(const QString &languages, const QStringList &installed) {
    const QString list = installed.isEmpty() ? QStringLiteral("none; install one, for example "
                                                              "with apt install tesseract-ocr-eng")
                                             : installed.join(QStringLiteral(", "));
    if (languages.isEmpty())
        return QStringLiteral("--ocr needs a language; installed: %1").arg(list);
    for (const QString &language : languages.split(QLatin1Char('+'))) {
        if (!installed.contains(language))
            return QStringLiteral("OCR language \"%1\" is not installed; installed: %2")
                .arg(language, list);
    }
    return {};
}

QString ocrEngineVersion() {
    return QStringLiteral("tesseract ") + QString::fromLatin1(tesseract::TessBaseAPI::Version());
}

// The engine version, followed by each language's data file size and modification time in
// milliseconds, as "eng:size:time". Replacing a data file therefore changes the fingerprint and
// the cache versions built from it.
QString ocrFingerprint(const QString &languages) {
    QStringList parts{ocrEngineVersion()};
    for (const QString &language : languages.split(QLatin1Char('+'))) {
        const QFileInfo data(
            QDir(installedData().folder).filePath(language + QStringLiteral(".traineddata")));
        parts << QStringLiteral("%1:%2:%3")
                     .arg(language)
                     .arg(data.size())
                     .arg(data.lastModified().toMSecsSinceEpoch());
    }
    return parts.join(QLatin1Char(' '));
}

OcrReader::OcrReader() = default;

OcrReader::~OcrReader() {
    if (m_api)
        m_api->End();
}

std::optional<QByteArray> OcrReader::read(const QString &languages, const uchar *pixels, int width,
                                          int height, int rowBytes, int dpi,
                                          std::chrono::milliseconds limit, QString *failure) {
    // The loaded engine is reused from page to page while the languages stay the same. A failed
    // Init resets the engine and leaves m_languages empty, so the next call tries again instead of
    // using a half-loaded engine.
    if (!m_api || m_languages != languages) {
        m_api = std::make_unique<tesseract::TessBaseAPI>();
        m_languages.clear();
        if (!initialise(*m_api, languages.toUtf8().constData())) {
            m_api.reset();
            if (failure)
                *failure = QStringLiteral("the OCR data for %1 could not be loaded").arg(languages);
            return std::nullopt;
        }
        m_languages = languages;
        // Scans are dark text on a light page; reading every line that is
        // not sure of itself again inverted would cost a third more time.
        m_api->SetVariable("tessedit_do_invert", "0");
    }
    m_api->SetPageSegMode(tesseract::PSM_AUTO);
    // One byte per pixel means a grey image, and rowBytes is the stride between rows.
    m_api->SetImage(pixels, width, height, 1, rowBytes);
    m_api->SetSourceResolution(dpi);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancelWhenLate;
    monitor.cancel_this = &monitor;
    // A limit of zero or less sets no deadline, so only a failure can stop recognition.
    if (limit.count() > 0)
        monitor.set_deadline_msecs(static_cast<int32_t>(limit.count()));
    const int status = m_api->Recognize(&monitor);
    // A deadline that passed counts as failure even when Recognize reports success. Clear drops
    // the page but keeps the languages loaded. The message rounds down: a 1500 ms limit reads "1
    // s".
    if (status != 0 || monitor.deadline_exceeded()) {
        m_api->Clear();
        if (failure)
            *failure = monitor.deadline_exceeded()
                           ? QStringLiteral("OCR took longer than %1 s").arg(limit.count() / 1000)
                           : QStringLiteral("OCR failed");
        return std::nullopt;
    }
    // GetUTF8Text hands over a new[] buffer, which the unique_ptr<char[]> frees. A null text
    // becomes an empty array, not nothing.
    const std::unique_ptr<char[]> text(m_api->GetUTF8Text());
    m_api->Clear();
    return QByteArray(text ? text.get() : "");
}
