// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/listview.h"

#include "support/failurereport.h"
#include "support/filehelpers.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

// The report-view list: positions from 1, failures beyond the counts, and the
// events the window relies on.
class TestListView : public QObject {
    Q_OBJECT
private slots:
    // Rows and columns in the ListView calls count from 1, while topLevelItem and the header's
    // sections count from 0, so title 2 here sits in header section 1.
    void positionsAndBounds() {
        ListView list;
        QCOMPARE(list.columnCount(), 0);
        list.addColumn(QStringLiteral("Filename"));
        // The width 2500 handed to addColumn is checked two lines down as a header section size of
        // 167 pixels, which pins how addColumn turns its width argument into pixels.
        list.addColumn(QStringLiteral("Characters (with spaces)"), 2500);
        QCOMPARE(list.columnTitle(2), QStringLiteral("Characters (with spaces)"));
        QCOMPARE(list.header()->sectionSize(1), 167);
        // addRow returns the 1-based position of the row it just appended, so the first row is 1
        // and the second is 2.
        QCOMPARE(list.addRow(QStringLiteral("a.pdf")), 1);
        QCOMPARE(list.addRow(QStringLiteral("b.pdf")), 2);
        // Sub-items count from 1 after the row's own text, so sub-item 1 of row 2 is the second
        // column's cell; any text is stored as given, "-1" included.
        list.setSubItem(2, 1, QStringLiteral("-1"));
        QCOMPARE(list.subItem(2, 1), QStringLiteral("-1"));
        // With no current item, selectedRow reports 0, which is below every valid 1-based row.
        QCOMPARE(list.selectedRow(), 0);

        // Out-of-range positions throw StepFailure instead of returning empty text: row 3 is past
        // the two rows, and row 0 is below the first one.
        QVERIFY_THROWS_EXCEPTION(StepFailure, list.rowText(3));
        QVERIFY_THROWS_EXCEPTION(StepFailure, list.rowText(0));
        QVERIFY_THROWS_EXCEPTION(StepFailure, list.columnTitle(3));
        // With two columns only sub-item 1 exists, so sub-item 2 of a valid row is out of range
        // and throws like a bad row does.
        QVERIFY_THROWS_EXCEPTION(StepFailure, list.setSubItem(1, 2, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(StepFailure, list.removeRow(3));

        // topLevelItem(1) is the second row, so making it current turns selectedRow into 2.
        list.setCurrentItem(list.topLevelItem(1));
        QCOMPARE(list.selectedRow(), 2);
        // Removing row 1 shifts b.pdf up to position 1, and it is then the only row text.
        list.removeRow(1);
        QCOMPARE(list.rowTexts(), QStringList{QStringLiteral("b.pdf")});
        // Dropping every column leaves the rows in place, so rowCount still reports the single
        // remaining row.
        list.removeAllColumns();
        QCOMPARE(list.columnCount(), 0);
        QCOMPARE(list.rowCount(), 1);
    }

    // A row added to sorted rows goes where sorting them all again would put
    // it: after the rows it ties with.
    void oneRowFindsItsSortedPlace_data() {
        QTest::addColumn<int>("clicks"); // on the second title: 1 ascending, 2 descending
        QTest::newRow("ascending") << 1;
        QTest::newRow("descending") << 2;
    }
    // Both lists get the same columns, clicks and rows; one places only its newest row, the other
    // sorts everything again, and after each insert their row order must agree.
    void oneRowFindsItsSortedPlace() {
        QFETCH(int, clicks);
        ListView placed;
        ListView sorted;
        for (ListView *list : {&placed, &sorted}) {
            list->addColumn(QStringLiteral("Filename"));
            list->addColumn(QStringLiteral("Words"));
            list->setSortableByTitle(true);
            // Emitting sectionClicked reaches the same handler a mouse click on the second title
            // does, without needing a shown widget.
            for (int i = 0; i < clicks; ++i)
                emit list->header()->sectionClicked(1);
            QVERIFY(list->isSorted());
        }
        // The repeated 5, 12 and 0 test where ties go, and 1000, 100 and 99 only sort correctly if
        // the cells are compared as numbers rather than as text.
        const QList<int> words = {5, 12, 5, 100, 0, 12, 7, 5, 1000, 0, 99};
        for (qsizetype i = 0; i < words.size(); ++i) {
            for (ListView *list : {&placed, &sorted}) {
                const int row = list->addRow(QStringLiteral("f%1.pdf").arg(i));
                list->setSubItem(row, 1, QString::number(words.at(i)));
            }
            // Only the newest row, always the last one, is moved; the rows before it are already
            // in order from earlier rounds.
            placed.sortRowAgain(placed.rowCount());
            sorted.sortAgain();
            QCOMPARE(placed.rowTexts(), sorted.rowTexts());
        }
        // After all eleven rows the ascending list starts with 0 and the descending one with 1000;
        // by text order, "99" would come first when descending.
        QCOMPARE(placed.subItem(1, 1), clicks == 1 ? QStringLiteral("0") : QStringLiteral("1000"));
    }

    void uriList_data() {
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("files and folders, in order")
            << QByteArray("file:///home/ann/b.pdf\r\nfile:///home/ann/Reports\r\n")
            << QStringList{QStringLiteral("/home/ann/b.pdf"), QStringLiteral("/home/ann/Reports")};
        // Lines beginning with "#" are skipped, and percent escapes are decoded, so %20 becomes a
        // space and %23 a "#".
        QTest::newRow("escapes and comments")
            << QByteArray("# from a file manager\r\nfile:///tmp/a%20b%23c.pdf\r\n")
            << QStringList{QStringLiteral("/tmp/a b#c.pdf")};
        // A host of "localhost", or this machine's own host name, still counts as a local file.
        QTest::newRow("localhost and this host")
            << QByteArray("file://localhost/tmp/x.pdf\r\nfile://") +
                   QSysInfo::machineHostName().toUtf8() + "/tmp/y.pdf\r\n"
            << QStringList{QStringLiteral("/tmp/x.pdf"), QStringLiteral("/tmp/y.pdf")};
        // The short "file:/path" form and an upper-case scheme are both accepted;
        // "file:relative.pdf" has no absolute path and is dropped.
        QTest::newRow("without a host part")
            << QByteArray(
                   "file:/tmp/short%20form.pdf\r\nFILE:/tmp/upper.pdf\r\nfile:relative.pdf\r\n")
            << QStringList{QStringLiteral("/tmp/short form.pdf"), QStringLiteral("/tmp/upper.pdf")};
        // A file URI naming another host, or any other scheme, yields no path at all, so the
        // result here is an empty list.
        QTest::newRow("other hosts and schemes are left out")
            << QByteArray("file://fileserver.example/share/a.pdf\r\nhttps://example.org/a.pdf\r\n")
            << QStringList();
        // %E9 is a lone byte that is not valid UTF-8; the expected path comes from the same raw
        // bytes through fromNativePath, so the name keeps its bytes instead of being mangled.
        QTest::newRow("a name that is not UTF-8 keeps its bytes")
            << QByteArray("file:///tmp/caf%E9.pdf\r\n")
            << QStringList{fromNativePath(QByteArray("/tmp/caf\xe9.pdf"))};
    }
    void uriList() {
        QFETCH(QByteArray, uriList);
        QFETCH(QStringList, paths);
        // localPathsFromUriList is static, so the parsing is checked without any widget.
        QCOMPARE(ListView::localPathsFromUriList(uriList), paths);
    }

    // Drag events go to the viewport, since that is where the view handles drags and drops.
    void dropsOfFilesOnly() {
        ListView list;
        list.setAcceptsFileDrops(true);
        QSignalSpy dropped(&list, &ListView::pathsDropped);

        QMimeData text;
        text.setText(QStringLiteral("/tmp/a.pdf"));
        // Mime data carrying only plain text is refused, even though that text looks like a path.
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData files;
        // The second entry has no extension and is still passed on: the drop does not filter paths
        // by type.
        files.setData(QStringLiteral("text/uri-list"), "file:///tmp/a.pdf\r\nfile:///tmp/b\r\n");
        QDragEnterEvent accepted(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton,
                                 Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &accepted);
        QVERIFY(accepted.isAccepted());
        // The drop emits pathsDropped exactly once, with all the paths in the order the URI list
        // gives them.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &drop);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().first().toStringList(),
                 (QStringList{QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b")}));

        // The results list takes no drops at all.
        ListView results;
        // A ListView that never had setAcceptsFileDrops(true) refuses the same file list at drag
        // entry.
        QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(results.viewport(), &again);
        QVERIFY(!again.isAccepted());
    }

    void deleteKeyAndDoubleClick() {
        ListView list;
        list.addColumn(QStringLiteral("PDF File(s)"));
        list.addRow(QStringLiteral("a.pdf"));
        QSignalSpy keys(&list, &ListView::keyDown);
        QSignalSpy doubleClicks(&list, &ListView::doubleClicked);
        // Delete is reported through keyDown as the integer 46 rather than as the Qt key value,
        // and exactly once per key press.
        QTest::keyClick(&list, Qt::Key_Delete);
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys.first().first().toInt(), 46);
        // The double-click lands in the middle of the first row, which also makes that row
        // current, so selectedRow is 1 afterwards.
        const QPoint row = list.visualItemRect(list.topLevelItem(0)).center();
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, row);
        QCOMPARE(doubleClicks.size(), 1);
        QCOMPARE(list.selectedRow(), 1);
    }
};

QTEST_MAIN(TestListView)
#include "test_listview.moc"
