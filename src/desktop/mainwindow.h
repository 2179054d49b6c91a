// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/dialogs.h"
#include "engine/filecounter.h"
#include "files/listedfiles.h"
#include "report/tablesnapshot.h"
#include "support/failurereport.h"
#include "support/tooldeployment.h"

#include <QCursor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class CancelToken;
class ColumnFooter;
class CountCacheThread;
class Dialogs;
class ListView;
class PrivateFolder;
class QCheckBox;
class QCloseEvent;
class QEvent;
class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;
class QShowEvent;
class QTreeWidgetItem;
class ReadabilityCache;
class RunStatus;
class WorkerPool;
struct QuoteFile;

// The main window. It owns the input list, the results list, the check boxes
// and the command buttons, and runs each command. Every question and message
// goes through `Dialogs`.
//
// The commands live in one file per group, each in this folder:
//   mainwindow.cpp         the window, its controls, start-up, pointers, help
//   inputlistcommands.cpp  adding and removing input files, the readability
//                          check, the samples
//   countingcommands.cpp   the counting run and its progress
//   resultstable.cpp       the results table: columns, rows, totals, its
//                          context menu, clearing, the price quote
//   exportcommands.cpp     saving and copying the results
//
// The widgets keep the objectNames that settings and tests know them by
// ("Form1", "PushButton7", "Check2", "ListView1", ...).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `applicationFolder` is where the skin, the hand cursor and the Samples
    // folder are looked for (the executable's folder in the real program).
    MainWindow(Dialogs &dialogs, const QString &applicationFolder, const ToolSet &tools,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- Services the commands share ---
    Dialogs &dialogs() { return m_dialogs; }
    QString applicationFolder() const { return m_applicationFolder; }
    QString applicationTitle() const { return m_applicationTitle; }
    const ToolSet &tools() const { return m_tools; }
    PrivateFolder &privateFolder() { return *m_privateFolder; }

    // Shows the "Application Error" box for one failed step.
    FailureSink &errorReport() { return *m_errorReport; }

    // The hourglass pointer doubles as the busy flag.
    bool isBusy() const;
    void setBusyPointer();
    void setDefaultPointer();

    // A plain message box captioned with the application title.
    Dialogs::Answer message(const QString &text, bool yesNo = false);

    // Shows where a long command is ("Counting 3 of 40: a.pdf") in a strip
    // over the foot of the input list, so that no control moves. A
    // background command's strip appears only once it has lasted a moment.
    void showProgress(const QString &activity, int number, int total, const QString &path,
                      bool inBackground = false);
    void hideProgress();
    // The OCR languages chosen, as remembered: English and the locale's
    // language by default.
    QString ocrLanguages() const;
    // Asks for the OCR languages through the dialogs and remembers them.
    void chooseOcrLanguages();

    // The two lists, for the commands and the tests.
    ListView *inputList() const { return m_inputList; }
    ListView *resultsList() const { return m_resultsList; }

    // What the exports read of the results table.
    TableSnapshot resultsSnapshot() const;

    // --- Window and start-up (mainwindow.cpp) ---
    // The start-up sequence. The owner runs it once, before the window is
    // first shown.
    void load();
    void showHelp();
    // Whether the window may close now: during a count, the user is asked.
    bool mayQuit();

    // The window's size when nothing else is known (1065 by 383).
    static QSize preferredSize();

    // Where the window opens: `saved` (the geometry it had when it was last
    // closed) when that lies whole on one of the `screens` (their available
    // areas) and is no smaller than `minimum`; otherwise the preferred size,
    // shrunk to fit the first screen, centred on it.
    static QRect openingGeometry(const QRect &saved, const QList<QRect> &screens,
                                 const QSize &minimum);

    // The application title derived from a product name: cut before the last
    // space until at most 40 characters remain, at least once; a name without
    // a space stays whole.
    static QString applicationTitleFor(const QString &productName);

    // --- The input list (inputlistcommands.cpp) ---
    void addFiles();
    void addFolder();
    void loadSamples();
    void clearInputs();
    void removeSelectedInputs();
    void handleInputListKey(int keyCode);
    // Only PDF files are taken; the others are named in a message.
    void addDroppedPaths(const QStringList &paths);
    // Lists the files of `paths` that are not listed yet (the same file by
    // its canonical path), in order; returns how many were listed already.
    int addToInputList(const QStringList &paths);
    // Says, in the line under the input list, how many files the last
    // addition did not list again; 0 says nothing.
    void noteSkippedFiles(int skipped);
    // That line: how many files are listed, and what the last addition skipped.
    QString inputCountText() const;
    // Names the listed files whose text cannot be read; nothing once the
    // window is closing.
    void checkReadability();
    // A closing window ends the folder walks under way.
    bool isClosing() const { return m_closing; }
    // A check is under way and has not been stopped.
    bool isCheckingReadability() const;
    // Ends the readability checks under way: their tools are killed at once
    // and no verdict is shown.
    void stopReadabilityCheck();
    // Records the sample list in the settings once (a start-up step).
    void recordSampleList();

    // --- The counting run (countingcommands.cpp) ---
    void countFiles();
    bool isCounting() const { return m_isCounting; }
    // Ends the counting run under way once the files being counted are done
    // (Esc and the stop control of the progress strip); the rows so far stay.
    void stopCounting();
    // Esc and the strip's Stop: ends the counting run or the readability
    // check under way.
    void stopRunningCommand();

    // --- The results table (resultstable.cpp) ---
    void clearResults();
    // Takes the selected rows off the table (double-click, Delete, the
    // context menu's Remove); nothing while the window is busy.
    void removeSelectedResults();
    // The full paths of the selected rows, in table order.
    QStringList selectedResultPaths() const;
    // The context menu's commands on the selected rows.
    void openSelectedResult();
    void showSelectedResultInFolder();
    void copySelectedResultPaths();
    // The menu a right click on a row shows (its actions are named
    // "OpenResultAction", "ShowInFolderAction", "CopyPathAction",
    // "RepetitionsAction" and "RemoveResultsAction").
    QMenu *resultsMenu() const { return m_resultsMenu; }
    // The texts of the totals line under the results, one per column.
    QStringList resultsTotals() const;
    // The rows as the price quote takes them, in table order: each file's
    // name and every measure it was counted with, whichever columns are shown.
    QList<QuoteFile> quoteFiles() const;
    // "Price Quote...": the quote dialog on the rows of the table, which are
    // not counted again; a message when there are none.
    void showPriceQuote();
    // "Repetitions...": reads the files of the results again, cutting their
    // text into sentences, and shows their repetitions, in table order, in a
    // dialog of their own; the price quote shows them from then on. A file
    // counted with a password has none. A message when there are no rows or
    // a run is under way.
    void showRepetitions();

    // --- Exports (exportcommands.cpp) ---
    void saveResultsAsText();
    void saveResultsAsWorkbook();
    void copyResults();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct CountingRun;

    ListView *m_inputList = nullptr;
    ListView *m_resultsList = nullptr;
    QPushButton *m_addFilesButton = nullptr;
    QPushButton *m_saveWorkbookButton = nullptr;
    QPushButton *m_clearInputsButton = nullptr;
    QPushButton *m_addFolderButton = nullptr;
    QPushButton *m_helpButton = nullptr;
    QPushButton *m_saveTextButton = nullptr;
    QPushButton *m_countButton = nullptr;
    QPushButton *m_copyResultsButton = nullptr;
    QPushButton *m_clearResultsButton = nullptr;
    QPushButton *m_loadSamplesButton = nullptr;
    QPushButton *m_priceQuoteButton = nullptr;
    QCheckBox *m_countPagesCheck = nullptr;
    QCheckBox *m_askPasswordCheck = nullptr;
    QCheckBox *m_countWordsCheck = nullptr;
    QCheckBox *m_countCharactersCheck = nullptr;
    QCheckBox *m_countCharactersWithSpacesCheck = nullptr;
    QCheckBox *m_countParagraphsCheck = nullptr;
    QCheckBox *m_countLinesCheck = nullptr;
    QGroupBox *m_measuresFrame = nullptr;
    QGroupBox *m_optionsFrame = nullptr;
    ColumnFooter *m_resultsTotals = nullptr;
    QLabel *m_inputCount = nullptr; // the line under the input list
    QMenu *m_resultsMenu = nullptr;
    QAction *m_openResultAction = nullptr;
    QAction *m_showInFolderAction = nullptr;
    QAction *m_copyPathAction = nullptr;
    QAction *m_removeResultsAction = nullptr;
    QAction *m_repetitionsAction = nullptr;
    // The totals line's sums, by column; a row being added is summed in by
    // itself rather than by adding up the whole table for each of its cells.
    QList<qlonglong> m_resultsSums;
    bool m_addingResultRow = false;

    void createControls();
    void connectControls();
    void createShortcuts();
    void placeOnScreen();
    void saveWindowGeometry();
    void showInputCount();
    void applyHandRule();
    void applyDefaultRule();
    void resetResultsTable(GuardedProcedure &run, bool &countPages);
    // `problem` says why the file could not be read; empty when it could.
    // `note` is a further line for the row's tooltip, which shows the warning
    // sign too; `pagesWithoutText` the file's pages without text.
    void addResultRow(GuardedProcedure &run, const QString &pdfPath, const FileCounts &counts,
                      const QString &problem, const QString &note = {},
                      qsizetype pagesWithoutText = 0, bool readWithOcr = false);
    // The row of addResultRow(), without its totals; none when it could not be added.
    const QTreeWidgetItem *fillResultRow(GuardedProcedure &run, const QString &pdfPath,
                                         const FileCounts &counts, const QString &problem,
                                         const QString &note, qsizetype pagesWithoutText,
                                         bool readWithOcr);
    // Adds up the whole table.
    void updateResultsTotals();
    void showResultsTotals();
    // Widens the measure columns, and the names' least width, for the totals.
    void fitResultColumnsTo(const QStringList &totals);
    void offerWorkbookFile(GuardedProcedure &run);
    void showResultsMenu(const QPoint &position);
    // The repetitions of `requests`, read again in list order; fewer when
    // the reading was cut short.
    QList<Repetitions> readRepetitions(const QList<CountRequest> &requests);
    void runCountingJob(CountingRun &state, const QStringList &paths, const QString &password,
                        int firstIndex, int jobs);
    // Takes the results the job has delivered, in order, unless an earlier
    // one is being taken.
    void takeDeliveredResults(CountingRun &state);
    void takeResult(CountingRun &state, const FileResult &result);
    // The window is closing: the run under way kills its tools and shows
    // nothing more.
    void abandonCounting();

    Dialogs &m_dialogs;
    QString m_applicationFolder;
    QString m_applicationTitle;
    ToolSet m_tools;
    std::unique_ptr<PrivateFolder> m_privateFolder;
    std::unique_ptr<FailureSink> m_errorReport;
    std::unique_ptr<ReadabilityCache> m_readabilityCache; // owned by the input-list commands
    // The readability check and the count share them, so that an addition
    // does not wait for workers to start.
    std::unique_ptr<WorkerPool> m_workers;
    // The count cache, open for as long as the window is, for the same reason.
    std::unique_ptr<CountCacheThread> m_countCache;
    // For counts read with OCR, in the languages it was opened for; made at
    // the first such count.
    std::unique_ptr<CountCacheThread> m_ocrCountCache;
    QCheckBox *m_ocrCheck = nullptr;
    QPushButton *m_ocrLanguagesButton = nullptr;
    // The OCR languages of the run under way, empty without OCR; whether any
    // row of the results table has pages without text.
    QString m_runOcrLanguages;
    bool m_resultsHavePagesWithoutText = false;
    bool m_isCounting = false;
    ListedFiles m_listedFiles;
    int m_skippedFiles = 0;       // by the last addition
    QStringList m_measureList;    // the measure titles of the results columns, in order
    QCursor m_customPointer;      // the hand cursor, or the arrow without one
    CountingRun *m_run = nullptr; // the counting run under way
    RunStatus *m_runStatus = nullptr;
    // One for each readability check under way: the one running, and any
    // stopped one whose loop has not yet ended.
    QList<CancelToken *> m_checkStops;
    // An addition came while a check or a count ran: the list is checked
    // once that is over.
    bool m_checkWanted = false;
    bool m_placed = false;  // the window has been put on a screen
    bool m_closing = false; // closeEvent has run
};
