// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <utility>

// The address that every error report asks the user to write to.
inline constexpr char SupportAddress[] = "support@marbleton.example";

// One failed step of a guarded procedure.
struct FailureReport {
    QString location;    // e.g. "in Quillory2021/08/31.Form1.PushButton7_Click "
    int step = 0;        // 100, 102, 104, ...
    QString description; // what went wrong, as the failing component put it

    bool operator==(const FailureReport &) const = default;
};

// The text of the "Application Error" box: the description, CR LF, the location,
// "at line ", the step, CR CR and the request to e-mail a screenshot.
QString applicationErrorText(const FailureReport &report);

// The same report as one line, for a terminal.
QString failureLine(const FailureReport &report);

// Thrown by small routines that have no handler of their own; the guarded
// procedure that called them catches it at the boundary of the current step.
class StepFailure : public std::exception {
public:
    explicit StepFailure(QString description) : m_description(std::move(description)) {}
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return "step failure"; }

private:
    QString m_description;
};

// Where failure reports go: the GUI shows a box, the CLI prints a line, the
// engine's workers collect them to be shown later in input order.
class FailureSink {
public:
    virtual ~FailureSink() = default;
    virtual void reportFailure(const FailureReport &report) = 0;
};

class CollectingFailureSink : public FailureSink {
public:
    void reportFailure(const FailureReport &report) override { m_reports.append(report); }
    const QList<FailureReport> &reports() const { return m_reports; }

private:
    QList<FailureReport> m_reports;
};

// Runs the numbered steps of one guarded procedure. A step that throws is
// reported once to the sink and the caller goes on with its next step.
class GuardedProcedure {
public:
    GuardedProcedure(QString location, FailureSink &sink)
        : m_location(std::move(location)), m_sink(sink) {}

    const QString &location() const { return m_location; }

    // Runs body as step `number`. Returns true when it completed, false when it
    // failed (and was reported).
    template <typename Body> bool step(int number, Body &&body) {
        try {
            std::forward<Body>(body)();
            return true;
        } catch (const StepFailure &failure) {
            fail(number, failure.description());
        } catch (const std::exception &e) {
            fail(number, QString::fromLocal8Bit(e.what()));
        }
        return false;
    }

    void fail(int number, const QString &description) {
        m_sink.reportFailure({m_location, number, description});
    }

private:
    QString m_location;
    FailureSink &m_sink;
};

// The location texts of the guarded procedures.
namespace Location {
QString quillory(const char *moduleAndProcedure);
inline QString formLoad() {
    return quillory("Form1.Form_Load");
}
inline QString addFiles() {
    return quillory("Form1.PushButton1_Click");
}
inline QString clearInputList() {
    return quillory("Form1.PushButton3_Click");
}
inline QString addFolder() {
    return quillory("Form1.PushButton4_Click");
}
QString folderScan();
inline QString readabilityCheck() {
    return quillory("Check.CheckByCodeNotPreviewTextbox");
}
inline QString loadSamples() {
    return quillory("Form1.PushButton11_Click");
}
inline QString countingRun() {
    return quillory("Form1.PushButton7_Click");
}
inline QString pagesCount() {
    return quillory("Check.PagesCount");
}
inline QString readLines() {
    return quillory("Main.ReadFileToStringFSOLine");
}
inline QString noTextPdf() {
    return quillory("Main.NoTextPDF");
}
inline QString clearResults() {
    return quillory("Form1.PushButton9_Click");
}
inline QString saveText() {
    return quillory("Form1.PushButton6_Click");
}
inline QString saveSpreadsheet() {
    return quillory("Form1.PushButton2_Click");
}
inline QString copyClipboard() {
    return quillory("Form1.PushButton8_Click");
}
inline QString help() {
    return quillory("Form1.PushButton5_Click");
}
} // namespace Location
