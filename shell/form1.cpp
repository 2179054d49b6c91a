/*
 * Builds the main window and runs its counting. The constructor lays out every control at fixed
 * twip positions and wires clicks, checkbox toggles, list events and Escape to Form1's handlers;
 * Form_Load then applies skin, pointer and saved settings. A counting run keeps its state in a
 * CountingRun on PushButton7_Click's stack, which m_run points at while it lasts, hands files to a
 * CountingJob and waits in a nested event loop that the job's signals or a closing window wake.
 * Results are taken one at a time and written as rows of ListView2, whose columns
 * ResetResultsTable rebuilds from the measure settings.
 */
#include "shell/form1.h"

#include "counting/countingjob.h"
#include "counting/filehelpers.h"
#include "filelist/readabilitycache.h"
#include "results/measure.h"
#include "shell/errorbox.h"
#include "shell/helptext.h"
#include "shell/listview.h"
#include "shell/privatefolder.h"
#include "shell/settingsstore.h"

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
// Layout positions are given in twips and turned into pixels at this fixed ratio.
constexpr int TwipsPerPixel = 15;
// The client area is 15975 by 5745 twips, which pixels() turns into 1065 by 383 pixels.
constexpr int ClientWidthTwips = 15975;
constexpr int ClientHeightTwips = 5745;

int pixels(int twips) {
    // Rounds to the nearest pixel: 405 twips give 27 pixels, 3910 give 260.67 and so 261.
    return qRound(twips / double(TwipsPerPixel));
}

void place(QWidget *widget, int left, int top, int width, int height) {
    widget->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
}

// Text used for a setting that should hold a number but does not parse as one.
QString typeMismatch(const QString &key, const QString &text) {
    return QStringLiteral("Type mismatch: the setting \"%1\" holds \"%2\", which is not a number")
        .arg(key, text);
}

// A Windows cursor file is laid out as an icon file, except that each entry
// of its directory holds the hot spot where an icon's holds planes and bit
// count.
QCursor loadCursorFile(const QString &path) {
    QFile file(path);
    // A missing or unreadable file fails the step with the file's error text.
    if (!file.open(QIODevice::ReadOnly))
        throw StepFailure(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QImage image;
    // 22 bytes are the 6-byte header and one 16-byte directory entry; the type word at offset 2
    // must be 2, which marks a cursor rather than an icon, and Qt must be able to decode the
    // image.
    if (bytes.size() < 22 || qFromLittleEndian<quint16>(bytes.constData() + 2) != 2 ||
        !image.loadFromData(bytes, "CUR"))
        throw StepFailure(QStringLiteral("Invalid picture: %1 is not a cursor file").arg(path));
    // Offsets 10 and 12 are the first directory entry's hot spot, read little-endian.
    const int hotX = qFromLittleEndian<quint16>(bytes.constData() + 10);
    const int hotY = qFromLittleEndian<quint16>(bytes.constData() + 12);
    // The hot spot is clamped into the image, so a hot spot outside it still gives a usable
    // pointer.
    return QCursor(QPixmap::fromImage(image), qBound(0, hotX, image.width() - 1),
                   qBound(0, hotY, image.height() - 1));
}

// Singular wording for exactly one file; any other count goes into the plural form.
QString notCountedText(int notCounted) {
    return notCounted == 1 ? QStringLiteral("Stopped. 1 file was not counted.")
                           : QStringLiteral("Stopped. %1 files were not counted.").arg(notCounted);
}
} // namespace

// The progress of a counting run: a strip over the foot of the input list,
// which the run reads but does not change, so that no control of the window
// moves. It names the file being counted and offers to stop.
class RunStatus : public QFrame {
public:
    // A child of the input list, so it paints over the list's foot; it takes tooltip colours and
    // stays hidden until the first progress call.
    RunStatus(ListView *list, std::function<void()> stop) : QFrame(list), m_list(list) {
        setObjectName(QStringLiteral("RunStatus"));
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
        colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
        setPalette(colours);
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("RunStatusText"));
        m_text->setTextFormat(Qt::PlainText);
        // A minimum width of 1 lets the label shrink, so a long name is elided instead of widening
        // the strip.
        m_text->setMinimumWidth(1);
        m_stop = new QToolButton(this);
        m_stop->setObjectName(QStringLiteral("StopButton"));
        m_stop->setText(QStringLiteral("Stop"));
        m_stop->setToolTip(QStringLiteral("Stop counting after the current file (Esc)"));
        // The stop button never takes focus, so clicking it leaves keyboard focus where it was.
        m_stop->setFocusPolicy(Qt::NoFocus);
        // The stop callback is Form1's stopCounting, given by createControls.
        QObject::connect(m_stop, &QToolButton::clicked, this, std::move(stop));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 1, 2, 1);
        layout->addWidget(m_text, 1);
        layout->addWidget(m_stop);
        hide();
    }

    // `activity` is "Counting" or "Checking"; only a counting run can be stopped.
    void showProgress(const QString &activity, int number, int total, const QString &name,
                      bool stoppable) {
        // Once stopping is shown, later progress calls are ignored, so the stopping text stays
        // until finish().
        if (m_stopping)
            return;
        m_stop->setVisible(stoppable);
        m_full = QStringLiteral("%1 %2 of %3: %4").arg(activity).arg(number).arg(total).arg(name);
        present();
    }

    void showStopping() {
        m_stopping = true;
        m_stop->setEnabled(false);
        m_full = QStringLiteral("Stopping after the files being counted...");
        present();
    }

    // Resets the stopping state and re-enables the button, so the next run starts from a clean
    // strip.
    void finish() {
        hide();
        m_stopping = false;
        m_stop->setEnabled(true);
    }

private:
    void present() {
        // Geometry is recomputed on each call, so the strip follows the viewport if the list's
        // header or scroll bars change.
        const QRect area = m_list->viewport()->geometry();
        const int height = qMax(sizeHint().height(), 24);
        // A QRect's bottom is its last row, so bottom() + 1 - height puts the strip flush with the
        // viewport's foot, at least 24 pixels high.
        setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
        m_text->setText(
            m_text->fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(1, m_text->width())));
        setToolTip(m_full);
        show();
        raise();
        // The label knows its width only once laid out.
        m_text->setText(
            m_text->fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(1, m_text->width())));
    }

    ListView *m_list;
    QLabel *m_text = nullptr;
    QToolButton *m_stop = nullptr;
    QString m_full;
    bool m_stopping = false;
};

// The state of one counting run, from its start to its final message.
struct Form1::CountingRun {
    // Holds a reference to the run's GuardedProcedure, so results taken later report through the
    // same procedure.
    explicit CountingRun(GuardedProcedure &guarded) : procedure(guarded) {}

    GuardedProcedure &procedure;
    int total = 0;   // the input rows when the run began
    int counted = 0; // files whose row has been written
    // Set by ResetResultsTable from the Pages setting and passed to each CountingJob.
    bool countPages = true;
    // Collects "\r\n" plus path plus suffix for each unreadable file; PushButton7_Click adds the
    // heading at the end.
    QString unreadReport;
    // Set once by stopCounting; the password loop stops asking for further files when it is set.
    bool stopRequested = false;
    bool abandoned = false; // the window is closing: nothing more is shown

    // The job under way and what it has delivered but the run has not taken.
    CountingJob *job = nullptr;
    // Filled by the job's fileCounted signal and emptied in order by countFiles.
    QList<FileResult> delivered;
    bool jobFinished = false;
    // Non-null only while countFiles is waiting inside its nested loop.
    QEventLoop *waiting = nullptr;

    // Ends the current nested wait, if any, so countFiles looks at the delivered results and the
    // finished flag again.
    void wake() {
        if (waiting)
            waiting->quit();
    }
};

// The private folder, error box and readability cache exist before any control, and controls are
// created before they are connected.
Form1::Form1(Dialogs &dialogs, const QString &applicationFolder, const ToolSet &tools,
             QWidget *parent)
    : QWidget(parent), m_dialogs(dialogs), m_applicationFolder(applicationFolder),
      m_applicationTitle(applicationTitleFor(ProductName)), m_tools(tools),
      m_privateFolder(std::make_unique<PrivateFolder>()),
      m_errorReport(std::make_unique<ErrorBox>(dialogs)),
      m_readabilityCache(std::make_unique<ReadabilityCache>()), m_customPointer(Qt::ArrowCursor) {
    createControls();
    connectControls();
}

Form1::~Form1() = default;

QString Form1::applicationTitleFor(const QString &productName) {
    // Cuts the title back at its last space, repeating while it is longer than 40 characters; a
    // name with no space, as ProductName here, comes back whole.
    QString title = productName;
    do {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            break;
        title.truncate(space);
    } while (title.size() > 40);
    return title;
}

void Form1::createControls() {
    setObjectName(QStringLiteral("Form1"));
    // Title bar with system menu, minimise and close buttons but no maximise, matching the fixed
    // size set next.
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

    // Buttons are not auto-default, so Enter does not press one; positions are in twips relative
    // to the form.
    auto button = [&](QPushButton *&target, const char *name, const QString &caption, int left,
                      int top, int width, int height) {
        target = new QPushButton(caption, this);
        target->setObjectName(QLatin1String(name));
        target->setFont(buttonFont);
        target->setAutoDefault(false);
        place(target, left, top, width, height);
    };
    // A check box's position is relative to its group frame, not the form.
    auto checkBox = [&](QCheckBox *&target, const char *name, const QString &caption,
                        QWidget *frame, int left, int top, int width, int height) {
        target = new QCheckBox(caption, frame);
        target->setObjectName(QLatin1String(name));
        place(target, left, top, width, height);
    };

    button(PushButton5, "PushButton5", QStringLiteral("Help"), 120, 120, 7800, 405);
    ListView1 = new ListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    place(ListView1, 120, 630, 7800, 3195);
    button(PushButton1, "PushButton1", QStringLiteral("Add PDF File(s)"), 120, 3910, 3840, 405);
    button(PushButton4, "PushButton4", QStringLiteral("Add All PDF File(s) In Folder"), 4080, 3910,
           3840, 405);
    button(PushButton3, "PushButton3", QStringLiteral("Clear List"), 120, 4420, 3840, 405);
    button(PushButton11, "PushButton11", QStringLiteral("Load Sample/Example Files"), 4080, 4420,
           3840, 405);
    Frame2 = new QGroupBox(QStringLiteral("Option"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    place(Frame2, 120, 4890, 7800, 735);
    checkBox(Check2, "Check2",
             QStringLiteral("Prompt for password because PDF files are password protected"), Frame2,
             240, 300, 6015, 255);

    Frame1 = new QGroupBox(QStringLiteral("Properties To Count"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    place(Frame1, 8040, 45, 7800, 1410);
    checkBox(Check1, "Check1", QStringLiteral("Pages"), Frame1, 360, 300, 1600, 240);
    checkBox(Check3, "Check3", QStringLiteral(" Words"), Frame1, 360, 650, 1600, 240);
    checkBox(Check4, "Check4", QStringLiteral("Characters"), Frame1, 360, 1000, 1600, 240);
    checkBox(Check5, "Check5", QStringLiteral("Characters (with spaces)"), Frame1, 3600, 300, 2565,
             240);
    checkBox(Check6, "Check6", QStringLiteral("Paragraphs"), Frame1, 3600, 650, 1600, 240);
    checkBox(Check7, "Check7", QStringLiteral("Lines"), Frame1, 3600, 1000, 1600, 240);
    button(PushButton7, "PushButton7", QStringLiteral("Start Counting"), 8040, 1575, 7800, 405);
    ListView2 = new ListView(this);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    place(ListView2, 8040, 2085, 7800, 2535);
    button(PushButton6, "PushButton6", QStringLiteral("Save Results As Text File"), 8040, 4710,
           3840, 405);
    button(PushButton2, "PushButton2", QStringLiteral("Save Results As Excel File"), 12000, 4710,
           3840, 405);
    button(PushButton8, "PushButton8", QStringLiteral("Copy Results To Clipboard"), 8040, 5220,
           3840, 405);
    button(PushButton9, "PushButton9", QStringLiteral("Clear List"), 12000, 5220, 3840, 405);

    ListView1->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove "
                                         "it. Move | line to right and out of window to reveal "
                                         "full names."));
    ListView2->setToolTip(QStringLiteral("Double-click item to remove it. Move | line to right and "
                                         "out of window to reveal full names."));
    // Only the input list takes dropped files; ListView2 does not.
    ListView1->setAcceptsFileDrops(true);

    // The tab order follows the controls' tab indexes; the frames take no
    // focus of their own.
    const QList<QWidget *> tabOrder = {
        ListView1,   ListView2,   PushButton1, PushButton4, PushButton3,  PushButton7, PushButton6,
        PushButton2, PushButton9, PushButton5, PushButton8, PushButton11, Check2,      Check7,
        Check6,      Check5,      Check4,      Check3,      Check1};
    // Each widget is chained to the one before it, giving the listed order from ListView1 to
    // Check1.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    // The run status sits over the input list and its Stop button calls stopCounting.
    m_runStatus = new RunStatus(ListView1, [this] { stopCounting(); });
}

void Form1::connectControls() {
    const QList<QPushButton *> buttons = {PushButton1, PushButton2, PushButton3, PushButton4,
                                          PushButton5, PushButton6, PushButton7, PushButton8,
                                          PushButton9, PushButton11};
    for (QPushButton *button : buttons) {
        // Mouse tracking makes moves without a pressed button reach eventFilter, which switches
        // the pointer.
        button->setMouseTracking(true);
        button->installEventFilter(this);
    }
    for (QWidget *widget : {static_cast<QWidget *>(Frame1), static_cast<QWidget *>(Frame2),
                            static_cast<QWidget *>(Check2)}) {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }
    setMouseTracking(true);

    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Click(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
    connect(PushButton3, &QPushButton::clicked, this, [this] { PushButton3_Click(); });
    connect(PushButton4, &QPushButton::clicked, this, [this] { PushButton4_Click(); });
    connect(PushButton5, &QPushButton::clicked, this, [this] { PushButton5_Click(); });
    connect(PushButton6, &QPushButton::clicked, this, [this] { PushButton6_Click(); });
    connect(PushButton7, &QPushButton::clicked, this, [this] { PushButton7_Click(); });
    connect(PushButton8, &QPushButton::clicked, this, [this] { PushButton8_Click(); });
    connect(PushButton9, &QPushButton::clicked, this, [this] { PushButton9_Click(); });
    connect(PushButton11, &QPushButton::clicked, this, [this] { PushButton11_Click(); });

    const QList<std::pair<QCheckBox *, Measure>> propertyBoxes = {
        {Check1, Measure::Pages},      {Check3, Measure::Words},
        {Check4, Measure::Characters}, {Check5, Measure::CharactersWithSpaces},
        {Check6, Measure::Paragraphs}, {Check7, Measure::Lines}};
    for (const auto &[box, measure] : propertyBoxes) {
        const QString key = measureSettingsKey(measure);
        // Each toggle saves "1" or "0" at once; a setChecked call in Form_Load that changes a box
        // also saves through here.
        connect(box, &QCheckBox::toggled, this, [key](bool ticked) {
            SettingsStore::save(key, ticked ? QStringLiteral("1") : QStringLiteral("0"));
        });
    }
    connect(Check2, &QCheckBox::toggled, this, [](bool ticked) {
        SettingsStore::save(QStringLiteral("Check2"),
                            ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });

    connect(ListView1, &ListView::doubleClicked, this, [this] { ListView1_DblClick(); });
    connect(ListView1, &ListView::keyDown, this,
            [this](int keyCode) { ListView1_KeyDown(keyCode); });
    // The drop is taken after the drag-and-drop exchange has ended, so that the
    // file manager is not kept waiting while the files are checked.
    connect(
        ListView1, &ListView::pathsDropped, this,
        [this](const QStringList &paths) { ListView1_OLEDragDrop(paths); }, Qt::QueuedConnection);
    connect(ListView2, &ListView::doubleClicked, this, [this] { ListView2_DblClick(); });
    // Moving over either list returns the pointer to the arrow unless the window is busy.
    connect(ListView1, &ListView::mouseMoved, this, [this] { applyDefaultRule(); });
    connect(ListView2, &ListView::mouseMoved, this, [this] { applyDefaultRule(); });

    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works anywhere in the window, but stopCounting does nothing outside a counting run.
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, [this] { stopCounting(); });
}

// --- Pointers ---

bool Form1::isBusy() const {
    // The busy state is the pointer shape itself; setBusyPointer and setDefaultPointer are the
    // only switches.
    return cursor().shape() == Qt::WaitCursor;
}

void Form1::setBusyPointer() {
    setCursor(Qt::WaitCursor);
}

void Form1::setDefaultPointer() {
    setCursor(Qt::ArrowCursor);
}

void Form1::applyHandRule() {
    // Over a button the custom pointer is shown, the hand cursor when Form_Load could load it and
    // the arrow otherwise.
    if (!isBusy())
        setCursor(m_customPointer);
}

void Form1::applyDefaultRule() {
    if (!isBusy())
        setDefaultPointer();
}

bool Form1::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseMove) {
        if (qobject_cast<QPushButton *>(watched))
            applyHandRule();
        else if (watched == Frame1 || watched == Frame2 || watched == Check2)
            applyDefaultRule();
    }
    // The filter only changes the pointer; every event still goes on to its widget.
    return QWidget::eventFilter(watched, event);
}

void Form1::mouseMoveEvent(QMouseEvent *event) {
    // Moves that a child passed on (a button ignores a move without a press)
    // are not over the background.
    if (!childAt(event->position().toPoint()))
        applyDefaultRule();
    QWidget::mouseMoveEvent(event);
}

// --- Start-up and shut-down ---

void Form1::Form_Load() {
    GuardedProcedure run(Location::formLoad(), errorReport());

    run.step(100, [&] {
        const QString skin = m_applicationFolder + QStringLiteral("/x/o.cjs");
        if (!PathExists(skin))
            return;
        // The window colour becomes the button colour before the style sheet is applied, and only
        // when the skin file exists.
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
    run.step(102, [&] { hasHandCursor = PathExists(handCursor); });
    // Without the cursor file the custom pointer stays the arrow set in the constructor.
    if (hasHandCursor)
        run.step(104, [&] { m_customPointer = loadCursorFile(handCursor); });

    run.step(108, [&] {
        // The sample list is recorded only while no snapshot is stored, so a first start records
        // it once.
        if (SettingsStore::read(QStringLiteral("Snapshot"), QString()).isEmpty())
            RecordSampleList();
    });

    run.step(130, [&] {
        setWindowTitle(ProductName);
        setWindowIcon(QGuiApplication::windowIcon());
        m_applicationTitle = applicationTitleFor(ProductName);
    });

    run.step(132, [&] { ListView1->addColumn(QStringLiteral("PDF File(s)")); });
    // Column 1 of the input list is 7000 twips wide.
    run.step(134, [&] { ListView1->setColumnWidthTwips(1, 7000); });

    run.step(136, [&] {
        const QString key = QStringLiteral("Check2");
        const QString text = SettingsStore::read(key, QStringLiteral("0"));
        bool isNumber = false;
        // The setting must be an integer after trimming and either 0 or 1: " 1 " ticks the box,
        // "2" fails as an invalid value and "yes" as a type mismatch.
        const int state = text.trimmed().toInt(&isNumber);
        if (!isNumber)
            throw StepFailure(typeMismatch(key, text));
        if (state != 0 && state != 1)
            throw StepFailure(
                QStringLiteral("Invalid property value: the setting \"%1\" holds \"%2\"")
                    .arg(key, text));
        Check2->setChecked(state == 1);
    });

    const QList<std::pair<QCheckBox *, Measure>> propertyBoxes = {
        {Check1, Measure::Pages},      {Check3, Measure::Words},
        {Check4, Measure::Characters}, {Check5, Measure::CharactersWithSpaces},
        {Check6, Measure::Paragraphs}, {Check7, Measure::Lines}};
    // Steps are numbered 138 to 148, two apart, one for each measure box.
    int step = 138;
    for (const auto &[box, measure] : propertyBoxes) {
        run.step(step, [&] {
            // Only the exact text "1" ticks a box; any other value, including " 1", leaves it
            // unticked.
            box->setChecked(SettingsStore::read(measureSettingsKey(measure), QStringLiteral("1")) ==
                            QLatin1String("1"));
        });
        step += 2;
    }

    // The tools are packages of the system rather than files written out at
    // start-up; what is left to do is to tell the user which are missing.
    run.step(150, [&] {
        // An empty text from missingToolsMessage means every tool is present and no message
        // appears.
        const QString missing = missingToolsMessage(m_tools);
        if (!missing.isEmpty())
            message(missing);
    });
}

void Form1::closeEvent(QCloseEvent *event) {
    // Ending at once: the run under way stops its tools and shows nothing
    // more. The private folder goes with the window.
    if (m_run) {
        // Marking the run abandoned and waking its wait lets PushButton7_Click unwind without
        // further messages or rows.
        m_run->abandoned = true;
        if (m_run->job)
            m_run->job->abort();
        m_run->wake();
    }
    event->accept();
}

// --- Messages and help ---

Dialogs::Answer Form1::message(const QString &text, bool yesNo) {
    // With yesNo the caller reads the answer; otherwise the result is just the acknowledgement of
    // OK.
    return m_dialogs.showMessage(text, m_applicationTitle,
                                 yesNo ? Dialogs::Buttons::YesNo : Dialogs::Buttons::Ok,
                                 Dialogs::Icon::None);
}

void Form1::PushButton5_Click() {
    GuardedProcedure run(Location::help(), errorReport());
    run.step(100, [&] {
        m_dialogs.showMessage(helpText(), m_applicationTitle, Dialogs::Buttons::Ok,
                              Dialogs::Icon::None);
    });
}

// --- Results table ---

void Form1::ResetResultsTable(GuardedProcedure &run, bool &countPages) {
    // The results list is rebuilt from scratch: Filename first, then one column for each measure
    // whose setting equals 1.
    run.step(108, [&] { ListView2->removeAllColumns(); });
    run.step(110, [&] { ListView2->addColumn(QStringLiteral("Filename")); });
    run.step(112, [&] { m_measureList.clear(); });
    countPages = false;
    const QList<Measure> measures = allMeasures();
    for (qsizetype i = 0; i < measures.size(); ++i) {
        const Measure measure = measures.at(i);
        const QString key = measureSettingsKey(measure);
        // A value that is not a number is reported, and its column is shown.
        bool counted = true;
        run.step(118, [&] {
            const QString text = SettingsStore::read(key, QStringLiteral("1"));
            bool isNumber = false;
            // Read as a number, so "1" and "1.0" both count the measure and "0" does not.
            const double value = text.toDouble(&isNumber);
            if (!isNumber)
                throw StepFailure(typeMismatch(key, text));
            counted = value == 1.0;
        });
        // A failed read leaves counted true, so its column is still shown.
        if (!counted)
            continue;
        const QString title = measureTitle(measure);
        // Step numbers follow the measure's position: the first measure adds its column at 122 and
        // its title at 124, the sixth at 142 and 144.
        const int addStep = 122 + 4 * static_cast<int>(i);
        run.step(addStep, [&] {
            // The characters-with-spaces column is given a width of 2500; the others get 0.
            ListView2->addColumn(title, measure == Measure::CharactersWithSpaces ? 2500 : 0);
        });
        run.step(addStep + 2, [&] { m_measureList.append(title); });
        if (measure == Measure::Pages)
            countPages = true;
    }
    run.step(148, [&] { ListView2->removeAllRows(); });
}

void Form1::AddResultRow(GuardedProcedure &run, const QString &pdfPath, const FileCounts &counts) {
    int row = 0;
    // If the row cannot be added, no cells are filled.
    if (!run.step(282, [&] { row = ListView2->addRow(FileNamePart(pdfPath)); }))
        return;
    const QList<Measure> measures = allMeasures();
    const int columns = ListView2->columnCount();
    // Column k holds the measure whose title is m_measureList[k - 2] and is filled as sub-item k -
    // 1; with columns Filename, Pages and Words, k = 3 takes the second listed title into sub-item
    // 2.
    for (int k = 2; k <= columns; ++k) {
        QString title;
        run.step(288, [&] {
            // A column beyond the listed titles fails the step, so that column stays blank.
            if (k - 2 >= m_measureList.size())
                throw StepFailure(QStringLiteral("Subscript out of range: measure %1").arg(k - 1));
            title = m_measureList.at(k - 2);
        });
        for (qsizetype m = 0; m < measures.size(); ++m) {
            if (title != measureTitle(measures.at(m)))
                continue;
            run.step(290 + 4 * static_cast<int>(m), [&] {
                ListView2->setSubItem(row, k - 1,
                                      QString::number(measureValue(counts, measures.at(m))));
            });
        }
    }
}

void Form1::PushButton9_Click() {
    GuardedProcedure run(Location::clearResults(), errorReport());
    run.step(100, [&] { ListView2->removeAllRows(); });
}

void Form1::ListView2_DblClick() {
    if (isBusy())
        return;
    // A selectedRow() of 0 means no selection, and then nothing is removed.
    const int row = ListView2->selectedRow();
    if (ListView2->rowCount() == 0 || row == 0)
        return;
    ListView2->removeRow(row);
}

TableSnapshot Form1::resultsSnapshot() const {
    TableSnapshot snapshot;
    // Titles are read from columns 1 to columns, while cells are read from item columns 0 to
    // columns - 1, and each row has at least one cell even with no columns.
    const int columns = ListView2->columnCount();
    for (int c = 1; c <= columns; ++c)
        snapshot.columnTitles.append(ListView2->columnTitle(c));
    for (int i = 0; i < ListView2->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ListView2->topLevelItem(i);
        QStringList cells;
        for (int c = 0; c < qMax(columns, 1); ++c)
            cells.append(item->text(c));
        snapshot.rows.append(cells);
    }
    return snapshot;
}

// --- The counting run ---

void Form1::stopCounting() {
    // Acts only during a counting run and only once per run; later Stop clicks or Escapes change
    // nothing.
    if (!m_run || m_run->stopRequested)
        return;
    m_run->stopRequested = true;
    m_runStatus->showStopping();
    // The job is asked to stop without aborting, so files under way still finish.
    if (m_run->job)
        m_run->job->stop();
}

void Form1::PushButton7_Click() {
    GuardedProcedure run(Location::countingRun(), errorReport());
    // The count's nested event loops can deliver another Start click, and this flag keeps a second
    // run from starting inside the first.
    if (m_isCounting)
        return;
    m_isCounting = true;

    bool empty = false;
    run.step(104, [&] { empty = ListView1->rowCount() == 0; });
    if (empty) {
        run.step(328, [&] { message(QStringLiteral("No files added.")); });
        m_isCounting = false;
        return;
    }

    CountingRun state(run);
    // m_run points at this stack object and is reset to null before the function returns after a
    // run, so stopCounting and closeEvent never reach it afterwards.
    m_run = &state;
    run.step(106, [&] { setBusyPointer(); });
    ResetResultsTable(run, state.countPages);

    QStringList paths;
    run.step(152, [&] {
        paths = ListView1->rowTexts();
        if (!m_privateFolder->isValid())
            m_privateFolder = std::make_unique<PrivateFolder>();
        if (!m_privateFolder->isValid())
            throw StepFailure(
                QStringLiteral("Cannot create a private folder for the extracted text in the "
                               "temporary folder; no file can be counted"));
    });
    // With no usable private folder nothing is counted, total becomes 0 and the run ends with
    // "Done.".
    if (!m_privateFolder->isValid())
        paths.clear();
    state.total = static_cast<int>(paths.size());
    const int jobs = qMax(1, QThread::idealThreadCount());

    // While passwords are asked for, the files go one at a time, each after
    // its own prompt; otherwise several are counted at once.
    for (int j = 0; j < paths.size(); ++j) {
        if (state.stopRequested || state.abandoned)
            break;
        setBusyPointer();
        if (!Check2->isChecked()) {
            countFiles(state, paths.mid(j), QString(), j, jobs);
            break;
        }
        QString password;
        showProgress(QStringLiteral("Counting"), j + 1, state.total, paths.at(j));
        run.step(166, [&] {
            password = m_dialogs
                           .askText(QStringLiteral("Enter password for file (") + paths.at(j) +
                                        QStringLiteral("): \r\nNote: Leave this box blank if file "
                                                       "is not password protected"),
                                    QStringLiteral("Input Password"), true)
                           .value_or(QString());
        });
        // A window closed while the prompt was open ends the run before the file is counted.
        if (state.abandoned)
            break;
        countFiles(state, {paths.at(j)}, password, j, 1);
    }

    hideProgress();
    // Cleared before the final message, so Escape pressed while it is shown finds no run.
    m_run = nullptr;
    run.step(320, [&] { setDefaultPointer(); });
    if (state.abandoned) {
        m_isCounting = false;
        return;
    }

    run.step(322, [&] {
        if (!state.unreadReport.trimmed().isEmpty())
            state.unreadReport =
                QStringLiteral("\r\nThe following files could not be read:") + state.unreadReport;
    });
    // Files stopped, cancelled or abandoned were never written, so notCounted covers them; 10
    // files with 7 rows written give "Stopped. 3 files were not counted.".
    const int notCounted = state.total - state.counted;
    run.step(326, [&] {
        message((notCounted > 0 ? notCountedText(notCounted) : QStringLiteral("Done.")) +
                state.unreadReport);
    });
    m_isCounting = false;
}

void Form1::countFiles(CountingRun &state, const QStringList &paths, const QString &password,
                       int firstIndex, int jobs) {
    QList<CountRequest> requests;
    for (const QString &path : paths)
        requests.append({path, password});
    // The job lives on this stack frame, so the signal handlers below may capture it, state and
    // firstIndex by reference.
    CountingJob job(CountingContext{m_tools, m_privateFolder->path(), state.countPages}, requests,
                    jobs);
    connect(&job, &CountingJob::fileStarted, this, [&](int index, const QString &path) {
        // Progress numbers are run-wide: in password mode with j = 2, the job's index 0 shows as
        // file 3 of the total.
        showProgress(QStringLiteral("Counting"), firstIndex + index + 1, state.total, path);
    });
    connect(&job, &CountingJob::fileCounted, this, [&](int, const FileResult &result) {
        state.delivered.append(result);
        state.wake();
    });
    connect(&job, &CountingJob::finished, this, [&](bool) {
        state.jobFinished = true;
        state.wake();
    });

    state.job = &job;
    state.jobFinished = false;
    job.start();
    // The results are taken here, never inside the job's signals, so that a
    // message shown for one file cannot let the next file's row overtake it.
    for (;;) {
        // Delivered results are drained before the finished flag is looked at, so results that
        // arrive together with finished are still taken.
        if (!state.delivered.isEmpty()) {
            const FileResult result = state.delivered.takeFirst();
            if (!state.abandoned)
                takeResult(state, result);
            continue;
        }
        if (state.jobFinished)
            break;
        QEventLoop loop;
        state.waiting = &loop;
        // wake() calls quit(), which gives exit code 0; any other code came from elsewhere.
        const int exitCode = loop.exec();
        state.waiting = nullptr;
        // A loop that ends on its own means the application is quitting.
        if (exitCode != 0 && !state.abandoned) {
            state.abandoned = true;
            job.abort();
        }
    }
    // Cleared so that stopCounting and closeEvent do not touch the job after it is destroyed.
    state.job = nullptr;
}

void Form1::takeResult(CountingRun &state, const FileResult &result) {
    // Cancelled results write no row and do not raise counted.
    if (result.cancelled)
        return;
    GuardedProcedure &run = state.procedure;
    setBusyPointer();
    if (result.unreadable != Unreadable::None)
        state.unreadReport +=
            QStringLiteral("\r\n") + result.path + unreadSuffix(result.unreadable);
    for (const FailureReport &failure : result.failures) {
        // Reporting a failure can show a dialog and let events run, so abandonment is checked
        // before each one.
        if (state.abandoned)
            return;
        errorReport().reportFailure(failure);
    }
    if (state.abandoned)
        return;
    AddResultRow(run, result.path, result.counts);
    // counted rises only after the row is written; it feeds the final not-counted figure.
    ++state.counted;
    setBusyPointer();
}

void Form1::showProgress(const QString &activity, int number, int total, const QString &path) {
    // Only the path's file name is shown, and the stop button appears only for "Counting".
    m_runStatus->showProgress(activity, number, total, FileNamePart(path),
                              activity == QLatin1String("Counting"));
}

void Form1::hideProgress() {
    m_runStatus->finish();
}
