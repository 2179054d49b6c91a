// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/qtdialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include <functional>

// The real dialogs behind the seam, answered by finding the open dialog.
class TestQtDialogs : public QObject {
    Q_OBJECT
private:
    // Runs `answer` on the modal dialog once it is open.
    static void whenOpen(std::function<void(QWidget *)> answer) {
        // A zero-delay single shot only runs once an event loop spins, and here that is the loop
        // the dialog call runs while it waits. So the callback finds the dialog already open, and
        // whenOpen must be called before the blocking call that opens it.
        QTimer::singleShot(0, qApp, [answer] {
            // activeModalWidget returns the topmost modal widget, so each answer expects exactly
            // the dialog under test to be open.
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            answer(dialog);
        });
    }

private slots:
    // Each row runs passwordIsMasked once, ending the dialog with OK when accept is true and with
    // Cancel when it is false.
    void passwordIsMasked_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void passwordIsMasked() {
        QFETCH(bool, accept);
        QtDialogs dialogs;
        // Queued before askText, which blocks until this callback accepts or rejects the dialog.
        whenOpen([accept](QWidget *widget) {
            auto *dialog = qobject_cast<QInputDialog *>(widget);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Input Password"));
            // The expected label has "\n" where askText was given "\r\n", so askText is expected
            // to turn CR LF line ends into LF before showing the text.
            QCOMPARE(dialog->labelText(), QStringLiteral("Enter password (a.pdf): \nNote: blank"));
            auto *edit = dialog->findChild<QLineEdit *>();
            QVERIFY(edit);
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            // Typing into the field, rather than setting its text, makes the returned value come
            // from what a user would enter.
            QTest::keyClicks(edit, QStringLiteral("s3cret"));
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        // The third argument asks for a masked field, checked at the echo mode above. The optional
        // holds the typed text on OK and is empty on Cancel.
        const std::optional<QString> answer =
            dialogs.askText(QStringLiteral("Enter password (a.pdf): \r\nNote: blank"),
                            QStringLiteral("Input Password"), true);
        // With accept true the answer is "s3cret"; with it false it is std::nullopt even though
        // text was typed.
        QCOMPARE(answer, accept ? std::optional<QString>(QStringLiteral("s3cret")) : std::nullopt);
    }

    // A key of the window's with Ctrl, pressed as a message comes, closes
    // the message and then does its work in the window; a question is not
    // answered so.
    void ownerKeysPassThroughAMessage_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("question");
        QTest::newRow("short") << 1 << false;
        QTest::newRow("long") << 40 << false;
        QTest::newRow("question") << 1 << true;
    }
    void ownerKeysPassThroughAMessage() {
        QFETCH(int, lines);
        QFETCH(bool, question);
        QWidget owner;
        int counted = 0;
        // Owned by the window, so it fires only for keys that reach that window; counted records
        // each activation.
        auto *count = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &owner);
        QObject::connect(count, &QShortcut::activated, &owner, [&counted] { ++counted; });
        // Esc is the window's too, but it only closes the message.
        auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), &owner);
        // If Esc ever reached the window instead of just closing the message, this fails the test.
        QObject::connect(stop, &QShortcut::activated, &owner, [] { QFAIL("Esc passed on"); });
        owner.show();
        // The owner must be on screen so the message can be set above it and a key can be passed
        // back to it.
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QtDialogs dialogs;
        dialogs.setOwner(&owner);
        whenOpen([question](QWidget *dialog) {
            // Whatever happens, the dialog closes.
            const auto closing = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    QTest::keyClick(dialog, Qt::Key_Escape);
            });
            // The dialog must be the active window so the key clicks go to it and not to the
            // owner.
            QApplication::setActiveWindow(dialog);
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QTest::keyClick(dialog, Qt::Key_Return, Qt::ControlModifier);
            // A plain message closes on Ctrl+Return, so it is no longer visible; a question stays
            // open and is then closed by the guard.
            QCOMPARE(dialog->isVisible(), question);
        });
        QStringList text;
        for (int line = 0; line < lines; ++line)
            text << QStringLiteral("/a/file%1.pdf").arg(line);
        dialogs.showMessage(text.join(QStringLiteral("\r\n")), QStringLiteral("Tallywick"),
                            question ? Dialogs::Buttons::YesNo : Dialogs::Buttons::Ok,
                            Dialogs::Icon::None);
        // showMessage has returned, but the passed key has not fired the shortcut yet: it is
        // delivered only after the command that showed the message ends.
        QCOMPARE(counted, 0); // not while the command that showed it runs
        // Delivering pending events fires the window's shortcut once for a message and not at all
        // for a question.
        QApplication::processEvents();
        QCOMPARE(counted, question ? 0 : 1);
        // The second message is closed with Esc, which must not reach the window, so the count
        // stays as it was.
        whenOpen([](QWidget *dialog) {
            QApplication::setActiveWindow(dialog);
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        dialogs.showMessage(QStringLiteral("Done."), QStringLiteral("Tallywick"),
                            Dialogs::Buttons::Ok, Dialogs::Icon::None);
        QApplication::processEvents();
        QCOMPARE(counted, question ? 0 : 1);
    }

    // Checks how showMessage maps its text, icon and buttons onto a QMessageBox and maps the
    // clicked button back to an Answer.
    void messageBox() {
        QtDialogs dialogs;
        whenOpen([](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Application Error"));
            // "\r\n" becomes "\n" and each lone "\r" becomes "\n", so "\r\r" gives an empty line.
            // The tags stay literal because the format is plain text.
            QCOMPARE(box->text(), QStringLiteral("<b>failed</b>\nin here at line 100\n\nPlease"));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            // Every message can be selected and copied.
            QVERIFY(box->textInteractionFlags() & Qt::TextSelectableByMouse);
            QVERIFY(box->textInteractionFlags() & Qt::TextSelectableByKeyboard);
            // Icon::Warning maps to QMessageBox::Warning; Icon::None maps to NoIcon, as checked
            // below.
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            // Clicking Ok ends the box, and showMessage returns Answer::Ok.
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
            // Clicking No must come back as Answer::No, not as a rejection or as Ok.
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(dialogs.showMessage(QStringLiteral("Open the folder?"),
                                     QStringLiteral("Tallywick"), Dialogs::Buttons::YesNo,
                                     Dialogs::Icon::None),
                 Dialogs::Answer::No);
    }

    // A long list keeps its exact text, reachable by scrolling and
    // selectable, in a box no taller than the screen.
    void longMessageFitsTheScreen_data() {
        // files is how many file lines the message lists; yesNo chooses Yes/No buttons over OK.
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("yesNo");
        QTest::newRow("80 files") << 80 << false;
        QTest::newRow("1 file among many lines, Yes/No") << 1 << true;
    }
    void longMessageFitsTheScreen() {
        QFETCH(int, files);
        QFETCH(bool, yesNo);
        QString text = QStringLiteral("Done.\r\nThe following files could not be read:");
        // With files 80 there are 80 file lines and the filler loop below runs zero times; with
        // files 1 there is one file line and 39 filler lines.
        for (int i = 1; i <= files; ++i)
            text += QStringLiteral("\r\n/home/ann/scans/page %1.pdf  - text unreadable.").arg(i);
        for (int i = files; i < 40; ++i)
            text += QStringLiteral("\r\nA line of its own.");
        QtDialogs dialogs;
        whenOpen([&](QWidget *dialog) {
            // A long message is not shown as a QMessageBox but as a separate dialog, found by its
            // object name.
            QCOMPARE(dialog->objectName(), QStringLiteral("LongMessage"));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Tallywick"));
            // availableGeometry leaves out desktop panels, so the box must fit in the space a
            // window can really use.
            const QRect screen = dialog->screen()->availableGeometry();
            QVERIFY(dialog->height() <= screen.height());
            QVERIFY(dialog->width() <= screen.width());
            auto *area = dialog->findChild<QPlainTextEdit *>(QStringLiteral("MessageText"));
            QVERIFY(area);
            // Compared against displayText, so the area holds the same converted text that a short
            // message would show.
            QCOMPARE(area->toPlainText(), QtDialogs::displayText(text));
            QVERIFY(area->isReadOnly());
            QVERIFY(area->textInteractionFlags() & Qt::TextSelectableByMouse);
            // A maximum above zero means the text is taller than the view and must be scrolled.
            QVERIFY(area->verticalScrollBar()->maximum() > 0);
            auto *count = dialog->findChild<QLabel *>(QStringLiteral("MessageCount"));
            // The label counts file lines, not all lines. With files 1 the text has 42 lines, but
            // the label reads "1 file is listed below."; with 80 it reads "80 files are listed
            // below."
            QCOMPARE(count->text(), files == 1
                                        ? QStringLiteral("1 file is listed below.")
                                        : QStringLiteral("%1 files are listed below.").arg(files));
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            QVERIFY(buttons);
            if (yesNo)
                buttons->button(QDialogButtonBox::Yes)->click();
            else
                buttons->button(QDialogButtonBox::Ok)->click();
        });
        // The button clicked in the dialog button box maps back to Answer::Yes or Answer::Ok, just
        // as it does for a QMessageBox.
        const Dialogs::Answer answer = dialogs.showMessage(
            text, QStringLiteral("Tallywick"),
            yesNo ? Dialogs::Buttons::YesNo : Dialogs::Buttons::Ok, Dialogs::Icon::None);
        QCOMPARE(answer, yesNo ? Dialogs::Answer::Yes : Dialogs::Answer::Ok);
    }

    void passwordPrompt_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("forAll");
        // The action is held as an int and cast back at the comparison, so the column needs no
        // metatype for the enum.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("password");
        QTest::newRow("OK") << QStringLiteral("ok") << false
                            << int(Dialogs::PasswordAnswer::Action::Ok) << QStringLiteral("s3cret");
        QTest::newRow("OK, for all")
            << QStringLiteral("ok") << true << int(Dialogs::PasswordAnswer::Action::Ok)
            << QStringLiteral("s3cret");
        QTest::newRow("Cancel") << QStringLiteral("cancel") << false
                                << int(Dialogs::PasswordAnswer::Action::Cancel) << QString();
        // The Stop row ticks the box, yet forAllRemaining is expected to be false, because only OK
        // applies the password to the remaining files.
        QTest::newRow("Stop") << QStringLiteral("stop") << true
                              << int(Dialogs::PasswordAnswer::Action::Stop) << QString();
    }
    void passwordPrompt() {
        QFETCH(QString, press);
        QFETCH(bool, forAll);
        QFETCH(int, action);
        QFETCH(QString, password);
        QtDialogs dialogs;
        whenOpen([&](QWidget *dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("PasswordPrompt"));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Input Password"));
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("PasswordPromptText"))->text(),
                     QStringLiteral("Enter password for file (/a.pdf): \nNote: blank"));
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("PasswordField"));
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QTest::keyClicks(field, QStringLiteral("s3cret"));
            auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("UseForAllCheck"));
            QCOMPARE(box->text(), QStringLiteral("Use this password for all remaining files"));
            box->setChecked(forAll);
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            // Return in the field triggers the default OK button.
            if (press == QLatin1String("ok"))
                QTest::keyClick(field, Qt::Key_Return);
            else if (press == QLatin1String("cancel"))
                buttons->button(QDialogButtonBox::Cancel)->click();
            else
                dialog->findChild<QPushButton *>(QStringLiteral("StopRunButton"))->click();
        });
        const Dialogs::PasswordAnswer answer =
            dialogs.askPassword(QStringLiteral("Enter password for file (/a.pdf): \r\nNote: blank"),
                                QStringLiteral("Input Password"));
        QCOMPARE(int(answer.action), action);
        // The password is returned only for OK; Cancel and Stop give an empty QString even after
        // typing.
        QCOMPARE(answer.password, password);
        // forAllRemaining is true only when the action is Ok and the box was ticked.
        QCOMPARE(answer.forAllRemaining,
                 action == int(Dialogs::PasswordAnswer::Action::Ok) && forAll);
    }
};

QTEST_MAIN(TestQtDialogs)
#include "test_qtdialogs.moc"
