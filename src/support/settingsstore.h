// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The per-user settings: organisation "Marbleton", group "Tallywick". Every
// value is text. Each read and each save reaches the store at once, so two
// running copies share the values and the last writer wins.
class SettingsStore {
public:
    // The stored text, or `defaultValue` when the key is missing. Reading
    // never creates anything.
    static QString read(const QString &key, const QString &defaultValue);

    // Stores the text, replacing any earlier value.
    static void save(const QString &key, const QString &value);
};

// The failure description for a setting whose text is not a number.
QString settingTypeMismatch(const QString &key, const QString &text);
