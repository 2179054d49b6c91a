// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/samplelist.h"

#include "support/filehelpers.h"

#include <QDir>

namespace {
int code(char byte) {
    // The byte is read as unsigned, so codes run 0..255 whatever the signedness of char.
    return static_cast<unsigned char>(byte);
}
} // namespace

QByteArray scrambleText(const QByteArray &text, const QByteArray &key) {
    if (key.isEmpty())
        return text;
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A text byte of 200 and a key byte of 100 sum to 300, which is stored as 45.
        int sum = code(text[i]) + code(key[i % key.size()]);
        if (sum > 255)
            sum -= 255;
        result[i] = static_cast<char>(sum);
    }
    return result;
}

QByteArray unscrambleText(const QByteArray &text, const QByteArray &key) {
    if (key.isEmpty())
        return text;
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        int difference = code(text[i]) - code(key[i % key.size()]);
        // This undoes the wrap: 45 minus 100 is -55, and adding 255 gives 200 again.
        if (difference < 1)
            difference += 255;
        result[i] = static_cast<char>(difference);
    }
    return result;
}

QString storedSampleList(const QStringList &paths) {
    const QByteArray plain = toNativePath(paths.join(QLatin1Char('|')));
    // Each scrambled byte becomes one Latin-1 character, and toLatin1 on reading gives the same
    // bytes back.
    return QString::fromLatin1(scrambleText(plain, QByteArray(SampleListKey)));
}

QStringList sampleListFromStored(const QString &stored) {
    const QByteArray plain = unscrambleText(stored.toLatin1(), QByteArray(SampleListKey));
    // Without this check, an empty text would split into one empty path instead of no paths.
    if (plain.isEmpty())
        return {};
    return fromNativePath(plain).split(QLatin1Char('|'));
}

QString samplesFolderFor(const QString &applicationFolder) {
    const QString besideProgram = applicationFolder + QStringLiteral("/Samples");
    // The folder beside the program wins when both exist. When neither exists, that same folder is
    // returned anyway.
    if (isFolderPath(besideProgram))
        return besideProgram;
    const QString shared =
        QDir::cleanPath(applicationFolder + QStringLiteral("/../share/tallywick/samples"));
    return isFolderPath(shared) ? shared : besideProgram;
}
