#include "batch/resume.h"

#include "base/filenamebytes.h"
#include "batch/batchrecord.h"
#include "measurement/audiofilemeter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quorla {

QString resumeKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The name as written is tried first, since a real file name may look like an escaped one.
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
                      const std::vector<ListedFile>& listed, int stream,
                      const QStringList& albums) {
    ResumePlan plan;
    const PriorOutput prior = readPriorOutput(data, format);
    if (!prior.error.isEmpty()) {
        plan.error = prior.error;
        return plan;
    }
    QHash<QString, const ListedFile*> inThisRun;
    QHash<QString, QString> albumOf;      // key: the album this run measures the file in
    QHash<QString, QSet<QString>> tracks; // album: the keys of its files in this run
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ListedFile& f = listed[i];
        const QString key = f.canonical.isEmpty() ? resumeKey(f.path) : f.canonical;
        inThisRun.insert(key, &f);
        const QString album = albums.value(int(i));
        if (!album.isEmpty()) {
            albumOf.insert(key, album);
            tracks[album].insert(key);
        }
    }

    std::vector<QString> keys;
    keys.reserve(prior.records.size());
    QHash<QString, std::size_t> last;
    for (std::size_t i = 0; i < prior.records.size(); ++i) {
        keys.push_back(recordResumeKey(prior.records[i].file));
        last[keys.back()] = i;
    }
    // What each standing record of a file of this run would be kept as.
    std::vector<std::optional<QByteArray>> keep(prior.records.size());
    QHash<QString, QSet<QString>> priorTracks; // album: the keys of its standing records
    for (std::size_t i = 0; i < prior.records.size(); ++i) {
        const PriorRecord& r = prior.records[i];
        if (last.value(keys[i]) != i)
            continue; // a later record of the same file stands
        if (!r.album.isEmpty())
            priorTracks[r.album].insert(keys[i]);
        const ListedFile* file = inThisRun.value(keys[i]);
        if (!file)
            continue;
        qint64 size = 0;
        QString modified;
        if (!file->error.isEmpty() || !r.measured || !r.size ||
            !fileStamp(file->path, &size, &modified) || size != *r.size || modified != r.modified)
            continue; // measured again
        // Album figures hold for the album they were made in, and only there.
        if (r.album != albumOf.value(keys[i]))
            continue;
        if (!sameStream(r, file->path, stream))
            continue;
        keep[i] = rejudgedLine(r, format, standard);
    }
    // An album is kept whole, when every file of it is and it had no other files; else each of
    // its files is measured again, and records made in it of files not in it go.
    QSet<QString> redone;
    for (auto album = tracks.constBegin(); album != tracks.constEnd(); ++album) {
        bool whole = priorTracks.value(album.key()) == album.value();
        for (const QString& key : album.value())
            whole = whole && last.contains(key) && keep[last.value(key)];
        if (whole)
            continue;
        redone.insert(album.key());
        for (const QString& key : album.value())
            if (last.contains(key))
                keep[last.value(key)].reset();
    }

    if (!prior.header.isEmpty())
        plan.kept = csvHeader();
    for (std::size_t i = 0; i < prior.records.size(); ++i) {
        const PriorRecord& r = prior.records[i];
        if (last.value(keys[i]) != i)
            continue;
        if (!inThisRun.contains(keys[i])) {
            if (redone.contains(r.album))
                continue;
            plan.kept += inCurrentLayout(r, format);
            ++plan.records;
            continue;
        }
        if (!keep[i])
            continue;
        plan.kept += *keep[i];
        ++plan.records;
        std::optional<bool> verdict;
        if (standard) {
            const PriorOutput again = readPriorOutput(*keep[i], format);
            if (!again.records.empty()) {
                const PriorRecord& judged = again.records.front();
                verdict = judged.pass;
                if (judged.albumPass && !*judged.albumPass)
                    verdict = false;
            }
        }
        plan.done.insert(keys[i], verdict);
    }
    return plan;
}

} // namespace quorla
