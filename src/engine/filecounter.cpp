// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filecounter.h"

#include "engine/countingjob.h"

#include <QEventLoop>

QString unreadSuffix(Unreadable reason) {
    switch (reason) {
    case Unreadable::None:
        return {};
    case Unreadable::NoText:
        return QStringLiteral("  - text unreadable. Please view the file yourself to see if it is "
                              "really a scanned image of text and not proper PDF text.");
    case Unreadable::Protected:
        return QStringLiteral("  - password protected or text is protected.");
    case Unreadable::InvalidPassword:
        return QStringLiteral("  - invalid password or no password protected.");
    case Unreadable::Damaged:
        return QStringLiteral("  - damaged or not a PDF file.");
    case Unreadable::Missing:
        return QStringLiteral("  - file not found or not readable.");
    }
    return {};
}

QString unreadCategoryName(Unreadable reason) {
    switch (reason) {
    case Unreadable::None:
        return {};
    case Unreadable::NoText:
        return QStringLiteral("no-text");
    case Unreadable::Protected:
        return QStringLiteral("protected");
    case Unreadable::InvalidPassword:
        return QStringLiteral("invalid-password");
    case Unreadable::Damaged:
        return QStringLiteral("damaged");
    case Unreadable::Missing:
        return QStringLiteral("missing");
    }
    return {};
}

FileResult countFile(const CountingContext &context, const QString &path, const QString &password,
                     const CancelToken *cancel) {
    CountingJob job(context, {{path, password}}, 1);
    FileResult result;
    result.path = path;
    result.cancelled = true;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&job, &CountingJob::fileCounted, &job,
                     [&result](int, const FileResult &counted) { result = counted; });
    QObject::connect(&job, &CountingJob::finished, &job, [&] {
        done = true;
        loop.quit();
    });
    if (cancel)
        QObject::connect(cancel, &CancelToken::cancelRequested, &job, [&job] { job.abort(); });
    if (cancel && cancel->isCancelled())
        job.abort();
    else
        job.start();
    if (!done)
        loop.exec();
    return result;
}
