// The window itself: its controls and their wiring, start-up, the pointers,
// closing, messages, help and the progress strip. The commands of each
// group live in their own files (see mainwindow.h).

#include "desktop/mainwindow.h"

#include "desktop/errorbox.h"
#include "desktop/helptext.h"
#include "desktop/listview.h"
#include "desktop/runstatus.h"
#include "engine/countingjob.h"
#include "files/readabilitycache.h"
#include "report/measure.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"
#include "support/settingsstore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QToolButton>
#include <QtEndian>

#include <functional>

namespace {
const QString ProductName = QStringLiteral("Tallywick");
constexpr int TwipsPerPixel = 15;
constexpr int ClientWidthTwips = 15975;
constexpr int ClientHeightTwips = 5745;

int pixels(int twips) {
    return qRound(twips / double(TwipsPerPixel));
}

void place(QWidget *widget, int left, int top, int width, int height) {
    widget->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
}

// A Windows cursor file is laid out as an icon file, except that each entry
// of its directory holds the hot spot where an icon's holds planes and bit
// count.
QCursor loadCursorFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StepFailure(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QImage image;
    if (bytes.size() < 22 || qFromLittleEndian<quint16>(bytes.constData() + 2) != 2 ||
        !image.loadFromData(bytes, "CUR"))
        throw StepFailure(QStringLiteral("Invalid picture: %1 is not a cursor file").arg(path));
    const int hotX = qFromLittleEndian<quint16>(bytes.constData() + 10);
    const int hotY = qFromLittleEndian<quint16>(bytes.constData() + 12);
    return QCursor(QPixmap::fromImage(image), qBound(0, hotX, image.width() - 1),
                   qBound(0, hotY, image.height() - 1));
}

} // namespace

MainWindow::MainWindow(Dialogs &dialogs, const QString &applicationFolder, const ToolSet &tools,
                       QWidget *parent)
    : QWidget(parent), m_dialogs(dialogs), m_applicationFolder(applicationFolder),
      m_applicationTitle(applicationTitleFor(ProductName)), m_tools(tools),
      m_privateFolder(std::make_unique<PrivateFolder>()),
      m_errorReport(std::make_unique<ErrorBox>(dialogs)),
      m_readabilityCache(std::make_unique<ReadabilityCache>()), m_customPointer(Qt::ArrowCursor) {
    createControls();
    connectControls();
}

MainWindow::~MainWindow() = default;

QString MainWindow::applicationTitleFor(const QString &productName) {
    QString title = productName;
    do {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            break;
        title.truncate(space);
    } while (title.size() > 40);
    return title;
}

void MainWindow::createControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(pixels(ClientWidthTwips), pixels(ClientHeightTwips));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    setFont(font);
    QFont buttonFont = font;
    buttonFont.setPointSizeF(11.25);

    auto button = [&](QPushButton *&target, const char *name, const QString &caption, int left,
                      int top, int width, int height) {
        target = new QPushButton(caption, this);
        target->setObjectName(QLatin1String(name));
        target->setFont(buttonFont);
        target->setAutoDefault(false);
        place(target, left, top, width, height);
    };
    auto checkBox = [&](QCheckBox *&target, const char *name, const QString &caption,
                        QWidget *frame, int left, int top, int width, int height) {
        target = new QCheckBox(caption, frame);
        target->setObjectName(QLatin1String(name));
        place(target, left, top, width, height);
    };

    button(m_helpButton, "PushButton5", QStringLiteral("Help"), 120, 120, 7800, 405);
    m_inputList = new ListView(this);
    m_inputList->setObjectName(QStringLiteral("ListView1"));
    place(m_inputList, 120, 630, 7800, 3195);
    button(m_addFilesButton, "PushButton1", QStringLiteral("Add PDF File(s)"), 120, 3910, 3840,
           405);
    button(m_addFolderButton, "PushButton4", QStringLiteral("Add All PDF File(s) In Folder"), 4080,
           3910, 3840, 405);
    button(m_clearInputsButton, "PushButton3", QStringLiteral("Clear List"), 120, 4420, 3840, 405);
    button(m_loadSamplesButton, "PushButton11", QStringLiteral("Load Sample/Example Files"), 4080,
           4420, 3840, 405);
    m_optionsFrame = new QGroupBox(QStringLiteral("Option"), this);
    m_optionsFrame->setObjectName(QStringLiteral("Frame2"));
    place(m_optionsFrame, 120, 4890, 7800, 735);
    checkBox(m_askPasswordCheck, "Check2",
             QStringLiteral("Prompt for password because PDF files are password protected"),
             m_optionsFrame, 240, 300, 6015, 255);

    m_measuresFrame = new QGroupBox(QStringLiteral("Properties To Count"), this);
    m_measuresFrame->setObjectName(QStringLiteral("Frame1"));
    place(m_measuresFrame, 8040, 45, 7800, 1410);
    checkBox(m_countPagesCheck, "Check1", QStringLiteral("Pages"), m_measuresFrame, 360, 300, 1600,
             240);
    checkBox(m_countWordsCheck, "Check3", QStringLiteral(" Words"), m_measuresFrame, 360, 650, 1600,
             240);
    checkBox(m_countCharactersCheck, "Check4", QStringLiteral("Characters"), m_measuresFrame, 360,
             1000, 1600, 240);
    checkBox(m_countCharactersWithSpacesCheck, "Check5", QStringLiteral("Characters (with spaces)"),
             m_measuresFrame, 3600, 300, 2565, 240);
    checkBox(m_countParagraphsCheck, "Check6", QStringLiteral("Paragraphs"), m_measuresFrame, 3600,
             650, 1600, 240);
    checkBox(m_countLinesCheck, "Check7", QStringLiteral("Lines"), m_measuresFrame, 3600, 1000,
             1600, 240);
    button(m_countButton, "PushButton7", QStringLiteral("Start Counting"), 8040, 1575, 7800, 405);
    m_resultsList = new ListView(this);
    m_resultsList->setObjectName(QStringLiteral("ListView2"));
    place(m_resultsList, 8040, 2085, 7800, 2535);
    button(m_saveTextButton, "PushButton6", QStringLiteral("Save Results As Text File"), 8040, 4710,
           3840, 405);
    button(m_saveWorkbookButton, "PushButton2", QStringLiteral("Save Results As Excel File"), 12000,
           4710, 3840, 405);
    button(m_copyResultsButton, "PushButton8", QStringLiteral("Copy Results To Clipboard"), 8040,
           5220, 3840, 405);
    button(m_clearResultsButton, "PushButton9", QStringLiteral("Clear List"), 12000, 5220, 3840,
           405);

    m_inputList->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove "
                                           "it. Move | line to right and out of window to reveal "
                                           "full names."));
    m_resultsList->setToolTip(
        QStringLiteral("Double-click item to remove it. Move | line to right and "
                       "out of window to reveal full names."));
    m_inputList->setAcceptsFileDrops(true);

    // The tab order follows the controls' tab indexes; the frames take no
    // focus of their own.
    const QList<QWidget *> tabOrder = {m_inputList,
                                       m_resultsList,
                                       m_addFilesButton,
                                       m_addFolderButton,
                                       m_clearInputsButton,
                                       m_countButton,
                                       m_saveTextButton,
                                       m_saveWorkbookButton,
                                       m_clearResultsButton,
                                       m_helpButton,
                                       m_copyResultsButton,
                                       m_loadSamplesButton,
                                       m_askPasswordCheck,
                                       m_countLinesCheck,
                                       m_countParagraphsCheck,
                                       m_countCharactersWithSpacesCheck,
                                       m_countCharactersCheck,
                                       m_countWordsCheck,
                                       m_countPagesCheck};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    m_runStatus = new RunStatus(m_inputList, [this] { stopCounting(); });
}

void MainWindow::connectControls() {
    const QList<QPushButton *> buttons = {
        m_addFilesButton,     m_saveWorkbookButton, m_clearInputsButton, m_addFolderButton,
        m_helpButton,         m_saveTextButton,     m_countButton,       m_copyResultsButton,
        m_clearResultsButton, m_loadSamplesButton};
    for (QPushButton *button : buttons) {
        button->setMouseTracking(true);
        button->installEventFilter(this);
    }
    for (QWidget *widget :
         {static_cast<QWidget *>(m_measuresFrame), static_cast<QWidget *>(m_optionsFrame),
          static_cast<QWidget *>(m_askPasswordCheck)}) {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }
    setMouseTracking(true);

    connect(m_addFilesButton, &QPushButton::clicked, this, [this] { addFiles(); });
    connect(m_saveWorkbookButton, &QPushButton::clicked, this, [this] { saveResultsAsWorkbook(); });
    connect(m_clearInputsButton, &QPushButton::clicked, this, [this] { clearInputs(); });
    connect(m_addFolderButton, &QPushButton::clicked, this, [this] { addFolder(); });
    connect(m_helpButton, &QPushButton::clicked, this, [this] { showHelp(); });
    connect(m_saveTextButton, &QPushButton::clicked, this, [this] { saveResultsAsText(); });
    connect(m_countButton, &QPushButton::clicked, this, [this] { countFiles(); });
    connect(m_copyResultsButton, &QPushButton::clicked, this, [this] { copyResults(); });
    connect(m_clearResultsButton, &QPushButton::clicked, this, [this] { clearResults(); });
    connect(m_loadSamplesButton, &QPushButton::clicked, this, [this] { loadSamples(); });

    const QList<std::pair<QCheckBox *, Measure>> propertyBoxes = {
        {m_countPagesCheck, Measure::Pages},
        {m_countWordsCheck, Measure::Words},
        {m_countCharactersCheck, Measure::Characters},
        {m_countCharactersWithSpacesCheck, Measure::CharactersWithSpaces},
        {m_countParagraphsCheck, Measure::Paragraphs},
        {m_countLinesCheck, Measure::Lines}};
    for (const auto &[box, measure] : propertyBoxes) {
        const QString key = measureSettingsKey(measure);
        connect(box, &QCheckBox::toggled, this, [key](bool ticked) {
            SettingsStore::save(key, ticked ? QStringLiteral("1") : QStringLiteral("0"));
        });
    }
    connect(m_askPasswordCheck, &QCheckBox::toggled, this, [](bool ticked) {
        SettingsStore::save(QStringLiteral("Check2"),
                            ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });

    connect(m_inputList, &ListView::doubleClicked, this, [this] { removeSelectedInputs(); });
    connect(m_inputList, &ListView::keyDown, this,
            [this](int keyCode) { handleInputListKey(keyCode); });
    // The drop is taken after the drag-and-drop exchange has ended, so that the
    // file manager is not kept waiting while the files are checked.
    connect(
        m_inputList, &ListView::pathsDropped, this,
        [this](const QStringList &paths) { addDroppedPaths(paths); }, Qt::QueuedConnection);
    connect(m_resultsList, &ListView::doubleClicked, this, [this] { removeSelectedResult(); });
    connect(m_inputList, &ListView::mouseMoved, this, [this] { applyDefaultRule(); });
    connect(m_resultsList, &ListView::mouseMoved, this, [this] { applyDefaultRule(); });

    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, [this] { stopCounting(); });
}

// --- Pointers ---

bool MainWindow::isBusy() const {
    return cursor().shape() == Qt::WaitCursor;
}

void MainWindow::setBusyPointer() {
    setCursor(Qt::WaitCursor);
}

void MainWindow::setDefaultPointer() {
    setCursor(Qt::ArrowCursor);
}

void MainWindow::applyHandRule() {
    if (!isBusy())
        setCursor(m_customPointer);
}

void MainWindow::applyDefaultRule() {
    if (!isBusy())
        setDefaultPointer();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseMove) {
        if (qobject_cast<QPushButton *>(watched))
            applyHandRule();
        else if (watched == m_measuresFrame || watched == m_optionsFrame ||
                 watched == m_askPasswordCheck)
            applyDefaultRule();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event) {
    // Moves that a child passed on (a button ignores a move without a press)
    // are not over the background.
    if (!childAt(event->position().toPoint()))
        applyDefaultRule();
    QWidget::mouseMoveEvent(event);
}

// --- Start-up and shut-down ---

void MainWindow::load() {
    GuardedProcedure run(Location::formLoad(), errorReport());

    run.step(100, [&] {
        const QString skin = m_applicationFolder + QStringLiteral("/x/o.cjs");
        if (!pathExists(skin))
            return;
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colours.color(QPalette::Button));
        setPalette(colours);
        QFile file(skin);
        if (!file.open(QIODevice::ReadOnly))
            throw StepFailure(QStringLiteral("Cannot open %1: %2").arg(skin, file.errorString()));
        setStyleSheet(QString::fromUtf8(file.readAll()));
    });

    const QString handCursor = m_applicationFolder + QStringLiteral("/HAND-M.CUR");
    bool hasHandCursor = false;
    run.step(102, [&] { hasHandCursor = pathExists(handCursor); });
    if (hasHandCursor)
        run.step(104, [&] { m_customPointer = loadCursorFile(handCursor); });

    run.step(108, [&] {
        if (SettingsStore::read(QStringLiteral("Snapshot"), QString()).isEmpty())
            recordSampleList();
    });

    run.step(130, [&] {
        setWindowTitle(ProductName);
        setWindowIcon(QGuiApplication::windowIcon());
        m_applicationTitle = applicationTitleFor(ProductName);
    });

    run.step(132, [&] { m_inputList->addColumn(QStringLiteral("PDF File(s)")); });
    run.step(134, [&] { m_inputList->setColumnWidthTwips(1, 7000); });

    run.step(136, [&] {
        const QString key = QStringLiteral("Check2");
        const QString text = SettingsStore::read(key, QStringLiteral("0"));
        bool isNumber = false;
        const int state = text.trimmed().toInt(&isNumber);
        if (!isNumber)
            throw StepFailure(settingTypeMismatch(key, text));
        if (state != 0 && state != 1)
            throw StepFailure(
                QStringLiteral("Invalid property value: the setting \"%1\" holds \"%2\"")
                    .arg(key, text));
        m_askPasswordCheck->setChecked(state == 1);
    });

    const QList<std::pair<QCheckBox *, Measure>> propertyBoxes = {
        {m_countPagesCheck, Measure::Pages},
        {m_countWordsCheck, Measure::Words},
        {m_countCharactersCheck, Measure::Characters},
        {m_countCharactersWithSpacesCheck, Measure::CharactersWithSpaces},
        {m_countParagraphsCheck, Measure::Paragraphs},
        {m_countLinesCheck, Measure::Lines}};
    int step = 138;
    for (const auto &entry : propertyBoxes) {
        run.step(step, [&] {
            entry.first->setChecked(SettingsStore::read(measureSettingsKey(entry.second),
                                                        QStringLiteral("1")) == QLatin1String("1"));
        });
        step += 2;
    }

    // The tools are packages of the system rather than files written out at
    // start-up; what is left to do is to tell the user which are missing.
    run.step(150, [&] {
        const QString missing = missingToolsMessage(m_tools);
        if (!missing.isEmpty())
            message(missing);
    });
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // Ending at once: the run under way stops its tools and shows nothing
    // more. The private folder goes with the window.
    abandonCounting();
    event->accept();
}

// --- Messages, help and progress ---

Dialogs::Answer MainWindow::message(const QString &text, bool yesNo) {
    return m_dialogs.showMessage(text, m_applicationTitle,
                                 yesNo ? Dialogs::Buttons::YesNo : Dialogs::Buttons::Ok,
                                 Dialogs::Icon::None);
}

void MainWindow::showHelp() {
    GuardedProcedure run(Location::help(), errorReport());
    run.step(100, [&] {
        m_dialogs.showMessage(helpText(), m_applicationTitle, Dialogs::Buttons::Ok,
                              Dialogs::Icon::None);
    });
}

void MainWindow::showProgress(const QString &activity, int number, int total, const QString &path) {
    m_runStatus->showProgress(activity, number, total, fileNamePart(path),
                              activity == QLatin1String("Counting"));
}

void MainWindow::hideProgress() {
    m_runStatus->finish();
}
