// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class QIODevice;

// Gives each closed standard descriptor (0, 1, 2) a stand-in that fails every
// transfer as a closed one does (EBADF), so that no file opened later takes
// its number and receives what was meant for the stream. Call it first.
void reserveStandardStreams();

// Reads one line from standard input, without its line end. On a terminal it
// reads as sudo and ssh read a password: `prompt` goes to `err` first, the
// typed characters are not echoed, a line end follows, and the terminal gets
// its settings back also when a signal ends the program meanwhile.
QByteArray readSecretLine(QIODevice &err, const QByteArray &prompt);
