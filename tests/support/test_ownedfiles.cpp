// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ownedfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

// This lets OwnedProblem serve as a QTest data column.
Q_DECLARE_METATYPE(OwnedProblem)

namespace {
mode_t modeOf(const QString &path) {
    struct stat info {};
    // The mask keeps the permission bits along with setuid, setgid and sticky. A path that cannot
    // be lstat'ed gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

struct stat statusOf(const QString &path) {
    // If lstat fails, the zero-initialised struct is returned unchanged.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

QByteArray contentOf(const QString &path) {
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}
} // namespace

class TestOwnedFiles : public QObject {
    Q_OBJECT
private slots:
    // Folders made on the way are owner-only from the start; an existing
    // folder on the way is left as it is, and the folder itself is tightened.
    void foldersAreMadeOwnerOnly() {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("base"));
        QVERIFY(QDir().mkdir(base));
        QVERIFY(QDir().mkdir(base + QStringLiteral("/existing")));
        // existing is set to 0705, so any change made by openOwnedFolder would show.
        QVERIFY(QFile::setPermissions(base + QStringLiteral("/existing"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther));
        const QString folder = base + QStringLiteral("/existing/made/last");
        // The folders below base are walked. made and last do not exist yet, and both must be
        // created as 0700 from the start.
        const OwnedResult opened = openOwnedFolder(folder, base);
        QVERIFY2(opened.isOpen(), qPrintable(opened.explanation()));
        // The existing folder on the way keeps its 0705.
        QCOMPARE(modeOf(base + QStringLiteral("/existing")), mode_t(0705));
        QCOMPARE(modeOf(base + QStringLiteral("/existing/made")), mode_t(0700));
        QCOMPARE(modeOf(folder), mode_t(0700));

        // The folder is loosened to 0750. Reopening it, this time without a base, tightens it back
        // to 0700.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup));
        QVERIFY(openOwnedFolder(folder).isOpen());
        QCOMPARE(modeOf(folder), mode_t(0700));
    }

    void filesAreOpenedOnlyWhenOwn_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<OwnedProblem>("problem");
        // Only a missing name, which is then created, and a plain regular file of the test's own
        // are opened. Every other kind is refused with the problem named in its row.
        QTest::newRow("missing: made owner-only")
            << QStringLiteral("missing") << OwnedProblem::None;
        QTest::newRow("regular file") << QStringLiteral("file") << OwnedProblem::None;
        QTest::newRow("FIFO") << QStringLiteral("fifo") << OwnedProblem::NotARegularFile;
        QTest::newRow("link to a file") << QStringLiteral("link") << OwnedProblem::SymbolicLink;
        QTest::newRow("dangling link") << QStringLiteral("dangling") << OwnedProblem::SymbolicLink;
        QTest::newRow("writable by others") << QStringLiteral("open") << OwnedProblem::OpenToOthers;
        QTest::newRow("two names") << QStringLiteral("hard link") << OwnedProblem::SeveralNames;
    }
    void filesAreOpenedOnlyWhenOwn() {
        QFETCH(QString, kind);
        QFETCH(OwnedProblem, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store"));
        const QString other = dir.filePath(QStringLiteral("other"));
        write(other, "other");
        if (kind == QLatin1String("file")) {
            write(path, "mine");
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(other, path));
        } else if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
        } else if (kind == QLatin1String("open")) {
            write(path, "mine");
            // 0666 lets everyone write the file.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        } else if (kind == QLatin1String("hard link")) {
            // After the hard link, store and other are two names for the same file.
            QCOMPARE(
                ::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
                0);
        }
        // openOwnedFile takes the opened folder, that folder's path and a name inside it.
        const OwnedResult folder = openOwnedFolder(dir.path());
        QVERIFY(folder.isOpen());
        const OwnedResult file = openOwnedFile(folder, dir.path(), QStringLiteral("store"));
        // problem is None exactly when the file opened, as the next check confirms.
        QCOMPARE(file.problem, problem);
        QCOMPARE(file.isOpen(), problem == OwnedProblem::None);
        if (kind == QLatin1String("missing"))
            QCOMPARE(modeOf(path), mode_t(0600));
        // Nothing it leads to is made.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("gone"))));
        // other keeps its content, so neither a link nor a hard link to it was written through.
        QCOMPARE(contentOf(other), QByteArray("other"));
    }

    // A rename moves the one file meant, to a name nothing has.
    void renameNeverReplaces_data() {
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<int>("error");
        // An error of 0 means success. EEXIST means "to" is taken, whether by a file or by a link
        // to a folder. ESTALE means "from" now names a file other than the one meant.
        QTest::newRow("new name free") << QString() << 0;
        QTest::newRow("a file has the new name") << QStringLiteral("file") << int(EEXIST);
        QTest::newRow("a link to a folder has the new name")
            << QStringLiteral("link") << int(EEXIST);
        QTest::newRow("another file under the old name")
            << QStringLiteral("replaced") << int(ESTALE);
    }
    void renameNeverReplaces() {
        QFETCH(QString, inTheWay);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        const QString to = dir.filePath(QStringLiteral("to"));
        const QString kept = dir.filePath(QStringLiteral("kept"));
        QVERIFY(QDir().mkdir(kept));
        write(kept + QStringLiteral("/inside"), "inside");
        write(from, "damaged");
        // meant keeps the device and inode of "from" before anything changes. The rename moves
        // "from" only while it is still that same file.
        const struct stat meant = statusOf(from);
        if (inTheWay == QLatin1String("file"))
            write(to, "someone else's");
        else if (inTheWay == QLatin1String("link"))
            QVERIFY(QFile::link(kept, to));
        else if (inTheWay == QLatin1String("replaced")) {
            // The original is moved away and a new file takes the name "from", so its inode
            // differs from meant.
            QVERIFY(QFile::rename(from, dir.filePath(QStringLiteral("moved"))));
            write(from, "a sound one");
        }
        // Both contents are taken before the rename so that a refused rename can be shown to
        // change neither file.
        const QByteArray fromBefore = contentOf(from);
        const QByteArray toBefore = contentOf(to);

        const OwnedResult folder = openOwnedFolder(dir.path());
        QCOMPARE(renameWithoutReplacing(folder, QStringLiteral("from"), QStringLiteral("to"),
                                        meant.st_dev, meant.st_ino),
                 error);
        // The folder that the link leads to keeps its content in every case.
        QCOMPARE(contentOf(kept + QStringLiteral("/inside")), QByteArray("inside"));
        if (error == 0) {
            QVERIFY(!QFile::exists(from));
            // After success, "to" is the very file that was meant.
            QCOMPARE(statusOf(to).st_ino, meant.st_ino);
        } else {
            QCOMPARE(contentOf(from), fromBefore);
            QCOMPARE(contentOf(to), toBefore);
        }
        if (inTheWay == QLatin1String("link"))
            QCOMPARE(QFile::symLinkTarget(to), kept);
    }
};

QTEST_GUILESS_MAIN(TestOwnedFiles)
#include "test_ownedfiles.moc"
