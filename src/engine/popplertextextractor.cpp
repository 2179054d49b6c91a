// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/popplertextextractor.h"

#include "support/filehelpers.h"

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <goo/gfile.h>
#include <splash/SplashBitmap.h>

#include <QCryptographicHash>
#include <QList>
#include <QStringEncoder>

#include <QFile>

#include <cmath>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Draws nothing, and notes whether the page paints an image. Images are
// handed over undecoded; the base class only skips an inline image's data.
class ImageProbe : public OutputDev {
public:
    bool found = false;

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return false; }
    bool interpretType3Chars() override { return false; }
    bool needNonText() override { return true; }

    void drawImageMask(GfxState *state, Object *ref, Stream *str, int width, int height,
                       bool invert, bool interpolate, bool inlineImg) override {
        found = true;
        OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
    }
    void drawImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                   GfxImageColorMap *colorMap, bool interpolate, const int *maskColors,
                   bool inlineImg) override {
        found = true;
        OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                             inlineImg);
    }
    void drawMaskedImage(GfxState *, Object *, Stream *, int, int, GfxImageColorMap *, bool,
                         Stream *, int, int, bool, bool) override {
        found = true;
    }
    void drawSoftMaskedImage(GfxState *, Object *, Stream *, int, int, GfxImageColorMap *, bool,
                             Stream *, int, int, GfxImageColorMap *, bool) override {
        found = true;
    }
};

bool imageFound(void *data) {
    return static_cast<ImageProbe *>(data)->found;
}

// Poppler reads a file a few hundred bytes at a time, with a system call for
// each; a file up to this size is read whole instead, which spares a long
// document some tenths of a second.
constexpr Goffset wholeFileLimit = Goffset(64) << 20;

// The file's bytes, or nothing when it is larger than wholeFileLimit or does
// not read to the end (it then changed, and is read as it is found).
QByteArray readWhole(GooFile &file) {
    const Goffset size = file.size();
    if (size <= 0 || size > wholeFileLimit)
        return {};
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    Goffset done = 0;
    while (done < size) {
        const int got = file.read(bytes.data() + done,
                                  static_cast<int>(qMin<Goffset>(size - done, 1 << 20)), done);
        if (got <= 0)
            return {};
        done += got;
    }
    return bytes;
}

// `bytes`, when there are any, are the file's, and outlive the document.
std::unique_ptr<PDFDoc> openDocument(GooFile &file, const QByteArray &bytes,
                                     const std::optional<GooString> &password) {
    // The document owns the stream; the file outlives both.
    BaseStream *stream = bytes.isEmpty()
                             ? static_cast<BaseStream *>(
                                   new FileStream(&file, 0, false, file.size(), Object(objNull)))
                             : new MemStream(bytes.constData(), 0, bytes.size(), Object(objNull));
    return std::make_unique<PDFDoc>(stream, password, password);
}

// A regular file opened for reading, or nothing. The file is opened without
// waiting and judged by what was opened, so that a FIFO or a device put in
// its place can never block the reader.
std::unique_ptr<GooFile> openRegularFile(const QString &path, int &descriptor) {
    descriptor = ::open(toNativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        descriptor = -1;
        return {};
    }
    return GooFile::open(descriptor);
}

// Names and numbers are not encrypted, so the page tree's own count can be
// read without the password, unless the tree sits in an encrypted object
// stream.
int statedPageCount(PDFDoc &document) {
    XRef *xref = document.getXRef();
    if (!xref || !xref->isOk() || !xref->getTrailerDict()->isDict())
        return 0;
    const Object root = xref->getTrailerDict()->dictLookup("Root");
    if (!root.isDict())
        return 0;
    const Object pages = root.dictLookup("Pages");
    if (!pages.isDict())
        return 0;
    const Object count = pages.dictLookup("Count");
    return count.isInt() && count.getInt() > 0 ? count.getInt() : 0;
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
    m_bytes.clear();
    m_file.reset();
    m_descriptor = -1;
    m_identityAtOpen.reset();
    m_contentHash.reset();
    m_lockedPageCount = 0;
    errorsSinceOpen = 0;
    firstErrorSinceOpen.clear();
    m_file = openRegularFile(path, m_descriptor);
    if (!m_file)
        return OpenStatus::Missing;
    m_identityAtOpen = descriptorIdentity(m_descriptor);
    m_bytes = readWhole(*m_file);

    std::unique_ptr<PDFDoc> document = openDocument(*m_file, m_bytes, std::nullopt);
    if (document->isOk()) {
        m_document = std::move(document);
        return OpenStatus::Ok;
    }
    if (document->getErrorCode() != errEncrypted) {
        document.reset();
        m_bytes.clear();
        m_file.reset();
        m_descriptor = -1;
        return OpenStatus::Damaged;
    }
    m_lockedPageCount = statedPageCount(*document);
    OpenStatus status = OpenStatus::NeedsPassword;
    if (!password.isEmpty()) {
        status = OpenStatus::WrongPassword;
        for (const QByteArray &encoded : passwordEncodings(password)) {
            document =
                openDocument(*m_file, m_bytes, GooString(encoded.constData(), encoded.size()));
            if (document->isOk()) {
                m_lockedPageCount = 0;
                m_document = std::move(document);
                return OpenStatus::Ok;
            }
        }
    }
    document.reset();
    m_bytes.clear();
    m_file.reset();
    m_descriptor = -1;
    return status;
}

int PopplerTextExtractor::pageCount() const {
    return m_document ? m_document->getNumPages() : m_lockedPageCount;
}

bool PopplerTextExtractor::extract(int firstPage, int lastPage,
                                   const std::function<void(QByteArrayView)> &onText,
                                   const std::function<bool()> &shouldStop,
                                   const std::function<void(int)> &afterEachPage) {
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
        // pdftotext draws pages at 72 dpi, unrotated, on the media box, one
        // after the other as displayPages() would.
        for (int page = firstPage; page <= lastPage; ++page) {
            m_document->displayPage(
                &output, page, 72, 72, 0, true, false, false, shouldStop ? askToStop : nullptr,
                shouldStop ? const_cast<std::function<bool()> *>(&shouldStop) : nullptr);
            if (afterEachPage) {
                // The page's text, form feed and all, is written as it ends.
                sink.flush();
                afterEachPage(page);
            }
        }
    }
    sink.flush();
    return true;
}

bool PopplerTextExtractor::drawsImage(int page) {
    if (!m_document || page < 1 || page > pageCount())
        return false;
    ImageProbe probe;
    // Drawing stops at the first image; the resolution only sizes the state.
    m_document->displayPage(&probe, page, 72, 72, 0, true, false, false, imageFound, &probe);
    return probe.found;
}

PopplerTextExtractor::GreyPage PopplerTextExtractor::renderGrey(int page, double dpi,
                                                                double maxPixels) {
    GreyPage grey;
    if (!m_document || page < 1 || page > pageCount())
        return grey;
    const double points = m_document->getPageCropWidth(page) * m_document->getPageCropHeight(page);
    if (points > 0 && points * (dpi / 72) * (dpi / 72) > maxPixels)
        dpi = 72 * std::sqrt(maxPixels / points);
    grey.dpi = dpi;
    SplashColor white;
    white[0] = 0xff;
    SplashOutputDev output(splashModeMono8, 4, false, white);
    output.setFontAntialias(true);
    output.setVectorAntialias(true);
    output.startDoc(m_document.get());
    // As pdftoppm draws it: the crop box, turned as the page says.
    m_document->displayPage(&output, page, dpi, dpi, 0, false, true, false);
    SplashBitmap *bitmap = output.getBitmap();
    if (!bitmap || !bitmap->getDataPtr() || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0)
        return grey;
    grey.width = bitmap->getWidth();
    grey.height = bitmap->getHeight();
    grey.rowBytes = bitmap->getRowSize();
    grey.pixels = QByteArray(reinterpret_cast<const char *>(bitmap->getDataPtr()),
                             qsizetype(grey.rowBytes) * grey.height);
    return grey;
}

std::optional<FileIdentity> PopplerTextExtractor::openIdentity() const {
    return m_file ? descriptorIdentity(m_descriptor) : std::nullopt;
}

std::optional<QByteArray> PopplerTextExtractor::contentHash() {
    if (!m_document || !m_identityAtOpen)
        return std::nullopt;
    if (m_contentHash)
        return m_contentHash;
    // BLAKE2b: as fast as SHA-1 and MD5 in Qt, and unlike them without known
    // collisions, which have been shown on PDF files in particular.
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    if (!m_bytes.isEmpty()) {
        hash.addData(m_bytes);
    } else {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (Goffset done = 0;;) {
            const int got = m_file->read(buffer.data(), static_cast<int>(buffer.size()), done);
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;
            hash.addData(QByteArrayView(buffer.constData(), got));
            done += got;
        }
    }
    // The bytes read into memory, or read in this pass, are the file's as it
    // was opened only if nothing wrote to it meanwhile.
    if (descriptorIdentity(m_descriptor) != m_identityAtOpen)
        return std::nullopt;
    m_contentHash = hash.result();
    return m_contentHash;
}

QString PopplerTextExtractor::firstError() const {
    return QString::fromUtf8(firstErrorSinceOpen);
}

qint64 PopplerTextExtractor::errorCount() const {
    return errorsSinceOpen;
}
