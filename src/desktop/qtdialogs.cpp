// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/qtdialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {
// Each of the seam's five icons maps to its QMessageBox counterpart.
QMessageBox::Icon messageIcon(Dialogs::Icon icon) {
    switch (icon) {
    case Dialogs::Icon::None:
        return QMessageBox::NoIcon;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    case Dialogs::Icon::Critical:
        return QMessageBox::Critical;
    }
    // Reached only for a value outside the enum's listed cases, since each listed case returns
    // above.
    return QMessageBox::NoIcon;
}

// The owner window's keys with Ctrl (Ctrl+Enter, Ctrl+O, ...) keep working
// while a message that only tells something is open: such a key closes it,
// and then does its work in the window, as it would have a moment before the
// message came. Returns what runs once the message has closed.
std::function<void()> passOwnerKeys(QDialog &message, QWidget *owner) {
    // Shared by every copied shortcut's handler and by the returned function, which outlives this
    // call; as a QPointer it reads as null if the owner's shortcut is deleted while the message is
    // open, and then nothing is fired.
    auto pressed = std::make_shared<QPointer<QShortcut>>();
    // Without an owner there are no shortcuts to copy, and the returned function does nothing.
    if (!owner)
        return [] {};
    // findChildren searches the owner's whole tree of children, so shortcuts on any widget of the
    // window are found.
    const QList<QShortcut *> shortcuts = owner->findChildren<QShortcut *>();
    for (QShortcut *shortcut : shortcuts) {
        const QKeySequence keys = shortcut->key();
        // Only enabled shortcuts whose first key chord holds Ctrl are copied; plain keys such as
        // Enter or Escape stay with the message's own buttons.
        if (!shortcut->isEnabled() || keys.isEmpty() ||
            !(keys[0].keyboardModifiers() & Qt::ControlModifier))
            continue;
        // The copy is a child of the message, so it is deleted with it and fires only while the
        // message is the active window.
        auto *passed = new QShortcut(keys, &message);
        // The handler records which owner shortcut was meant, then closes the message as if OK had
        // been pressed.
        QObject::connect(passed, &QShortcut::activated, &message, [&message, pressed, shortcut] {
            *pressed = shortcut;
            message.accept();
        });
    }
    // Emitting activated() rather than calling anything directly runs whatever the owner connected
    // to that shortcut, just as a real key press would.
    return [pressed] {
        // From the event loop, once the command that showed the message is over.
        if (QShortcut *shortcut = *pressed)
            QMetaObject::invokeMethod(
                shortcut, [shortcut] { emit shortcut->activated(); }, Qt::QueuedConnection);
    };
}

// The screen of `near`, or the primary one; a fixed 800 by 600 area when Qt reports no screen at
// all.
QRect availableArea(const QWidget *near) {
    const QScreen *screen = near ? near->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// The message in a box of its own: the whole text in a read-only area that
// scrolls and can be selected and copied, sized to the text but never beyond
// the screen.
Dialogs::Answer showLongMessage(QWidget *owner, const QString &text, const QString &caption,
                                Dialogs::Buttons buttons, QMessageBox::Icon icon) {
    // A modal dialog on the stack: exec() below blocks, and the lambdas' captures of locals stay
    // valid until it returns.
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("LongMessage"));
    dialog.setWindowTitle(caption);
    dialog.setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(&dialog);
    auto *top = new QHBoxLayout;
    if (icon != QMessageBox::NoIcon) {
        auto *iconLabel = new QLabel(&dialog);
        // Critical closes the chain because messageIcon yields only these four icons besides
        // NoIcon, and NoIcon never reaches here.
        const QStyle::StandardPixmap pixmap =
            icon == QMessageBox::Warning       ? QStyle::SP_MessageBoxWarning
            : icon == QMessageBox::Information ? QStyle::SP_MessageBoxInformation
            : icon == QMessageBox::Question    ? QStyle::SP_MessageBoxQuestion
                                               : QStyle::SP_MessageBoxCritical;
        const int side = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        iconLabel->setPixmap(dialog.style()->standardIcon(pixmap).pixmap(side, side));
        iconLabel->setAlignment(Qt::AlignTop);
        top->addWidget(iconLabel);
    }
    // For a text with three lines starting with "/", the heading reads "3 files are listed
    // below."; with none it is hidden, though it still holds its stretch in the row.
    const int files = QtDialogs::listedFileCount(text);
    auto *count = new QLabel(&dialog);
    count->setObjectName(QStringLiteral("MessageCount"));
    count->setTextFormat(Qt::PlainText);
    count->setText(files == 1 ? QStringLiteral("1 file is listed below.")
                              : QStringLiteral("%1 files are listed below.").arg(files));
    count->setVisible(files > 0);
    top->addWidget(count, 1);
    layout->addLayout(top);

    auto *area = new QPlainTextEdit(&dialog);
    area->setObjectName(QStringLiteral("MessageText"));
    area->setReadOnly(true);
    // Without wrapping, each path stays on one line, and the width computed below from the longest
    // line applies.
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setPlainText(QtDialogs::displayText(text));
    layout->addWidget(area, 1);

    auto *box = new QDialogButtonBox(&dialog);
    // A question starts at No, so closing it by Escape or by the window's close button answers No;
    // only the Yes button's handler sets Yes.
    Dialogs::Answer answer = Dialogs::Answer::Ok;
    if (buttons == Dialogs::Buttons::YesNo) {
        QPushButton *yes = box->addButton(QDialogButtonBox::Yes);
        box->addButton(QDialogButtonBox::No);
        yes->setDefault(true);
        answer = Dialogs::Answer::No;
        QObject::connect(yes, &QPushButton::clicked, &dialog,
                         [&answer] { answer = Dialogs::Answer::Yes; });
    } else {
        box->addButton(QDialogButtonBox::Ok)->setDefault(true);
    }
    // Every button closes the dialog the same way: the answer is read from the variable above, not
    // from the result of exec().
    QObject::connect(box, &QDialogButtonBox::clicked, &dialog, &QDialog::accept);
    layout->addWidget(box);

    // Width is the widest line plus the text area's frame, margins, a vertical scroll bar and 4
    // pixels of slack, plus the chrome around the area (icon row, buttons, layout margins). It is
    // held between 360 and 90% of the screen width. Height is the line count times the line
    // spacing plus the same frame and chrome, held between 200 and 80% of the screen height. For
    // example, 30 lines at 17 pixels give 510 plus frame and chrome.
    const QRect screen = availableArea(owner);
    const QFontMetrics metrics(area->font());
    int widest = 0;
    const QStringList lines = area->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const int frame = 2 * area->frameWidth() + 2 * qRound(area->document()->documentMargin()) +
                      area->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    const QSize chrome = dialog.sizeHint() - area->sizeHint();
    const int width = qBound(360, widest + frame + chrome.width(), screen.width() * 9 / 10);
    const int height =
        qBound(200, int(lines.size()) * metrics.lineSpacing() + frame + chrome.height(),
               screen.height() * 4 / 5);
    dialog.resize(width, height);
    // The size grip may enlarge the box, but never beyond the screen's available height.
    dialog.setMaximumHeight(screen.height());
    // Only a box with OK alone takes the owner's Ctrl keys; a question closes only through its own
    // buttons or Escape.
    const std::function<void()> afterwards =
        buttons == Dialogs::Buttons::Ok ? passOwnerKeys(dialog, owner) : [] {};
    dialog.exec();
    // Runs after exec() has returned and the box is closed; any queued shortcut fires only once
    // control is back in the event loop.
    afterwards();
    return answer;
}

// Whether the desktop names an application for a type, as `xdg-mime` tells;
// nothing when it cannot tell (no xdg-mime), so that the opener decides.
std::optional<bool> hasRegisteredApplication(const QString &mimeType) {
    // Without xdg-mime the answer is unknown, which the caller treats as a yes.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        return std::nullopt;
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // A query that takes more than five seconds is killed, given one more second to end, and
    // counts as unknown.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return std::nullopt;
    }
    // A default application exists only when xdg-mime exits normally with code 0 and prints
    // something; empty output means no default for the type.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

bool openWithDesktop(const QString &path, const QString &mimeType) {
    // value_or(true) lets an unknown answer through to QDesktopServices, so false is returned
    // without trying only when xdg-mime plainly names no application.
    if (!hasRegisteredApplication(mimeType).value_or(true))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
} // namespace

QString QtDialogs::displayText(const QString &text) {
    // CR LF must be replaced before a lone CR, or "a\r\nb" would become "a\n\nb" instead of
    // "a\nb".
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QWidget *QtDialogs::owner() const {
    // The QPointer turns null once the set window is destroyed, and the active window is used
    // instead; that too may be null, leaving the dialog without a parent.
    return m_owner ? m_owner.data() : QApplication::activeWindow();
}

// With "Could not read:\n/x/a.pdf\n/x/b.pdf" the count is 2; lines are split after CR is
// normalised, so CR LF texts count the same.
int QtDialogs::listedFileCount(const QString &text) {
    int count = 0;
    for (const QString &line : displayText(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('/')))
            ++count;
    }
    return count;
}

Dialogs::Answer QtDialogs::showMessage(const QString &text, const QString &caption, Buttons buttons,
                                       Icon icon) {
    // The line count is the number of breaks plus one, so 20 lines stay in a QMessageBox and 21 go
    // to the long form.
    if (displayText(text).count(QLatin1Char('\n')) + 1 > LongMessageLines)
        return showLongMessage(owner(), text, caption, buttons, messageIcon(icon));
    QMessageBox box(owner());
    box.setWindowTitle(caption);
    // Paths may hold "<" or "&": never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
    // A path or a reason can be copied out of any message.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.setIcon(messageIcon(icon));
    // A few very long lines can still make the box too tall.
    if (box.sizeHint().height() > availableArea(owner()).height() * 4 / 5)
        return showLongMessage(owner(), text, caption, buttons, messageIcon(icon));
    // In a question Escape answers No, and Enter answers Yes.
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    // The Ctrl shortcuts must be copied before exec() so that they exist while the box is shown.
    const std::function<void()> afterwards = passOwnerKeys(box, owner());
    box.exec();
    afterwards();
    return Answer::Ok;
}

std::optional<QString> QtDialogs::askText(const QString &prompt, const QString &title,
                                          bool masked) {
    QInputDialog dialog(owner());
    dialog.setWindowTitle(title);
    dialog.setLabelText(displayText(prompt));
    // The first QLabel child of the input dialog is made selectable, so the prompt can be copied.
    if (auto *label = dialog.findChild<QLabel *>())
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dialog.setInputMode(QInputDialog::TextInput);
    if (masked) {
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QString answer = dialog.textValue();
    // The typed text is taken out first, then the dialog's field is emptied.
    dialog.setTextValue(QString());
    return answer;
}

Dialogs::PasswordAnswer QtDialogs::askPassword(const QString &prompt, const QString &title) {
    QDialog dialog(owner());
    dialog.setObjectName(QStringLiteral("PasswordPrompt"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(displayText(prompt), &dialog);
    label->setObjectName(QStringLiteral("PasswordPromptText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(label);
    auto *field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("PasswordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    layout->addWidget(field);
    auto *forAll =
        new QCheckBox(QStringLiteral("Use this password for all remaining files"), &dialog);
    forAll->setObjectName(QStringLiteral("UseForAllCheck"));
    layout->addWidget(forAll);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // With auto-default off, Enter in the password field triggers OK, the default, and never Stop.
    QPushButton *stop = box->addButton(QStringLiteral("Stop"), QDialogButtonBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("StopRunButton"));
    stop->setToolTip(QStringLiteral("Stop counting: the files counted so far keep their rows"));
    stop->setAutoDefault(false);
    box->button(QDialogButtonBox::Ok)->setDefault(true);
    // A result code apart from Rejected (0) and Accepted (1), passed through done() and returned
    // by exec().
    constexpr int Stopped = 2;
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A DestructiveRole button emits neither accepted nor rejected, so this handler alone closes
    // the dialog on Stop.
    QObject::connect(stop, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(Stopped); });
    layout->addWidget(box);
    field->setFocus();

    const int result = dialog.exec();
    PasswordAnswer answer;
    // Only OK carries the password and the tick; Cancel, Escape and the close button all reject,
    // giving Cancel.
    if (result == QDialog::Accepted) {
        answer.action = PasswordAnswer::Action::Ok;
        answer.password = field->text();
        answer.forAllRemaining = forAll->isChecked();
    } else {
        answer.action =
            result == Stopped ? PasswordAnswer::Action::Stop : PasswordAnswer::Action::Cancel;
    }
    // The field is emptied once its text has been copied into the answer.
    field->clear();
    return answer;
}

QStringList QtDialogs::chooseOpenFiles(const QString &title, const QString &filter) {
    // An empty start folder leaves the choice of folder to Qt.
    return QFileDialog::getOpenFileNames(owner(), title, QString(), filter);
}

QString QtDialogs::chooseSaveFile(const QString &title, const QStringList &filters,
                                  const QString &startPath) {
    // A dialog object rather than the static helper, so that DontConfirmOverwrite can be set;
    // asking about replacing an existing file is left to the caller.
    QFileDialog dialog(owner(), title, startPath);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    // The first filter starts selected; with no filters, none is set.
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string if the dialog returns no file.
    return dialog.selectedFiles().value(0);
}

QString QtDialogs::chooseFolder(const QString &prompt, const QString &startFolder) {
    return QFileDialog::getExistingDirectory(owner(), prompt, startFolder,
                                             QFileDialog::ShowDirsOnly);
}

bool QtDialogs::openFolder(const QString &path) {
    // A folder is checked against the MIME type that desktops register file managers for.
    return openWithDesktop(path, QStringLiteral("inode/directory"));
}

bool QtDialogs::openFile(const QString &path) {
    // QMimeDatabase judges the type from the file's name and content, so a PDF gives
    // application/pdf.
    return openWithDesktop(path, QMimeDatabase().mimeTypeForFile(path).name());
}
