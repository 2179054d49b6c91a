#include "engine/popplertextextractor.h"

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <mutex>
#include <optional>

namespace {
constexpr qsizetype chunkSize = 64 * 1024;
constexpr int maxErrorLength = 200;

// Errors arrive on the thread that reads the document; a damaged file can
// report millions of them, so only a count and the first one are kept.
thread_local qint64 errorsSinceOpen = 0;
thread_local QByteArray firstErrorSinceOpen;

void keepError(ErrorCategory, Goffset, const char *message) {
    if (errorsSinceOpen++ == 0 && message)
        firstErrorSinceOpen = QByteArray(message).left(maxErrorLength);
}

void preparePoppler() {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        setErrorCallback(keepError);
        if (!globalParams)
            globalParams = std::make_unique<GlobalParams>();
        globalParams->setTextEncoding("UTF-8");
    });
}

struct TextSink {
    const std::function<void(QByteArrayView)> &onText;
    QByteArray buffer;

    void flush() {
        if (!buffer.isEmpty())
            onText(buffer);
        buffer.clear();
    }
};

void collectText(void *stream, const char *text, int length) {
    auto *sink = static_cast<TextSink *>(stream);
    sink->buffer.append(text, length);
    if (sink->buffer.size() >= chunkSize)
        sink->flush();
}

bool askToStop(void *data) {
    return (*static_cast<const std::function<bool()> *>(data))();
}

std::unique_ptr<PDFDoc> openDocument(const QByteArray &fileName,
                                     const std::optional<GooString> &password) {
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(fileName.constData()), password,
                                    password);
}

// Security handlers of revision 4 and below compare the password's bytes as
// they are; people who typed it elsewhere may have had it stored as Latin-1.
QList<QByteArray> passwordEncodings(const QString &password) {
    QList<QByteArray> encodings{password.toUtf8()};
    QStringEncoder latin1(QStringEncoder::Latin1);
    const QByteArray asLatin1 = latin1.encode(password);
    if (!latin1.hasError() && asLatin1 != encodings.first())
        encodings << asLatin1;
    return encodings;
}
} // namespace

PopplerTextExtractor::PopplerTextExtractor() {
    preparePoppler();
}

PopplerTextExtractor::~PopplerTextExtractor() = default;

PopplerTextExtractor::OpenStatus PopplerTextExtractor::open(const QString &path,
                                                            const QString &password) {
    m_document.reset();
    errorsSinceOpen = 0;
    firstErrorSinceOpen.clear();
    // A FIFO or a device would block the reader or never end.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return OpenStatus::Missing;
    const QByteArray fileName = QFile::encodeName(path);

    std::unique_ptr<PDFDoc> document = openDocument(fileName, std::nullopt);
    if (document->isOk()) {
        m_document = std::move(document);
        return OpenStatus::Ok;
    }
    switch (document->getErrorCode()) {
    case errEncrypted:
        break;
    case errOpenFile:
        return OpenStatus::Missing;
    default:
        return OpenStatus::Damaged;
    }
    if (password.isEmpty())
        return OpenStatus::NeedsPassword;
    for (const QByteArray &encoded : passwordEncodings(password)) {
        document = openDocument(fileName, GooString(encoded.constData(), encoded.size()));
        if (document->isOk()) {
            m_document = std::move(document);
            return OpenStatus::Ok;
        }
    }
    return OpenStatus::WrongPassword;
}

int PopplerTextExtractor::pageCount() const {
    return m_document ? m_document->getNumPages() : 0;
}

bool PopplerTextExtractor::extract(int firstPage, int lastPage,
                                   const std::function<void(QByteArrayView)> &onText,
                                   const std::function<bool()> &shouldStop) {
    if (!m_document || firstPage < 1 || lastPage < firstPage || lastPage > pageCount())
        return false;
    TextSink sink{onText, {}};
    sink.buffer.reserve(chunkSize + 4096);
    {
        TextOutputDev output(collectText, &sink, false, 0, false, false);
        if (!output.isOk())
            return false;
        output.setTextEOL(eolDOS);
        output.setTextPageBreaks(true);
        // pdftotext draws pages at 72 dpi, unrotated, on the media box.
        m_document->displayPages(&output, firstPage, lastPage, 72, 72, 0, true, false, false,
                                 shouldStop ? askToStop : nullptr,
                                 shouldStop ? const_cast<std::function<bool()> *>(&shouldStop)
                                            : nullptr);
    }
    sink.flush();
    return true;
}

QString PopplerTextExtractor::firstError() const {
    return QString::fromUtf8(firstErrorSinceOpen);
}

qint64 PopplerTextExtractor::errorCount() const {
    return errorsSinceOpen;
}
