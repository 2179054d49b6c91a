// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/helptext.h"

QString helpText() {
    // Each CR CR leaves a blank line, because the message box takes CR as a line break. The result
    // reads heading, sentence, heading, sentence.
    return QStringLiteral("This program will:") + QStringLiteral("\r\r") +
           QStringLiteral("extract text from a PDF. This text is usually typed into the PDF using "
                          "the keyboard.") +
           QStringLiteral("\r\r") + QStringLiteral("This program will not:") +
           QStringLiteral("\r\r") +
           QStringLiteral("extract text that is inside an image. Even though the image is "
                          "embedded within a PDF file, it is still an image and \"unreadable\".");
}
