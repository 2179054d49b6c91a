// SPDX-License-Identifier: GPL-3.0-or-later
// prosepdf TEXT OUT.pdf: writes the UTF-8 prose in TEXT (paragraphs separated
// by blank lines) as an A4 PDF with a text layer, in Liberation Serif, which
// covers Latin and Cyrillic alike. The OCR case of the bench makes its German
// and Russian documents with it: real text PDFs whose scans it then reads.

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: prosepdf TEXT OUT.pdf\n");
        return 2;
    }
    QFile text(QString::fromLocal8Bit(argv[1]));
    if (!text.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "prosepdf: cannot read %s\n", argv[1]);
        return 1;
    }
    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(25, 25, 25, 25), QPageLayout::Millimeter);
    pdf.setResolution(300);
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Liberation Serif"), 12));
    document.setPlainText(QString::fromUtf8(text.readAll()));
    document.print(&pdf);
    return 0;
}
