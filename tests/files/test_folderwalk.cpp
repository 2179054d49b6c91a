// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/folderwalk.h"
#include "support/failurereport.h"
#include "support/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs listFilesInTree and listFilesInFolder on real trees built under one temporary folder,
// checking order, filters, links, depth limits and how unreadable entries are reported.
class TestFolderWalk : public QObject {
    Q_OBJECT
private:
    // Shared by every test; init empties and recreates it before each one, and the QTemporaryDir
    // removes it when the test object is destroyed.
    QTemporaryDir m_dir;

    // Creates an empty file at a path relative to m_dir, making any missing parent folders first;
    // a failed open is recorded as a test failure.
    void touch(const QString &relative) {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Cuts m_dir and the following separator off each path: with m_dir at /tmp/x (six characters),
    // /tmp/x/a/a.pdf is taken from index seven and becomes a/a.pdf. Every path passed must lie
    // under m_dir.
    QStringList relative(const QStringList &paths) const {
        QStringList result;
        for (const QString &path : paths)
            result << path.mid(m_dir.path().size() + 1);
        return result;
    }

private slots:
    // QtTest calls init before each test function, so each test starts from an empty m_dir
    // whatever files, links or permissions the previous one left.
    void init() {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // The tree mixes letter cases, a hidden file and folder, a name starting with a tilde, a text
    // file and a folder name with typographic quotes and a dash, at depths zero to three.
    void breadthFirstWithTheScanRules() {
        touch(QStringLiteral("z.pdf"));
        touch(QStringLiteral("A.PDF"));
        touch(QStringLiteral("notes.txt"));
        touch(QStringLiteral("~lock.pdf"));
        touch(QStringLiteral(".hidden.pdf"));
        touch(QStringLiteral("b/deep/d.pdf"));
        touch(QStringLiteral("b/b.Pdf"));
        touch(QStringLiteral("a/a.pdf"));
        touch(QStringLiteral("a/x/y/far.pdf"));
        touch(QStringLiteral("Quotes \u201cand\u201d \u2013 dashes/q.pdf"));
        touch(QStringLiteral(".git/inside.pdf"));

        CollectingFailureSink failures;
        const TreeListing listing =
            listFilesInTree(m_dir.path(), QStringLiteral("*.pdf"), failures);
        // The order goes level by level: the three files of the start folder, then the four one
        // folder down, then depth two, then depth three. Within a level, names sort without regard
        // to case, so the dot names come first and Quotes comes after a and b. The *.pdf filter
        // takes A.PDF and b.Pdf and leaves out notes.txt and ~lock.pdf.
        QCOMPARE(relative(listing.files),
                 (QStringList{QStringLiteral(".hidden.pdf"), QStringLiteral("A.PDF"),
                              QStringLiteral("z.pdf"), QStringLiteral(".git/inside.pdf"),
                              QStringLiteral("a/a.pdf"), QStringLiteral("b/b.Pdf"),
                              QStringLiteral("Quotes \u201cand\u201d \u2013 dashes/q.pdf"),
                              QStringLiteral("b/deep/d.pdf"), QStringLiteral("a/x/y/far.pdf")}));
        QVERIFY(failures.reports().isEmpty());

        // A dropped folder takes every name, not only PDFs.
        const TreeListing all =
            listFilesInTree(m_dir.filePath(QStringLiteral("a")), QStringLiteral("*.*"), failures);
        // Folder a holds a/a.pdf and a/x/y/far.pdf, so both depths are walked and the count is
        // two.
        QCOMPARE(all.files.size(), 2);
        QVERIFY(listFilesInTree(m_dir.path(), QStringLiteral("*.*"), failures)
                    .files.contains(m_dir.filePath(QStringLiteral("notes.txt"))));
    }

    // top/sub/back points by absolute path at top itself; with default options the walk must still
    // end and name each of the two files once.
    void symbolicLinkLoopIsWalkedOnce() {
        touch(QStringLiteral("top/one.pdf"));
        touch(QStringLiteral("top/sub/two.pdf"));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("top")),
                            m_dir.filePath(QStringLiteral("top/sub/back"))));
        CollectingFailureSink failures;
        const TreeListing listing = listFilesInTree(m_dir.filePath(QStringLiteral("top")),
                                                    QStringLiteral("*.pdf"), failures);
        // Paths stay relative to m_dir, not to the start folder, so they keep the top/ prefix.
        QCOMPARE(relative(listing.files),
                 (QStringList{QStringLiteral("top/one.pdf"), QStringLiteral("top/sub/two.pdf")}));
    }

    // top/one.pdf, top/sub/two.pdf, top/sub/deeper/three.pdf, top/sub/back -> top
    // and top/elsewhere -> outside/, which holds out.pdf.
    void walkOptions_data() {
        // In these rows, maxDepth -1 lists every level, 0 only the start folder's own files, and 1
        // one folder more; excluded holds name patterns.
        QTest::addColumn<bool>("follow");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QStringList>("files");
        const QString one = QStringLiteral("top/one.pdf");
        const QString two = QStringLiteral("top/sub/two.pdf");
        const QString three = QStringLiteral("top/sub/deeper/three.pdf");
        const QString out = QStringLiteral("top/elsewhere/out.pdf");
        // Both links are skipped, so out.pdf is absent and nothing is listed twice.
        QTest::newRow("links not followed")
            << false << -1 << QStringList() << QStringList{one, two, three};
        // elsewhere leads out of the tree to out.pdf, which is listed under the link's path at
        // depth one and before sub, since e sorts before s. back resolves to top, which is already
        // being walked, so no file comes twice.
        QTest::newRow("links followed, the loop once")
            << true << -1 << QStringList() << QStringList{one, out, two, three};
        QTest::newRow("start folder only") << true << 0 << QStringList() << QStringList{one};
        QTest::newRow("one level below") << false << 1 << QStringList() << QStringList{one, two};
        // s*b matches the folder name sub, so the whole subtree with two.pdf and three.pdf is
        // skipped.
        QTest::newRow("excluded folder")
            << false << -1 << QStringList{QStringLiteral("s*b")} << QStringList{one};
        // [o]*.pdf drops one.pdf and also out.pdf, and tw?.pdf drops two.pdf, leaving only
        // three.pdf.
        QTest::newRow("excluded files")
            << true << -1 << QStringList{QStringLiteral("[o]*.pdf"), QStringLiteral("tw?.pdf")}
            << QStringList{three};
        // Exclusion patterns match case-sensitively, unlike the *.pdf filter, so ONE.PDF leaves
        // one.pdf listed.
        QTest::newRow("letter case counts") << false << -1 << QStringList{QStringLiteral("ONE.PDF")}
                                            << QStringList{one, two, three};
    }
    void walkOptions() {
        QFETCH(bool, follow);
        QFETCH(int, maxDepth);
        QFETCH(QStringList, excluded);
        QFETCH(QStringList, files);
        touch(QStringLiteral("top/one.pdf"));
        touch(QStringLiteral("top/sub/two.pdf"));
        touch(QStringLiteral("top/sub/deeper/three.pdf"));
        touch(QStringLiteral("outside/out.pdf"));
        // The relative target .. is resolved from the link's folder top/sub, so back points at top
        // and forms a loop.
        QVERIFY(QFile::link(QStringLiteral(".."), m_dir.filePath(QStringLiteral("top/sub/back"))));
        // An absolute link to a folder beside top, outside the start folder.
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("outside")),
                            m_dir.filePath(QStringLiteral("top/elsewhere"))));
        WalkOptions options;
        options.followLinks = follow;
        options.maxDepth = maxDepth;
        options.excludedNames = excluded;
        CollectingFailureSink failures;
        const TreeListing listing = listFilesInTree(m_dir.filePath(QStringLiteral("top")),
                                                    QStringLiteral("*.pdf"), failures, {}, options);
        QCOMPARE(relative(listing.files), files);
        QVERIFY(failures.reports().isEmpty());
    }

    // The name's bytes are not valid UTF-8, so the file is made with POSIX open on the encoded
    // path. The pattern built with fromNativePath from a byte prefix must still match it.
    void excludedNameThatIsNotUtf8() {
        const QByteArray file = QFile::encodeName(m_dir.path()) + "/\xe9t\xe9.pdf";
        const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        touch(QStringLiteral("kept.pdf"));
        WalkOptions options;
        options.excludedNames = {fromNativePath("\xe9*")};
        CollectingFailureSink failures;
        const QStringList files =
            listFilesInTree(m_dir.path(), QStringLiteral("*.pdf"), failures, {}, options).files;
        ::unlink(file.constData());
        QCOMPARE(relative(files), QStringList{QStringLiteral("kept.pdf")});
    }

    void stopEndsTheWalk() {
        touch(QStringLiteral("a/one.pdf"));
        touch(QStringLiteral("a/b/two.pdf"));
        int asked = 0;
        WalkOptions options;
        // Answers false on the first call and true from the second on, so the walk may list at
        // most one of the two files; the check allows zero or one.
        options.shouldStop = [&asked] { return ++asked > 1; };
        CollectingFailureSink failures;
        const TreeListing listing = listFilesInTree(m_dir.filePath(QStringLiteral("a")),
                                                    QStringLiteral("*.pdf"), failures, {}, options);
        QVERIFY(listing.files.size() < 2);
    }

    void unreadableFolderIsNamedAndTheWalkGoesOn() {
        // Permission bits do not restrict the superuser, so the locked folder would be read.
        if (::geteuid() == 0)
            QSKIP("permissions do not deny access to root");
        touch(QStringLiteral("a/locked/inner/x.pdf"));
        touch(QStringLiteral("a/open/y.pdf"));
        // An empty permission set removes the read and search rights on a/locked.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("a/locked")),
                              QFileDevice::Permissions());
        CollectingFailureSink failures;
        const TreeListing listing =
            listFilesInTree(m_dir.filePath(QStringLiteral("a")), QStringLiteral("*.pdf"), failures);
        // Rights are given back before the checks, so init can delete the folder even if a check
        // fails.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("a/locked")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(relative(listing.files), QStringList{QStringLiteral("a/open/y.pdf")});
        QCOMPARE(listing.unreadable.size(), 1);
        // The folder is named with a trailing separator.
        QCOMPARE(relative({listing.unreadable.first().path}),
                 QStringList{QStringLiteral("a/locked/")});
        QCOMPARE(listing.unreadable.first().reason, QStringLiteral("Permission denied"));
    }

    // Entries whose status cannot be read are named once each, with the
    // reason, where they could have been a PDF file or a folder.
    void unreadableEntriesAreNamed_data() {
        // kind picks which odd entry the test function adds beside a/kept.pdf.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QStringList>("named"); // "relative path: reason"
        // gone.pdf points at a missing target; its .pdf name could match the filter, so it is
        // named even when links are not followed.
        QTest::newRow("broken link")
            << QStringLiteral("broken") << false
            << QStringList{
                   QStringLiteral("a/gone.pdf: broken symbolic link (its target does not exist)")};
        // loop.pdf points at itself, so its status can never be read.
        QTest::newRow("link loop") << QStringLiteral("loop") << false
                                   << QStringList{QStringLiteral("a/loop.pdf: symbolic link loop")};
        // old has no .pdf ending, so when links are not followed it could be neither a listed file
        // nor a folder to enter, and it is not named.
        QTest::newRow("broken link to what is no PDF")
            << QStringLiteral("broken other") << false << QStringList();
        // When links are followed, old might have been a folder, so the broken link is named.
        QTest::newRow("broken link to what is no PDF, links followed")
            << QStringLiteral("broken other") << true
            << QStringList{
                   QStringLiteral("a/old: broken symbolic link (its target does not exist)")};
        // draft.pdf is broken as well, but it matches the excluded pattern draft*, so it is
        // dropped before it could be named.
        QTest::newRow("excluded broken link")
            << QStringLiteral("excluded") << false << QStringList();
        // Twenty-one folders of 200 bytes, each with its separator, put at least 4221 bytes below
        // a, past the 4095 given in the reason.
        QTest::newRow("path longer than the system takes")
            << QStringLiteral("long") << false
            << QStringList{QStringLiteral("path too long (more than 4095 bytes)")};
    }
    void unreadableEntriesAreNamed() {
        QFETCH(QString, kind);
        QFETCH(bool, follow);
        QFETCH(QStringList, named);
        touch(QStringLiteral("a/kept.pdf"));
        const QString a = m_dir.filePath(QStringLiteral("a"));
        if (kind == QLatin1String("broken"))
            QVERIFY(QFile::link(QStringLiteral("nowhere.pdf"), a + QStringLiteral("/gone.pdf")));
        if (kind == QLatin1String("loop"))
            QVERIFY(QFile::link(QStringLiteral("loop.pdf"), a + QStringLiteral("/loop.pdf")));
        if (kind == QLatin1String("broken other"))
            QVERIFY(QFile::link(QStringLiteral("nowhere"), a + QStringLiteral("/old")));
        if (kind == QLatin1String("excluded"))
            QVERIFY(QFile::link(QStringLiteral("nowhere.pdf"), a + QStringLiteral("/draft.pdf")));
        QString deepest;
        if (kind == QLatin1String("long")) {
            // Folder by folder, each a descriptor of the one above, since the
            // whole path is more than the system takes.
            const QByteArray level(200, 'd');
            // The descriptor of a is the first anchor; each level is made and opened relative to
            // the one above, so no call is ever given the long path.
            int fd = ::open(QFile::encodeName(a).constData(), O_RDONLY | O_DIRECTORY);
            for (int i = 0; i < 21 && fd >= 0; ++i) {
                QCOMPARE(::mkdirat(fd, level.constData(), 0700), 0);
                // Opened before the parent is closed, since openat needs the parent's descriptor;
                // only one descriptor is held after each step.
                const int next = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
                ::close(fd);
                fd = next;
            }
            // If any open failed, the loop stopped early and this check fails the test.
            QVERIFY(fd >= 0);
            // deep.pdf lies at the bottom, more than 4095 bytes below the start folder, so it
            // cannot be listed.
            const int file = ::openat(fd, "deep.pdf", O_CREAT | O_WRONLY, 0600);
            QVERIFY(file >= 0);
            ::close(file);
            ::close(fd);
        }
        WalkOptions options;
        options.followLinks = follow;
        options.excludedNames = {QStringLiteral("draft*")};
        CollectingFailureSink failures;
        const TreeListing listing =
            listFilesInTree(a, QStringLiteral("*.pdf"), failures, {}, options);
        // The deep tree is removed before the checks, because a failing check returns at once.
        if (kind == QLatin1String("long"))
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"),
                                                     a + QStringLiteral("/") + QString(200, u'd')});
        // In every row, only kept.pdf is listed; broken links, loops and the long path never reach
        // files.
        QCOMPARE(relative(listing.files), QStringList{QStringLiteral("a/kept.pdf")});
        QStringList found;
        for (const UnreadablePath &entry : listing.unreadable) {
            // The long path is named by its reason alone.
            found << (kind == QLatin1String("long")
                          ? entry.reason
                          : relative({entry.path}).first() + QStringLiteral(": ") + entry.reason);
            // The entry still carries the full path of more than 4095 characters, even though the
            // message leaves it out.
            if (kind == QLatin1String("long"))
                QVERIFY(entry.path.size() > 4095);
        }
        QCOMPARE(found, named);
    }

    // The folder and file names are raw bytes that are not valid UTF-8, made with POSIX calls. The
    // listed QString must turn back into exactly those bytes through toNativePath, so the file can
    // be found again.
    void namesThatAreNotUtf8AreCounted() {
        const QByteArray folder = QFile::encodeName(m_dir.path()) + "/d\xe9j\xe0";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        const QByteArray file = folder + "/\xff.pdf";
        const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        CollectingFailureSink failures;
        const TreeListing listing =
            listFilesInTree(m_dir.path(), QStringLiteral("*.pdf"), failures);
        // The listing is taken before the file and folder are removed, and the removal comes
        // before the checks, so a failing check leaves nothing behind.
        const QStringList files = listing.files;
        ::unlink(file.constData());
        ::rmdir(folder.constData());
        QCOMPARE(files.size(), 1);
        QCOMPARE(toNativePath(files.first()), file);
    }

    // listFilesInFolder returns bare names from one folder only, so sub/two.pdf is absent. The
    // folder may end with a separator, the pattern matches without regard to case, and a missing
    // folder gives an empty list.
    void listFilesInFolderTakesEitherForm() {
        touch(QStringLiteral("f/one.pdf"));
        touch(QStringLiteral("f/sub/two.pdf"));
        const QStringList expected{QStringLiteral("one.pdf")};
        QCOMPARE(listFilesInFolder(m_dir.filePath(QStringLiteral("f")), QStringLiteral("*.pdf")),
                 expected);
        QCOMPARE(listFilesInFolder(m_dir.filePath(QStringLiteral("f/")), QStringLiteral("*.PDF")),
                 expected);
        QCOMPARE(
            listFilesInFolder(m_dir.filePath(QStringLiteral("missing")), QStringLiteral("*.*")),
            QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "test_folderwalk.moc"
