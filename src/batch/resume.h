#pragma once

#include "batch/batchoptions.h"
#include "batch/filelist.h"

#include <optional>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorla {

// The key a file is matched by between runs: its canonical path, else (a file gone) its clean
// absolute path. A path of a record is read as shownPath wrote it.
QString resumeKey(const QString& path);
QString recordResumeKey(const QString& recordFile);

// What a run keeps of an earlier output of the same --output file.
struct ResumePlan {
    QByteArray kept; // header and records kept (some judged again), to begin the output
    // Files of this run measured before and unchanged since (by resumeKey): their verdicts
    // under this run's standard.
    QHash<QString, std::optional<bool>> done;
    int records = 0; // records kept
    QString error;   // why the output cannot be resumed (not Quorla's records)
};

// Reads the earlier output `data` for a run of `listed` (this run's files) with `standard`.
// The last record of a file stands. A record of a listed file is kept when the file was
// measured and has not changed since (size and modification time), judged again when it was
// made with another standard (or none); without the figures for that, or changed, or failed,
// or made from another stream than `stream` picks in it (-1: FFmpeg's best audio stream;
// a record that names no stream was of the best), the file is measured again and its old
// records dropped. Records of other files stay as
// they are. A CSV header of an earlier layout becomes the current one.
// `albums` names, for each listed file, the album this run measures it in (empty or missing:
// none). A record is kept only when it was made in that same album (or, for none, in none), and
// an album only as a whole: when each of its files is kept and the earlier output has records
// made in it of no other file. Otherwise every file of the album is measured again, and records
// made in it of files this run does not list are dropped.
ResumePlan planResume(const QByteArray& data, RecordFormat format,
                      const std::optional<LoudnessStandard>& standard,
                      const std::vector<ListedFile>& listed, int stream = -1,
                      const QStringList& albums = {});

} // namespace quorla
