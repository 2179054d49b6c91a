// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/settingsstore.h"

#include <QSettings>

namespace {
// This constant and Group together pick the QSettings store; renaming either leaves every earlier
// stored value out of reach, since nothing here reads the old location.
const QString Organisation = QStringLiteral("Marbleton");
const QString Group = QStringLiteral("Tallywick");
} // namespace

QString SettingsStore::read(const QString &key, const QString &defaultValue) {
    // Group serves both as the application name of the store and as the group inside it, so a key
    // is stored under that group.
    QSettings settings(Organisation, Group);
    settings.beginGroup(Group);
    const QVariant value = settings.value(key);
    // Only a key that is absent gives an invalid QVariant, so a key stored with any text, even
    // empty text, never falls back to `defaultValue`.
    return value.isValid() ? value.toString() : defaultValue;
}

void SettingsStore::save(const QString &key, const QString &value) {
    QSettings settings(Organisation, Group);
    settings.beginGroup(Group);
    settings.setValue(key, value);
    settings.endGroup();
    // sync writes the value out before returning, so another running copy that reads right after
    // sees it.
    settings.sync();
}

QString settingTypeMismatch(const QString &key, const QString &text) {
    return QStringLiteral("Type mismatch: the setting \"%1\" holds \"%2\", which is not a number")
        .arg(key, text);
}
