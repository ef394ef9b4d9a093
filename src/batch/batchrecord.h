#pragma once

#include "batch/batchoptions.h"
#include "measurement/filemeasurement.h"

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorla {

// One file's record in a batch's output.
struct BatchRecord {
    QString file;                       // the path as listed, as shownPath shows it
    std::optional<double> integrated;   // LUFS
    std::optional<double> range;        // LU
    std::optional<double> truePeak;     // dBTP; none for silence
    std::optional<double> maxMomentary; // LUFS
    std::optional<double> maxShortTerm; // LUFS
    std::optional<double> duration;     // s
    std::optional<bool> pass;           // against the standard, when one was given
    QString error;                      // why it could not be measured; empty when it was
    std::optional<qint64> size;         // bytes, when measured, for a later resume
    QString modified;                   // the file's modification time, ISO 8601 UTC, ms
    QString standard;                   // the option of the standard judged against, if any
    std::optional<int> stream;          // the stream measured: its index in the file
    QString codec;                      // its decoder
    std::optional<int> channels;        // its channels
    std::optional<int> sampleRate;      // its sample rate, Hz
    QString warning;                    // why the figures may not cover the file; empty if none
    QString ffmpeg;                     // the FFmpeg libraries that measured it
    // Of the album the file belongs to, when the batch takes albums:
    QString album;                         // its folder as listed, or "all"; empty: none
    std::optional<double> albumIntegrated; // LUFS, over every track's blocks
    std::optional<double> albumRange;      // LU
    std::optional<double> albumTruePeak;   // dBTP
    std::optional<bool> albumPass;         // against the standard, when one was given
};

// Adds the album's figures (two decimals) and, with a standard, its verdict to a record of one
// of its tracks. No figures: some track could not be measured, and the album fails a standard.
void setAlbum(BatchRecord* record, const QString& album, const std::optional<AlbumFigures>& figures,
              const std::optional<LoudnessStandard>& standard);

// `file` is the path as listed; the record shows it with shownPath.
// The record of a measurement, judged against the standard when there is one. A figure that
// is not finite (the true peak of silence) has no value.
BatchRecord makeRecord(const QString& file, const FileMeasurementResult& result,
                       const std::optional<LoudnessStandard>& standard);
// The record of a file that could not be measured.
BatchRecord errorRecord(const QString& file, const QString& error,
                        const std::optional<LoudnessStandard>& standard);

// The file's size and modification time as records keep them; false when it cannot be read.
bool fileStamp(const QString& path, qint64* size, QString* modified);

// The column names of a CSV output, with its line end.
QByteArray csvHeader();

// CSV text split into rows of fields (RFC 4180: quoted fields may hold commas, quotes doubled
// and line breaks). `complete` is false for a last row without its line end.
struct CsvRow {
    QStringList fields;
    QByteArray text;
    bool complete = false;
};
std::vector<CsvRow> csvRows(const QByteArray& data);
// One record as a line of the format, with its line end (LF for JSON lines, CR LF for CSV).
// JSON lines carry "pass" only with a standard; CSV always has the column. Columns and keys are
// only ever added after the earlier ones, so that older outputs still read.
QByteArray recordLine(const BatchRecord& record, RecordFormat format, bool withPass);

// What a resume needs of a record read back from an earlier output.
struct PriorRecord {
    QString file;
    bool measured = false;      // it has no error
    std::optional<bool> pass;   // its verdict, when it has one
    std::optional<qint64> size; // bytes
    QString modified;
    QString standard;          // the option of the standard it was judged against; empty: none said
    std::optional<int> stream; // the index of the stream measured; none: not said
    QString album;             // the album it was measured in; empty: none
    std::optional<bool> albumPass; // its album's verdict, when it has one
    QByteArray text;               // the record as written, with its line end
};

// The record judged again against `standard` (none: its verdict removed), in the current
// layout, as its figures allow; nothing when it lacks the figures a verdict needs. A record
// made with the same standard comes back as written (a CSV row of an older layout padded).
// The record as written, a CSV row of an earlier layout padded with empty columns.
QByteArray inCurrentLayout(const PriorRecord& record, RecordFormat format);
std::optional<QByteArray> rejudgedLine(const PriorRecord& record, RecordFormat format,
                                       const std::optional<LoudnessStandard>& standard);

// An earlier output read back: its header (CSV) and its records in order; `error` says why
// it cannot be read as records of the format. An unfinished last line (a run cut off while
// writing) is left out. CSV rows of an earlier layout (fewer columns at the end) are read.
struct PriorOutput {
    QByteArray header;
    std::vector<PriorRecord> records;
    QString error;
};
PriorOutput readPriorOutput(const QByteArray& data, RecordFormat format);

} // namespace quorla
