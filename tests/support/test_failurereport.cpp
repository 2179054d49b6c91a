// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/failurereport.h"

#include <QTest>

#include <stdexcept>

class TestFailureReport : public QObject {
    Q_OBJECT
private slots:
    void messageText() {
        // The expected text is the description, CR LF, the location, " at line " and the number,
        // then CR CR, and finally the support request ending in SupportAddress.
        const FailureReport report{Location::formLoad(), 100, QStringLiteral("File not found")};
        QCOMPARE(applicationErrorText(report),
                 QStringLiteral("File not found\r\nin Quillory2021/08/31.Form1.Form_Load at line "
                                "100\r\rPlease email screenshot of this message to ") +
                     QLatin1String(SupportAddress));
    }

    void emptyDescriptionKeepsTheLayout() {
        // An empty description still leaves the leading CR LF, so the location keeps its place on
        // the second line.
        const QString text = applicationErrorText({Location::folderScan(), 104, QString()});
        QVERIFY(text.startsWith(QStringLiteral(
            "\r\nin Zephorin2021/08/31.AddFolder.GetSubDirectories2016 at line 104\r\r")));
    }

    void failedStepsAreReportedAndTheProcedureGoesOn() {
        CollectingFailureSink sink;
        // Each step's return value is checked: true when the step ran through, false when it
        // threw. Each failure is reported to the sink with the step's line number and the
        // exception text.
        GuardedProcedure procedure(Location::countingRun(), sink);
        QStringList ran;
        QVERIFY(procedure.step(100, [&] { ran << QStringLiteral("100"); }));
        QVERIFY(!procedure.step(102, [&] {
            ran << QStringLiteral("102");
            throw StepFailure(QStringLiteral("first"));
        }));
        // A std::runtime_error is caught as well, and its what() text becomes the report's
        // description.
        QVERIFY(!procedure.step(104, [] { throw std::runtime_error("second"); }));
        // The procedure goes on after a failure, so step 106 still runs.
        QVERIFY(procedure.step(106, [&] { ran << QStringLiteral("106"); }));

        QCOMPARE(ran, (QStringList{QStringLiteral("100"), QStringLiteral("102"),
                                   QStringLiteral("106")}));
        const QList<FailureReport> expected{
            {Location::countingRun(), 102, QStringLiteral("first")},
            {Location::countingRun(), 104, QStringLiteral("second")}};
        QCOMPARE(sink.reports(), expected);
    }

    void locationTexts() {
        // Each location begins with "in " and ends with a space. The trailing space is what
        // separates it from "at line" in applicationErrorText.
        QCOMPARE(Location::countingRun(),
                 QStringLiteral("in Quillory2021/08/31.Form1.PushButton7_Click "));
        QCOMPARE(Location::pagesCount(), QStringLiteral("in Quillory2021/08/31.Check.PagesCount "));
    }
};

QTEST_GUILESS_MAIN(TestFailureReport)
#include "test_failurereport.moc"
