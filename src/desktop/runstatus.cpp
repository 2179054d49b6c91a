// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/runstatus.h"

#include "desktop/listview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
// Long enough for adding a file or two to pass without the strip, short
// enough that a longer check shows it before the user wonders.
constexpr int AppearDelayMs = 400;
constexpr qint64 TitleIntervalMs = 250;
} // namespace

RunStatus::RunStatus(ListView *list, std::function<void()> stop,
                     std::function<void(const QString &)> shown)
    : QFrame(list), m_list(list), m_shown(std::move(shown)) {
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
    m_text->setMinimumWidth(1);
    m_stop = new QToolButton(this);
    m_stop->setObjectName(QStringLiteral("StopButton"));
    m_stop->setText(QStringLiteral("Stop"));
    m_stop->setToolTip(QStringLiteral("Stop counting after the current file (Esc)"));
    m_stop->setFocusPolicy(Qt::NoFocus);
    QObject::connect(m_stop, &QToolButton::clicked, this, std::move(stop));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 1, 2, 1);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_stop);
    hide();
    m_appearing.setSingleShot(true);
    m_appearing.setInterval(AppearDelayMs);
    QObject::connect(&m_appearing, &QTimer::timeout, this, [this] { present(Appear::AtOnce); });
    m_telling.setSingleShot(true);
    QObject::connect(&m_telling, &QTimer::timeout, this, [this] {
        if (!isHidden())
            tell(m_pendingTell);
    });
}

void RunStatus::showProgress(const QString &activity, int number, int total, const QString &name,
                             Appear appear) {
    if (m_stopping)
        return;
    m_stop->setToolTip(activity == QLatin1String("Counting")
                           ? QStringLiteral("Stop counting after the current file (Esc)")
                           : QStringLiteral("Stop checking the files (Esc)"));
    m_brief = QStringLiteral("%1 %2 of %3").arg(activity).arg(number).arg(total);
    m_full = m_brief;
    if (!name.isEmpty())
        m_full += QStringLiteral(": ") + name;
    present(appear);
}

void RunStatus::showOcrPage(int page, int pages, const QString &name) {
    if (m_stopping)
        return;
    m_stop->setToolTip(QStringLiteral("Stop counting now (Esc)"));
    m_brief = QStringLiteral("Reading page %1 of %2 with OCR").arg(page).arg(pages);
    m_full = m_brief + QStringLiteral(": ") + name;
    present(Appear::AtOnce);
}

void RunStatus::showStoppingNow() {
    m_stopping = true;
    m_stop->setEnabled(false);
    m_full = QStringLiteral("Stopping...");
    m_brief = QStringLiteral("Stopping");
    present(Appear::AtOnce);
}

void RunStatus::showStopping() {
    m_stopping = true;
    m_stop->setEnabled(false);
    m_full = QStringLiteral("Stopping after the files being counted...");
    m_brief = QStringLiteral("Stopping");
    present(Appear::AtOnce);
}

void RunStatus::finish() {
    m_appearing.stop();
    hide();
    m_stopping = false;
    m_stop->setEnabled(true);
    tell(QString());
}

void RunStatus::tell(const QString &brief) {
    if (!m_shown || brief == m_told)
        return;
    // A title changes a few times a second at most: each change costs the
    // desktop a new title bar.
    if (!brief.isEmpty() && !m_told.isEmpty() && m_toldAt.isValid() &&
        m_toldAt.elapsed() < TitleIntervalMs) {
        m_pendingTell = brief;
        if (!m_telling.isActive())
            m_telling.start(static_cast<int>(TitleIntervalMs - m_toldAt.elapsed()));
        return;
    }
    m_telling.stop();
    m_told = brief;
    m_toldAt.start();
    m_shown(brief);
}

void RunStatus::present(Appear appear) {
    if (isHidden() && appear == Appear::AfterAMoment) {
        // The text is written as the strip appears.
        if (!m_appearing.isActive())
            m_appearing.start();
        return;
    }
    m_appearing.stop();
    // Placing the strip lays it out; while it stays where it is, only its
    // text changes.
    const QRect area = m_list->viewport()->geometry();
    if (isHidden() || area != m_placedOver) {
        const int height = qMax(sizeHint().height(), 24);
        setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
        m_placedOver = area;
        show();
        raise();
    }
    setToolTip(m_full);
    // The text is written once the events at hand are handled: a run may
    // report many files at once, and a strip hidden meanwhile needs none.
    if (m_textPending)
        return;
    m_textPending = true;
    QTimer::singleShot(0, this, [this] {
        m_textPending = false;
        if (isHidden())
            return;
        m_text->setText(
            m_text->fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(1, m_text->width())));
        tell(m_brief);
    });
}
