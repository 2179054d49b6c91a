#include "desktop/qtdialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// The real dialogs behind the seam, answered by finding the open dialog.
class TestQtDialogs : public QObject {
    Q_OBJECT
private:
    // Runs `answer` on the modal dialog once it is open.
    static void whenOpen(std::function<void(QWidget *)> answer) {
        QTimer::singleShot(0, qApp, [answer] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            answer(dialog);
        });
    }

private slots:
    void passwordIsMasked_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void passwordIsMasked() {
        QFETCH(bool, accept);
        QtDialogs dialogs;
        whenOpen([accept](QWidget *widget) {
            auto *dialog = qobject_cast<QInputDialog *>(widget);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Input Password"));
            QCOMPARE(dialog->labelText(), QStringLiteral("Enter password (a.pdf): \nNote: blank"));
            auto *edit = dialog->findChild<QLineEdit *>();
            QVERIFY(edit);
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QTest::keyClicks(edit, QStringLiteral("s3cret"));
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        const std::optional<QString> answer =
            dialogs.askText(QStringLiteral("Enter password (a.pdf): \r\nNote: blank"),
                            QStringLiteral("Input Password"), true);
        QCOMPARE(answer, accept ? std::optional<QString>(QStringLiteral("s3cret")) : std::nullopt);
    }

    void messageBox() {
        QtDialogs dialogs;
        whenOpen([](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Application Error"));
            QCOMPARE(box->text(), QStringLiteral("<b>failed</b>\nin here at line 100\n\nPlease"));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(
            dialogs.showMessage(QStringLiteral("<b>failed</b>\r\nin here at line 100\r\rPlease"),
                                QStringLiteral("Application Error"), Dialogs::Buttons::Ok,
                                Dialogs::Icon::Warning),
            Dialogs::Answer::Ok);

        whenOpen([](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(dialogs.showMessage(QStringLiteral("Open the folder?"),
                                     QStringLiteral("Tallywick"), Dialogs::Buttons::YesNo,
                                     Dialogs::Icon::None),
                 Dialogs::Answer::No);
    }
};

QTEST_MAIN(TestQtDialogs)
#include "test_qtdialogs.moc"
