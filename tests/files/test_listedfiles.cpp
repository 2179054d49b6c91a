// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/listedfiles.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

// One file is listed once, whatever name it is given by.
class TestListedFiles : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;

private slots:
    void aFileIsListedOnce() {
        QVERIFY(QDir().mkpath(m_fixtures.path(QStringLiteral("sub"))));
        const QString a = m_fixtures.raw(QStringLiteral("a.pdf"), "a");
        const QString b = m_fixtures.raw(QStringLiteral("sub/b.pdf"), "b");
        const QString link = m_fixtures.path(QStringLiteral("link to a.pdf"));
        QVERIFY(QFile::link(a, link));
        const QString roundabout = m_fixtures.dir() + QStringLiteral("/sub/../a.pdf");
        const QString missing = m_fixtures.path(QStringLiteral("gone.pdf"));
        const QString missingAgain = m_fixtures.dir() + QStringLiteral("/./gone.pdf");
        const QString copyOfA = m_fixtures.raw(QStringLiteral("copy of a.pdf"), "a");

        ListedFiles files;
        // Against the list {a}, five candidates are skipped: a itself, the link and the sub/../
        // form that both lead to a, the second b, and ./gone.pdf, which names the same missing
        // file. copyOfA has a's bytes but is a file of its own, so it is added.
        const ListedFiles::Addition first =
            files.add({a}, {a, b, link, roundabout, missing, b, missingAgain, copyOfA});
        QCOMPARE(first.added, (QStringList{b, missing, copyOfA}));
        QCOMPARE(first.skipped, 5);
        // key gives the file that a name stands for, here the link's target.
        QCOMPARE(files.key(link), a);

        // The first argument is the list as it stands, so b is skipped, while copyOfA, left out of
        // it, is added again.
        const ListedFiles::Addition second = files.add({a, b, missing}, {b, copyOfA});
        QCOMPARE(second.added, QStringList{copyOfA});
        QCOMPARE(second.skipped, 1);

        // A file that appears later is known by what it is then.
        QFile::link(b, missing);
        // missing is now a link to b, so it is keyed as b and skipped.
        QCOMPARE(files.add({b}, {missing}).skipped, 1);
        QFile::remove(missing);
        QFile::remove(link);
    }
};

QTEST_GUILESS_MAIN(TestListedFiles)
#include "test_listedfiles.moc"
