#include "batch/resume.h"

#include "base/filenamebytes.h"
#include "batch/batchrecord.h"
#include "measurement/audiofilemeter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorla {

QString resumeKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString recordResumeKey(const QString& recordFile) {
    const QString asWritten = QFileInfo(recordFile).canonicalFilePath();
    if (!asWritten.isEmpty())
        return asWritten;
    // A name with bytes that are not UTF-8 was written with them escaped.
    return resumeKey(pathFromShown(recordFile));
}

namespace {

// Whether `record` was made from the stream that `stream` picks in the file now.
bool sameStream(const PriorRecord& record, const QString& path, int stream) {
    if (stream >= 0)
        return record.stream == stream;
    if (!record.stream)
        return true; // written before records named their stream: always the best one
    AudioFileMeter meter;
    std::string error;
    if (!meter.open(QFile::encodeName(path).toStdString(), -1, nullptr, &error))
        return false;
    return meter.stream().index == *record.stream;
}

} // namespace

ResumePlan planResume(const QByteArray& data, RecordFormat format,
                      const std::optional<LoudnessStandard>& standard,
                      const std::vector<ListedFile>& listed, int stream) {
    ResumePlan plan;
    const PriorOutput prior = readPriorOutput(data, format);
    if (!prior.error.isEmpty()) {
        plan.error = prior.error;
        return plan;
    }
    QHash<QString, const ListedFile*> inThisRun;
    for (const ListedFile& f : listed)
        inThisRun.insert(f.canonical.isEmpty() ? resumeKey(f.path) : f.canonical, &f);

    std::vector<QString> keys;
    keys.reserve(prior.records.size());
    QHash<QString, std::size_t> last;
    for (std::size_t i = 0; i < prior.records.size(); ++i) {
        keys.push_back(recordResumeKey(prior.records[i].file));
        last[keys.back()] = i;
    }
    if (!prior.header.isEmpty())
        plan.kept = csvHeader();
    for (std::size_t i = 0; i < prior.records.size(); ++i) {
        const PriorRecord& r = prior.records[i];
        if (last.value(keys[i]) != i)
            continue; // a later record of the same file stands
        const ListedFile* file = inThisRun.value(keys[i]);
        if (!file) {
            plan.kept += inCurrentLayout(r, format);
            ++plan.records;
            continue;
        }
        qint64 size = 0;
        QString modified;
        if (!file->error.isEmpty() || !r.measured || !r.size ||
            !fileStamp(file->path, &size, &modified) || size != *r.size || modified != r.modified)
            continue; // measured again
        if (!sameStream(r, file->path, stream))
            continue;
        const std::optional<QByteArray> line = rejudgedLine(r, format, standard);
        if (!line)
            continue;
        plan.kept += *line;
        ++plan.records;
        std::optional<bool> verdict;
        if (standard) {
            const PriorOutput again = readPriorOutput(*line, format);
            if (!again.records.empty())
                verdict = again.records.front().pass;
        }
        plan.done.insert(keys[i], verdict);
    }
    return plan;
}

} // namespace quorla
