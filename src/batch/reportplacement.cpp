#include "batch/reportplacement.h"

#include "base/checkedsave.h"
#include "batch/filelist.h"
#include "report/loudnessreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace quorla {

namespace {

constexpr qint64 kLargestReport = 64 * 1024 * 1024; // bytes read to find whose a report is

// Puts the bytes under `path` only if nothing has that name; false when something has.
bool claimFreeName(const QString& path, const QByteArray& pdf, QString* error) {
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    if (!temporary.open()) {
        *error = temporary.errorString();
        return false;
    }
    errno = 0;
    if (temporary.write(pdf) != pdf.size() || !temporary.flush()) {
        *error = writeFailure(temporary, errno);
        return false;
    }
    temporary.close();
    // Qt's rename never replaces a file that exists (renameat2 without replacing, or link).
    if (!QFile::rename(temporary.fileName(), path))
        return false;
    temporary.setAutoRemove(false);
    return true;
}

bool heldBy(const QString& path, const QString& source) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestReport)
        return false;
    return reportSource(file.readAll()) == source;
}

} // namespace

bool placeReport(const QString& folder, const QString& name, bool hashed, const QString& source,
                 const QByteArray& pdf, QString* saved, QString* error) {
    const QDir dir(folder);
    QString path = dir.filePath(name);
    if (!hashed) {
        QString why;
        if (!QFileInfo::exists(path) && claimFreeName(path, pdf, &why)) {
            *saved = path;
            return true;
        }
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
        // Taken: this file's own earlier report is replaced, another file's is left alone.
        if (!heldBy(path, source))
            path = dir.filePath(hashedReportName(name.chopped(4), source));
    }
    *saved = path;
    return checkedSave(path, pdf, error);
}

} // namespace quorla
