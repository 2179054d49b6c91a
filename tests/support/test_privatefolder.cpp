// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/privatefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The private folder: named for its process and locked while it lives, so
// that a later start removes only what a dead process of this user left.
class TestPrivateFolder : public QObject {
    Q_OBJECT
private:
    // initTestCase points TMPDIR here, so every folder the code under test makes or removes lives
    // inside it.
    QTemporaryDir m_temporary; // TMPDIR of the test
    QTemporaryDir m_outside;   // what a link in a stale folder leads to
    // The pid of a process that has already finished, used to name folders whose owner is gone.
    qint64 m_deadPid = 0;

    QString folder(const QString &name) const { return m_temporary.filePath(name); }

private slots:
    void initTestCase() {
        // TMPDIR is set before any PrivateFolder is made, so none of them lands in the real
        // temporary folder.
        qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        // The pid is read between start and finish, because QProcess reports 0 once the process is
        // no longer running.
        m_deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QVERIFY(m_deadPid > 0);
    }

    // The temporary folder is emptied before each test, so the counts from removeStaleFolders come
    // only from that test's own folders.
    void init() {
        const QStringList left =
            QDir(m_temporary.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : left) {
            // Files and links are removed with QFile::remove; a folder, which that cannot remove,
            // is removed with everything in it.
            if (!QFile::remove(folder(name)))
                QDir(folder(name)).removeRecursively();
        }
    }

    void folderIsNamedForItsProcess() {
        PrivateFolder scratch;
        QVERIFY(scratch.isValid());
        QVERIFY(scratch.path().startsWith(m_temporary.path() + QStringLiteral("/tallywick-") +
                                          QString::number(QCoreApplication::applicationPid()) +
                                          QLatin1Char('-')));
        // 0x0077 masks the group and other permission bits, and none of them may be set.
        QCOMPARE(QFile::permissions(scratch.path()) & 0x0077, QFile::Permissions());
        // A folder whose process is still running is not stale, and this process is running, so
        // nothing is removed.
        QCOMPARE(PrivateFolder::removeStaleFolders(), 0);
        QVERIFY(QDir(scratch.path()).exists());
        const QString path = scratch.path();
        scratch.remove();
        QVERIFY(!QDir(path).exists());
    }

    // What a start-up removes of the folders in the temporary folder.
    void staleFolders_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("its process is gone") << QStringLiteral("dead") << true;
        QTest::newRow("its process lives") << QStringLiteral("live") << false;
        QTest::newRow("held by a process elsewhere") << QStringLiteral("locked") << false;
        QTest::newRow("not one of ours by name") << QStringLiteral("other name") << false;
        QTest::newRow("a link, not a folder") << QStringLiteral("link") << false;
        QTest::newRow("another user's") << QStringLiteral("other owner") << false;
    }
    void staleFolders() {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        if (kind == QLatin1String("other owner") && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");

        QProcess living;
        // Rows other than "live" name their folder after the dead pid, so the name alone would
        // make it stale.
        qint64 pid = m_deadPid;
        if (kind == QLatin1String("live")) {
            living.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(living.waitForStarted());
            pid = living.processId();
        }
        // The "other name" row puts an extra word before the pid, so its name does not have the
        // tallywick-<pid>-<suffix> form the other rows use.
        const QString name = kind == QLatin1String("other name")
                                 ? QStringLiteral("tallywick-count-%1-abcdef").arg(pid)
                                 : QStringLiteral("tallywick-%1-aB3dE9").arg(pid);
        const QString path = folder(name);
        // For "link", the real folder sits outside TMPDIR, and only a symbolic link to it is
        // placed under the stale name.
        const QString real = kind == QLatin1String("link") ? m_outside.filePath(name) : path;
        QVERIFY(QDir().mkpath(real + QStringLiteral("/inner")));
        QFile(real + QStringLiteral("/inner/t1.txt")).open(QIODevice::WriteOnly);
        QFile(m_outside.filePath(QStringLiteral("keep.pdf"))).open(QIODevice::WriteOnly);
        // A link inside the folder points at m_outside, so a removal that followed links would
        // delete keep.pdf.
        QVERIFY(QFile::link(m_outside.path(), real + QStringLiteral("/outside")));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(real, path));
        if (kind == QLatin1String("other owner"))
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        int held = -1;
        if (kind == QLatin1String("locked")) {
            // flock locks belong to an open file description, so a lock held here conflicts with
            // the lock removeStaleFolders takes through its own open, even inside one process.
            held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
            QCOMPARE(::flock(held, LOCK_EX), 0);
        }

        // Every row leaves exactly one candidate folder, so the count is 1 when it is removed and
        // 0 otherwise.
        QCOMPARE(PrivateFolder::removeStaleFolders(), removed ? 1 : 0);
        // The lock is released only after the check, so it was held for the whole removal.
        if (held >= 0)
            ::close(held);
        if (living.state() != QProcess::NotRunning) {
            living.kill();
            living.waitForFinished();
        }
        QCOMPARE(QFileInfo::exists(path), !removed);
        QVERIFY(QFileInfo::exists(real + QStringLiteral("/inner/t1.txt")) == !removed);
        // A link inside is removed, never followed.
        QVERIFY(QFileInfo::exists(m_outside.filePath(QStringLiteral("keep.pdf"))));
        // init cleans only m_temporary, so the real folder made in m_outside for "link" is removed
        // here.
        if (kind == QLatin1String("link"))
            QDir(real).removeRecursively();
    }

    void missingTemporaryFolderFallsBackToTmp() {
        const QByteArray missing = QFile::encodeName(m_temporary.filePath(QStringLiteral("gone")));
        qputenv("TMPDIR", missing);
        // A missing TMPDIR is expected to yield a note and to set TMPDIR to /tmp.
        const std::optional<QString> note = useExistingTemporaryFolder();
        const QByteArray now = qgetenv("TMPDIR");
        // TMPDIR is restored before any check, because a failing QVERIFY returns at once and would
        // leave /tmp in place for the tests that follow.
        qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
        QVERIFY(note.has_value());
        QCOMPARE(*note, QStringLiteral("TMPDIR %1 is not a folder; using /tmp instead")
                            .arg(QString::fromLocal8Bit(missing)));
        QCOMPARE(now, QByteArray("/tmp"));
        QVERIFY(!useExistingTemporaryFolder().has_value());
        QCOMPARE(qgetenv("TMPDIR"), QFile::encodeName(m_temporary.path()));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "test_privatefolder.moc"
