// ReplayGain tags written into real files made by Debian's FFmpeg: the packets stay the same
// (FFmpeg's framemd5 of the stream copied), the fields read back, and a write that cannot go
// through leaves the file byte for byte as it was.
#include "support/media.h"
#include "support/testenv.h"
#include "tagging/checkedfilestream.h"
#include "tagging/gaintags.h"
#include "tagging/replaygain.h"

#include <cmath>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/mount.h>
#include <sys/stat.h>
#include <taglib/apetag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>

// Texts and fields shown as text when a check fails.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
void PrintTo(const QStringList& list, std::ostream* out) {
    *out << list.join(", ").toStdString();
}
namespace quorla {
void PrintTo(const GainField& field, std::ostream* out) {
    *out << field.name.toStdString() << '=' << field.value.toStdString();
}
} // namespace quorla

using namespace quorla;
using quorla::test::makeMedia;
using quorla::test::packetChecksums;
using quorla::test::probedTag;
using quorla::test::readBytes;

namespace {

// One second of a tone in each format; `extra` goes before the output (metadata, say).
struct Kind {
    const char* name;   // file name
    TagFormat format;   // as its content tells
    QStringList encode; // FFmpeg's output options
};

const Kind kKinds[] = {
    {"tone.mp3", TagFormat::Mp3, {"-c:a", "libmp3lame", "-b:a", "128k"}},
    {"tone.flac", TagFormat::Flac, {"-c:a", "flac"}},
    {"tone.ogg", TagFormat::OggVorbis, {"-c:a", "libvorbis"}},
    {"tone.opus", TagFormat::Opus, {"-c:a", "libopus"}},
    {"tone.m4a", TagFormat::Mp4, {"-c:a", "aac"}},
    {"tone.wav", TagFormat::Wav, {"-c:a", "pcm_s16le"}},
};

bool makeTone(const QString& path, const QStringList& encode, const QStringList& extra = {}) {
    return makeMedia(path,
                     QStringList{"-f", "lavfi", "-i",
                                 "sine=frequency=997:duration=1:sample_rate=48000", "-ac", "2"} +
                         encode + extra);
}

// Files in the folder besides the ones named: a copy left behind.
QStringList strayFiles(const QString& folder, const QStringList& expected) {
    QStringList stray;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (!expected.contains(name))
            stray << name;
    return stray;
}

GainTags trackAt(double integrated, double truePeak) {
    return {{integrated, truePeak}, std::nullopt};
}

GainTags albumAt(double integrated, double truePeak, double albumIntegrated, double albumPeak) {
    return {{integrated, truePeak}, GainFigures{albumIntegrated, albumPeak}};
}

// The texts players read: two decimals and " dB", never a negative zero; six decimals of a
// linear peak; R128 gains in 1/256 dB against -23 LUFS, held to 16 bits; and read back.
TEST(ReplayGainText, FiguresBecomeTheTextsPlayersRead) {
    EXPECT_EQ(gainText(GainFigures{-14.0, 0}.gain()), "-4.00 dB");
    EXPECT_EQ(gainText(GainFigures{-23.456, 0}.gain()), "5.46 dB");
    EXPECT_EQ(gainText(-0.004), "0.00 dB");
    // Rounded as the record rounds the same gain, though the double nearest 8.145 lies just
    // under it.
    EXPECT_EQ(gainText(8.145), "8.15 dB");
    EXPECT_EQ(peakText(GainFigures{0, -1.0}.peakRatio()), "0.891251");
    EXPECT_EQ(peakText(GainFigures{0, 0.5}.peakRatio()), "1.059254");
    EXPECT_EQ(r128Gain(-23.0), 0);
    EXPECT_EQ(r128Gain(-18.0), -1280);
    EXPECT_EQ(r128Gain(-30.5), 1920);
    EXPECT_EQ(r128Gain(-200.0), 32767);
    EXPECT_EQ(r128Gain(200.0), -32768);
    EXPECT_EQ(readGainText("-3.21 dB"), -3.21);
    EXPECT_EQ(readGainText("+1.50dB"), 1.5);
    EXPECT_EQ(readGainText("loud"), std::nullopt);
    EXPECT_DOUBLE_EQ(*readR128GainText("-1280"), 0.0);
    EXPECT_EQ(readR128GainText("40000"), std::nullopt);
}

// The stream TagLib writes through moves bytes to open and close gaps like TagLib's own memory
// stream does, across chunk edges, and says when a write failed.
TEST(CheckedFileStream, InsertsAndRemovesLikeTagLibsOwnStream) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bytes");
    QByteArray start(100, '\0');
    for (int i = 0; i < start.size(); ++i)
        start[i] = char('a' + i % 26);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(start);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    CheckedFileStream checked(file, 7); // small chunks, so every move crosses several
    TagLib::ByteVector memory(start.constData(), start.size());
    TagLib::ByteVectorStream reference(memory);
    QRandomGenerator random(1770);
    for (int step = 0; step < 300; ++step) {
        const long size = reference.length();
        const auto start = static_cast<unsigned long>(random.bounded(int(size) + 1));
        const QByteArray bytes(random.bounded(30), char('A' + step % 26));
        const TagLib::ByteVector data(bytes.constData(), bytes.size());
        switch (random.bounded(3)) {
        case 0: {
            const auto replace = static_cast<unsigned long>(random.bounded(int(size - start) + 1));
            checked.insert(data, start, replace);
            reference.insert(data, start, replace);
            break;
        }
        case 1: {
            const auto length = static_cast<unsigned long>(random.bounded(int(size - start) + 1));
            checked.removeBlock(start, length);
            reference.removeBlock(start, length);
            break;
        }
        default:
            checked.seek(long(start));
            reference.seek(long(start));
            checked.writeBlock(data);
            reference.writeBlock(data);
        }
        ASSERT_EQ(checked.length(), reference.length()) << "step " << step;
        checked.seek(0);
        reference.seek(0);
        ASSERT_EQ(checked.readBlock(100000), reference.readBlock(100000)) << "step " << step;
    }
    EXPECT_FALSE(checked.failed());

    const test::FileSizeLimit limit(QFileInfo(path).size());
    checked.insert(TagLib::ByteVector(10, 'x'), 0, 0);
    EXPECT_TRUE(checked.failed());
    EXPECT_TRUE(checked.error().contains("too large")) << checked.error().toStdString();
}

// Every format takes its fields and reads them back, FFmpeg sees the same packets before and
// after, and a WAV file is left byte for byte as it was.
TEST(GainTags, EachFormatTakesItsFieldsAndKeepsItsAudio) {
    QTemporaryDir dir;
    const GainTags tags = albumAt(-14.2, -1.3, -13.1, -0.4);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const QString path = dir.filePath(kind.name);
        ASSERT_TRUE(makeTone(path, kind.encode));
        const QString packets = packetChecksums(path);
        const QByteArray bytes = readBytes(path);

        const TagResult result = writeGainTags(path, tags);
        const StoredGainFields stored = readGainTags(path);

        EXPECT_EQ(result.format, kind.format);
        EXPECT_EQ(stored.format, kind.format);
        EXPECT_EQ(stored.error, "");
        EXPECT_EQ(packetChecksums(path), packets);
        if (kind.format == TagFormat::Wav) {
            EXPECT_EQ(result.outcome, TagOutcome::NotWritten);
            EXPECT_NE(result.reason, "");
            EXPECT_TRUE(result.fields.empty());
            EXPECT_EQ(readBytes(path), bytes);
            continue;
        }
        EXPECT_EQ(result.outcome, TagOutcome::Written) << result.reason.toStdString();
        const GainFields expected =
            kind.format == TagFormat::Opus
                ? GainFields{{"R128_TRACK_GAIN", "-2253"}, {"R128_ALBUM_GAIN", "-2534"}}
                : GainFields{{"REPLAYGAIN_TRACK_GAIN", "-3.80 dB"},
                             {"REPLAYGAIN_TRACK_PEAK", "0.860994"},
                             {"REPLAYGAIN_ALBUM_GAIN", "-4.90 dB"},
                             {"REPLAYGAIN_ALBUM_PEAK", "0.954993"}};
        EXPECT_EQ(result.fields, expected);
        GainFields sortedStored = stored.fields;
        std::sort(sortedStored.begin(), sortedStored.end(),
                  [&](const GainField& a, const GainField& b) {
                      const auto rank = [&](const GainField& f) {
                          return std::find(expected.begin(), expected.end(), f) - expected.begin();
                      };
                      return rank(a) < rank(b);
                  });
        EXPECT_EQ(sortedStored, expected);
        // FFmpeg, which players use, finds the gain where it looks.
        const QString gainKey =
            kind.format == TagFormat::Opus ? "R128_TRACK_GAIN" : "REPLAYGAIN_TRACK_GAIN";
        EXPECT_EQ(probedTag(path, gainKey), expected.front().value);
    }
}

// Tagging again replaces the earlier fields (whatever their letter case) instead of adding
// beside them, keeps the file's other tags and an album's fields when only the track is written;
// the same figures again rewrite nothing; an Opus file loses ReplayGain fields its players would
// apply on top of its R128 gains, an MP3 file the gains an APE tag holds.
TEST(GainTags, TaggingAgainReplacesTheFieldsAndKeepsTheRest) {
    QTemporaryDir dir;
    const QStringList earlier{"-metadata", "title=Quiet piece",
                              "-metadata", "replaygain_track_gain=+9.99 dB",
                              "-metadata", "replaygain_album_gain=+8.88 dB"};
    for (const Kind& kind : kKinds) {
        if (kind.format == TagFormat::Wav || kind.format == TagFormat::Mp4)
            continue; // FFmpeg writes no freeform atoms into MP4; done below
        SCOPED_TRACE(kind.name);
        const QString path = dir.filePath(kind.name);
        ASSERT_TRUE(makeTone(path, kind.encode, earlier));
        const QString packets = packetChecksums(path);
        ASSERT_TRUE(readGainTags(path).fields.size() >= 2) << "FFmpeg wrote no gain fields";

        EXPECT_EQ(writeGainTags(path, trackAt(-20.0, -3.0)).outcome, TagOutcome::Written);
        const StoredGainFields stored = readGainTags(path);
        if (kind.format == TagFormat::Opus) {
            EXPECT_EQ(stored.fields, (GainFields{{"R128_TRACK_GAIN", "-768"}}));
        } else {
            GainFields fields = stored.fields;
            std::sort(fields.begin(), fields.end(),
                      [](const GainField& a, const GainField& b) { return a.name < b.name; });
            EXPECT_EQ(fields, (GainFields{{"REPLAYGAIN_ALBUM_GAIN", "+8.88 dB"},
                                          {"REPLAYGAIN_TRACK_GAIN", "2.00 dB"},
                                          {"REPLAYGAIN_TRACK_PEAK", "0.707946"}}));
        }
        EXPECT_EQ(probedTag(path, "title"), "Quiet piece");
        EXPECT_EQ(packetChecksums(path), packets);

        const QByteArray tagged = readBytes(path);
        const TagResult again = writeGainTags(path, trackAt(-20.0, -3.0));
        EXPECT_EQ(again.outcome, TagOutcome::Unchanged);
        EXPECT_EQ(readBytes(path), tagged);
    }

    // An MP3 whose gains an older tool wrote into an APE tag: those the new fields replace go
    // from there too, the APE tag's other items stay.
    const QString ape = dir.filePath("ape.mp3");
    ASSERT_TRUE(makeTone(ape, {"-c:a", "libmp3lame"}));
    {
        TagLib::MPEG::File file(QFile::encodeName(ape).constData());
        TagLib::APE::Tag* tag = file.APETag(true);
        tag->addValue("REPLAYGAIN_TRACK_GAIN", "+7.00 dB");
        tag->addValue("REPLAYGAIN_ALBUM_GAIN", "+6.00 dB");
        tag->addValue("MP3GAIN_MINMAX", "100,200");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone));
    }
    const QString apePackets = packetChecksums(ape);
    EXPECT_EQ(writeGainTags(ape, trackAt(-20.0, -3.0)).outcome, TagOutcome::Written);
    GainFields apeFields = readGainTags(ape).fields;
    std::sort(apeFields.begin(), apeFields.end(),
              [](const GainField& a, const GainField& b) { return a.name < b.name; });
    EXPECT_EQ(apeFields, (GainFields{{"REPLAYGAIN_ALBUM_GAIN", "+6.00 dB"},
                                     {"REPLAYGAIN_TRACK_GAIN", "2.00 dB"},
                                     {"REPLAYGAIN_TRACK_PEAK", "0.707946"}}));
    {
        TagLib::MPEG::File file(QFile::encodeName(ape).constData());
        ASSERT_TRUE(file.APETag());
        EXPECT_TRUE(file.APETag()->itemListMap().contains("MP3GAIN_MINMAX"));
    }
    EXPECT_EQ(packetChecksums(ape), apePackets);

    const QString m4a = dir.filePath("again.m4a");
    ASSERT_TRUE(makeTone(m4a, {"-c:a", "aac"}, {"-metadata", "title=Quiet piece"}));
    ASSERT_EQ(writeGainTags(m4a, albumAt(-10, -1, -11, -0.5)).outcome, TagOutcome::Written);
    ASSERT_EQ(writeGainTags(m4a, trackAt(-12, -2)).outcome, TagOutcome::Written);
    GainFields fields = readGainTags(m4a).fields;
    std::sort(fields.begin(), fields.end(),
              [](const GainField& a, const GainField& b) { return a.name < b.name; });
    EXPECT_EQ(fields, (GainFields{{"REPLAYGAIN_ALBUM_GAIN", "-7.00 dB"},
                                  {"REPLAYGAIN_ALBUM_PEAK", "0.944061"},
                                  {"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"},
                                  {"REPLAYGAIN_TRACK_PEAK", "0.794328"}}));
    EXPECT_EQ(probedTag(m4a, "title"), "Quiet piece");
}

// The tagged file keeps its permissions; a symbolic link stays a link and its file is tagged.
// A dry run and a read-only file leave the file as it was, the latter with a reason.
TEST(GainTags, PermissionsLinksDryRunsAndReadOnlyFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.flac");
    ASSERT_TRUE(makeTone(path, {"-c:a", "flac"}));
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString link = dir.filePath("link.flac");
    ASSERT_TRUE(QFile::link(path, link));
    const QByteArray bytes = readBytes(path);

    const TagResult dry = writeGainTags(link, trackAt(-16, -1), true);
    EXPECT_EQ(dry.outcome, TagOutcome::WouldWrite);
    EXPECT_EQ(dry.fields.size(), 2u);
    EXPECT_EQ(readBytes(path), bytes);

    EXPECT_EQ(writeGainTags(link, trackAt(-16, -1)).outcome, TagOutcome::Written);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readGainTags(path).fields.size(), 2u);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(strayFiles(dir.path(), {"tone.flac", "link.flac"}), QStringList());

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const QByteArray tagged = readBytes(path);
    for (const bool dryRun : {true, false}) {
        const TagResult refused = writeGainTags(path, trackAt(-30, -6), dryRun);
        EXPECT_EQ(refused.outcome, TagOutcome::Failed);
        EXPECT_TRUE(refused.reason.contains("read-only")) << refused.reason.toStdString();
        EXPECT_EQ(readBytes(path), tagged);
    }
}

// A disk with no room for the tagged copy, or for the tags' growth, leaves the file byte for
// byte as it was, leaves no copy behind and says why.
TEST(GainTags, AFullDiskLeavesTheFileAsItWas) {
    // Files with no room for new fields: an MP3 with no ID3v2 tag, Ogg files whose comment
    // packet grows, an MP4 file whose metadata box grows.
    const Kind growing[] = {
        {"bare.mp3", TagFormat::Mp3, {"-c:a", "libmp3lame", "-write_id3v2", "0"}},
        {"tone.ogg", TagFormat::OggVorbis, {"-c:a", "libvorbis"}},
        {"tone.opus", TagFormat::Opus, {"-c:a", "libopus"}},
        {"tone.m4a", TagFormat::Mp4, {"-c:a", "aac"}},
    };
    QTemporaryDir dir;
    QStringList made; // the files' names
    for (const Kind& kind : growing) {
        SCOPED_TRACE(kind.name);
        const QString path = dir.filePath(kind.name);
        ASSERT_TRUE(makeTone(path, kind.encode));
        made << kind.name;
        const QByteArray bytes = readBytes(path);
        for (const qint64 limit : {qint64(bytes.size()) / 2, qint64(bytes.size())}) {
            SCOPED_TRACE(limit);
            TagResult result;
            {
                const test::FileSizeLimit full(static_cast<rlim_t>(limit));
                result = writeGainTags(path, trackAt(-20, -1));
            }
            EXPECT_EQ(result.outcome, TagOutcome::Failed);
            EXPECT_TRUE(result.reason.contains("too large")) << result.reason.toStdString();
            EXPECT_EQ(readBytes(path), bytes);
            EXPECT_EQ(strayFiles(dir.path(), made), QStringList());
        }
    }

    // A real file system that fills up: a small tmpfs, where mounting one is allowed.
    QTemporaryDir mountPoint;
    const QByteArray where = QFile::encodeName(mountPoint.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here; the file size limit stood in above";
    const QString path = mountPoint.filePath("tone.flac");
    const bool toneMade = makeTone(path, {"-c:a", "flac"});
    const QByteArray bytes = readBytes(path);
    // Fills the rest of the disk.
    QFile filler(mountPoint.filePath("filler"));
    if (toneMade && filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
    }
    const TagResult result = writeGainTags(path, trackAt(-20, -1));
    const QByteArray after = readBytes(path);
    const QStringList stray = strayFiles(mountPoint.path(), {"tone.flac", "filler"});
    ::umount2(where.constData(), MNT_DETACH);
    ASSERT_TRUE(toneMade);
    EXPECT_EQ(result.outcome, TagOutcome::Failed);
    EXPECT_TRUE(result.reason.contains("No space left")) << result.reason.toStdString();
    EXPECT_EQ(after, bytes);
    EXPECT_EQ(stray, QStringList());
}

} // namespace
