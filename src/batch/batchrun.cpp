/*
 * Drives a batch through the event loop: launchMore() starts files in the order of order_ while
 * fewer than the allowed jobs run, and fileDone() or giveUp() frees a file's place and launches
 * again. A record then goes through trackDone(), where the tracks of an album wait for each other,
 * to complete(), which sets the flags behind the exit code and hands the line to records_. A
 * slot's measurement pointer marks a running file, so the ending that comes first empties it and a
 * later one finds nothing to do. A signal or a failed write sets interrupted_, after which no file
 * is launched and late callbacks return at once.
 */
#include "batch/batchrun.h"

#include "batch/batchrecord.h"

#include <algorithm>
#include <memory>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

namespace quorla {

// Slots are indexed like items_, not by launch position, and the vector keeps its size after
// construction, so a callback that captured an index can look its slot up at any time.
struct BatchRun::Slot {
    std::unique_ptr<FileMeasurement> measurement; // while it runs
    std::vector<FilePoint> points;                // for the report
    QElapsedTimer sinceProgress;                  // since the last reading
    double measured = 0;                          // s of audio read so far
    std::optional<double> bound;                  // s of audio the file can hold at most
    std::optional<BatchRecord> waiting;           // the record, until its album is done
};

struct BatchRun::Album {
    std::vector<std::size_t> tracks;         // its items
    int pending = 0;                         // tracks not done yet
    std::unique_ptr<AlbumLoudness> loudness; // the blocks of the tracks done, while some run
    bool incomplete = false;                 // some track could not be measured
};

// The later initialisers read settings_ and items_, not the parameters, which have been moved
// from; this relies on those two being declared first in the class.
BatchRun::BatchRun(BatchSettings settings, std::vector<BatchItem> items, RecordsOutput* records,
                   QObject* parent)
    : QObject(parent), settings_(std::move(settings)), items_(std::move(items)),
      records_(items_.size(), records), slots_(items_.size()),
      albums_(std::size_t(settings_.albums.size())), progress_(int(items_.size())) {
    // With no job allowed, launchMore() would never start a file and the run would never end.
    settings_.jobs = std::max(1, settings_.jobs);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const int album = items_[i].album;
        // An album index out of range becomes -1, so the rest of the code need only test for a
        // negative one before indexing albums_.
        if (album < 0 || album >= int(albums_.size())) {
            items_[i].album = -1;
            continue;
        }
        albums_[std::size_t(album)].tracks.push_back(i);
        ++albums_[std::size_t(album)].pending;
    }
    // An album's files go together, where its first file is listed.
    std::vector<bool> placed(albums_.size(), false);
    // With items 0 and 2 in one album and item 1 in none, order_ becomes 0, 2, 1. Records are
    // still added under their item index, so this changes the launching only.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const int album = items_[i].album;
        if (album < 0) {
            order_.push_back(i);
        } else if (!placed[std::size_t(album)]) {
            placed[std::size_t(album)] = true;
            const std::vector<std::size_t>& tracks = albums_[std::size_t(album)].tracks;
            order_.insert(order_.end(), tracks.begin(), tracks.end());
        }
    }
    watchdog_.setInterval(kWatchMs);
    connect(&watchdog_, &QTimer::timeout, this, &BatchRun::watch);
}

BatchRun::~BatchRun() {
    // Each stops its workers, while everything they could tell of is still here.
    for (Slot& slot : slots_)
        slot.measurement.reset();
}

// Only a failed verdict matters here; a pass or no verdict leaves the flag as it was.
void BatchRun::countPrior(std::optional<bool> pass) {
    if (pass && !*pass)
        failedStandard_ = true;
}

void BatchRun::start() {
    emit progressed(progress_);
    watchdog_.start();
    launchMore();
}

void BatchRun::launchMore() {
    while (!interrupted_ && running_ < settings_.jobs && next_ < items_.size()) {
        const std::size_t position = next_++;
        const std::size_t index = order_[position];
        const BatchItem& item = items_[index];
        if (!item.error.isEmpty()) {
            // An item listed with an error takes no job: its record goes straight on and running_
            // stays as it is.
            trackDone(index, errorRecord(item.path, item.error, settings_.standard), nullptr);
            if (interrupted_)
                return;
            continue;
        }
        // The cores not taken by other files go to this file's own split.
        const int others = int(std::min<std::size_t>(
            std::size_t(settings_.jobs), items_.size() - position + std::size_t(running_)));
        // With 8 jobs and 2 files left, others is 2 and each file gets 4; with 10 files left,
        // others is 8 and each gets 1.
        const int share = std::max(1, settings_.jobs / std::max(1, others));
        Slot& slot = slots_[index];
        slot.measurement = std::make_unique<FileMeasurement>(item.path, share, settings_.stream);
        FileMeasurement* m = slot.measurement.get();
        if (item.album >= 0)
            m->keepLevels();
        slot.sinceProgress.start();
        // Only a regular file gets a bound, so a FIFO is held by the stall limit alone. A file of
        // 1,000 bytes would give 500 s and is raised to 3600 s; one of 1,000,000 bytes gives
        // 500,000 s.
        const QFileInfo info(item.path);
        if (info.isFile())
            slot.bound = std::max(kMinBoundSeconds, double(info.size()) / kMinBytesPerSecond);
        connect(m, &FileMeasurement::readings, this,
                [this, index](const QList<MeterReading>& batch) {
                    Slot& slot = slots_[index];
                    slot.sinceProgress.start();
                    // Even an empty batch has restarted the stall timer above; the maximum keeps
                    // the measured time from going back.
                    if (!batch.isEmpty())
                        slot.measured = std::max(slot.measured, batch.back().time.toDouble());
                    if (settings_.reportDir.isEmpty())
                        return;
                    for (const MeterReading& reading : batch)
                        slot.points.push_back(filePoint(reading));
                });
        connect(m, &FileMeasurement::finished, this,
                [this, index](const FileMeasurementResult& result) { fileDone(index, result); });
        progress_.started(index, item.path);
        // A percentage does not restart the stall timer; only readings do.
        connect(m, &FileMeasurement::progress, this, [this, index](int percent) {
            progress_.advanced(index, percent);
            emit progressed(progress_);
        });
        ++running_;
        m->start();
    }
    emit progressed(progress_);
    // Needed here for a list that is empty or holds only items with errors, where no measurement
    // will ever report back.
    tryFinish();
}

void BatchRun::tryFinish() {
    // A failed record still settling keeps the run open through held_. An interrupted run is left
    // out because interrupt() and writeReady() announce their own exit codes.
    if (!finished_ && next_ >= items_.size() && running_ == 0 && held_ == 0 && !interrupted_) {
        finished_ = true;
        watchdog_.stop();
        emit progressEnded();
        // Told from the event loop, never from inside start().
        QTimer::singleShot(0, this, [this] { emit finished(exitCode()); });
    }
}

void BatchRun::fileDone(std::size_t index, const FileMeasurementResult& result) {
    if (interrupted_)
        return;
    Slot& slot = slots_[index];
    if (!slot.measurement)
        return; // given up already
    --running_;
    BatchRecord record = makeRecord(items_[index].path, result, settings_.standard);
    if (result.ok() && !settings_.reportDir.isEmpty() && settings_.report) {
        const QString pdf = QDir(settings_.reportDir).filePath(items_[index].reportName);
        QString error;
        // A report that fails makes the exit code 2, but the file's record goes on unchanged.
        if (!settings_.report(pdf, result, slot.points, &error)) {
            emit reportFailed(items_[index].path, error);
            unmeasured_ = true;
        }
    }
    slot.points = {};
    // Releasing the pointer also empties the slot, so watch() passes over it from now on.
    slot.measurement.release()->deleteLater(); // it is telling this right now
    if (!result.ok()) {
        ++held_;
        // The record is copied into the timer's callback, and launchMore() below fills the free
        // job meanwhile. The callback calls tryFinish() itself, since nothing else may be left to
        // do so.
        QTimer::singleShot(kSettleMs, this, [this, index, record] {
            --held_;
            if (interrupted_)
                return;
            trackDone(index, record, nullptr);
            tryFinish();
        });
    } else {
        trackDone(index, record, &result);
    }
    launchMore();
}

void BatchRun::watch() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        // Empty for a file not yet launched, already done or given up.
        if (!slot.measurement)
            continue;
        // With stallMs at 60000 the error reads "no progress in 60 s"; as the check runs every
        // kWatchMs, it can come about a second late.
        if (slot.sinceProgress.hasExpired(settings_.stallMs))
            giveUp(i, QStringLiteral("no progress in %1 s: nothing more could be read from it")
                          .arg(settings_.stallMs / 1000.0));
        else if (slot.bound && slot.measured > *slot.bound)
            giveUp(i, QStringLiteral("more sound was read than a file of its size can hold; it "
                                     "seems to have no end"));
        // Giving up a file adds a record, and a failed write of it ends the whole run.
        if (interrupted_)
            return;
    }
}

void BatchRun::giveUp(std::size_t index, const QString& why) {
    Slot& slot = slots_[index];
    dropMeasurement(slot.measurement); // its finished() finds the slot empty
    slot.points = {};
    --running_;
    // Unlike a failure told by finished(), this record does not wait kSettleMs, as the run itself
    // ended the file.
    trackDone(index, errorRecord(items_[index].path, why, settings_.standard), nullptr);
    launchMore();
}

// The error is looked at first, so a record with both an error and a failed verdict counts as
// unmeasured. The album's verdict plays no part.
BatchProgress::Outcome BatchRun::outcomeOf(const BatchRecord& record) const {
    return !record.error.isEmpty()        ? BatchProgress::Outcome::Unmeasured
           : record.pass && !*record.pass ? BatchProgress::Outcome::FailedStandard
                                          : BatchProgress::Outcome::Measured;
}

// A file of an album waits for the album's last one; then all get the album's figures.
void BatchRun::trackDone(std::size_t index, BatchRecord record,
                         const FileMeasurementResult* result) {
    const int albumIndex = items_[index].album;
    if (albumIndex < 0) {
        complete(index, record);
        return;
    }
    Album& album = albums_[std::size_t(albumIndex)];
    // Made when the album's first track is done; the incomplete flag keeps a later track from
    // starting a new one after a failure dropped it.
    if (!album.loudness && !album.incomplete)
        album.loudness = std::make_unique<AlbumLoudness>();
    if (!result || !album.loudness || !album.loudness->add(*result)) {
        album.incomplete = true; // no figures for an album that misses a track
        album.loudness.reset();
    }
    // Progress counts the track now, though its record still waits; complete() is later told so
    // and does not count it twice.
    progress_.finished(index, outcomeOf(record));
    slots_[index].waiting = std::move(record);
    // For three tracks, pending goes from 3 to 2 to 1 and returns here; the third brings it to 0
    // and goes on to the figures.
    if (--album.pending > 0) {
        emit progressed(progress_);
        return;
    }
    std::optional<AlbumFigures> figures;
    if (!album.incomplete && album.loudness)
        figures = album.loudness->figures();
    album.loudness.reset();
    for (std::size_t track : album.tracks) {
        Slot& slot = slots_[track];
        if (!slot.waiting)
            continue;
        setAlbum(&*slot.waiting, settings_.albums[albumIndex], figures, settings_.standard);
        const BatchRecord done = std::move(*slot.waiting);
        slot.waiting.reset();
        complete(track, done, true);
        // A failed write stops the run, and the album's remaining records are not handed on.
        if (interrupted_)
            return;
    }
}

void BatchRun::complete(std::size_t index, const BatchRecord& record, bool counted) {
    if (!record.error.isEmpty())
        unmeasured_ = true;
    if (record.pass && !*record.pass && record.error.isEmpty())
        failedStandard_ = true;
    // An album's failed verdict counts even when each of its tracks passed alone.
    if (record.albumPass && !*record.albumPass)
        failedStandard_ = true;
    records_.add(index, recordLine(record, settings_.format, settings_.standard.has_value()));
    if (!counted)
        progress_.finished(index, outcomeOf(record));
    ++done_;
    writeReady(false);
}

void BatchRun::writeReady(bool all) {
    // Once a write has failed, later calls return here, so the run is ended for it only once.
    if (!records_.error().isEmpty() || records_.writeReady(all, [this] { emit writingRecords(); }))
        return;
    // Nothing more can be kept: the run ends here.
    unmeasured_ = true;
    stopAll();
    if (!finished_) {
        finished_ = true;
        QTimer::singleShot(0, this, [this] { emit finished(2); });
    }
}

void BatchRun::stopAll() {
    // Set before the measurements are dropped, so that anything they still tell finds the run
    // stopped.
    interrupted_ = true;
    watchdog_.stop();
    for (Slot& slot : slots_)
        dropMeasurement(slot.measurement);
    running_ = 0;
}

void BatchRun::interrupt(int signal) {
    if (interrupted_ || finished_)
        return;
    // Stopping comes first, so no further record can arrive while the finished ones are written
    // out, gaps included.
    stopAll();
    writeReady(true);
    emit progressEnded();
    if (finished_)
        return; // a record could not be written: that ends the run
    finished_ = true;
    // Signal 2 gives exit code 130, and signal 15 gives 143.
    QTimer::singleShot(0, this, [this, signal] { emit finished(128 + signal); });
}

int BatchRun::exitCode() const {
    // An unmeasured file outranks a failed standard, and noFailExit does not hide it: it turns
    // only the 1 into 0.
    if (unmeasured_)
        return 2;
    return failedStandard_ && !settings_.noFailExit ? 1 : 0;
}

} // namespace quorla
