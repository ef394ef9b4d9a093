#pragma once

#include "batch/albumlist.h"
#include "batch/batchoptions.h"
#include "batch/filelist.h"
#include "batch/orderedrecords.h"
#include "batch/recordsoutput.h"
#include "batch/tagrecord.h"
#include "measurement/filemeasurement.h"

#include <memory>
#include <optional>
#include <QObject>
#include <QString>
#include <vector>

namespace quorla {

struct TagSettings {
    int jobs = 1;        // workers at once
    int stream = -1;     // the stream measured in each file; -1 for FFmpeg's best audio stream
    bool dryRun = false; // tell what would be written, write nothing
    AlbumMode album = AlbumMode::None; // album gains too: of each folder, or of the list
};

// Measures the files of `quorla tag` (`jobs` workers at once, a long file split over the
// workers no other file needs) and tags each as soon as it is measured, on this thread, so that
// a tag write is never cut by an interrupt. With albums, a track is tagged once every track of
// its album is measured, with the album's figures over all their audio. One record per file
// goes to the records output in the order of the list, each as soon as it and all before it are
// done.
class TagRun : public QObject {
    Q_OBJECT
public:
    TagRun(TagSettings settings, std::vector<ListedFile> files, RecordsOutput* records,
           QObject* parent = nullptr);
    ~TagRun() override;

    void start();
    // Stops every measurement under way; the records of files done are written (in list order,
    // even with gaps) and finished() follows with 128 + the signal. A file being tagged is
    // finished first.
    void interrupt(int signal);

    // 0 every file tagged or in no need of a tag, 2 some file could not be measured or tagged,
    // or the records could not be written.
    int exitCode() const { return failed_ ? 2 : 0; }
    // Why the records could not be written; empty while they could.
    const QString& writeError() const { return records_.error(); }

signals:
    void finished(int exitCode);

private:
    void launchMore();
    void measured(std::size_t index, const FileMeasurementResult& result);
    // Tags a measured file with its album's figures, when it has an album, and completes it.
    void tag(std::size_t index, const FileMeasurementResult& result,
             const std::optional<TagAlbum>& album);
    // Every track of album `album` is measured: each is tagged with the album's figures.
    void albumMeasured(int album);
    void complete(std::size_t index, const TagRecord& record);
    void writeReady(bool all);
    void stopAll();
    void tryFinish();

    struct Slot {
        std::unique_ptr<FileMeasurement> measurement; // while measuring
        std::optional<FileMeasurementResult> result;  // measured, its album not yet whole
    };
    TagSettings settings_;
    std::vector<ListedFile> files_;
    OrderedRecords records_;
    std::vector<Slot> slots_;
    AlbumList albums_;         // which album each file belongs to, with --album
    std::vector<int> pending_; // per album: its tracks still being measured
    std::size_t next_ = 0;     // the next file to launch
    int running_ = 0;          // files being measured
    bool failed_ = false;      // some file could not be measured or tagged
    bool interrupted_ = false;
    bool finished_ = false;
};

} // namespace quorla
