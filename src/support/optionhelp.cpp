// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/optionhelp.h"

#include <QStringList>

namespace {
// Descriptions start at column 29 and wrap to fit before column 79, which leaves them 79 - 29 = 50
// columns a line.
constexpr qsizetype DescriptionColumn = 29;
constexpr qsizetype LineWidth = 79;

// One-character names come first with one dash and longer names after with two, all joined by ",
// ". A value name follows "=" when there is a long name and a space when there is none. For
// example, names j and jobs with value name N give "  -j, --jobs=N", and jobs alone gives "
// --jobs=N".
QString namesOf(const QCommandLineOption &option) {
    QStringList shortNames, longNames;
    for (const QString &name : option.names())
        (name.size() == 1 ? shortNames : longNames) << name;
    QStringList parts;
    for (const QString &name : std::as_const(shortNames))
        parts << QLatin1Char('-') + name;
    for (const QString &name : std::as_const(longNames))
        parts << QStringLiteral("--") + name;
    QString text = parts.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text +=
            (longNames.isEmpty() ? QStringLiteral(" ") : QStringLiteral("=")) + option.valueName();
    // Long names line up whether or not a short name comes first.
    return (shortNames.isEmpty() ? QStringLiteral("      ") : QStringLiteral("  ")) + text;
}

// Greedy wrap: a word starts a new line only when the current line already holds something. A
// single word longer than `width` therefore stays whole on a line of its own. Runs of spaces
// collapse, and a blank text gives no lines at all.
QStringList wrapped(const QString &text, qsizetype width) {
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // With width 50, a line of 45 characters takes a 4-letter word (45 + 1 + 4 = 50) but not a
        // 5-letter one.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}
} // namespace

QString optionHelp(const QList<QCommandLineOption> &options) {
    QString text;
    const QString indent(DescriptionColumn, QLatin1Char(' '));
    for (const QCommandLineOption &option : options) {
        if (option.flags().testFlag(QCommandLineOption::HiddenFromHelp))
            continue;
        QString names = namesOf(option);
        const QStringList lines = wrapped(option.description(), LineWidth - DescriptionColumn);
        // Two spaces at least between the names and the description.
        if (names.size() + 2 > DescriptionColumn) {
            // Names of 28 characters or more leave less than two spaces before column 29. They get
            // a line of their own, and the description starts below at the indent.
            text += names + QLatin1Char('\n');
            names.clear();
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Once the names are cleared, padding them gives 29 spaces, the same as `indent`.
            text += (i == 0 ? names.leftJustified(DescriptionColumn) : indent) + lines.at(i) +
                    QLatin1Char('\n');
        }
        // Without this, an option with no description would not be listed at all.
        if (lines.isEmpty())
            text += names + QLatin1Char('\n');
    }
    return text;
}
