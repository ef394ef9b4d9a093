#pragma once

#include "measurement/filemeasurement.h"
#include "tagging/gaintags.h"

#include <optional>
#include <QByteArray>
#include <QString>

namespace quorla {

// The album a file belongs to, with --album.
struct TagAlbum {
    QString name;                       // as the album list names it ("music/Album", "all")
    std::optional<GainFigures> figures; // none when the album has no figures
    QString error;                      // then why
};

// One file's record in the output of `quorla tag`.
struct TagRecord {
    QString file;                     // as shownPath shows the path listed
    std::optional<double> integrated; // LUFS, two decimals
    std::optional<double> truePeak;   // dBTP, two decimals
    std::optional<double> trackGain;  // dB to -18 LUFS, two decimals
    std::optional<double> trackPeak;  // linear, six decimals
    std::optional<TagAlbum> album;    // with --album
    QString format;                   // "FLAC", ... ; empty when not looked at
    QString outcome;                  // "written", "unchanged", "dry run", "no tag written"
    GainFields tags;                  // the fields written (or in place, or to be written)
    QString reason;                   // why no tag was written
    QString error;                    // why the file could not be measured
    bool failed = false;              // the file could not be measured or tagged
};

// The figures a measurement gives a file's tags; none when it has no loudness to tag (silence,
// or audio too short for a gating block).
std::optional<GainFigures> tagFigures(const FileMeasurementResult& result);

// The record of a file measured and then tagged (or looked at, in a dry run), or not tagged
// because it has no loudness.
TagRecord tagRecord(const QString& file, const FileMeasurementResult& result,
                    const std::optional<TagResult>& tagged);
// The record of a file that could not be measured or was not listed as a file.
TagRecord unmeasuredTagRecord(const QString& file, const QString& error);

// The record as one JSON line, with its line end.
QByteArray tagRecordLine(const TagRecord& record);

} // namespace quorla
