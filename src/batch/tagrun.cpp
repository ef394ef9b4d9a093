/*
 * Runs measurements side by side, but tags files and writes records one at a time in the handlers
 * of their results. launchMore keeps up to jobs files under way; each result comes to measured(),
 * which tags the file or holds the result until its album's pending_ count is 0, then calls
 * launchMore again, which also notices the end of the run. Records go out through complete(), and
 * a failed write there stops everything. interrupted_ and finished_ guard the end, so that
 * finished() is emitted once.
 */
#include "batch/tagrun.h"

#include "measurement/albumloudness.h"

#include <algorithm>
#include <QFileInfo>
#include <QTimer>

namespace quorla {

TagRun::TagRun(TagSettings settings, std::vector<ListedFile> files, RecordsOutput* records,
               QObject* parent)
    : QObject(parent), settings_(settings), files_(std::move(files)),
      records_(files_.size(), records), slots_(files_.size()),
      albums_(listAlbums(files_, settings_.album)), pending_(albums_.names.size(), 0) {
    // With jobs below 1 the loop in launchMore would launch nothing and the run would not end.
    settings_.jobs = std::max(1, settings_.jobs);
    for (const int album : albums_.albumOf)
        if (album >= 0)
            ++pending_[std::size_t(album)];
}

TagRun::~TagRun() {
    // Each stops its workers, while everything they could tell of is still here.
    for (Slot& slot : slots_)
        slot.measurement.reset();
}

void TagRun::start() {
    launchMore();
}

void TagRun::launchMore() {
    // Tested anew on each pass, because complete() can fail to write a record and set interrupted_
    // through stopAll().
    while (!interrupted_ && running_ < settings_.jobs && next_ < files_.size()) {
        const std::size_t index = next_++;
        const ListedFile& file = files_[index];
        if (!file.error.isEmpty()) {
            complete(index, unmeasuredTagRecord(file.path, file.error));
            continue;
        }
        const int album = albums_.albumOf[index];
        // Tags go into files only: a FIFO or a device named is not measured at all, nor taken
        // as a track of its album.
        if (!QFileInfo(file.path).isFile()) {
            complete(index, unmeasuredTagRecord(file.path, QStringLiteral("not a regular file")));
            if (album >= 0 && --pending_[std::size_t(album)] == 0)
                albumMeasured(album);
            continue;
        }
        // The workers not taken by other files go to this file's own split.
        const int others = int(std::min<std::size_t>(
            std::size_t(settings_.jobs), files_.size() - index + std::size_t(running_)));
        // others counts this file, those still to launch and those running. With 8 jobs, 3 files
        // get 8 / 3 = 2 workers each, a single file 8, and 10 files 1 each. The count never grows
        // during a run, so the shares under way add up to jobs at most.
        const int share = std::max(1, settings_.jobs / std::max(1, others));
        slots_[index].measurement =
            std::make_unique<FileMeasurement>(file.path, share, settings_.stream);
        FileMeasurement* m = slots_[index].measurement.get();
        if (album >= 0)
            m->keepLevels();
        connect(m, &FileMeasurement::finished, this,
                [this, index](const FileMeasurementResult& result) { measured(index, result); });
        ++running_;
        m->start();
    }
    tryFinish();
}

void TagRun::measured(std::size_t index, const FileMeasurementResult& result) {
    Slot& slot = slots_[index];
    if (interrupted_ || !slot.measurement)
        return;
    slot.measurement.release()->deleteLater(); // it is telling this right now
    // Counted down before tag(), which may end in stopAll() setting running_ to 0; done afterwards
    // it would reach -1.
    --running_;
    const int album = albums_.albumOf[index];
    if (album < 0) {
        tag(index, result, std::nullopt);
    } else {
        slot.result = result;
        if (--pending_[std::size_t(album)] == 0)
            albumMeasured(album);
    }
    launchMore();
}

void TagRun::albumMeasured(int album) {
    std::vector<std::size_t> tracks;
    std::vector<FileMeasurementResult> results;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // A path that was not a regular file left no result and is passed over; a failed
        // measurement did leave one and goes to albumFigures with the rest.
        if (albums_.albumOf[i] == album && slots_[i].result) {
            tracks.push_back(i);
            results.push_back(*slots_[i].result);
        }
    }
    TagAlbum tagAlbum{albums_.names[album], std::nullopt, QString()};
    const std::optional<AlbumFigures> figures = albumFigures(results);
    if (!figures)
        tagAlbum.error = QStringLiteral("a track of the album could not be measured");
    else if (!figures->integrated || !figures->truePeak)
        tagAlbum.error = QStringLiteral("the album has no loudness: it is silent");
    else
        tagAlbum.figures = GainFigures{*figures->integrated, *figures->truePeak};
    for (const std::size_t i : tracks) {
        const FileMeasurementResult result = std::move(*slots_[i].result);
        slots_[i].result.reset();
        tag(i, result, tagAlbum);
    }
}

void TagRun::tag(std::size_t index, const FileMeasurementResult& result,
                 const std::optional<TagAlbum>& album) {
    TagRecord record;
    if (!result.ok()) {
        record = unmeasuredTagRecord(files_[index].path,
                                     result.cancelled ? QStringLiteral("cancelled") : result.error);
    } else {
        std::optional<TagResult> tagged;
        // Without figures tagged stays empty, writeGainTags is not called and tagRecord gives the
        // reason. When only the album lacks figures, the track's own are still passed on.
        if (const std::optional<GainFigures> figures = tagFigures(result))
            tagged = writeGainTags(files_[index].path,
                                   GainTags{*figures, album ? album->figures : std::nullopt},
                                   settings_.dryRun);
        record = tagRecord(files_[index].path, result, tagged);
    }
    record.album = album;
    complete(index, record);
}

void TagRun::complete(std::size_t index, const TagRecord& record) {
    if (record.failed)
        failed_ = true;
    // A record waits for those before it: if file 1 ends before file 0, both are written once file
    // 0 is done.
    records_.add(index, tagRecordLine(record));
    writeReady(false);
}

void TagRun::writeReady(bool all) {
    if (!records_.error().isEmpty() || records_.writeReady(all))
        return;
    // Nothing more can be told: the run ends here.
    failed_ = true;
    stopAll();
    if (!finished_) {
        finished_ = true;
        QTimer::singleShot(0, this, [this] { emit finished(2); });
    }
}

void TagRun::stopAll() {
    // Set before the measurements are dropped, so that measured() ignores whatever they might
    // still tell.
    interrupted_ = true;
    for (Slot& slot : slots_)
        dropMeasurement(slot.measurement);
    running_ = 0;
}

// An interrupted run is left out because it sends its own code. The timer matters to runTag, which
// enters exec() only after start() returns: a QCoreApplication::exit() before that would have no
// effect, and an empty list would leave the program waiting.
void TagRun::tryFinish() {
    if (!finished_ && !interrupted_ && next_ >= files_.size() && running_ == 0) {
        finished_ = true;
        // Told from the event loop, never from inside start().
        QTimer::singleShot(0, this, [this] { emit finished(exitCode()); });
    }
}

void TagRun::interrupt(int signal) {
    if (interrupted_ || finished_)
        return;
    stopAll();
    writeReady(true);
    if (finished_)
        return; // a record could not be written: that ends the run
    finished_ = true;
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143. This code is sent even when some
    // file has failed.
    QTimer::singleShot(0, this, [this, signal] { emit finished(128 + signal); });
}

} // namespace quorla
