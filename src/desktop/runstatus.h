// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QTimer>

#include <functional>

class ListView;
class QLabel;
class QToolButton;

// The progress of a long command: a strip over the foot of the input list,
// which the command reads but does not change, so that no control of the
// window moves. It names the file at hand and offers to stop.
class RunStatus : public QFrame {
public:
    // `stop` runs when the user presses the strip's Stop button. `shown` is
    // told the strip's text without the file's name ("Counting 3 of 40") as
    // it changes while the strip shows, and an empty text once it is hidden.
    RunStatus(ListView *list, std::function<void()> stop,
              std::function<void(const QString &)> shown = {});

    // When a hidden strip appears: at once, or only once the command has
    // lasted a moment, so that one that ends sooner does not flash it.
    enum class Appear { AtOnce, AfterAMoment };

    // Shows "<activity> <number> of <total>: <name>" (without ": <name>"
    // when there is no name yet); `activity` is
    // "Counting" or "Checking". Ignored once stopping was shown.
    void showProgress(const QString &activity, int number, int total, const QString &name,
                      Appear appear = Appear::AtOnce);
    // Shows "Reading page <page> of <pages> with OCR: <name>". Ignored once
    // stopping was shown.
    void showOcrPage(int page, int pages, const QString &name);

    // Tells that the run ends after the files under way.
    void showStopping();
    // Tells that the run ends now: OCR is stopped whatever page it is on.
    void showStoppingNow();

    // Hides the strip and makes it ready for the next run.
    void finish();

private:
    void present(Appear appear);
    void tell(const QString &brief);

    ListView *m_list;
    QLabel *m_text = nullptr;
    QToolButton *m_stop = nullptr;
    QString m_full;
    QString m_brief;       // without the file's name
    QString m_told;        // what `shown` was last told
    QString m_pendingTell; // what it is told next, once a moment has passed
    QElapsedTimer m_toldAt;
    QTimer m_telling;
    std::function<void(const QString &)> m_shown;
    QRect m_placedOver; // the list's viewport when the strip was placed
    bool m_stopping = false;
    bool m_textPending = false; // the label shows an older text
    QTimer m_appearing;         // runs while a strip that appears after a moment waits
};
