// SPDX-License-Identifier: GPL-3.0-or-later
// The window itself: its controls and their wiring, start-up, the pointers,
// closing, messages, help and the progress strip. The commands of each
// group live in their own files (see mainwindow.h).

#include "desktop/mainwindow.h"

#include "desktop/columnfooter.h"
#include "desktop/errorbox.h"
#include "desktop/helptext.h"
#include "desktop/listview.h"
#include "desktop/runstatus.h"
#include "engine/cachedcountingjob.h"
#include "engine/countingjob.h"
#include "engine/ocrreader.h"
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
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtEndian>

#include <functional>

namespace {
// Where the OCR box and the OCR languages are remembered.
const QString OcrSettingsKey = QStringLiteral("OcrCheck");
// Holds the languages joined by +, as chooseOcrLanguages() saves them and ocrLanguages() reads
// them.
const QString OcrLanguagesSettingsKey = QStringLiteral("OcrLanguages");

// The window's title, alone or after the run's progress, and the name applicationTitleFor()
// shortens for messages.
const QString ProductName = QStringLiteral("Tallywick");
constexpr int TwipsPerPixel = 15;
// The client area the window prefers, in twips: 15975 / 15 and 5745 / 15 give 1065 by 383 pixels.
constexpr int ClientWidthTwips = 15975;
constexpr int ClientHeightTwips = 5745;

// Rounded to the nearest pixel: 120 twips give 8 pixels, 105 give 7.
int pixels(int twips) {
    return qRound(twips / double(TwipsPerPixel));
}

// The normal geometry as geometryText() writes it, and whether the window was closed maximised,
// both read back by placeOnScreen().
const QString WindowGeometryKey = QStringLiteral("WindowGeometry");
const QString WindowMaximizedKey = QStringLiteral("WindowMaximized");

// The geometry as the settings store keeps it: "x,y,width,height".
QRect geometryFromText(const QString &text) {
    // Worked case: "10,20,800,600" gives a rectangle at 10,20 of 800 by 600; anything not exactly
    // four integers, the empty text included, gives a null rectangle, which openingGeometry()
    // rejects as invalid.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return {};
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    return {values[0], values[1], values[2], values[3]};
}

// The inverse of geometryFromText(), so a saved rectangle reads back unchanged.
QString geometryText(const QRect &rect) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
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
    // 22 bytes is the 6-byte header and one 16-byte directory entry; the word at offset 2 is 2 for
    // a cursor file, and Qt's "CUR" reader must decode the picture too.
    if (bytes.size() < 22 || qFromLittleEndian<quint16>(bytes.constData() + 2) != 2 ||
        !image.loadFromData(bytes, "CUR"))
        throw StepFailure(QStringLiteral("Invalid picture: %1 is not a cursor file").arg(path));
    // The first directory entry starts at byte 6, so its hot spot lies at bytes 10 and 12,
    // little-endian.
    const int hotX = qFromLittleEndian<quint16>(bytes.constData() + 10);
    const int hotY = qFromLittleEndian<quint16>(bytes.constData() + 12);
    // The hot spot is held inside the picture: an x of 40 on a 32-pixel-wide cursor becomes 31.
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
      m_readabilityCache(std::make_unique<ReadabilityCache>()),
      m_workers(std::make_unique<WorkerPool>(m_tools.worker, qMax(1, QThread::idealThreadCount()))),
      m_countCache(std::make_unique<CountCacheThread>(CountCache::defaultFolder())),
      m_customPointer(Qt::ArrowCursor) {
    // Idle workers hold memory and the last file they read.
    m_workers->setIdleLimit(std::chrono::seconds(30));
    // The controls must all exist before connectControls() wires them and installs the event
    // filters.
    createControls();
    connectControls();
}

MainWindow::~MainWindow() {
    // The lists are deleted with the window's children, when this object is
    // a MainWindow no longer; what they signal then must not reach it.
    m_resultsList->model()->disconnect(this);
    m_resultsList->disconnect(this);
    m_inputList->disconnect(this);
}

// The title loses its last word whenever it has a space, then more words while it is longer than
// 40 characters; a title with no space comes back whole.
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
    // The object names let a style sheet or findChild() pick out each control.
    setObjectName(QStringLiteral("Form1"));
    // A first size only; placeOnScreen() sets the real geometry when the window is first shown.
    resize(preferredSize());
    // Without auto-fill the white Window colour set here would not be painted behind the controls.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    // The children inherit this bold 9-point font unless given their own, as the buttons and
    // titles are.
    setFont(font);
    QFont buttonFont = font;
    buttonFont.setPointSizeF(11.25);

    auto button = [&](QPushButton *&target, const char *name, const QString &caption) {
        target = new QPushButton(caption, this);
        target->setObjectName(QLatin1String(name));
        target->setFont(buttonFont);
        // With auto-default off, Enter does not go to a default button; eventFilter() makes Enter
        // press the focused button instead.
        target->setAutoDefault(false);
        return target;
    };
    auto checkBox = [&](QCheckBox *&target, const char *name, const QString &caption,
                        QWidget *frame) {
        target = new QCheckBox(caption, frame);
        target->setObjectName(QLatin1String(name));
        return target;
    };
    // Two buttons side by side in each row, sharing the width equally.
    auto buttonPairs = [](QPushButton *topLeft, QPushButton *topRight, QPushButton *bottomLeft,
                          QPushButton *bottomRight) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(pixels(120));
        grid->setVerticalSpacing(pixels(105));
        grid->addWidget(topLeft, 0, 0);
        grid->addWidget(topRight, 0, 1);
        grid->addWidget(bottomLeft, 1, 0);
        grid->addWidget(bottomRight, 1, 1);
        // Equal stretch keeps both buttons of each row the same width.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        return grid;
    };

    // Left half: the files to count.
    button(m_helpButton, "PushButton5", QStringLiteral("Help"));
    m_inputList = new ListView(this);
    m_inputList->setObjectName(QStringLiteral("ListView1"));
    button(m_addFilesButton, "PushButton1", QStringLiteral("Add PDF File(s)"));
    button(m_addFolderButton, "PushButton4", QStringLiteral("Add All PDF File(s) In Folder"));
    button(m_clearInputsButton, "PushButton3", QStringLiteral("Clear List"));
    button(m_loadSamplesButton, "PushButton11", QStringLiteral("Load Sample/Example Files"));
    m_optionsFrame = new QGroupBox(QStringLiteral("Option"), this);
    m_optionsFrame->setObjectName(QStringLiteral("Frame2"));
    checkBox(m_askPasswordCheck, "Check2",
             QStringLiteral("Prompt for password because PDF files are password protected"),
             m_optionsFrame);
    checkBox(m_ocrCheck, "OcrCheck", QStringLiteral("Read scanned pages with OCR"), m_optionsFrame);
    // Its text, the chosen languages, is set in load() and after each choice.
    m_ocrLanguagesButton = new QPushButton(m_optionsFrame);
    m_ocrLanguagesButton->setObjectName(QStringLiteral("OcrLanguagesButton"));
    m_ocrLanguagesButton->setAutoDefault(false);
    m_ocrLanguagesButton->setToolTip(QStringLiteral("The languages OCR reads, as Tesseract names "
                                                    "them; click to choose"));
    auto *optionsLayout = new QVBoxLayout(m_optionsFrame);
    // In pixels: 16 on the left, 8 on the right and 3 above and below.
    optionsLayout->setContentsMargins(pixels(240), pixels(45), pixels(120), pixels(45));
    optionsLayout->addWidget(m_askPasswordCheck);
    auto *ocrRow = new QHBoxLayout;
    ocrRow->addWidget(m_ocrCheck);
    ocrRow->addWidget(m_ocrLanguagesButton);
    // The stretch keeps the box and its button together at the left.
    ocrRow->addStretch(1);
    optionsLayout->addLayout(ocrRow);

    m_inputCount = new QLabel(this);
    m_inputCount->setObjectName(QStringLiteral("InputCount"));
    // Plain text, so a count line is never read as markup.
    m_inputCount->setTextFormat(Qt::PlainText);

    auto *left = new QVBoxLayout;
    left->setSpacing(pixels(90));
    left->addWidget(m_helpButton);
    auto *inputs = new QVBoxLayout;
    inputs->setSpacing(pixels(30));
    // Stretch 1 gives the list all spare height of the left half.
    inputs->addWidget(m_inputList, 1);
    inputs->addWidget(m_inputCount);
    left->addLayout(inputs, 1);
    left->addLayout(
        buttonPairs(m_addFilesButton, m_addFolderButton, m_clearInputsButton, m_loadSamplesButton));
    left->addWidget(m_optionsFrame);

    // Right half: what to count, the results and their exports.
    m_measuresFrame = new QGroupBox(QStringLiteral("Properties To Count"), this);
    m_measuresFrame->setObjectName(QStringLiteral("Frame1"));
    checkBox(m_countPagesCheck, "Check1", QStringLiteral("Pages"), m_measuresFrame);
    checkBox(m_countWordsCheck, "Check3", QStringLiteral(" Words"), m_measuresFrame);
    checkBox(m_countCharactersCheck, "Check4", QStringLiteral("Characters"), m_measuresFrame);
    checkBox(m_countCharactersWithSpacesCheck, "Check5", QStringLiteral("Characters (with spaces)"),
             m_measuresFrame);
    checkBox(m_countParagraphsCheck, "Check6", QStringLiteral("Paragraphs"), m_measuresFrame);
    checkBox(m_countLinesCheck, "Check7", QStringLiteral("Lines"), m_measuresFrame);
    auto *measuresLayout = new QGridLayout(m_measuresFrame);
    // In pixels: 24 on the left, 8 on the right and 4 above and below.
    measuresLayout->setContentsMargins(pixels(360), pixels(60), pixels(120), pixels(60));
    measuresLayout->setVerticalSpacing(pixels(90));
    measuresLayout->addWidget(m_countPagesCheck, 0, 0);
    measuresLayout->addWidget(m_countWordsCheck, 1, 0);
    measuresLayout->addWidget(m_countCharactersCheck, 2, 0);
    measuresLayout->addWidget(m_countCharactersWithSpacesCheck, 0, 1);
    measuresLayout->addWidget(m_countParagraphsCheck, 1, 1);
    measuresLayout->addWidget(m_countLinesCheck, 2, 1);
    // The second column starts where it did on the fixed form, 3240 twips
    // after the first.
    measuresLayout->setColumnMinimumWidth(0, pixels(3240));
    // Column 1 takes the extra width, so column 0 stays at its minimum as the window widens.
    measuresLayout->setColumnStretch(1, 1);
    // "Price Quote..." takes the room that the first column leaves right of
    // its boxes, at every width of the window, beside the middle row: no
    // other control moves for it, and the window is no wider for it. It keeps
    // as far from the second column's boxes as from the first's.
    button(m_priceQuoteButton, "PriceQuoteButton", QStringLiteral("Price Quote..."));
    m_priceQuoteButton->setToolTip(
        QStringLiteral("The price of the counted files by a billing unit and a rate"));
    auto *quoteCell = new QHBoxLayout;
    // 135 twips, 9 pixels, between the button and the second column.
    quoteCell->setContentsMargins(0, 0, pixels(135), 0);
    quoteCell->addWidget(m_priceQuoteButton);
    // Spanning all three rows of the first column, right-aligned and centred vertically, puts the
    // button beside the middle row.
    measuresLayout->addLayout(quoteCell, 0, 0, 3, 1, Qt::AlignRight | Qt::AlignVCenter);

    button(m_countButton, "PushButton7", QStringLiteral("Start Counting"));
    m_resultsList = new ListView(this);
    m_resultsList->setObjectName(QStringLiteral("ListView2"));
    m_resultsTotals = new ColumnFooter(m_resultsList, this);
    m_resultsTotals->setObjectName(QStringLiteral("ResultsTotals"));
    button(m_saveTextButton, "PushButton6", QStringLiteral("Save Results As Text File"));
    button(m_saveWorkbookButton, "PushButton2", QStringLiteral("Save Results As Excel File"));
    button(m_copyResultsButton, "PushButton8", QStringLiteral("Copy Results To Clipboard"));
    button(m_clearResultsButton, "PushButton9", QStringLiteral("Clear List"));

    auto *right = new QVBoxLayout;
    right->setSpacing(pixels(90));
    right->addWidget(m_measuresFrame);
    right->addWidget(m_countButton);
    auto *results = new QVBoxLayout;
    // No gap, so the totals line sits directly under the results list.
    results->setSpacing(0);
    results->addWidget(m_resultsList, 1);
    results->addWidget(m_resultsTotals);
    right->addLayout(results, 1);
    right->addLayout(buttonPairs(m_saveTextButton, m_saveWorkbookButton, m_copyResultsButton,
                                 m_clearResultsButton));

    // The halves keep equal widths, as on the fixed form.
    auto *halves = new QHBoxLayout(this);
    // 8 pixels around the halves and between them.
    halves->setContentsMargins(pixels(120), pixels(120), pixels(120), pixels(120));
    halves->setSpacing(pixels(120));
    // Equal stretch keeps both halves the same width as the window is resized.
    halves->addLayout(left, 1);
    halves->addLayout(right, 1);

    // Titles in the regular weight leave room for all six measures beside
    // the names.
    QFont titleFont = font;
    titleFont.setBold(false);
    for (ListView *list : {m_inputList, m_resultsList}) {
        // At least 200 by 80 pixels each.
        list->setMinimumSize(pixels(3000), pixels(1200));
        list->header()->setFont(titleFont);
    }
    m_inputCount->setFont(titleFont);
    // Written now so the line reads "No files listed" before any row is added or removed.
    showInputCount();
    // 40 pixels; fitFillingColumn() also never makes the names' column narrower than this.
    m_resultsList->header()->setMinimumSectionSize(pixels(600));

    m_inputList->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove "
                                           "it. Move | line to right and out of window to reveal "
                                           "full names."));
    m_resultsList->setToolTip(
        QStringLiteral("Double-click item to remove it. Move | line to right and "
                       "out of window to reveal full names."));
    // The names take whatever width the window gives the lists.
    m_inputList->setFillingColumn(1);
    m_resultsList->setFillingColumn(1);
    m_inputList->setAcceptsFileDrops(true);
    // Several results can be selected at once for removal, copying and the context menu.
    m_resultsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_resultsList->setSortableByTitle(true);
    m_resultsList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The totals line starts hidden.
    m_resultsTotals->hide();

    m_resultsMenu = new QMenu(this);
    m_resultsMenu->setObjectName(QStringLiteral("ResultsMenu"));
    // Each action is added to the results menu in the order of these calls.
    auto action = [this](QAction *&target, const char *name, const QString &text) {
        target = m_resultsMenu->addAction(text);
        target->setObjectName(QLatin1String(name));
    };
    action(m_openResultAction, "OpenResultAction", QStringLiteral("Open"));
    action(m_showInFolderAction, "ShowInFolderAction", QStringLiteral("Show in Folder"));
    action(m_copyPathAction, "CopyPathAction", QStringLiteral("Copy Path"));
    action(m_repetitionsAction, "RepetitionsAction", QStringLiteral("Repetitions..."));
    m_resultsMenu->addSeparator();
    action(m_removeResultsAction, "RemoveResultsAction", QStringLiteral("Remove"));
    // The Delete key is also handled by the results list's keyDown connection.
    m_removeResultsAction->setShortcut(QKeySequence::Delete);

    // The tab order follows the screen: the left half, then the right half,
    // each from top to bottom and, within a row, from left to right. "Price
    // Quote...", which sits among the boxes but acts on the results, comes
    // last.
    const QList<QWidget *> tabOrder = {m_helpButton,
                                       m_inputList,
                                       m_addFilesButton,
                                       m_addFolderButton,
                                       m_clearInputsButton,
                                       m_loadSamplesButton,
                                       m_askPasswordCheck,
                                       m_ocrCheck,
                                       m_ocrLanguagesButton,
                                       m_countPagesCheck,
                                       m_countCharactersWithSpacesCheck,
                                       m_countWordsCheck,
                                       m_countParagraphsCheck,
                                       m_countCharactersCheck,
                                       m_countLinesCheck,
                                       m_countButton,
                                       m_resultsList,
                                       m_saveTextButton,
                                       m_saveWorkbookButton,
                                       m_copyResultsButton,
                                       m_clearResultsButton,
                                       m_priceQuoteButton};
    // Each widget is chained to the one after it, so the tab order is exactly the list's order.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    // The window's title tells how far a run has got, for a window that is
    // minimised or behind others.
    m_runStatus = new RunStatus(
        m_inputList, [this] { stopRunningCommand(); },
        [this](const QString &progress) {
            // An empty progress gives the plain ProductName title back; any other text is put
            // before it with " - ".
            setWindowTitle(progress.isEmpty() ? ProductName
                                              : progress + QStringLiteral(" - ") + ProductName);
        });
}

QSize MainWindow::preferredSize() {
    // 1065 by 383 pixels.
    return {pixels(ClientWidthTwips), pixels(ClientHeightTwips)};
}

QRect MainWindow::openingGeometry(const QRect &saved, const QList<QRect> &screens,
                                  const QSize &minimum) {
    // A saved geometry is used only when it is valid, at least the minimum size and wholly inside
    // one of the screens.
    if (saved.isValid() && saved.width() >= minimum.width() && saved.height() >= minimum.height()) {
        for (const QRect &screen : screens) {
            if (screen.contains(saved))
                return saved;
        }
    }
    // With no screens known, the preferred size at the origin.
    if (screens.isEmpty())
        return {QPoint(0, 0), preferredSize()};
    const QRect screen = screens.first();
    // Room is left for the window's frame, which is not part of the geometry.
    const QSize room = screen.size() - QSize(16, 48);
    QSize size = preferredSize();
    if (size.width() > room.width() || size.height() > room.height())
        size = size.boundedTo(room).expandedTo(minimum);
    QRect placed({}, size);
    // The window is centred on the first screen of the list, which placeOnScreen() makes the
    // window's own.
    placed.moveCenter(screen.center());
    return placed;
}

void MainWindow::connectControls() {
    const QList<QPushButton *> buttons = {
        m_addFilesButton,     m_saveWorkbookButton, m_clearInputsButton, m_addFolderButton,
        m_helpButton,         m_saveTextButton,     m_countButton,       m_copyResultsButton,
        m_clearResultsButton, m_loadSamplesButton,  m_priceQuoteButton};
    // Tracking sends moves without a press to eventFilter(), which sets the hand pointer; the
    // filter also catches Enter.
    for (QPushButton *button : buttons) {
        button->setMouseTracking(true);
        button->installEventFilter(this);
    }
    // Moves over these frames and the password box restore the default pointer in eventFilter().
    for (QWidget *widget :
         {static_cast<QWidget *>(m_measuresFrame), static_cast<QWidget *>(m_optionsFrame),
          static_cast<QWidget *>(m_askPasswordCheck)}) {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }
    setMouseTracking(true);

    // Each handler is a lambda, so the clicked(bool) argument is dropped.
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
    connect(m_priceQuoteButton, &QPushButton::clicked, this, [this] { showPriceQuote(); });

    const QList<std::pair<QCheckBox *, Measure>> propertyBoxes = {
        {m_countPagesCheck, Measure::Pages},
        {m_countWordsCheck, Measure::Words},
        {m_countCharactersCheck, Measure::Characters},
        {m_countCharactersWithSpacesCheck, Measure::CharactersWithSpaces},
        {m_countParagraphsCheck, Measure::Paragraphs},
        {m_countLinesCheck, Measure::Lines}};
    // Each box writes its measure's setting as "1" or "0" on every toggle, including a toggle
    // load() makes when restoring it.
    for (const auto &[box, measure] : propertyBoxes) {
        const QString key = measureSettingsKey(measure);
        // The key is captured by value, since the loop's own variable is gone when the box is
        // toggled.
        connect(box, &QCheckBox::toggled, this, [key](bool ticked) {
            SettingsStore::save(key, ticked ? QStringLiteral("1") : QStringLiteral("0"));
        });
    }
    connect(m_ocrCheck, &QCheckBox::toggled, this, [](bool ticked) {
        SettingsStore::save(OcrSettingsKey, ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(m_ocrLanguagesButton, &QPushButton::clicked, this, [this] { chooseOcrLanguages(); });
    // The same key that load() reads back in step 136.
    connect(m_askPasswordCheck, &QCheckBox::toggled, this, [](bool ticked) {
        SettingsStore::save(QStringLiteral("Check2"),
                            ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });

    connect(m_inputList, &ListView::doubleClicked, this, [this] { removeSelectedInputs(); });
    // The input list's handler gets every code keyCodeOf() passes; the results list acts only on
    // 46, the Delete key.
    connect(m_inputList, &ListView::keyDown, this,
            [this](int keyCode) { handleInputListKey(keyCode); });
    // The drop is taken after the drag-and-drop exchange has ended, so that the
    // file manager is not kept waiting while the files are checked.
    connect(
        m_inputList, &ListView::pathsDropped, this,
        [this](const QStringList &paths) { addDroppedPaths(paths); }, Qt::QueuedConnection);
    connect(m_resultsList, &ListView::doubleClicked, this, [this] { removeSelectedResults(); });
    connect(m_resultsList, &ListView::keyDown, this, [this](int keyCode) {
        if (keyCode == 46)
            removeSelectedResults();
    });
    connect(m_resultsList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { showResultsMenu(position); });
    connect(m_openResultAction, &QAction::triggered, this, [this] { openSelectedResult(); });
    connect(m_showInFolderAction, &QAction::triggered, this,
            [this] { showSelectedResultInFolder(); });
    connect(m_copyPathAction, &QAction::triggered, this, [this] { copySelectedResultPaths(); });
    connect(m_removeResultsAction, &QAction::triggered, this, [this] { removeSelectedResults(); });
    connect(m_repetitionsAction, &QAction::triggered, this, [this] { showRepetitions(); });
    // Totals are worked out again, at once, for every change of the results' rows, columns or
    // texts.
    QAbstractItemModel *results = m_resultsList->model();
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(results, signal, this, [this] { updateResultsTotals(); });
    connect(results, &QAbstractItemModel::dataChanged, this, [this] { updateResultsTotals(); });
    connect(results, &QAbstractItemModel::modelReset, this, [this] { updateResultsTotals(); });
    connect(results, &QAbstractItemModel::columnsInserted, this, [this] { updateResultsTotals(); });
    connect(results, &QAbstractItemModel::columnsRemoved, this, [this] { updateResultsTotals(); });
    // Many rows may come at once; the line under the list is written once
    // they have.
    QAbstractItemModel *inputs = m_inputList->model();
    // Queued, so each call runs after the adding has returned to the event loop and sees the final
    // count; showInputCount() then writes the label only the first time.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(
            inputs, signal, this, [this] { showInputCount(); }, Qt::QueuedConnection);
    connect(
        inputs, &QAbstractItemModel::modelReset, this, [this] { showInputCount(); },
        Qt::QueuedConnection);
    // The lists have no event filter, so their own mouseMoved signal restores the default pointer
    // over them.
    connect(m_inputList, &ListView::mouseMoved, this, [this] { applyDefaultRule(); });
    connect(m_resultsList, &ListView::mouseMoved, this, [this] { applyDefaultRule(); });

    createShortcuts();
}

void MainWindow::createShortcuts() {
    const auto shortcut = [this](const QKeySequence &keys, const std::function<void()> &command) {
        auto *made = new QShortcut(keys, this);
        // The shortcuts work wherever the focus is within this window.
        made->setContext(Qt::WindowShortcut);
        connect(made, &QShortcut::activated, this, command);
        return made;
    };
    const QList<std::pair<QPushButton *, QList<QKeySequence>>> buttonKeys = {
        {m_addFilesButton, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {m_addFolderButton, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}},
        {m_countButton,
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}},
        {m_helpButton, {QKeySequence(Qt::Key_F1)}}};
    for (const auto &[target, keys] : buttonKeys) {
        QPushButton *pushed = target;
        for (const QKeySequence &keySequence : keys)
            shortcut(keySequence, [pushed] { pushed->click(); });
        // The first key of each button is shown in its tooltip, such as "Help (F1)".
        pushed->setToolTip(QStringLiteral("%1 (%2)").arg(
            pushed->text(), keys.first().toString(QKeySequence::NativeText)));
    }
    shortcut(QKeySequence(Qt::Key_Escape), [this] { stopRunningCommand(); });
    // Ctrl+Q asks first; the close it then makes is not spontaneous, so closeEvent() does not ask
    // again.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (mayQuit())
            close();
    });
}

// --- Pointers ---

bool MainWindow::isBusy() const {
    // The wait pointer itself serves as the busy state, so setBusyPointer() and
    // setDefaultPointer() turn it on and off.
    return cursor().shape() == Qt::WaitCursor;
}

void MainWindow::setBusyPointer() {
    setCursor(Qt::WaitCursor);
}

void MainWindow::setDefaultPointer() {
    setCursor(Qt::ArrowCursor);
}

// The hand cursor when load() found one, the arrow otherwise; a busy window keeps its wait
// pointer.
void MainWindow::applyHandRule() {
    if (!isBusy())
        setCursor(m_customPointer);
}

void MainWindow::applyDefaultRule() {
    if (!isBusy())
        setDefaultPointer();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    // Enter presses the focused button, as Space does.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *pushed = qobject_cast<QPushButton *>(watched);
        if (pushed && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Returning true keeps the button from handling the key as well.
            pushed->animateClick();
            return true;
        }
    }
    if (event->type() == QEvent::MouseMove) {
        if (qobject_cast<QPushButton *>(watched))
            applyHandRule();
        else if (watched == m_measuresFrame || watched == m_optionsFrame ||
                 watched == m_askPasswordCheck)
            applyDefaultRule();
    }
    // Other events go on as usual.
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
    // The numbers label the steps of the start-up procedure.
    GuardedProcedure run(Location::formLoad(), errorReport());

    run.step(100, [&] {
        // Without this file the window keeps its look; with it, the background takes the button
        // colour and the file's text becomes the style sheet.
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
    // Whether the file exists is its own step, so only an existing file is read, and
    // loadCursorFile() throws for one that is not a cursor.
    run.step(102, [&] { hasHandCursor = pathExists(handCursor); });
    if (hasHandCursor)
        run.step(104, [&] { m_customPointer = loadCursorFile(handCursor); });

    // recordSampleList() runs only while the Snapshot setting is empty.
    run.step(108, [&] {
        if (SettingsStore::read(QStringLiteral("Snapshot"), QString()).isEmpty())
            recordSampleList();
    });

    run.step(130, [&] {
        setWindowTitle(ProductName);
        setWindowIcon(QGuiApplication::windowIcon());
        m_applicationTitle = applicationTitleFor(ProductName);
    });

    // The names' column; as the filling column it is fitted to the list's width at once.
    run.step(132, [&] { m_inputList->addColumn(QStringLiteral("PDF File(s)")); });
    // 7000 twips are 467 pixels, a width the fitting then replaces, since this is the filling
    // column.
    run.step(134, [&] { m_inputList->setColumnWidthTwips(1, 7000); });

    run.step(136, [&] {
        const QString key = QStringLiteral("Check2");
        // "0" when nothing is saved; after trimming, a text that is no number fails one way and a
        // number other than 0 or 1 another.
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
    // The six boxes get steps 138, 140 and so on to 148; absent settings read as "1", so every
    // measure starts ticked.
    int step = 138;
    for (const auto &entry : propertyBoxes) {
        run.step(step, [&] {
            entry.first->setChecked(SettingsStore::read(measureSettingsKey(entry.second),
                                                        QStringLiteral("1")) == QLatin1String("1"));
        });
        step += 2;
    }

    // Anything but "1", an absent setting included, leaves OCR off.
    m_ocrCheck->setChecked(SettingsStore::read(OcrSettingsKey, QStringLiteral("0")) ==
                           QLatin1String("1"));
    m_ocrLanguagesButton->setText(ocrLanguages());

    // The tools are packages of the system rather than files written out at
    // start-up; what is left to do is to tell the user which are missing.
    run.step(150, [&] {
        // An empty text means every tool was found, and nothing is shown.
        const QString missing = missingToolsMessage(m_tools);
        if (!missing.isEmpty())
            message(missing);
    });
}

bool MainWindow::mayQuit() {
    // Nothing to ask while no count runs, or once the window is already closing.
    if (!m_isCounting || m_closing)
        return true;
    return message(QStringLiteral("Counting is not finished yet. Do you want to stop it and "
                                  "quit?"),
                   true) == Dialogs::Answer::Yes;
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // The user closing the window from its frame is asked as Ctrl+Q asks; a
    // close that the program makes (a termination signal) is not.
    if (event->spontaneous() && !mayQuit()) {
        event->ignore();
        return;
    }
    // Ending at once: the run under way stops its tools and shows nothing
    // more. The private folder goes with the window.
    m_closing = true;
    saveWindowGeometry();
    stopReadabilityCheck();
    abandonCounting();
    event->accept();
}

void MainWindow::showEvent(QShowEvent *event) {
    // Placed only on the first show; later shows, such as after a minimise, keep where the window
    // is.
    if (!m_placed) {
        m_placed = true;
        placeOnScreen();
    }
    QWidget::showEvent(event);
}

void MainWindow::placeOnScreen() {
    const QRect saved = geometryFromText(SettingsStore::read(WindowGeometryKey, QString()));
    // The window's own screen first: the one it opens on when nothing fits.
    QList<QRect> screens;
    // The own screen comes first, since openingGeometry() centres on the first; it appears again
    // among all screens, which changes nothing.
    if (const QScreen *own = screen())
        screens.append(own->availableGeometry());
    for (const QScreen *other : QGuiApplication::screens())
        screens.append(other->availableGeometry());
    // The layout's minimum size is the smallest saved geometry accepted.
    setGeometry(openingGeometry(saved, screens, minimumSizeHint()));
    // A window closed maximised opens so, and keeps its place for when it
    // is restored.
    if (SettingsStore::read(WindowMaximizedKey, QString()) == QLatin1String("1"))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::saveWindowGeometry() {
    // A window that was never shown has no place worth remembering.
    if (!m_placed)
        return;
    // normalGeometry() gives the restored place even while the window is maximised.
    SettingsStore::save(WindowGeometryKey, geometryText(normalGeometry()));
    SettingsStore::save(WindowMaximizedKey,
                        isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
}

// --- Messages, help and progress ---

Dialogs::Answer MainWindow::message(const QString &text, bool yesNo) {
    // Every message carries the shortened title and no icon.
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

void MainWindow::showProgress(const QString &activity, int number, int total, const QString &path,
                              bool inBackground) {
    // Only the file's name is shown; background work appears after a moment, other work at once.
    m_runStatus->showProgress(activity, number, total, fileNamePart(path),
                              inBackground ? RunStatus::Appear::AfterAMoment
                                           : RunStatus::Appear::AtOnce);
}

QString MainWindow::ocrLanguages() const {
    const QStringList installed = installedOcrLanguages();
    const QString saved = SettingsStore::read(OcrLanguagesSettingsKey, QString());
    // Languages removed since they were chosen fall back to the default.
    if (!saved.isEmpty() && ocrLanguagesProblem(saved, installed).isEmpty())
        return saved;
    return defaultOcrLanguages(installed);
}

void MainWindow::chooseOcrLanguages() {
    const QStringList installed = installedOcrLanguages();
    // Without an installed language there is nothing to choose from, so no question is asked.
    if (installed.isEmpty()) {
        message(QStringLiteral("No OCR language is installed. Install one, for example with "
                               "\"apt install tesseract-ocr-eng\", and try again."));
        return;
    }
    const std::optional<QString> answer = m_dialogs.askText(
        QStringLiteral("Languages of the scanned pages, joined by +, such as eng+deu.\r\n"
                       "Installed: %1")
            .arg(installed.join(QStringLiteral(", "))),
        QStringLiteral("OCR Languages"), false);
    if (!answer)
        return;
    // Spaces around the answer are dropped before it is checked and saved.
    const QString chosen = answer->trimmed();
    if (const QString problem = ocrLanguagesProblem(chosen, installed); !problem.isEmpty()) {
        message(problem + QStringLiteral(". Choose installed ones, or install more with \"apt "
                                         "install tesseract-ocr-LANG\"."));
        return;
    }
    // Saved and shown only once every language chosen is installed.
    SettingsStore::save(OcrLanguagesSettingsKey, chosen);
    m_ocrLanguagesButton->setText(chosen);
}

void MainWindow::hideProgress() {
    m_runStatus->finish();
}

QString MainWindow::inputCountText() const {
    const int rows = m_inputList->rowCount();
    // Worked case: 3 rows with 2 files skipped read "3 files listed; 2 were listed already and
    // were not added again".
    QString text = rows == 0   ? QStringLiteral("No files listed")
                   : rows == 1 ? QStringLiteral("1 file listed")
                               : QStringLiteral("%1 files listed").arg(rows);
    if (m_skippedFiles == 1)
        text += QStringLiteral("; 1 was listed already and was not added again");
    else if (m_skippedFiles > 1)
        text +=
            QStringLiteral("; %1 were listed already and were not added again").arg(m_skippedFiles);
    return text;
}

void MainWindow::showInputCount() {
    const QString text = inputCountText();
    // The label is written only when its text changes.
    if (m_inputCount->text() != text)
        m_inputCount->setText(text);
}
