/*
 * Reads and writes loudness gain fields through TagLib, one code path for each tag layout. A write
 * first reads the file, which also settles its format; that format then picks the field names and
 * texts, the TagLib class to open and the casts made on it, so the same value must be passed
 * through the whole call. Changes go into a copy, which is opened again and compared with the
 * wanted fields before it replaces the file. The reading helpers serve both the first look and
 * that check, so both judge fields by the same rules.
 */
#include "tagging/gaintags.h"

#include "tagging/checkedfilestream.h"
#include "tagging/filereplacement.h"

#include <cerrno>
#include <memory>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorla {

namespace {

const QString kTrackGain = QStringLiteral("REPLAYGAIN_TRACK_GAIN");
const QString kTrackPeak = QStringLiteral("REPLAYGAIN_TRACK_PEAK");
const QString kAlbumGain = QStringLiteral("REPLAYGAIN_ALBUM_GAIN");
const QString kAlbumPeak = QStringLiteral("REPLAYGAIN_ALBUM_PEAK");
const QString kR128Track = QStringLiteral("R128_TRACK_GAIN");
const QString kR128Album = QStringLiteral("R128_ALBUM_GAIN");
// iTunes's freeform atoms: "----", then the mean (a reverse domain) and the name.
const QString kMp4Prefix = QStringLiteral("----:com.apple.iTunes:");

// The encoding must be named: TagLib takes a std::string as Latin-1 unless told otherwise, and
// would split each non-ASCII character into several.
TagLib::String toTagLib(const QString& text) {
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// `true` asks for UTF-8, which is what fromStdString() expects.
QString fromTagLib(const TagLib::String& text) {
    return QString::fromStdString(text.to8Bit(true));
}

// A test of the prefix alone, so fields beyond the ones written here are reported as well, such as
// a REPLAYGAIN_ name with another ending.
bool isGainField(const QString& name) {
    return name.startsWith(QLatin1String("REPLAYGAIN_"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("R128_"), Qt::CaseInsensitive);
}

TagFormat detect(TagLib::IOStream* stream) {
    // The weakest test (an MPEG frame header somewhere near the start) goes last.
    if (TagLib::Ogg::Opus::File::isSupported(stream))
        return TagFormat::Opus;
    if (TagLib::Ogg::Vorbis::File::isSupported(stream))
        return TagFormat::OggVorbis;
    if (TagLib::FLAC::File::isSupported(stream))
        return TagFormat::Flac;
    if (TagLib::MP4::File::isSupported(stream))
        return TagFormat::Mp4;
    if (TagLib::RIFF::WAV::File::isSupported(stream))
        return TagFormat::Wav;
    if (TagLib::MPEG::File::isSupported(stream))
        return TagFormat::Mp3;
    return TagFormat::Other;
}

// Null when the format has no tags handled here or TagLib finds the file invalid. The stream is
// not owned by the returned file and must outlive it: callers declare the stream first, so that it
// is destroyed last.
std::unique_ptr<TagLib::File> openTagFile(TagFormat format, TagLib::IOStream* stream) {
    std::unique_ptr<TagLib::File> file;
    switch (format) {
    case TagFormat::Mp3:
        // The last argument, here and below, skips the audio properties: only the tags are needed.
        file = std::make_unique<TagLib::MPEG::File>(stream, TagLib::ID3v2::FrameFactory::instance(),
                                                    false);
        break;
    case TagFormat::Flac:
        file = std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(),
                                                    false);
        break;
    case TagFormat::OggVorbis:
        file = std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
        break;
    case TagFormat::Opus:
        file = std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
        break;
    case TagFormat::Mp4:
        file = std::make_unique<TagLib::MP4::File>(stream, false);
        break;
    case TagFormat::Wav:
    case TagFormat::Other:
        break;
    }
    if (file && !file->isValid())
        file.reset();
    return file;
}

// The Vorbis comment a file of a Xiph format carries; made when `create` and it has none.
TagLib::Ogg::XiphComment* xiphComment(TagLib::File& file, TagFormat format, bool create) {
    // The casts are unchecked, so `format` must be the one `file` was opened with. `create`
    // matters for FLAC alone, where the comment is an optional block; the two Ogg formats hand out
    // the tag they already have.
    switch (format) {
    case TagFormat::Flac:
        return static_cast<TagLib::FLAC::File&>(file).xiphComment(create);
    case TagFormat::OggVorbis:
        return static_cast<TagLib::Ogg::Vorbis::File&>(file).tag();
    case TagFormat::Opus:
        return static_cast<TagLib::Ogg::Opus::File&>(file).tag();
    default:
        return nullptr;
    }
}

GainFields readFields(TagLib::File& file, TagFormat format) {
    GainFields fields;
    // Gives one entry for each value, not for each name: a comment with two REPLAYGAIN_TRACK_GAIN
    // values yields two entries, and holds() can then tell that the field is duplicated. Names are
    // put in capitals, values are kept as they are.
    const auto add = [&](const QString& name, const TagLib::StringList& values) {
        if (!isGainField(name))
            return;
        for (const TagLib::String& value : values)
            fields.push_back({name.toUpper(), fromTagLib(value)});
    };
    if (format == TagFormat::Mp3) {
        auto& mpeg = static_cast<TagLib::MPEG::File&>(file);
        if (TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag()) {
            for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX")) {
                // The list is chosen by frame ID, which does not prove the class of the frame
                // object, so a frame of another class is passed over.
                auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
                if (!text)
                    continue;
                TagLib::StringList values = text->fieldList();
                if (!values.isEmpty())
                    values.erase(values.begin()); // the description comes first
                add(fromTagLib(text->description()), values);
            }
        }
        // Older tools wrote their gains into an APE tag; players that read it would see them.
        if (TagLib::APE::Tag* ape = mpeg.APETag()) {
            // A gain present in both the ID3v2 and the APE tag is listed twice. holds() then
            // fails, and a write follows that leaves just the ID3v2 one.
            for (const auto& [key, item] : ape->itemListMap())
                add(fromTagLib(key), item.values());
        }
    } else if (format == TagFormat::Mp4) {
        auto& mp4 = static_cast<TagLib::MP4::File&>(file);
        if (TagLib::MP4::Tag* tag = mp4.tag()) {
            for (const auto& [key, item] : tag->itemMap()) {
                const QString name = fromTagLib(key);
                // "----:com.apple.iTunes:replaygain_track_gain" passes on as
                // "replaygain_track_gain", the form in which the other formats store the name.
                if (name.startsWith(kMp4Prefix, Qt::CaseInsensitive))
                    add(name.mid(kMp4Prefix.size()), item.toStringList());
            }
        }
    } else if (TagLib::Ogg::XiphComment* comment = xiphComment(file, format, false)) {
        // Reading passes `create` as false, so a FLAC file without a comment simply gives no
        // fields.
        for (const auto& [key, values] : comment->fieldListMap())
            add(fromTagLib(key), values);
    }
    return fields;
}

// Removes every field whose name is one of `names` in any letter case, then adds `fields`.
void replaceFields(TagLib::File& file, TagFormat format, const QStringList& names,
                   const GainFields& fields) {
    if (format == TagFormat::Mp3) {
        TagLib::ID3v2::Tag* tag = static_cast<TagLib::MPEG::File&>(file).ID3v2Tag(true);
        const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX"); // a copy: we remove
        // removeFrame() also deletes the frame, which leaves a dead pointer in the copied list;
        // the loop must not touch a frame after removing it.
        for (TagLib::ID3v2::Frame* frame : frames) {
            auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
            if (text && names.contains(fromTagLib(text->description()), Qt::CaseInsensitive))
                tag->removeFrame(frame);
        }
        // The same fields in an APE tag would contradict the new ones: they go, the tag's
        // other items stay.
        if (TagLib::APE::Tag* ape = static_cast<TagLib::MPEG::File&>(file).APETag()) {
            // Copied for the same reason as the frames: removing an item from the map being walked
            // would invalidate the iteration. APETag() is called without asking for creation, so a
            // file without an APE tag does not gain one.
            const TagLib::APE::ItemListMap items = ape->itemListMap();
            for (const auto& [key, item] : items)
                if (names.contains(fromTagLib(key), Qt::CaseInsensitive))
                    ape->removeItem(key);
        }
        // The tag takes ownership of each frame added, hence the bare `new`.
        for (const GainField& field : fields)
            // Plain ASCII texts, so Latin-1 serves ID3v2.3 and 2.4 alike.
            tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
                toTagLib(field.name), TagLib::StringList(toTagLib(field.value)),
                TagLib::String::Latin1));
    } else if (format == TagFormat::Mp4) {
        TagLib::MP4::Tag* tag = static_cast<TagLib::MP4::File&>(file).tag();
        // Removal has to come before setItem(): the map's keys are case-sensitive, so a lower-case
        // key from another tool would not be overwritten and would stay beside the new one.
        const TagLib::MP4::ItemMap items = tag->itemMap();
        for (const auto& [key, item] : items) {
            const QString name = fromTagLib(key);
            if (name.startsWith(kMp4Prefix, Qt::CaseInsensitive) &&
                names.contains(name.mid(kMp4Prefix.size()), Qt::CaseInsensitive))
                tag->removeItem(key);
        }
        for (const GainField& field : fields)
            tag->setItem(toTagLib(kMp4Prefix + field.name),
                         TagLib::MP4::Item(TagLib::StringList(toTagLib(field.value))));
    } else if (TagLib::Ogg::XiphComment* comment = xiphComment(file, format, true)) {
        const TagLib::Ogg::FieldListMap map = comment->fieldListMap();
        for (const auto& [key, values] : map)
            if (names.contains(fromTagLib(key), Qt::CaseInsensitive))
                comment->removeFields(key);
        // `false` appends instead of replacing; the old fields of these names are already gone at
        // this point.
        for (const GainField& field : fields)
            comment->addField(toTagLib(field.name), toTagLib(field.value), false);
    }
}

bool saveTagFile(TagLib::File& file, TagFormat format) {
    if (format != TagFormat::Mp3)
        return file.save();
    // replaceFields() has by now created an ID3v2 tag in memory if there was none, so ID3v2Tag()
    // alone says nothing about the file. hasID3v2Tag() tells whether the file itself came with
    // one.
    auto& mpeg = static_cast<TagLib::MPEG::File&>(file);
    // An ID3v2.3 tag stays 2.3 for the players that read no other; a new tag is 2.4. ID3v1 and
    // APE tags the file has are kept as they are.
    const bool v3 =
        mpeg.hasID3v2Tag() && mpeg.ID3v2Tag() && mpeg.ID3v2Tag()->header()->majorVersion() == 3;
    // AllTags with StripNone writes the tags present and strips none, and DoNotDuplicate keeps
    // TagLib from copying values between ID3v1 and ID3v2. An ID3v2.2 tag is saved as 2.4, since
    // only version 3 is singled out.
    return mpeg.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone,
                     v3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
}

// The names a write replaces: those it writes, and for Opus every ReplayGain field, which its
// players would otherwise apply on top of the R128 gains.
QStringList replacedNames(TagFormat format, const GainFields& fields) {
    // Names follow the fields given: for an MP3 with track figures only, the album names are not
    // in the list, and album gains already in the file stay.
    QStringList names;
    for (const GainField& field : fields)
        names << field.name;
    if (format == TagFormat::Opus)
        names << kTrackGain << kTrackPeak << kAlbumGain << kAlbumPeak;
    return names;
}

// True when the file has exactly one field of each name written, with its text.
bool holds(const GainFields& stored, const GainFields& fields) {
    for (const GainField& field : fields) {
        // A matching text counts 1 and a different one 2, so the sum is 1 only for a single,
        // correct field. Absent gives 0, the right text twice gives 2, and one right beside one
        // stale gives 3. Stored names that are not in `fields` are not looked at.
        int count = 0;
        for (const GainField& have : stored)
            if (have.name.compare(field.name, Qt::CaseInsensitive) == 0)
                count += have.value == field.value ? 1 : 2;
        if (count != 1)
            return false;
    }
    return true;
}

// Opus files should carry no ReplayGain field beside the R128 gains.
bool holdsNoReplayGain(TagFormat format, const GainFields& stored) {
    // A separate test because holds() ignores names outside the written ones: an Opus file with
    // correct R128 gains and a leftover REPLAYGAIN_TRACK_GAIN would pass it.
    if (format != TagFormat::Opus)
        return true;
    for (const GainField& have : stored)
        if (have.name.startsWith(QLatin1String("REPLAYGAIN_"), Qt::CaseInsensitive))
            return false;
    return true;
}

// Why the file may not be written, or empty. A file without write permission for anyone is
// refused even where the system would let us write it (as the superuser).
QString readOnlyReason(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // 0222 is the write bit of owner, group and others: mode 0444 gives 0 and is refused here,
    // 0644 gives 0200 and goes on to access(). If stat() itself fails, access() decides.
    if (::stat(name.constData(), &info) == 0 && (info.st_mode & 0222) == 0)
        return QStringLiteral("the file is read-only");
    // errno must be read straight after access(), before another call can change it.
    if (::access(name.constData(), W_OK) != 0)
        return errno == EROFS ? QStringLiteral("the file is on a read-only file system")
                              : QStringLiteral("the file is read-only");
    return {};
#else
    return QFileInfo(path).isWritable() ? QString() : QStringLiteral("the file is read-only");
#endif
}

// The fields go along with the reason, so that the caller can still show what was to be written.
TagResult failure(TagFormat format, const GainFields& fields, const QString& why) {
    return {TagOutcome::Failed, format, fields, why};
}

} // namespace

QString tagFormatName(TagFormat format) {
    // No `default` here, so that a compiler can warn when a format is added without a name.
    switch (format) {
    case TagFormat::Mp3:
        return QStringLiteral("MP3");
    case TagFormat::Flac:
        return QStringLiteral("FLAC");
    case TagFormat::OggVorbis:
        return QStringLiteral("Ogg Vorbis");
    case TagFormat::Opus:
        return QStringLiteral("Opus");
    case TagFormat::Mp4:
        return QStringLiteral("MP4");
    case TagFormat::Wav:
        return QStringLiteral("WAV");
    case TagFormat::Other:
        break;
    }
    return QStringLiteral("other");
}

GainFields gainFields(TagFormat format, const GainTags& tags) {
    switch (format) {
    case TagFormat::Wav:
    case TagFormat::Other:
        return {};
    // Opus gets no peak, and its gain is a whole number of 1/256 dB steps: -16 LUFS gives (-23 +
    // 16) * 256 = "-1792", where the other formats would get "-2.00 dB".
    case TagFormat::Opus: {
        GainFields fields{{kR128Track, r128GainText(tags.track.integrated)}};
        if (tags.album)
            fields.push_back({kR128Album, r128GainText(tags.album->integrated)});
        return fields;
    }
    default:
        break;
    }
    // With -14.79 LUFS and a true peak of -0.1 dBTP, these are "-3.21 dB" and "0.988553".
    GainFields fields{{kTrackGain, gainText(tags.track.gain())},
                      {kTrackPeak, peakText(tags.track.peakRatio())}};
    if (tags.album) {
        fields.push_back({kAlbumGain, gainText(tags.album->gain())});
        fields.push_back({kAlbumPeak, peakText(tags.album->peakRatio())});
    }
    return fields;
}

StoredGainFields readGainTags(const QString& path) {
    StoredGainFields stored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        stored.error = file.errorString();
        return stored;
    }
    CheckedFileStream stream(file);
    stored.format = detect(&stream);
    if (stored.format == TagFormat::Wav || stored.format == TagFormat::Other)
        return stored;
    const std::unique_ptr<TagLib::File> tagFile = openTagFile(stored.format, &stream);
    if (!tagFile)
        stored.error = QStringLiteral("its tags cannot be read");
    else
        stored.fields = readFields(*tagFile, stored.format);
    // Asked last, so that a read error replaces the general message above. `fields` may then be
    // partly filled, so callers must look at `error` before using them.
    if (stream.failed())
        stored.error = stream.error();
    return stored;
}

TagResult writeGainTags(const QString& path, const GainTags& tags, bool dryRun) {
    const StoredGainFields before = readGainTags(path);
    // Worked out before the error test so that a failure can report them. A file that could not be
    // opened has the format Other and therefore no fields.
    const GainFields fields = gainFields(before.format, tags);
    if (!before.error.isEmpty())
        return failure(before.format, fields, before.error);
    if (before.format == TagFormat::Wav)
        return {TagOutcome::NotWritten,
                before.format,
                {},
                QStringLiteral("WAV files carry no ReplayGain tags that players read")};
    if (before.format == TagFormat::Other)
        return {TagOutcome::NotWritten,
                before.format,
                {},
                QStringLiteral("not a format that takes ReplayGain tags here (MP3, FLAC, "
                               "Ogg Vorbis, Opus, MP4)")};
    // Comes before the permission test: a read-only file that already holds the fields counts as
    // unchanged, not as failed.
    if (holds(before.fields, fields) && holdsNoReplayGain(before.format, before.fields))
        return {TagOutcome::Unchanged, before.format, fields, {}};
    // A rename needs write permission on the folder, not on the file, so without this test a
    // read-only file would be replaced. It precedes the dry run, which thus reports the same
    // refusal as a real one.
    const QString readOnly = readOnlyReason(path);
    if (!readOnly.isEmpty())
        return failure(before.format, fields, readOnly);
    if (dryRun)
        return {TagOutcome::WouldWrite, before.format, fields, {}};

    // Each return from here to commit() drops the copy through this object's destructor, so the
    // failure paths need no cleanup of their own.
    FileReplacement replacement(path);
    if (!replacement.prepare())
        return failure(before.format, fields, replacement.error());
    {
        // The block ends the TagLib file and its stream before the copy is read again.
        CheckedFileStream stream(replacement.copy());
        const std::unique_ptr<TagLib::File> tagFile = openTagFile(before.format, &stream);
        if (!tagFile)
            return failure(before.format, fields, QStringLiteral("its tags cannot be read"));
        replaceFields(*tagFile, before.format, replacedNames(before.format, fields), fields);
        const bool saved = saveTagFile(*tagFile, before.format);
        // Asked before `saved`: TagLib's stream writes return nothing, so save() can report
        // success after a failed write, and the stream's own error is the more exact reason.
        if (stream.failed())
            return failure(before.format, fields, stream.error());
        if (!saved)
            return failure(before.format, fields, QStringLiteral("TagLib could not save the tags"));
    }
    {
        // Read back from the copy before it takes the file's place.
        replacement.copy().seek(0);
        // A new stream and a new TagLib file parse the bytes in the copy; the objects used for
        // writing would only show what they hold in memory.
        CheckedFileStream stream(replacement.copy());
        const std::unique_ptr<TagLib::File> tagFile = openTagFile(before.format, &stream);
        const GainFields after = tagFile ? readFields(*tagFile, before.format) : GainFields();
        if (!tagFile || stream.failed() || !holds(after, fields) ||
            !holdsNoReplayGain(before.format, after))
            return failure(before.format, fields,
                           QStringLiteral("the tags did not read back as written"));
    }
    // The one step that touches the original, reached only after the copy has passed the check.
    if (!replacement.commit())
        return failure(before.format, fields, replacement.error());
    return {TagOutcome::Written, before.format, fields, {}};
}

} // namespace quorla
