/*
 * Turns the sample path list into a stored string and back: paths are joined with '|', converted
 * to native path bytes and scrambled byte by byte against SampleListKey, and the result is carried
 * as Latin-1 text so that each byte maps to exactly one character.
 */
#include "filelist/samplelist.h"

#include "counting/filehelpers.h"

namespace {
// Going through unsigned char keeps every code in 0..255, even where char is signed.
int code(char byte) {
    return static_cast<unsigned char>(byte);
}
} // namespace

QByteArray ScrambleText(const QByteArray &text, const QByteArray &key) {
    if (key.isEmpty())
        return text;
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Key bytes repeat cyclically over the text; a sum above 255 is brought back by 255, so
        // 200 + 100 = 300 becomes 45.
        int sum = code(text[i]) + code(key[i % key.size()]);
        if (sum > 255)
            sum -= 255;
        result[i] = static_cast<char>(sum);
    }
    return result;
}

QByteArray UnscrambleText(const QByteArray &text, const QByteArray &key) {
    if (key.isEmpty())
        return text;
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        int difference = code(text[i]) - code(key[i % key.size()]);
        // Reverses ScrambleText: 45 - 100 = -55 becomes 200 again.
        if (difference < 1)
            difference += 255;
        result[i] = static_cast<char>(difference);
    }
    return result;
}

QString StoredSampleList(const QStringList &paths) {
    const QByteArray plain = toNativePath(paths.join(QLatin1Char('|')));
    return QString::fromLatin1(ScrambleText(plain, QByteArray(SampleListKey)));
}

QStringList SampleListFromStored(const QString &stored) {
    const QByteArray plain = UnscrambleText(stored.toLatin1(), QByteArray(SampleListKey));
    // An empty decoded text gives no paths, not one empty path.
    if (plain.isEmpty())
        return {};
    return fromNativePath(plain).split(QLatin1Char('|'));
}
