#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// tallywick-count as a user runs it.
class TestCli : public QObject {
    Q_OBJECT
private:
    using Run = CounterRun;

    Fixtures m_fixtures;
    QString m_letter, m_image, m_protected;
    QTemporaryDir m_tmp; // TMPDIR of every run: must stay empty

    Run run(const QStringList &arguments, const QByteArray &input = {},
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
        return runCounter(counterProgram(), arguments, m_fixtures.dir(), m_tmp.path(), input,
                          environment);
    }

    static QList<QJsonObject> jsonLines(const QByteArray &out) {
        QList<QJsonObject> objects;
        for (const QByteArray &line : out.split('\n')) {
            if (!line.isEmpty())
                objects << QJsonDocument::fromJson(line).object();
        }
        return objects;
    }

private slots:
    void initTestCase() {
        m_letter = m_fixtures.text(QStringLiteral("letter.pdf"),
                                   {QStringLiteral("Dear reader|two words")});
        m_image = m_fixtures.image(QStringLiteral("scan.pdf"));
        m_protected = m_fixtures.encrypted(m_letter, QStringLiteral("locked.pdf"),
                                           QStringLiteral("pw"), QStringLiteral("owner"));
    }

    void cleanup() {
        QCOMPARE(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void jsonLinesHaveExactlyTheKeys() {
        const Run result =
            run({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("letter.pdf")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out.count('\n'), 1);
        QVERIFY(result.out.startsWith("{\"path\":\"" + QFile::encodeName(m_letter) +
                                      "\",\"file\":\"letter.pdf\","));
        const QJsonObject object = jsonLines(result.out).first();
        QCOMPARE(
            object.keys(),
            (QStringList{QStringLiteral("characters"), QStringLiteral("charactersWithSpaces"),
                         QStringLiteral("file"), QStringLiteral("lines"), QStringLiteral("pages"),
                         QStringLiteral("paragraphs"), QStringLiteral("path"),
                         QStringLiteral("unreadable"), QStringLiteral("words")}));
        QCOMPARE(object.value(QStringLiteral("pages")).toInt(), 1);
        QCOMPARE(object.value(QStringLiteral("words")).toInt(),
                 5); // Dear reader, two words, form feed
        QVERIFY(object.value(QStringLiteral("unreadable")).isNull());
        QVERIFY(result.err.isEmpty());
    }

    void unreadableFilesAndExitCodes() {
        const Run result = run({QStringLiteral("--format=json"), QStringLiteral("scan.pdf"),
                                QStringLiteral("locked.pdf"), QStringLiteral("letter.pdf")});
        QCOMPARE(result.exitCode, 1);
        const QList<QJsonObject> objects = jsonLines(result.out);
        QCOMPARE(objects.size(), 3);
        QCOMPARE(objects.at(0).value(QStringLiteral("unreadable")).toString(),
                 QStringLiteral("no-text"));
        QCOMPARE(objects.at(1).value(QStringLiteral("unreadable")).toString(),
                 QStringLiteral("protected"));
        QVERIFY(objects.at(2).value(QStringLiteral("unreadable")).isNull());
        QVERIFY(result.err.endsWith("The following files could not be read:\n"
                                    "scan.pdf  - text unreadable. Please view the file yourself to "
                                    "see if it is really a scanned "
                                    "image of text and not proper PDF text.\n"
                                    "locked.pdf  - password protected or text is protected.\n"));

        const Run withPassword =
            run({QStringLiteral("--password-stdin"), QStringLiteral("--format=json"),
                 QStringLiteral("locked.pdf")},
                "pw\n");
        QCOMPARE(withPassword.exitCode, 0);
        const Run wrongPassword =
            run({QStringLiteral("--password-stdin"), QStringLiteral("--format=json"),
                 QStringLiteral("locked.pdf")},
                "nope\n");
        QCOMPARE(
            jsonLines(wrongPassword.out).first().value(QStringLiteral("unreadable")).toString(),
            QStringLiteral("invalid-password"));
        QVERIFY(!wrongPassword.err.contains("nope"));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no paths") << QStringList()
                                  << QStringLiteral("No PDF file or folder given.");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("a.pdf")}
            << QStringLiteral("Unknown option \"--frobnicate\"");
        QTest::newRow("bad format") << QStringList{QStringLiteral("--format"),
                                                   QStringLiteral("xml"), QStringLiteral("a.pdf")}
                                    << QStringLiteral("Unknown format \"xml\"");
        QTest::newRow("bad measure")
            << QStringList{QStringLiteral("--measures"), QStringLiteral("pages,colours"),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("Unknown measure \"colours\"");
        QTest::newRow("bad jobs") << QStringList{QStringLiteral("--jobs"), QStringLiteral("0"),
                                                 QStringLiteral("a.pdf")}
                                  << QStringLiteral("--jobs needs a whole number");
        QTest::newRow("unknown output type")
            << QStringList{QStringLiteral("--output"), QStringLiteral("out.doc"),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("Cannot tell the format of \"out.doc\"");
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        QVERIFY(result.out.isEmpty());
    }

    void missingExtractorNamesThePackage() {
        QTemporaryDir emptyPath;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), emptyPath.path());
        const Run result = run({QStringLiteral("letter.pdf")}, {}, env);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains("poppler-utils"), result.err.constData());
    }

    void crashingExtractorGetsOneLineAndTheRunGoesOn() {
        QTemporaryDir tools;
        QVERIFY(QFile::link(fakeToolPath(), tools.filePath(QStringLiteral("pdftotext"))));
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")),
                            tools.filePath(QStringLiteral("pdfinfo"))));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), tools.path());
        env.insert(QStringLiteral("FAKETOOL_MODE"), QStringLiteral("crash"));
        const Run result = run({QStringLiteral("--format=csv"), QStringLiteral("letter.pdf"),
                                QStringLiteral("scan.pdf")},
                               {}, env);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.count("pdftotext crashed"), 2);
        QCOMPARE(result.out.count("\r\n"), 3);
    }

    void oddNamesAreCountedInInputOrder() {
        QTemporaryDir dir;
        const QStringList names{
            QStringLiteral("-dash.pdf"), QStringLiteral("quote \"it\" 'now'.pdf"),
            QStringLiteral("new\nline.pdf"), QStringLiteral("semi;$(echo x).pdf")};
        for (const QString &name : names)
            QVERIFY(QFile::copy(m_letter, dir.filePath(name)));
        const QByteArray raw = QFile::encodeName(dir.path()) + "/latin1-\xe9.pdf";
        QVERIFY(QFile::copy(m_letter, dir.filePath(QStringLiteral("plain.tmp"))));
        QCOMPARE(::rename(QFile::encodeName(dir.filePath(QStringLiteral("plain.tmp"))).constData(),
                          raw.constData()),
                 0);

        QStringList arguments{QStringLiteral("--format=json"), QStringLiteral("--jobs=2"),
                              QStringLiteral("--")};
        for (const QString &name : names)
            arguments << dir.filePath(name);
        arguments << dir.path(); // the folder adds all five, the one that is not UTF-8 among them
        const Run result = run(arguments);
        ::unlink(raw.constData());
        QCOMPARE(result.exitCode, 0);
        const QList<QJsonObject> objects = jsonLines(result.out);
        QCOMPARE(objects.size(), 9);
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(objects.at(i).value(QStringLiteral("file")).toString(), names.at(i));
        for (const QJsonObject &object : objects) {
            QVERIFY(object.value(QStringLiteral("unreadable")).isNull());
            QCOMPARE(object.value(QStringLiteral("words")).toInt(), 5);
        }
    }

    void tableAndOutputFile() {
        const Run table = run({QStringLiteral("--measures"), QStringLiteral("words,pages"),
                               QStringLiteral("letter.pdf")});
        QCOMPARE(table.exitCode, 0);
        const QList<QByteArray> lines = table.out.split('\n');
        QCOMPARE(lines.at(0), QByteArray("Filename        Pages  Words"));
        QCOMPARE(lines.at(1), QByteArray("letter.pdf          1      5"));
        QCOMPARE(lines.at(3), QByteArray("Total (1 file)      1      5"));

        const QString output = m_fixtures.path(QStringLiteral("out.tsv"));
        const Run saved = run({QStringLiteral("--output"), output, QStringLiteral("letter.pdf")});
        QCOMPARE(saved.exitCode, 0);
        QVERIFY(saved.out.isEmpty());
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readLine(), QByteArray("Filename\tPages\tWords\tCharacters\tCharacters (with "
                                             "spaces)\tParagraphs\tLines\n"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
