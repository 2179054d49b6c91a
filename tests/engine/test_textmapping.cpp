// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textmapping.h"

#include <QChar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <array>

namespace {
// Builds a string from one code point; code points above U+FFFF become a surrogate pair.
QString fromCodePoint(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}

// Maps each code point with mapForCounting and joins the results. A count of 0 drops the code
// point, and U+FB04 gives the three letters "ffl".
QString mappedText(const QString &text) {
    QString result;
    for (const char32_t codePoint : text.toUcs4()) {
        char32_t mapped[MaxMappedCharacters];
        const int count = mapForCounting(codePoint, mapped);
        result += QString::fromUcs4(mapped, count);
    }
    return result;
}

// The bytes that the extractor's Latin-1 encoding writes for `text`, as this
// mapping sees them: what it maps below U+0100, except a space that stands for
// a space separator beyond Latin-1.
QByteArray asLatin1(const QString &text) {
    QByteArray bytes;
    for (const char32_t codePoint : text.toUcs4()) {
        // Spaces beyond Latin-1, such as U+2003, write nothing on this side.
        if (codePoint >= 0x100 && QChar::category(codePoint) == QChar::Separator_Space)
            continue;
        char32_t mapped[MaxMappedCharacters];
        const int count = mapForCounting(codePoint, mapped);
        QByteArray written;
        // Stops at the first mapped character at or above U+0100. The size check below then drops
        // the whole code point, so U+0416 writes nothing while U+2014 writes "--". A count of 0
        // writes nothing either.
        for (int i = 0; i < count && mapped[i] < 0x100; ++i)
            written += char(mapped[i]);
        if (written.size() == count)
            bytes += written;
    }
    return bytes;
}

// Waits up to 120000 ms, two minutes. A timeout, a crash or a non-zero exit records a test failure
// with the tool's stderr, and whatever output was read is still returned.
QByteArray runTool(const QString &program, const QStringList &arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        QTest::qFail(qPrintable(program + QStringLiteral(" failed: ") +
                                QString::fromLocal8Bit(tool.readAllStandardError())),
                     __FILE__, __LINE__);
    return tool.readAllStandardOutput();
}
} // namespace

class TestTextMapping : public QObject {
    Q_OBJECT
private slots:
    // Among the rows, the en dash maps to U+00AD although a soft hyphen itself is dropped.
    // Private-use small capitals and old-style figures map to plain letters and digits. Of the
    // control characters, only LF, FF and CR survive.
    void mapping_data() {
        QTest::addColumn<uint>("codePoint");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ASCII letter") << 0x41u << QStringLiteral("A");
        QTest::newRow("no-break space") << 0xa0u << QStringLiteral(" ");
        QTest::newRow("ligature fi") << 0xfb01u << QStringLiteral("fi");
        QTest::newRow("ligature ffl") << 0xfb04u << QStringLiteral("ffl");
        QTest::newRow("ellipsis") << 0x2026u << QStringLiteral("...");
        QTest::newRow("em dash") << 0x2014u << QStringLiteral("--");
        QTest::newRow("en dash") << 0x2013u << QStringLiteral("\u00ad");
        QTest::newRow("right quote") << 0x2019u << QStringLiteral("'");
        QTest::newRow("trade mark") << 0x2122u << QStringLiteral("TM");
        QTest::newRow("OE ligature") << 0x0152u << QStringLiteral("OE");
        QTest::newRow("bullet") << 0x2022u << QStringLiteral("\u00b7");
        QTest::newRow("small capital A") << 0xf761u << QStringLiteral("A");
        QTest::newRow("old-style nine") << 0xf739u << QStringLiteral("9");
        QTest::newRow("small capital A grave") << 0xf7e0u << QStringLiteral("\u00c0");
        QTest::newRow("LF kept") << 0x0au << QStringLiteral("\n");
        QTest::newRow("FF kept") << 0x0cu << QStringLiteral("\f");
        QTest::newRow("CR kept") << 0x0du << QStringLiteral("\r");
        QTest::newRow("tab dropped") << 0x09u << QString();
        QTest::newRow("vertical tab dropped") << 0x0bu << QString();
        QTest::newRow("DEL dropped") << 0x7fu << QString();
        QTest::newRow("C1 control dropped") << 0x85u << QString();
        QTest::newRow("soft hyphen dropped") << 0xadu << QString();
        QTest::newRow("Latin-1 letter kept") << 0xfcu << QStringLiteral("\u00fc");
        QTest::newRow("em space") << 0x2003u << QStringLiteral(" ");
        QTest::newRow("ideographic space") << 0x3000u << QStringLiteral(" ");
        QTest::newRow("combining acute dropped") << 0x0301u << QString();
        QTest::newRow("enclosing circle dropped") << 0x20ddu << QString();
        QTest::newRow("zero width space dropped") << 0x200bu << QString();
        QTest::newRow("Cyrillic kept") << 0x0416u << QStringLiteral("\u0416");
        QTest::newRow("Latin Extended kept") << 0x0151u << QStringLiteral("\u0151");
        QTest::newRow("ideograph kept") << 0x4e2du << QStringLiteral("\u4e2d");
        QTest::newRow("supplementary ideograph kept") << 0x20000u << fromCodePoint(0x20000);
    }
    void mapping() {
        QFETCH(uint, codePoint);
        QFETCH(QString, expected);
        QCOMPARE(mappedText(fromCodePoint(codePoint)), expected);
    }

    void sameAsTheLatin1Extraction() {
        // Every code point from U+0100 up that the Latin-1 encoding writes,
        // their neighbours, printable Latin-1 and a few scripts, drawn and
        // extracted both ways: the Latin-1 text is the UTF-8 text mapped.
        QList<char32_t> drawn;
        // The search covers the Basic Multilingual Plane above Latin-1. Each hit adds itself and
        // both neighbours, so code points may repeat.
        for (char32_t c = 0x100; c < 0x10000; ++c) {
            char32_t mapped[MaxMappedCharacters];
            const int count = mapForCounting(c, mapped);
            // A code point is drawn when the Latin-1 side writes something for it, or when it maps
            // to a single other code point.
            if (!asLatin1(fromCodePoint(c)).isEmpty() || (count == 1 && mapped[0] != c))
                drawn << c - 1 << c << c + 1;
        }
        for (char32_t c = 0x21; c < 0x100; ++c) {
            // '|' is left out because it separates the lines passed to the PDF script. DEL, the C1
            // controls and the no-break space are left out too.
            if (c != U'|' && (c < 0x7f || c > 0xa0))
                drawn << c;
        }
        for (const char32_t c : {0x0416, 0x03a9, 0x4e2d, 0x3042, 0x0627, 0x05d0, 0xd55c, 0x2003,
                                 0x3000, 0x200b, 0x0301, 0xff21, 0x2212, 0x2122})
            drawn << c;
        QStringList lines;
        // Twelve code points per line, separated by single spaces.
        for (qsizetype at = 0; at < drawn.size(); at += 12) {
            QString line;
            for (const char32_t c : drawn.mid(at, 12))
                line += fromCodePoint(c) + QLatin1Char(' ');
            lines << line.trimmed();
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("codepoints.pdf"));
        // Draws one page whose lines come joined by '|'.
        runTool(QStringLiteral("python3"),
                {QStringLiteral(TALLYWICK_SOURCE_DIR "/fixtures/makepdf.py"),
                 QStringLiteral("text"), pdf, QStringLiteral("--page"),
                 lines.join(QLatin1Char('|'))});
        // Extracts the whole PDF to standard output, with DOS line ends, in the named encoding.
        const auto extract = [&](const QString &encoding) {
            return runTool(QStringLiteral("pdftotext"),
                           {QStringLiteral("-enc"), encoding, QStringLiteral("-eol"),
                            QStringLiteral("dos"), pdf, QStringLiteral("-")});
        };
        const QString utf8 = QString::fromUtf8(extract(QStringLiteral("UTF-8")));
        // Makes sure characters beyond Latin-1 reached the UTF-8 text; without them the comparison
        // below would show little.
        QVERIFY(utf8.contains(QStringLiteral("\u4e2d")));
        // The Latin-1 extraction must equal the UTF-8 extraction passed through asLatin1.
        QCOMPARE(extract(QStringLiteral("Latin1")), asLatin1(utf8));
    }
};

QTEST_GUILESS_MAIN(TestTextMapping)
#include "test_textmapping.moc"
