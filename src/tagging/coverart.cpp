/*
 * Reads the pictures of one audio file and adds them to an Ogg file's comment, in two stages. The
 * first gathers them as FLAC pictures, the type a Xiph comment accepts, and closes the source. The
 * second lets TagLib edit a copy held by FileReplacement, through a CheckedFileStream that catches
 * failed writes. An error returns before commit(), so the target is replaced only after a save
 * without errors.
 */
#include "tagging/coverart.h"

#include "tagging/checkedfilestream.h"
#include "tagging/filereplacement.h"

#include <memory>
#include <QFile>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <vector>

namespace quorla {

namespace {

using Pictures = std::vector<std::unique_ptr<TagLib::FLAC::Picture>>;

// A picture as a FLAC picture block, owned by the caller.
std::unique_ptr<TagLib::FLAC::Picture> picture(const TagLib::ByteVector& data,
                                               const TagLib::String& mimeType,
                                               TagLib::FLAC::Picture::Type type,
                                               const TagLib::String& description) {
    // Only these four fields are set; width, height and colour depth keep TagLib's defaults.
    auto p = std::make_unique<TagLib::FLAC::Picture>();
    p->setData(data);
    p->setMimeType(mimeType);
    p->setType(type);
    p->setDescription(description);
    return p;
}

// The listed pictures belong to TagLib's file object, which is gone before they are used, so each
// is rendered to bytes and parsed into a new one.
void addXiphPictures(Pictures& pictures, const TagLib::List<TagLib::FLAC::Picture*>& list) {
    for (const TagLib::FLAC::Picture* p : list)
        pictures.push_back(std::make_unique<TagLib::FLAC::Picture>(p->render()));
}

const char* mp4MimeType(TagLib::MP4::CoverArt::Format format) {
    switch (format) {
    case TagLib::MP4::CoverArt::PNG:
        return "image/png";
    case TagLib::MP4::CoverArt::BMP:
        return "image/bmp";
    case TagLib::MP4::CoverArt::GIF:
        return "image/gif";
    default:
        // Also taken for a format the atom leaves unknown.
        return "image/jpeg";
    }
}

// The pictures TagLib reads from the file, whatever its kind.
Pictures readPictures(TagLib::File* file) {
    // The class of the opened file decides where to look; a kind not handled here gives an empty
    // list, which the caller reports as no picture.
    Pictures pictures;
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        addXiphPictures(pictures, flac->pictureList());
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        if (vorbis->tag())
            addXiphPictures(pictures, vorbis->tag()->pictureList());
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        if (opus->tag())
            addXiphPictures(pictures, opus->tag()->pictureList());
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        // A frame listed under APIC need not be an AttachedPictureFrame object, so the cast skips
        // others. ID3v2 and FLAC number picture types alike (3 is the front cover in both), so the
        // type is cast unchanged.
        if (TagLib::ID3v2::Tag* tag = mpeg->ID3v2Tag())
            for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
                if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
                    pictures.push_back(
                        picture(apic->picture(), apic->mimeType(),
                                static_cast<TagLib::FLAC::Picture::Type>(apic->type()),
                                apic->description()));
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        // A "covr" item carries neither type nor description, hence front cover and an empty text.
        if (TagLib::MP4::Tag* tag = mp4->tag(); tag && tag->contains("covr"))
            for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList())
                pictures.push_back(picture(art.data(), mp4MimeType(art.format()),
                                           TagLib::FLAC::Picture::FrontCover, TagLib::String()));
    }
    return pictures;
}

} // namespace

QString copyCoverArtIntoOgg(const QString& source, const QString& ogg) {
    // Declared outside the block so that the pictures outlive the source's stream and TagLib
    // objects.
    Pictures pictures;
    {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return QStringLiteral("cannot read %1").arg(file.errorString());
        CheckedFileStream stream(file);
        // False skips the audio properties; only the tags are needed.
        const TagLib::FileRef ref(&stream, false);
        if (!ref.isNull())
            pictures = readPictures(ref.file());
        // Checked before the list is, so that a read error is not reported as a missing picture,
        // and a list cut short by one is not used.
        if (stream.failed())
            return stream.error();
    }
    if (pictures.empty())
        return QStringLiteral("no picture could be read from the file");

    // Made only once there is a picture to add, which spares copying the whole file for nothing.
    FileReplacement replacement(ogg);
    if (!replacement.prepare())
        return replacement.error();
    {
        CheckedFileStream stream(replacement.copy());
        // Declared after the stream and so destroyed before it; `comment` points into this object
        // and owns nothing.
        std::unique_ptr<TagLib::File> file;
        TagLib::Ogg::XiphComment* comment = nullptr;
        // The kind is told from the content, as the copy's temporary name has no extension.
        if (TagLib::Ogg::Opus::File::isSupported(&stream)) {
            auto opus = std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
            comment = opus->isValid() ? opus->tag() : nullptr;
            file = std::move(opus);
        } else if (TagLib::Ogg::Vorbis::File::isSupported(&stream)) {
            auto vorbis = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
            comment = vorbis->isValid() ? vorbis->tag() : nullptr;
            file = std::move(vorbis);
        }
        // Null when neither kind matched, when the file did not parse, or when it has no comment.
        if (!comment)
            return QStringLiteral("the copy is no Ogg Vorbis or Opus file TagLib can write");
        // Adds to the pictures the comment already has; a second call with the same files would
        // give each one twice.
        for (std::unique_ptr<TagLib::FLAC::Picture>& p : pictures)
            comment->addPicture(p.release()); // the comment owns it now
        // save() can report success although a write failed, so the stream is asked first; its
        // message also names the cause.
        const bool saved = file->save();
        if (stream.failed())
            return stream.error();
        if (!saved)
            return QStringLiteral("TagLib could not save the pictures");
    }
    // Runs after the block has ended, when no TagLib object or stream uses the copy that commit()
    // closes.
    return replacement.commit() ? QString() : replacement.error();
}

} // namespace quorla
