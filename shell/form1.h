#pragma once

#include "counting/filecounter.h"
#include "results/tablesnapshot.h"
#include "shell/dialogs.h"
#include "shell/failurereport.h"
#include "shell/tooldeployment.h"

#include <QCursor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class Dialogs;
class ListView;
class PrivateFolder;
class QCheckBox;
class QCloseEvent;
class QEvent;
class QGroupBox;
class QMouseEvent;
class QPushButton;
class ReadabilityCache;
class RunStatus;

// The main window. It owns the input list (ListView1), the results list
// (ListView2), the check boxes and the command buttons, and runs each
// command. Every question and message goes through `Dialogs`.
//
// The commands are implemented beside the subsystem they belong to:
// shell/form1.cpp (window, start-up, counting run, results table, help),
// filelist/form1filelist.cpp (adding and removing input files, the
// readability check, the samples) and results/form1exports.cpp (the three
// exports).
class Form1 : public QWidget {
    Q_OBJECT
public:
    // `applicationFolder` is where the skin, the hand cursor and the Samples
    // folder are looked for (the executable's folder in the real program).
    Form1(Dialogs &dialogs, const QString &applicationFolder, const ToolSet &tools,
          QWidget *parent = nullptr);
    ~Form1() override;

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
    Dialogs::Answer message(const QString &text, bool yesNo = false); // defined in form1.cpp

    // Shows where a long command is ("Counting 3 of 40: a.pdf") in a strip
    // over the foot of the input list, so that no control moves.
    void showProgress(const QString &activity, int number, int total, const QString &path);
    void hideProgress();

    // What the exports read of the results table.
    TableSnapshot resultsSnapshot() const;

    // --- Controls (their objectNames are these names) ---
    ListView *ListView1 = nullptr;
    ListView *ListView2 = nullptr;
    QPushButton *PushButton1 = nullptr;
    QPushButton *PushButton2 = nullptr;
    QPushButton *PushButton3 = nullptr;
    QPushButton *PushButton4 = nullptr;
    QPushButton *PushButton5 = nullptr;
    QPushButton *PushButton6 = nullptr;
    QPushButton *PushButton7 = nullptr;
    QPushButton *PushButton8 = nullptr;
    QPushButton *PushButton9 = nullptr;
    QPushButton *PushButton11 = nullptr;
    QCheckBox *Check1 = nullptr;
    QCheckBox *Check2 = nullptr;
    QCheckBox *Check3 = nullptr;
    QCheckBox *Check4 = nullptr;
    QCheckBox *Check5 = nullptr;
    QCheckBox *Check6 = nullptr;
    QCheckBox *Check7 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;

    // --- Commands: window, start-up, counting, results, help (shell/form1.cpp) ---
    // The start-up sequence. The owner runs it once, before the window is
    // first shown.
    void Form_Load();
    void PushButton7_Click(); // Start Counting
    void PushButton9_Click(); // clear the results list
    void ListView2_DblClick();
    void PushButton5_Click(); // Help
    bool isCounting() const { return m_isCounting; }
    // Ends the counting run under way once the files being counted are done
    // (Esc and the stop control of the progress bar); the rows so far stay.
    void stopCounting();

    // The application title derived from a product name: cut before the last
    // space until at most 40 characters remain, at least once; a name without
    // a space stays whole.
    static QString applicationTitleFor(const QString &productName);

    // --- Commands: the input list (filelist/form1filelist.cpp) ---
    void PushButton1_Click();  // Add PDF File(s)
    void PushButton3_Click();  // Clear List
    void PushButton4_Click();  // Add All PDF File(s) In Folder
    void PushButton11_Click(); // Load Sample/Example Files
    void ListView1_DblClick();
    void ListView1_KeyDown(int keyCode);
    void ListView1_OLEDragDrop(const QStringList &paths);
    void CheckByCodeNotPreviewTextbox();
    void RecordSampleList(); // start-up step: records the sample list once

    // --- Commands: exports (results/form1exports.cpp) ---
    void PushButton6_Click(); // Save Results As Text File
    void PushButton2_Click(); // Save Results As Excel File
    void PushButton8_Click(); // Copy Results To Clipboard

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct CountingRun;

    void createControls();
    void connectControls();
    void applyHandRule();
    void applyDefaultRule();
    void ResetResultsTable(GuardedProcedure &run, bool &countPages);
    void AddResultRow(GuardedProcedure &run, const QString &pdfPath, const FileCounts &counts);
    void countFiles(CountingRun &state, const QStringList &paths, const QString &password,
                    int firstIndex, int jobs);
    void takeResult(CountingRun &state, const FileResult &result);

    Dialogs &m_dialogs;
    QString m_applicationFolder;
    QString m_applicationTitle;
    ToolSet m_tools;
    std::unique_ptr<PrivateFolder> m_privateFolder;
    std::unique_ptr<FailureSink> m_errorReport;
    std::unique_ptr<ReadabilityCache> m_readabilityCache; // owned by the input-list commands
    bool m_isCounting = false;
    QStringList m_measureList;    // the measure titles of the results columns, in order
    QCursor m_customPointer;      // the hand cursor, or the arrow without one
    CountingRun *m_run = nullptr; // the counting run under way
    RunStatus *m_runStatus = nullptr;
};
