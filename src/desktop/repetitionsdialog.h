// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/pricequotedialog.h"
#include "report/tablesnapshot.h"

#include <QDialog>
#include <QList>

// The repetitions of the results' files, in a dialog of their own: for each
// file its words, segments, repeated segments, words repeated within the file
// and across files, and new words, then the totals of the job. The price
// quote shows the same figures once it is opened.
class RepetitionsDialog : public QDialog {
    Q_OBJECT
public:
    // `files` with their repetitions; a file without them counts none.
    explicit RepetitionsDialog(const QList<QuoteFile> &files, QWidget *parent = nullptr);

    // The table as shown, with plain numbers.
    TableSnapshot table() const { return m_snapshot; }

private:
    TableSnapshot m_snapshot;
};
