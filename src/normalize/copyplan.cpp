/*
 * Works out how a loudness-corrected copy is made and turns that into FFprobe and FFmpeg argument
 * lists, without starting a process itself. The parsers take what those programs print and give
 * back plain structs. A caller goes from the probe to the codec and the file name, then from a
 * measured loudness to a plain gain or loudnorm, and last to the filter string and the arguments
 * of the run that writes. The functions share constant tables but no changing state, so the order
 * of calls is set only by what one needs from another.
 */
#include "normalize/copyplan.h"

#include "measurement/analyserargs.h"

#include <cmath>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace quorla {

namespace {

// A number as FFmpeg's option parser reads it, whatever the locale: "-23.5", "1.25".
QString optionNumber(double value) {
    // Two fixed decimals in the C locale, so neither an exponent nor a decimal comma can get into
    // a filter string. -16.00 is cut to "-16", while 1.25 stays as it is.
    QString text = QString::number(value, 'f', 2);
    // The loop stops at the point itself: -70.00 gets as far as "-70." and keeps the zero before
    // the point.
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// The codecs a copy is written in; the first entry of a codec is the one its name gives.
const QList<CopyCodec>& codecTable() {
    // Each row is codec, encoder, usual extension, lossy. The extension is the fallback container
    // of the default name and is not checked again there, so a new row needs one that holds()
    // accepts for its codec.
    static const QList<CopyCodec> table = {
        {QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s16le"), QStringLiteral("wav"), false},
        {QStringLiteral("pcm_s24le"), QStringLiteral("pcm_s24le"), QStringLiteral("wav"), false},
        {QStringLiteral("pcm_s32le"), QStringLiteral("pcm_s32le"), QStringLiteral("wav"), false},
        {QStringLiteral("pcm_f32le"), QStringLiteral("pcm_f32le"), QStringLiteral("wav"), false},
        {QStringLiteral("pcm_f64le"), QStringLiteral("pcm_f64le"), QStringLiteral("wav"), false},
        {QStringLiteral("pcm_u8"), QStringLiteral("pcm_u8"), QStringLiteral("wav"), false},
        {QStringLiteral("pcm_s16be"), QStringLiteral("pcm_s16be"), QStringLiteral("aiff"), false},
        {QStringLiteral("pcm_s24be"), QStringLiteral("pcm_s24be"), QStringLiteral("aiff"), false},
        {QStringLiteral("flac"), QStringLiteral("flac"), QStringLiteral("flac"), false},
        {QStringLiteral("alac"), QStringLiteral("alac"), QStringLiteral("m4a"), false},
        {QStringLiteral("mp3"), QStringLiteral("libmp3lame"), QStringLiteral("mp3"), true},
        {QStringLiteral("opus"), QStringLiteral("libopus"), QStringLiteral("opus"), true},
        {QStringLiteral("vorbis"), QStringLiteral("libvorbis"), QStringLiteral("ogg"), true},
        {QStringLiteral("aac"), QStringLiteral("aac"), QStringLiteral("m4a"), true},
    };
    return table;
}

// What each container extension holds, by codec; "*" any of the table.
bool holds(const QString& extension, const QString& codec) {
    const QString e = extension.toLower();
    if (e == QLatin1String("mkv") || e == QLatin1String("mka"))
        return true;
    // Little-endian PCM only. pcm_u8 passes too, since its name does not end in "be"; pcm_s16be is
    // left to AIFF.
    if (e == QLatin1String("wav") || e == QLatin1String("w64"))
        return codec.startsWith(QLatin1String("pcm_")) && !codec.endsWith(QLatin1String("be"));
    if (e == QLatin1String("aif") || e == QLatin1String("aiff"))
        return codec == QLatin1String("pcm_s16be") || codec == QLatin1String("pcm_s24be");
    if (e == QLatin1String("flac"))
        return codec == QLatin1String("flac");
    if (e == QLatin1String("mp3"))
        return codec == QLatin1String("mp3");
    if (e == QLatin1String("opus"))
        return codec == QLatin1String("opus");
    if (e == QLatin1String("ogg") || e == QLatin1String("oga"))
        return codec == QLatin1String("vorbis") || codec == QLatin1String("opus") ||
               codec == QLatin1String("flac");
    if (e == QLatin1String("m4a") || e == QLatin1String("mp4") || e == QLatin1String("mov") ||
        e == QLatin1String("m4b"))
        return codec == QLatin1String("aac") || codec == QLatin1String("alac") ||
               codec == QLatin1String("mp3");
    return false;
}

// Containers FFmpeg writes pictures and video into.
bool takesPictures(const QString& extension) {
    // Decides whether copyArguments maps picture and video streams at all. For other extensions
    // they stay out of the run, and the cover art is dealt with after it.
    static const QSet<QString> takes = {QStringLiteral("mp3"), QStringLiteral("flac"),
                                        QStringLiteral("m4a"), QStringLiteral("m4b"),
                                        QStringLiteral("mp4"), QStringLiteral("mov"),
                                        QStringLiteral("mkv"), QStringLiteral("mka")};
    return takes.contains(extension.toLower());
}

// FFprobe and loudnorm print many figures as JSON strings, such as "48000" for a sample rate, so
// both forms are read.
std::optional<double> jsonNumber(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// The tags whose figures describe the source's loudness, which the copy no longer has.
const QStringList& staleGainTags() {
    static const QStringList tags = {QStringLiteral("REPLAYGAIN_TRACK_GAIN"),
                                     QStringLiteral("REPLAYGAIN_TRACK_PEAK"),
                                     QStringLiteral("REPLAYGAIN_ALBUM_GAIN"),
                                     QStringLiteral("REPLAYGAIN_ALBUM_PEAK"),
                                     QStringLiteral("REPLAYGAIN_REFERENCE_LOUDNESS"),
                                     QStringLiteral("R128_TRACK_GAIN"),
                                     QStringLiteral("R128_ALBUM_GAIN"),
                                     QStringLiteral("iTunNORM")};
    return tags;
}

} // namespace

QString copyTargetError(const CopyTarget& target) {
    // NaN compares false with both bounds and would slip through a plain range test, so finiteness
    // is asked first. The bounds themselves are allowed: -5 passes, -4.99 does not.
    if (!std::isfinite(target.integrated) || target.integrated < kMinCopyTarget ||
        target.integrated > kMaxCopyTarget)
        return QStringLiteral("the target must lie from %1 to %2 LUFS")
            .arg(kMinCopyTarget)
            .arg(kMaxCopyTarget);
    if (!std::isfinite(target.truePeak) || target.truePeak < kMinCopyTruePeak ||
        target.truePeak > kMaxCopyTruePeak)
        return QStringLiteral("the true-peak limit must lie from %1 to %2 dBTP")
            .arg(kMinCopyTruePeak)
            .arg(kMaxCopyTruePeak);
    return QString();
}

// Both name columns are searched, so "libmp3lame" and " MP3 " lead to the same row. An empty name
// matches none.
std::optional<CopyCodec> copyCodec(const QString& name) {
    const QString n = name.trimmed().toLower();
    for (const CopyCodec& c : codecTable())
        if (c.codec == n || c.encoder == n)
            return c;
    return std::nullopt;
}

QStringList copyCodecNames() {
    QStringList names;
    for (const CopyCodec& c : codecTable())
        names << c.codec;
    return names;
}

bool containerHolds(const QString& extension, const QString& codec) {
    return holds(extension, codec);
}

bool containerTakesPictures(const QString& extension) {
    return takesPictures(extension);
}

// None of these extensions is in takesPictures, so a copy gets its pictures either from FFmpeg or
// from the later step, never from both.
bool containerTakesPictureComments(const QString& extension) {
    const QString e = extension.toLower();
    return e == QLatin1String("ogg") || e == QLatin1String("oga") || e == QLatin1String("opus");
}

QStringList sourceProbeArguments(const QString& path) {
    // "-v error" leaves little but real errors on standard error, whose last lines become the
    // failure text; the JSON goes to standard output.
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-show_streams"),
            QStringLiteral("-show_format"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            fileInput(path)};
}

// Sorts the listed streams by kind, picks one audio stream and fills the fields from it, with the
// container's figures where the stream has none. `error` must not be null: it is written without a
// test on each failure.
std::optional<SourceAudio> parseSourceProbe(const QByteArray& json, QString* error, int stream) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("FFprobe's description of the file could not be read");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    QList<int> pictures;
    QList<int> videos;
    QList<QJsonObject> audioStreams;
    for (const QJsonValue& v : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value(QLatin1String("codec_type")).toString();
        if (type == QLatin1String("video")) {
            // A cover image is listed as a video stream too, and only the attached_pic flag tells
            // it from moving video. The bit rate fallback below depends on the difference.
            const bool picture = s.value(QLatin1String("disposition"))
                                     .toObject()
                                     .value(QLatin1String("attached_pic"))
                                     .toInt() != 0;
            (picture ? pictures : videos) << s.value(QLatin1String("index")).toInt(-1);
        } else if (type == QLatin1String("audio")) {
            audioStreams << s;
        }
    }
    if (audioStreams.isEmpty()) {
        *error = QStringLiteral("the file holds no audio stream");
        return std::nullopt;
    }
    // The stream asked for, else the first.
    QJsonObject s = audioStreams.first();
    // `stream` is an index among all streams, not a count of audio ones. With video 0 and audio 1
    // and 2, asking for 2 gives the second audio stream; asking for 0 gives stream 1.
    for (const QJsonObject& candidate : audioStreams)
        if (candidate.value(QLatin1String("index")).toInt(-1) == stream)
            s = candidate;

    SourceAudio audio;
    audio.stream = s.value(QLatin1String("index")).toInt(-1);
    audio.codec = s.value(QLatin1String("codec_name")).toString();
    audio.sampleFormat = s.value(QLatin1String("sample_fmt")).toString();
    // 0 stands for an unknown rate; copyArguments then gives no -ar, except for Opus.
    audio.sampleRate = int(jsonNumber(s.value(QLatin1String("sample_rate"))).value_or(0));
    audio.channels = s.value(QLatin1String("channels")).toInt();
    audio.duration = jsonNumber(s.value(QLatin1String("duration")));
    audio.pictures = pictures;
    audio.videos = videos;
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    // Some containers, Matroska for one, often state the length only for the whole file.
    if (!audio.duration)
        audio.duration = jsonNumber(format.value(QLatin1String("duration")));
    if (const std::optional<double> rate = jsonNumber(s.value(QLatin1String("bit_rate"))))
        audio.bitRate = qint64(*rate);
    // Ogg tells no Opus stream's rate: the file's is the stream's when it holds no other
    // stream but pictures (cover art), which add only their bytes: a little more, never less.
    if (!audio.bitRate && audioStreams.size() == 1 && videos.isEmpty())
        if (const std::optional<double> rate = jsonNumber(format.value(QLatin1String("bit_rate"))))
            audio.bitRate = qint64(*rate);
    return audio;
}

// A gain moves loudness and true peak by the same number of dB, so the copy's peak can be told
// beforehand. Take -20 LUFS, a peak of -5.2 dBTP and a target of -16 and -1: the gain is 4 and the
// new peak -1.2. That is under -1 for a lossless codec, so Gain, but over -1.5 for a lossy one, so
// Loudnorm.
CopyChoice chooseCopyMethod(double integrated, std::optional<double> truePeak,
                            const CopyTarget& target, bool lossy) {
    CopyChoice choice;
    choice.gain = target.integrated - integrated;
    choice.peakLimit = target.truePeak - (lossy ? kLossyHeadroom : 0);
    // Compared at the two decimals the records show.
    const bool fits = !truePeak || std::round((*truePeak + choice.gain) * 100) <=
                                       std::round(choice.peakLimit * 100);
    choice.method = fits ? CopyMethod::Gain : CopyMethod::Loudnorm;
    return choice;
}

std::optional<LoudnormMeasurement> parseLoudnormOutput(const QByteArray& output, QString* error) {
    // Searched from the end, as other log lines come before the object. The nearest "{" before the
    // last "}" is its start only because loudnorm's object has no other object inside it.
    const int close = output.lastIndexOf('}');
    const int open = close < 0 ? -1 : output.lastIndexOf('{', close);
    if (open < 0) {
        *error = QStringLiteral("FFmpeg's loudnorm printed no measurement");
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(output.mid(open, close - open + 1));
    const QJsonObject o = doc.object();
    const auto figure = [&o](const char* key) { return jsonNumber(o.value(QLatin1String(key))); };
    const std::optional<double> i = figure("input_i");
    const std::optional<double> tp = figure("input_tp");
    const std::optional<double> lra = figure("input_lra");
    const std::optional<double> thresh = figure("input_thresh");
    const std::optional<double> offset = figure("target_offset");
    // The second pass needs all five figures. When input_i is there but one of them is no finite
    // number, loudnorm did run, and the message points to silence instead of missing output.
    if (!i || !tp || !lra || !thresh || !offset) {
        *error = doc.isObject() && o.contains(QLatin1String("input_i"))
                     ? QStringLiteral("FFmpeg's loudnorm measured no loudness (silence?)")
                     : QStringLiteral("FFmpeg's loudnorm printed no measurement");
        return std::nullopt;
    }
    return LoudnormMeasurement{*i, *tp, *lra, *thresh, *offset};
}

QString loudnormFilter(const CopyTarget& target, double peakLimit, double range,
                       const std::optional<LoudnormMeasurement>& measured) {
    // The range target follows the measured range within 7 to 50 LU: 4.2 gives LRA=7, 12.3 stays.
    // Finiteness is tested first because NaN would come through std::clamp unchanged.
    const double lra = std::clamp(std::isfinite(range) ? range : kMinLoudnormRange,
                                  kMinLoudnormRange, kMaxLoudnormRange);
    QString filter =
        QStringLiteral("loudnorm=I=%1:TP=%2:LRA=%3")
            .arg(optionNumber(target.integrated), optionNumber(peakLimit), optionNumber(lra));
    // Whether figures are given tells the two passes apart. The first has none and must print its
    // JSON for parseLoudnormOutput; the second feeds them back, so that loudnorm can keep to one
    // steady gain where the peak allows.
    if (measured) {
        // loudnorm takes its measured figures within these bounds.
        filter += QStringLiteral(":measured_I=%1:measured_LRA=%2:measured_TP=%3:"
                                 "measured_thresh=%4:offset=%5:linear=true")
                      .arg(optionNumber(std::clamp(measured->integrated, -99.0, 0.0)),
                           optionNumber(std::clamp(measured->range, 0.0, 99.0)),
                           optionNumber(std::clamp(measured->truePeak, -99.0, 99.0)),
                           optionNumber(std::clamp(measured->threshold, -99.0, 0.0)),
                           optionNumber(std::clamp(measured->offset, -99.0, 99.0)));
    } else {
        filter += QStringLiteral(":print_format=json");
    }
    return filter;
}

QStringList loudnormPassArguments(const QString& path, const SourceAudio& source,
                                  const CopyTarget& target, double peakLimit, double range) {
    // The log level has to be info, since loudnorm prints its JSON at that level. The JSON comes
    // on standard error and the progress lines on standard output, so the two do not mix. The null
    // muxer throws the audio away.
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"),
            QStringLiteral("info"),
            QStringLiteral("-i"),
            fileInput(path),
            QStringLiteral("-map"),
            QStringLiteral("0:%1").arg(source.stream),
            QStringLiteral("-af"),
            loudnormFilter(target, peakLimit, range, std::nullopt),
            QStringLiteral("-progress"),
            QStringLiteral("pipe:1"),
            QStringLiteral("-f"),
            QStringLiteral("null"),
            QStringLiteral("-")};
}

QString gainFilter(double gain) {
    return QStringLiteral("volume=%1dB:precision=double").arg(optionNumber(gain));
}

int copySampleRate(const CopyCodec& codec, int sourceRate) {
    if (codec.codec == QLatin1String("opus")) {
        // 44100 is not among the rates and becomes 48000, and so does an unknown rate of 0; 16000
        // stays.
        static const QList<int> rates = {48000, 24000, 16000, 12000, 8000};
        return rates.contains(sourceRate) ? sourceRate : 48000;
    }
    return sourceRate;
}

QStringList copyArguments(const CopyJob& job) {
    // FFmpeg applies options to the file named after them, so the output's follow -i and its name
    // comes last. -y is needed because write() has already created the temporary output.
    QStringList a = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                     QStringLiteral("-nostats"),     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),        QStringLiteral("-y"),
                     QStringLiteral("-i"),           fileInput(job.source)};
    // An explicit map turns off FFmpeg's own choice of streams, so whatever else the copy is to
    // keep has to be mapped as well.
    a << QStringLiteral("-map") << QStringLiteral("0:%1").arg(job.audio.stream);
    const QString extension = QFileInfo(job.output).suffix();
    if (job.keepPictures && takesPictures(extension)) {
        for (int index : job.audio.pictures)
            a << QStringLiteral("-map") << QStringLiteral("0:%1").arg(index);
        for (int index : job.audio.videos)
            a << QStringLiteral("-map") << QStringLiteral("0:%1").arg(index);
        a << QStringLiteral("-c:v") << QStringLiteral("copy");
    }
    a << QStringLiteral("-map_metadata") << QStringLiteral("0") << QStringLiteral("-map_chapters")
      << QStringLiteral("0");
    // An empty value deletes the tag. It is given for the file and for the audio stream, since Ogg
    // keeps its tags on the stream.
    for (const QString& tag : staleGainTags())
        a << QStringLiteral("-metadata") << tag + QLatin1Char('=')
          << QStringLiteral("-metadata:s:a") << tag + QLatin1Char('=');

    a << QStringLiteral("-af") << job.filter;
    a << QStringLiteral("-c:a") << job.codec.encoder;
    // The source's bit rate is passed on only to the same codec: a FLAC's rate says nothing of
    // what an MP3 needs, so the encoder's default stands there. A PCM codec's name already fixes
    // its sample format, which leaves FLAC and ALAC for the second branch.
    if (job.codec.lossy) {
        if (job.audio.bitRate && job.codec.codec == job.audio.codec) {
            a << QStringLiteral("-b:a") << QString::number(*job.audio.bitRate);
            // The source's rate is what its encoder gave on average, not what it was asked
            // for: Opus's free VBR would give the copy another average (a third less for
            // noise, a quarter more for tones), its constrained VBR gives the same.
            if (job.codec.codec == QLatin1String("opus"))
                a << QStringLiteral("-vbr") << QStringLiteral("constrained");
        }
    } else if (job.codec.codec == job.audio.codec && !job.audio.sampleFormat.isEmpty() &&
               !job.codec.codec.startsWith(QLatin1String("pcm_"))) {
        // The same depth as the source's (a 16-bit FLAC stays 16-bit).
        a << QStringLiteral("-sample_fmt") << job.audio.sampleFormat;
    }
    // loudnorm works at 192 kHz: the copy comes back to the source's rate. (An aresample
    // after loudnorm in the filter itself fails to negotiate a channel layout in FFmpeg 5.)
    const int rate = copySampleRate(job.codec, job.audio.sampleRate);
    if (rate > 0)
        a << QStringLiteral("-ar") << QString::number(rate);
    a << QStringLiteral("-progress") << QStringLiteral("pipe:1");
    a << fileInput(job.output);
    return a;
}

std::optional<double> progressSeconds(const QByteArray& text) {
    const QByteArray key = "out_time_us=";
    int at = text.lastIndexOf(key);
    // Goes backwards, since the newest time counts. A hit must start a line and that line must be
    // complete: a chunk that ends in "out_time_us=15" may be the beginning of 1500000. A value
    // such as "N/A" or a negative one sends the search to the line before.
    while (at >= 0) {
        const int end = text.indexOf('\n', at);
        if ((at == 0 || text.at(at - 1) == '\n') && end >= 0) {
            const QByteArray value = text.mid(at + key.size(), end - at - key.size()).trimmed();
            bool ok = false;
            const qint64 us = value.toLongLong(&ok);
            if (ok && us >= 0)
                return double(us) / 1e6;
        }
        // A hit at 0 is the last possible one; lastIndexOf from -1 would begin at the end again
        // and never finish.
        at = at > 0 ? text.lastIndexOf(key, at - 1) : -1;
    }
    return std::nullopt;
}

QString copyPath(const QString& source, const QString& outputDir, const QString& extension) {
    const QFileInfo info(source);
    const QString dir = outputDir.isEmpty() ? info.absolutePath() : outputDir;
    // Only the last suffix is cut: "a.b.flac" with "mp3" becomes "a.b.normalized.mp3".
    const QString name = info.completeBaseName() + QStringLiteral(".normalized") +
                         (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    return QDir(dir).filePath(name);
}

bool sameFile(const QString& a, const QString& b) {
#ifndef Q_OS_WIN
    // stat follows links, and one file has the same device and inode under all its names, hard
    // links included. A path that cannot be looked up, such as a copy not yet written, gives no
    // match.
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca.compare(QFileInfo(b).canonicalFilePath(), Qt::CaseInsensitive) == 0;
#endif
}

} // namespace quorla
