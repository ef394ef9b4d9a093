/*
 * Turns the outcome of measuring a file into one line of JSON or CSV, and reads lines written
 * earlier back so that they can be used again. A result becomes a record through makeRecord or
 * errorRecord, setAlbum may then add album figures, and recordLine writes it, so album figures
 * must be set before the line is made. In the other direction readPriorOutput cuts old output into
 * records that keep their raw text; inCurrentLayout and rejudgedLine work on that text and hand it
 * back untouched where nothing has to change. The CSV side of both directions rests on one column
 * order, kColumns.
 */
#include "batch/batchrecord.h"

#include "base/csvfield.h"
#include "base/filenamebytes.h"
#include "measurement/audiofilemeter.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

namespace quorla {

namespace {

using Json = nlohmann::ordered_json;

// The order is a contract: the field list in recordLine and the index constants below are kept in
// step with it by hand. New columns belong at the end, because older, shorter rows are brought up
// to date by adding empty fields on the right.
const char* const kColumns[] = {"file",
                                "integrated_lufs",
                                "range_lu",
                                "true_peak_dbtp",
                                "max_momentary_lufs",
                                "max_short_term_lufs",
                                "duration_s",
                                "pass",
                                "error",
                                "size_bytes",
                                "modified",
                                "standard",
                                "stream",
                                "codec",
                                "channels",
                                "sample_rate",
                                "warning",
                                "ffmpeg",
                                "album_integrated_lufs",
                                "album_range_lu",
                                "album_true_peak_dbtp",
                                "album",
                                "album_pass"};
constexpr int kColumnCount = int(std::size(kColumns));
// Also the least a row may hold to be accepted by readPriorOutput, which is why that function can
// index fields 0 to 10 directly but reads later ones with value().
constexpr int kFirstLayoutColumns = 11; // the columns up to "modified", the first layout
// Positions count from 0 in kColumns, so "pass", the eighth name, is 7. Inserting a name in the
// middle would shift the constants after it.
constexpr int kPassColumn = 7;
constexpr int kIntegratedColumn = 1;
constexpr int kTruePeakColumn = 3;
constexpr int kStandardColumn = 11;
constexpr int kStreamColumn = 12;
constexpr int kCodecColumn = 13;
constexpr int kWarningColumn = 16;
constexpr int kFfmpegColumn = 17;
constexpr int kAlbumIntegratedColumn = 18;
constexpr int kAlbumTruePeakColumn = 20;
constexpr int kAlbumColumn = 21;
constexpr int kAlbumPassColumn = 22;

// Turns NaN and infinity into no value, as JSON has no way to write them as numbers.
std::optional<double> finite(std::optional<double> value) {
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// No value becomes null, so the key stays in the object and rejudgedLine can tell "no figure" from
// "not said".
Json number(std::optional<double> value) {
    return value ? Json(*value) : Json();
}

// A number as the JSON form writes it: the shortest text that reads back the same.
QByteArray numberText(std::optional<double> value) {
    // No value gives an empty field here, not the word null; rejudgedLine reads the empty field
    // back as no figure.
    return value ? QByteArray::fromStdString(Json(*value).dump()) : QByteArray();
}

// The FFmpeg libraries named in every record.
QString libraryVersions() {
    // A function-local static: the string is built on the first call only, and C++ makes that
    // initialisation safe when several threads arrive at once.
    static const QString versions = QString::fromStdString(AudioFileMeter::libraryVersions());
    return versions;
}

QByteArray intText(std::optional<int> value) {
    return value ? QByteArray::number(*value) : QByteArray();
}

} // namespace

// Splits CSV in a single pass over the bytes, with `quoted` as its only state: commas and line
// feeds inside quotes are content, so one row may span several lines. For example, a,"b,""c"""
// gives the two fields a and b,"c". Each row also keeps its raw bytes, terminator included, so
// that it can be written out again unchanged.
std::vector<CsvRow> csvRows(const QByteArray& data) {
    std::vector<CsvRow> rows;
    CsvRow row;
    QByteArray field;
    bool quoted = false;
    int start = 0;
    for (int i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (quoted) {
            // A doubled quote must be tested before a single one, or the first of the pair would
            // end the quoted part. The extra ++i skips the second.
            if (c == '"' && i + 1 < data.size() && data[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // Decoded only when the field is whole, so a multi-byte UTF-8 character is never cut.
            // Its bytes cannot be mistaken for a comma, quote or line feed, which are all ASCII.
            row.fields << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\n') {
            // Rows may end in CRLF or in a bare line feed; the carriage return is dropped from the
            // last field but stays in the row's text.
            if (field.endsWith('\r'))
                field.chop(1);
            row.fields << QString::fromUtf8(field);
            row.text = data.mid(start, i + 1 - start);
            row.complete = true;
            rows.push_back(row);
            row = CsvRow();
            field.clear();
            start = i + 1;
        } else {
            field += c;
        }
    }
    // Bytes after the last line end, or from a quote that was never closed, form a final row whose
    // `complete` is not set. Both readers of old output use that to leave out a row cut short.
    if (start < data.size()) {
        row.fields << QString::fromUtf8(field);
        row.text = data.mid(start);
        rows.push_back(row);
    }
    return rows;
}

// Leaves both outputs untouched when the path is not an existing file. The time is written in UTC
// with milliseconds, so the text does not depend on the time zone of the machine.
bool fileStamp(const QString& path, qint64* size, QString* modified) {
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    *size = info.size();
    *modified = info.lastModified().toUTC().toString(Qt::ISODateWithMs);
    return true;
}

// A result that is not ok is passed on to errorRecord, with "cancelled" taking precedence over its
// error text. Otherwise the figures are rounded first and judged afterwards, so that rejudgedLine,
// which sees only the written figures, starts from the same numbers.
BatchRecord makeRecord(const QString& file, const FileMeasurementResult& result,
                       const std::optional<LoudnessStandard>& standard) {
    if (!result.ok())
        return errorRecord(file, result.cancelled ? QStringLiteral("cancelled") : result.error,
                           standard);
    BatchRecord record;
    record.file = shownPath(file);
    // Two decimals everywhere, and the verdict judged on the figures the record shows.
    record.integrated = shownFigure(result.integrated);
    record.range = shownFigure(result.range);
    record.truePeak = shownFigure(result.truePeak);
    record.maxMomentary = shownFigure(result.maxMomentary);
    record.maxShortTerm = shownFigure(result.maxShortTerm);
    // Rounded to whole milliseconds: 12.34567 becomes 12345.67, then 12346, then 12.346.
    if (const std::optional<double> duration = finite(result.duration))
        record.duration = std::round(*duration * 1000) / 1000; // ms
    // Without a standard `pass` stays unset, which is different from false: the CSV field is then
    // empty.
    if (standard) {
        record.pass = meetsStandard(*standard, record.integrated, record.truePeak);
        record.standard = QString::fromLatin1(standard->option);
    }
    // With a negative stream index all four fields stay unset, and recordLine leaves their keys
    // out of the JSON.
    if (result.stream >= 0) {
        record.stream = result.stream;
        record.codec = result.codec;
        record.channels = result.channels;
        record.sampleRate = result.sampleRate;
    }
    record.warning = result.warning;
    record.ffmpeg = libraryVersions();
    qint64 size = 0;
    // The size is set only when the file could be looked up, so an unknown size is not recorded as
    // 0.
    if (fileStamp(file, &size, &record.modified))
        record.size = size;
    return record;
}

// Called on a record already made; it changes only the album fields. `figures` is empty when the
// album has none, and the record then still names its album.
void setAlbum(BatchRecord* record, const QString& album, const std::optional<AlbumFigures>& figures,
              const std::optional<LoudnessStandard>& standard) {
    record->album = album;
    if (figures) {
        record->albumIntegrated = shownFigure(figures->integrated);
        record->albumRange = shownFigure(figures->range);
        record->albumTruePeak = shownFigure(figures->truePeak);
    }
    // Without figures the && gives false, so the album fails the standard instead of being left
    // without a verdict. With no standard, albumPass is not touched.
    if (standard)
        record->albumPass =
            figures && meetsStandard(*standard, record->albumIntegrated, record->albumTruePeak);
}

// Sets only the file, the error and, with a standard, a failing verdict. The figures stay unset
// and come out as null in JSON and as empty fields in CSV.
BatchRecord errorRecord(const QString& file, const QString& error,
                        const std::optional<LoudnessStandard>& standard) {
    BatchRecord record;
    record.file = shownPath(file);
    // One line, so that every record is one line of the output.
    record.error = error.trimmed();
    // Trimming comes first, so a trailing line feed does not leave a dangling "; ": "a\nb\n"
    // becomes "a; b".
    record.error.replace(QLatin1Char('\n'), QStringLiteral("; "));
    // The error must not be empty, because its presence is what marks a record as unmeasured:
    // readPriorOutput takes a record without one as measured.
    if (record.error.isEmpty())
        record.error = QStringLiteral("could not be measured");
    if (standard) {
        record.pass = false;
        record.standard = QString::fromLatin1(standard->option);
    }
    return record;
}

// Ends in CRLF like the rows of recordLine.
QByteArray csvHeader() {
    QByteArray header;
    for (int i = 0; i < kColumnCount; ++i)
        header += (i ? "," : "") + QByteArray(kColumns[i]);
    return header + "\r\n";
}

// `withPass` matters to JSON alone, where it decides whether the verdict keys are written. CSV has
// a fixed set of columns and shows a missing verdict as an empty field.
QByteArray recordLine(const BatchRecord& r, RecordFormat format, bool withPass) {
    if (format == RecordFormat::Json) {
        Json j = Json::object();
        j["file"] = r.file.toStdString();
        j["integrated_lufs"] = number(r.integrated);
        j["range_lu"] = number(r.range);
        j["true_peak_dbtp"] = number(r.truePeak);
        j["max_momentary_lufs"] = number(r.maxMomentary);
        j["max_short_term_lufs"] = number(r.maxShortTerm);
        j["duration_s"] = number(r.duration);
        // An unset verdict is written as false, so with `withPass` the key is there in each
        // record. The keys below it appear only when they have something to say.
        if (withPass)
            j["pass"] = r.pass.value_or(false);
        if (!r.standard.isEmpty())
            j["standard"] = r.standard.toStdString();
        if (!r.error.isEmpty())
            j["error"] = r.error.toStdString();
        if (r.size)
            j["size_bytes"] = *r.size;
        if (!r.modified.isEmpty())
            j["modified"] = r.modified.toStdString();
        if (r.stream) {
            j["stream"] = *r.stream;
            j["codec"] = r.codec.toStdString();
            j["channels"] = r.channels.value_or(0);
            j["sample_rate"] = r.sampleRate.value_or(0);
        }
        if (!r.warning.isEmpty())
            j["warning"] = r.warning.toStdString();
        if (!r.ffmpeg.isEmpty())
            j["ffmpeg"] = r.ffmpeg.toStdString();
        // The album name is the switch for the whole group: with no name, no album key is written,
        // even if figures were set. The figures themselves may be null.
        if (!r.album.isEmpty()) {
            j["album_integrated_lufs"] = number(r.albumIntegrated);
            j["album_range_lu"] = number(r.albumRange);
            j["album_true_peak_dbtp"] = number(r.albumTruePeak);
            j["album"] = r.album.toStdString();
            if (withPass)
                j["album_pass"] = r.albumPass.value_or(false);
        }
        // Invalid UTF-8 in a file name is written as U+FFFD rather than failing the record.
        return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace)) +
               '\n';
    }
    const QByteArray pass = r.pass ? (*r.pass ? "true" : "false") : "";
    // One entry per name in kColumns, in the same order; a value out of place would be read back
    // as another column.
    const QList<QByteArray> fields = {csvField(r.file),
                                      numberText(r.integrated),
                                      numberText(r.range),
                                      numberText(r.truePeak),
                                      numberText(r.maxMomentary),
                                      numberText(r.maxShortTerm),
                                      numberText(r.duration),
                                      pass,
                                      csvField(r.error),
                                      r.size ? QByteArray::number(*r.size) : QByteArray(),
                                      csvField(r.modified),
                                      csvField(r.standard),
                                      intText(r.stream),
                                      csvField(r.codec),
                                      intText(r.channels),
                                      intText(r.sampleRate),
                                      csvField(r.warning),
                                      csvField(r.ffmpeg),
                                      numberText(r.albumIntegrated),
                                      numberText(r.albumRange),
                                      numberText(r.albumTruePeak),
                                      csvField(r.album),
                                      r.albumPass ? (*r.albumPass ? "true" : "false") : ""};
    QByteArray line;
    for (int i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + fields[i];
    return line + "\r\n";
}

// Brings an old CSV row to the present number of columns without rewriting its content. JSON names
// its keys and needs no padding, and a row not ending in CRLF is returned as it is.
QByteArray inCurrentLayout(const PriorRecord& record, RecordFormat format) {
    if (format == RecordFormat::Json || !record.text.endsWith("\r\n"))
        return record.text;
    const std::vector<CsvRow> rows = csvRows(record.text);
    // Counted by parsing, since commas may stand inside quoted text. Text that is not exactly one
    // row counts as missing nothing.
    const int missing = rows.size() == 1 ? kColumnCount - int(rows.front().fields.size()) : 0;
    if (missing <= 0)
        return record.text;
    // The CRLF is cut off, one comma added per missing column, and the CRLF put back: a row of 11
    // fields gets 12 commas and so has 23.
    return record.text.chopped(2) + QByteArray(missing, ',') + "\r\n";
}

// Makes the verdicts of an old record fit the standard now asked for, from the figures in its own
// text, without measuring again. If nothing differs the text is returned byte for byte. An empty
// result means that the line cannot be parsed or lacks a usable figure that the verdict needs.
std::optional<QByteArray> rejudgedLine(const PriorRecord& record, RecordFormat format,
                                       const std::optional<LoudnessStandard>& standard) {
    const QString option = standard ? QString::fromLatin1(standard->option) : QString();
    if (format == RecordFormat::Json) {
        // Both conditions are needed: a record may carry a verdict without naming its standard, as
        // rows in the first CSV layout do, and equal names alone would not show that.
        if (record.standard == option && record.pass.has_value() == standard.has_value())
            return record.text;
        // With exceptions turned off, a parse failure gives a discarded value, which the is_object
        // test below catches.
        Json j = Json::parse(record.text.toStdString(), nullptr, false);
        if (!j.is_object())
            return std::nullopt;
        // The old verdicts go first, so that with no standard none remains. Keys added again below
        // land at the end of the object, as this JSON type keeps insertion order.
        j.erase("pass");
        j.erase("standard");
        const bool album = j.contains("album");
        j.erase("album_pass");
        if (standard) {
            // Two levels of optional: the outer one is empty when the key is missing or holds
            // something other than a number or null, the inner one when the figure is null.
            const auto figure = [&j](const char* key) -> std::optional<std::optional<double>> {
                if (!j.contains(key))
                    return std::nullopt; // not said: no verdict can be made
                if (j[key].is_number())
                    return std::optional<double>(j[key].get<double>());
                if (j[key].is_null())
                    return std::optional<double>(); // none (silence)
                return std::nullopt;
            };
            const auto integrated = figure("integrated_lufs");
            const auto truePeak = figure("true_peak_dbtp");
            if (!integrated || !truePeak)
                return std::nullopt;
            // An unmeasured file fails whatever its figures say, the same verdict that errorRecord
            // gives.
            j["pass"] = record.measured && meetsStandard(*standard, *integrated, *truePeak);
            j["standard"] = option.toStdString();
            if (album) {
                const auto albumIntegrated = figure("album_integrated_lufs");
                const auto albumTruePeak = figure("album_true_peak_dbtp");
                if (!albumIntegrated || !albumTruePeak)
                    return std::nullopt;
                // An album without figures (a track unmeasured) fails any standard.
                j["album_pass"] = albumIntegrated->has_value() &&
                                  meetsStandard(*standard, *albumIntegrated, *albumTruePeak);
            }
        }
        return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace)) +
               '\n';
    }
    const std::vector<CsvRow> rows = csvRows(record.text);
    // The text must be exactly one finished row; otherwise the fields below could belong to
    // different records.
    if (rows.size() != 1 || !rows.front().complete)
        return std::nullopt;
    QStringList fields = rows.front().fields;
    // Noted before the padding, which would make a shorter row look current.
    const bool sameLayout = fields.size() == kColumnCount;
    while (fields.size() < kColumnCount)
        fields << QString();
    // The same two levels as for JSON, but here an empty field is "no figure" and only text that
    // does not read as a number is refused.
    const auto figure = [&fields](int column) -> std::optional<std::optional<double>> {
        if (fields[column].isEmpty())
            return std::optional<double>();
        bool ok = false;
        const double value = fields[column].toDouble(&ok);
        return ok ? std::optional<std::optional<double>>(value) : std::nullopt;
    };
    // Judged again when the standard's name differs, or when a verdict is there without a standard
    // or missing with one. Example: an old row with "true" and no standard named, and none asked
    // for now: isEmpty() and has_value() are both false, hence equal, and the verdict is cleared.
    if (record.standard != option || (fields[kPassColumn].isEmpty() == standard.has_value())) {
        fields[kPassColumn].clear();
        fields[kStandardColumn] = option;
        if (standard) {
            const auto integrated = figure(kIntegratedColumn);
            const auto truePeak = figure(kTruePeakColumn);
            if (!integrated || !truePeak)
                return std::nullopt;
            fields[kPassColumn] =
                record.measured && meetsStandard(*standard, *integrated, *truePeak)
                    ? QStringLiteral("true")
                    : QStringLiteral("false");
        }
        // Cleared even when no standard is given, so that no album verdict outlives the standard
        // it was made against.
        fields[kAlbumPassColumn].clear();
        if (standard && !fields[kAlbumColumn].isEmpty()) {
            const auto albumIntegrated = figure(kAlbumIntegratedColumn);
            const auto albumTruePeak = figure(kAlbumTruePeakColumn);
            if (!albumIntegrated || !albumTruePeak)
                return std::nullopt;
            fields[kAlbumPassColumn] =
                albumIntegrated->has_value() &&
                        meetsStandard(*standard, *albumIntegrated, *albumTruePeak)
                    ? QStringLiteral("true")
                    : QStringLiteral("false");
        }
    } else if (sameLayout) {
        // Right verdict and full width: the original bytes can stay. A shorter row with the right
        // verdict goes on to be written out with its padding.
        return record.text;
    }
    QByteArray line;
    for (int i = 0; i < fields.size(); ++i) {
        // Numbers and verdicts as they stand; text quoted as a new record would be.
        const bool text = i == 0 || i == 8 || i == 10 || i == kStandardColumn ||
                          i == kCodecColumn || i == kWarningColumn || i == kFfmpegColumn ||
                          i == kAlbumColumn;
        line += (i ? "," : "") + (text ? csvField(fields[i]) : fields[i].toUtf8());
    }
    return line + "\r\n";
}

// Reads the records in file order. One foreign line sets `error` and ends the reading, with the
// records before it still in the result, so `error` has to be looked at before they are used. An
// unfinished last line is no error; it is simply left out.
PriorOutput readPriorOutput(const QByteArray& data, RecordFormat format) {
    PriorOutput prior;
    const QString notOurs =
        QStringLiteral("it holds lines that are not Quorla's %1 records")
            .arg(format == RecordFormat::Json ? QStringLiteral("JSON") : QStringLiteral("CSV"));
    if (format == RecordFormat::Json) {
        int start = 0;
        while (start < data.size()) {
            int end = data.indexOf('\n', start);
            if (end < 0)
                break; // unfinished: left out
            // Taken with its line feed, so the stored text can be written out again as a whole
            // line.
            const QByteArray line = data.mid(start, end + 1 - start);
            start = end + 1;
            if (line.trimmed().isEmpty())
                continue;
            const Json j = Json::parse(line.toStdString(), nullptr, false);
            // A string under "file" is the one thing required of a line. The other keys are taken
            // only if present with the right type, and otherwise leave their field unset.
            if (!j.is_object() || !j.contains("file") || !j["file"].is_string()) {
                prior.error = notOurs;
                return prior;
            }
            PriorRecord r;
            r.file = QString::fromStdString(j["file"].get<std::string>());
            r.measured = !j.contains("error");
            if (j.contains("pass") && j["pass"].is_boolean())
                r.pass = j["pass"].get<bool>();
            if (j.contains("size_bytes") && j["size_bytes"].is_number_integer())
                r.size = j["size_bytes"].get<qint64>();
            if (j.contains("modified") && j["modified"].is_string())
                r.modified = QString::fromStdString(j["modified"].get<std::string>());
            if (j.contains("standard") && j["standard"].is_string())
                r.standard = QString::fromStdString(j["standard"].get<std::string>());
            if (j.contains("stream") && j["stream"].is_number_integer())
                r.stream = j["stream"].get<int>();
            if (j.contains("album") && j["album"].is_string())
                r.album = QString::fromStdString(j["album"].get<std::string>());
            if (j.contains("album_pass") && j["album_pass"].is_boolean())
                r.albumPass = j["album_pass"].get<bool>();
            r.text = line;
            prior.records.push_back(r);
        }
        return prior;
    }
    for (const CsvRow& row : csvRows(data)) {
        if (!row.complete)
            break;
        if (row.text.trimmed().isEmpty())
            continue;
        // Only the first such row can be the header. After a header or a record, a row whose first
        // field is "file" is an ordinary record of a file with that name.
        if (row.fields.value(0) == QLatin1String("file") && prior.records.empty() &&
            prior.header.isEmpty()) {
            prior.header = row.text;
            continue;
        }
        // Between 11 and 23 fields are accepted, so rows of older, narrower layouts still count as
        // records.
        if (row.fields.size() < kFirstLayoutColumns || row.fields.size() > kColumnCount) {
            prior.error = notOurs;
            return prior;
        }
        PriorRecord r;
        r.file = row.fields[0];
        r.measured = row.fields[8].isEmpty();
        // An empty field leaves the verdict unset; text other than "true" reads as false.
        if (!row.fields[7].isEmpty())
            r.pass = row.fields[7] == QLatin1String("true");
        bool ok = false;
        // An empty field does not convert, so `ok` is false and the size stays unset instead of
        // becoming 0. The stream below is handled the same way.
        const qint64 size = row.fields[9].toLongLong(&ok);
        if (ok)
            r.size = size;
        r.modified = row.fields[10];
        // value() gives an empty string past the end of a shorter row, where indexing would be out
        // of range.
        r.standard = row.fields.value(kStandardColumn);
        const int stream = row.fields.value(kStreamColumn).toInt(&ok);
        if (ok)
            r.stream = stream;
        r.album = row.fields.value(kAlbumColumn);
        // A field that is not empty proves the column exists, so it can be indexed directly on the
        // next line.
        if (!row.fields.value(kAlbumPassColumn).isEmpty())
            r.albumPass = row.fields[kAlbumPassColumn] == QLatin1String("true");
        r.text = row.text;
        prior.records.push_back(r);
    }
    return prior;
}

} // namespace quorla
