/*
 * Builds the record of one file and prints it as a line of JSON. TagRun::tag asks tagFigures
 * whether there is anything to tag, then hands the outcome of the write to tagRecord, or goes to
 * unmeasuredTagRecord when the measurement failed; it adds the album itself before the record is
 * printed. A figure that is absent or not finite ends up as null in the line.
 */
#include "batch/tagrecord.h"

#include "base/filenamebytes.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace quorla {

namespace {

using Json = nlohmann::ordered_json;

// `value` rounded to `decimals`, never "-0".
std::optional<double> rounded(std::optional<double> value, int decimals) {
    // JSON has no infinity or NaN, so they become none. With 2 decimals -3.796 gives -379.6, then
    // -380, then -3.8; -0.004 gives -0.0, which equals 0 and is returned as 0.0.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(*value * scale) / scale;
    return r == 0 ? 0.0 : r;
}

const QString kNoTag = QStringLiteral("no tag written");

QString outcomeText(TagOutcome outcome) {
    switch (outcome) {
    case TagOutcome::Written:
        return QStringLiteral("written");
    case TagOutcome::Unchanged:
        return QStringLiteral("unchanged");
    case TagOutcome::WouldWrite:
        return QStringLiteral("dry run");
    // Both get the same words; record.failed tells them apart and so decides the exit code.
    case TagOutcome::NotWritten:
    case TagOutcome::Failed:
        break;
    }
    return kNoTag;
}

} // namespace

std::optional<GainFigures> tagFigures(const FileMeasurementResult& result) {
    if (!result.ok() || !result.integrated || !std::isfinite(*result.integrated) ||
        !result.truePeak || !std::isfinite(*result.truePeak))
        return std::nullopt;
    return GainFigures{*result.integrated, *result.truePeak};
}

TagRecord tagRecord(const QString& file, const FileMeasurementResult& result,
                    const std::optional<TagResult>& tagged) {
    TagRecord record;
    record.file = shownPath(file);
    record.integrated = rounded(result.integrated, 2);
    record.truePeak = rounded(result.truePeak, 2);
    // Computed from the unrounded figures: a true peak of -1.304 dBTP is shown as -1.3 but gives a
    // ratio of 0.860597, where -1.3 would give 0.860994.
    if (const std::optional<GainFigures> figures = tagFigures(result)) {
        record.trackGain = rounded(figures->gain(), 2);
        record.trackPeak = rounded(figures->peakRatio(), 6);
    }
    // TagRun::tag leaves this empty just when tagFigures gives none, so the reason below fits.
    // failed stays false: silence does not change the exit code.
    if (!tagged) {
        record.outcome = kNoTag;
        record.reason = QStringLiteral("no loudness to tag: the audio is silent or shorter "
                                       "than a gating block (0.4 s)");
        return record;
    }
    record.format = tagFormatName(tagged->format);
    record.outcome = outcomeText(tagged->outcome);
    if (tagged->outcome != TagOutcome::NotWritten && tagged->outcome != TagOutcome::Failed)
        record.tags = tagged->fields;
    record.reason = tagged->reason;
    record.failed = tagged->outcome == TagOutcome::Failed;
    return record;
}

TagRecord unmeasuredTagRecord(const QString& file, const QString& error) {
    TagRecord record;
    record.file = shownPath(file);
    record.outcome = kNoTag;
    // tagRecordLine leaves out an empty error, so a failure without a text is given one.
    record.error = error.isEmpty() ? QStringLiteral("could not be measured") : error;
    record.error.replace(QLatin1Char('\n'), QStringLiteral("; "));
    record.failed = true;
    return record;
}

QByteArray tagRecordLine(const TagRecord& r) {
    const auto number = [](std::optional<double> value) { return value ? Json(*value) : Json(); };
    // ordered_json keeps keys in the order of their first assignment, so the order of these
    // statements is the order in the line.
    Json j;
    j["file"] = r.file.toStdString();
    j["integrated_lufs"] = number(r.integrated);
    j["true_peak_dbtp"] = number(r.truePeak);
    j["track_gain_db"] = number(r.trackGain);
    j["track_peak"] = number(r.trackPeak);
    if (r.album) {
        j["album"] = r.album->name.toStdString();
        const std::optional<GainFigures>& album = r.album->figures;
        // The four album figures are printed whenever the file has an album, as null when it has
        // no figures. They are rounded only here, unlike the record's own, which tagRecord
        // rounded.
        j["album_integrated_lufs"] =
            number(rounded(album ? std::optional<double>(album->integrated) : std::nullopt, 2));
        j["album_true_peak_dbtp"] =
            number(rounded(album ? std::optional<double>(album->truePeak) : std::nullopt, 2));
        j["album_gain_db"] =
            number(rounded(album ? std::optional<double>(album->gain()) : std::nullopt, 2));
        j["album_peak"] =
            number(rounded(album ? std::optional<double>(album->peakRatio()) : std::nullopt, 6));
        if (!r.album->error.isEmpty())
            j["album_error"] = r.album->error.toStdString();
    }
    if (!r.format.isEmpty())
        j["format"] = r.format.toStdString();
    j["outcome"] = r.outcome.toStdString();
    if (!r.tags.empty()) {
        Json tags = Json::object();
        for (const GainField& field : r.tags)
            tags[field.name.toStdString()] = field.value.toStdString();
        j["tags"] = tags;
    }
    if (!r.reason.isEmpty())
        j["reason"] = r.reason.toStdString();
    if (!r.error.isEmpty())
        j["error"] = r.error.toStdString();
    // Indent -1 keeps the record on one line and false leaves non-ASCII text as UTF-8. With
    // replace, invalid UTF-8 becomes U+FFFD, where the default handler would throw.
    return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n';
}

} // namespace quorla
