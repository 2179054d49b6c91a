// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/segmenthasher.h"

#include "engine/utf8textmeasurer.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <unicode/brkiter.h>
#include <unicode/udata.h>
#include <unicode/ures.h>

#include <optional>
#include <vector>

namespace {
// A paragraph longer than this, without a blank line, is cut at its last
// complete sentence, so that a document without blank lines is never held
// whole.
constexpr qsizetype LongestParagraph = 1 << 20;

// Abbreviations after which a period ends no sentence, as translation tools'
// segmentation rules list them, beyond ICU's own lists. A document's language
// is not known, and a job mixes them, so one list serves all: entries are
// matched with their case, and end in a period, so that they seldom stand for
// a word that ends a sentence in another language.
const char *const OwnAbbreviations[] = {
    // English
    "e.g.",
    "i.e.",
    "etc.",
    "Dr.",
    "Mr.",
    "Mrs.",
    "Ms.",
    "Prof.",
    "vs.",
    "No.",
    "Fig.",
    "approx.",
    "cf.",
    "Inc.",
    "Ltd.",
    "St.",
    // German
    "z. B.",
    "z.B.",
    "usw.",
    "bzw.",
    "d. h.",
    "d.h.",
    "u. a.",
    "u.a.",
    "ggf.",
    "vgl.",
    "Nr.",
    "ca.",
    "evtl.",
    "Abs.",
    "Hr.",
    "Fr.",
    "inkl.",
    "S.",
    // French
    "M.",
    "MM.",
    "Mme.",
    "Mlle.",
    "p. ex.",
    "c.-à-d.",
    "env.",
    "art.",
    // Spanish
    "Sr.",
    "Sra.",
    "Srta.",
    "Ud.",
    "Uds.",
    "p. ej.",
    "pág.",
    "núm.",
    // Italian
    "Sig.",
    "Sigg.",
    "Dott.",
    "ecc.",
    "p. es.",
    "pag.",
    // Portuguese
    "Exmo.",
    "Exma.",
    "pág.",
    "V. Exa.",
    // Dutch
    "bijv.",
    "d.w.z.",
    "o.a.",
    "enz.",
    "dhr.",
    "mevr.",
    "blz.",
    // Polish
    "np.",
    "tzn.",
    "itd.",
    "itp.",
    "m.in.",
    "ul.",
    "prof.",
    "dr.",
    "tj.",
    // Czech
    "např.",
    "tzv.",
    "atd.",
    "apod.",
    "č.",
    "tj.",
    "resp.",
    // Russian
    "т. е.",
    "т. д.",
    "т. п.",
    "т. к.",
    "и т. д.",
    "и т. п.",
    "г.",
    "гг.",
    "др.",
    "см.",
    "стр.",
    "им.",
    "ул.",
};

const char *const ListedLanguages[] = {"en", "de", "fr", "es", "it", "pt", "nl", "pl", "cs", "ru"};

// The abbreviations ICU lists for `language`; none when it lists none of its
// own (it would otherwise give those of the default language).
QStringList icuAbbreviations(const char *language) {
    QStringList found;
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle *bundle =
        ures_open(U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "brkitr", language, &status);
    const bool own = status == U_ZERO_ERROR;
    UResourceBundle *exceptions = ures_getByKey(bundle, "exceptions", nullptr, &status);
    UResourceBundle *sentences = ures_getByKey(exceptions, "SentenceBreak", nullptr, &status);
    while (own && U_SUCCESS(status) && ures_hasNext(sentences)) {
        int32_t length = 0;
        const UChar *text = ures_getNextString(sentences, &length, nullptr, &status);
        if (U_SUCCESS(status))
            found << QString(reinterpret_cast<const QChar *>(text), length);
    }
    ures_close(sentences);
    ures_close(exceptions);
    ures_close(bundle);
    return found;
}

bool isOpening(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Punctuation_Open || category == QChar::Punctuation_InitialQuote ||
           c == u'"' || c == u'\'';
}

// The characters that a line end or a form feed, or a tab, become: ICU
// would end a sentence at each line end.
void spaceOutControls(QString &text) {
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\f' || c == u'\t' || c == u'\v')
            c = u' ';
    }
}
} // namespace

class SegmentHasher::Cutter {
public:
    Cutter() {
        UErrorCode status = U_ZERO_ERROR;
        m_sentences.reset(
            icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            m_sentences.reset();
        QStringList all;
        for (const char *language : ListedLanguages)
            all += icuAbbreviations(language);
        for (const char *own : OwnAbbreviations)
            all << QString::fromUtf8(own);
        for (const QString &entry : std::as_const(all)) {
            const QStringList tokens = entry.simplified().split(u' ', Qt::SkipEmptyParts);
            if (tokens.size() == 1) {
                m_single.insert(tokens.constFirst());
            } else if (tokens.size() > 1) {
                m_multiple.push_back(tokens);
                for (const QString &token : tokens)
                    m_inMultiple.insert(token);
            }
        }
    }

    // Cuts `text` (controls already spaced out) into sentences: the offsets
    // where each one ends.
    std::vector<qsizetype> cut(const QString &text) {
        std::vector<qsizetype> ends;
        if (!m_sentences) {
            ends.push_back(text.size());
            return ends;
        }
        const icu::UnicodeString alias(false, reinterpret_cast<const UChar *>(text.utf16()),
                                       static_cast<int32_t>(text.size()));
        m_sentences->setText(alias);
        for (int32_t end = m_sentences->next(); end != icu::BreakIterator::DONE;
             end = m_sentences->next()) {
            if (end < alias.length() && afterAbbreviation(text, end))
                continue;
            ends.push_back(end);
        }
        return ends;
    }

private:
    static QString stripped(QStringView token) {
        while (!token.isEmpty() && isOpening(token.front()))
            token = token.sliced(1);
        return token.toString();
    }

    // Up to `most` tokens before `at`, nearest last.
    static QStringList tokensBefore(const QString &text, qsizetype at, int most) {
        QStringList tokens;
        qsizetype end = at;
        while (tokens.size() < most) {
            while (end > 0 && text[end - 1].isSpace())
                --end;
            qsizetype begin = end;
            while (begin > 0 && !text[begin - 1].isSpace())
                --begin;
            if (begin == end)
                break;
            tokens.prepend(QStringView(text).sliced(begin, end - begin).toString());
            end = begin;
        }
        if (!tokens.isEmpty())
            tokens.first() = stripped(tokens.first());
        return tokens;
    }

    // Up to `most` tokens from `at` on.
    static QStringList tokensAfter(const QString &text, qsizetype at, int most) {
        QStringList tokens;
        qsizetype begin = at;
        while (tokens.size() < most) {
            while (begin < text.size() && text[begin].isSpace())
                ++begin;
            qsizetype end = begin;
            while (end < text.size() && !text[end].isSpace())
                ++end;
            if (begin == end)
                break;
            tokens << QStringView(text).sliced(begin, end - begin).toString();
            begin = end;
        }
        return tokens;
    }

    bool afterAbbreviation(const QString &text, qsizetype at) const {
        // Every abbreviation ends in a period; most breaks follow a word that
        // is none, and are settled by its last token alone.
        qsizetype end = at;
        while (end > 0 && text[end - 1].isSpace())
            --end;
        if (end == 0 || text[end - 1] != u'.')
            return false;
        qsizetype begin = end;
        while (begin > 0 && !text[begin - 1].isSpace())
            --begin;
        const QString last = stripped(QStringView(text).sliced(begin, end - begin));
        if (m_single.contains(last))
            return true;
        if (!m_inMultiple.contains(last))
            return false;
        const QStringList before = tokensBefore(text, at, 3);
        QStringList after;
        for (const QStringList &entry : m_multiple) {
            // The break falls after the entry's first `k` tokens.
            for (qsizetype k = 1; k <= entry.size(); ++k) {
                if (k > before.size())
                    break;
                bool matches = true;
                for (qsizetype i = 0; i < k && matches; ++i)
                    matches = stripped(before[before.size() - k + i]) == entry[i];
                if (!matches)
                    continue;
                if (k == entry.size())
                    return true;
                if (after.isEmpty())
                    after = tokensAfter(text, at, 2);
                matches = after.size() >= entry.size() - k;
                for (qsizetype i = k; i < entry.size() && matches; ++i)
                    matches = after[i - k] == entry[i];
                if (matches)
                    return true;
            }
        }
        return false;
    }

    std::unique_ptr<icu::BreakIterator> m_sentences;
    QSet<QString> m_single;
    std::vector<QStringList> m_multiple;
    QSet<QString> m_inMultiple; // every token of m_multiple
};

namespace {
// `text` with its white space collapsed to single spaces and trimmed.
QString collapsedSpace(QStringView text) {
    QString collapsed(text.size(), Qt::Uninitialized);
    QChar *out = collapsed.data();
    QChar *const start = out;
    bool space = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            space = out != start;
            continue;
        }
        if (space)
            *out++ = u' ';
        space = false;
        *out++ = c;
    }
    collapsed.truncate(out - start);
    return collapsed;
}

// The words of collapsed text made only of spaces and Latin-1 characters
// that map to themselves: one more than its spaces. Nothing for any other
// text, which the measurer counts.
std::optional<qint64> latin1Words(const QString &collapsed) {
    qint64 spaces = 0;
    for (const QChar c : collapsed) {
        const char16_t u = c.unicode();
        if (u == u' ')
            ++spaces;
        else if (u < 0x21 || (u > 0x7e && u < 0xa1) || u == 0xad || u > 0xff)
            return std::nullopt;
    }
    return spaces + 1;
}

SegmentFigure figureOfCollapsed(const QString &collapsed) {
    const QByteArray normal = collapsed.normalized(QString::NormalizationForm_C).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(normal, QCryptographicHash::Blake2b_256);
    std::optional<qint64> words = latin1Words(collapsed);
    if (!words) {
        Utf8TextMeasurer measurer;
        measurer.addText(normal);
        words = measurer.result().words;
    }
    return {qFromLittleEndian<quint64>(digest.constData()),
            static_cast<qint32>(qMin<qint64>(*words, 0x7fffffff))};
}
} // namespace

SegmentFigure segmentFigure(const QString &text) {
    // Collapsing first, then composing, gives what composing first would:
    // no white space composes with a neighbour.
    return figureOfCollapsed(collapsedSpace(text));
}

SegmentHasher::SegmentHasher() : m_cutter(std::make_unique<Cutter>()) {}

SegmentHasher::~SegmentHasher() = default;

void SegmentHasher::addText(QByteArrayView text) {
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype lineEnd = text.indexOf('\n', from);
        const qsizetype upTo = lineEnd < 0 ? text.size() : lineEnd;
        for (qsizetype i = from; i < upTo && m_lineBlank; ++i) {
            const char c = text[i];
            m_lineBlank = c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
        }
        m_paragraph.append(text.sliced(from, upTo - from));
        m_hasText = m_hasText || !m_lineBlank;
        if (lineEnd < 0)
            return;
        m_paragraph.append('\n');
        if (m_lineBlank)
            endParagraph(true);
        else if (m_paragraph.size() > LongestParagraph)
            endParagraph(false);
        m_lineBlank = true;
        from = lineEnd + 1;
    }
}

QList<SegmentFigure> SegmentHasher::finish() {
    endParagraph(true);
    m_lineBlank = true;
    return take();
}

QList<SegmentFigure> SegmentHasher::take() {
    QList<SegmentFigure> taken;
    taken.swap(m_segments);
    return taken;
}

void SegmentHasher::skipOpenParagraph() {
    m_segments.clear();
    m_skipping = m_hasText;
}

void SegmentHasher::endParagraph(bool whole) {
    const qsizetype before = m_segments.size();
    const auto skipped = qScopeGuard([this, before, whole] {
        if (m_skipping)
            m_segments.resize(before);
        if (whole) {
            m_skipping = false;
            m_hasText = false;
        }
    });
    QString text = QString::fromUtf8(m_paragraph);
    m_paragraph.clear();
    spaceOutControls(text);
    const std::vector<qsizetype> ends = m_cutter->cut(text);
    qsizetype begin = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (!whole && i + 1 == ends.size()) {
            // The last sentence may go on in the lines that follow.
            m_paragraph = QStringView(text).sliced(begin).toUtf8();
            return;
        }
        const QString sentence = collapsedSpace(QStringView(text).sliced(begin, ends[i] - begin));
        begin = ends[i];
        if (!sentence.isEmpty())
            m_segments.append(figureOfCollapsed(sentence));
    }
}
