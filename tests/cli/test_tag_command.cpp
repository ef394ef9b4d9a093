// `quorla tag` run as a process on files FFmpeg makes at test time: one record per file, the
// tags players read (seen by FFprobe), gains that agree with loudgain's, refusals with their
// reasons and exit codes, and an interrupt that leaves no half record and no changed file.
#include "support/media.h"
#include "support/programrun.h"
#include "support/testenv.h"
#include "support/wait.h"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>

using Json = nlohmann::json;
using namespace quorla::test;

namespace {

constexpr double kPeerTolerance = 0.1; // dB, our track gain against loudgain's

using Outcome = ProgramOutcome;

class TagCommand : public ::testing::Test {
protected:
    // `quorla tag` with the arguments, to its end.
    Outcome run(const QStringList& arguments) const {
        return runProgram(QStringLiteral(QUORLA_PROGRAM), QStringList{"tag"} + arguments,
                          dir.path(), programEnvironment(home.path()));
    }
    // Starts `quorla tag` as run() does, not waiting for it.
    void start(QProcess& p, const QStringList& arguments) const {
        startProgram(p, QStringLiteral(QUORLA_PROGRAM), QStringList{"tag"} + arguments, dir.path(),
                     programEnvironment(home.path()));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    PrivateDataHome home;
    QTemporaryDir dir;
};

QString text(const Json& record, const char* key) {
    return record.contains(key) && record[key].is_string()
               ? QString::fromStdString(record[key].get<std::string>())
               : QString();
}

// The fields of the line loudgain prints for `first` (a file, or "Album") run with `arguments`
// ("-O": tab-separated values); empty when it printed none. After a header line, each line
// holds: file, loudness, range, true peak, its dBTP, reference ("-18.00 LUFS"), will clip, clip
// prevention, gain ("3.07 dB"), new peak, its dBTP.
QStringList loudgainRow(const QStringList& arguments, const QString& first) {
    QProcess p;
    p.start(QStandardPaths::findExecutable("loudgain"), arguments);
    p.waitForFinished(120000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() >= 9 && fields[0] == first)
            return fields;
    }
    return {};
}

// The number a field of loudgain's starts with ("3.07 dB": 3.07).
double leadingNumber(const QString& field) {
    return field.section(' ', 0, 0).toDouble();
}

// loudgain's track gain of the file (dB to -18 LUFS), as loudgain finds it tagging the file
// the way its users run it ("-s e"); NaN when it gave none. loudgain gives Opus files their
// gain against -23 LUFS (R128): that is brought back to -18 LUFS.
double loudgainGain(const QString& path) {
    const QStringList row = loudgainRow({"-s", "e", "-q", "-O", path}, path);
    return row.isEmpty() ? qQNaN() : leadingNumber(row[8]) + (-18.0 - leadingNumber(row[5]));
}

// loudgain's album gain of the files together (dB to -18 LUFS), tagging them as its users run
// it ("-a -s e"); NaN when it gave none.
double loudgainAlbumGain(const QStringList& paths) {
    const QStringList row = loudgainRow(QStringList{"-a", "-s", "e", "-q", "-O"} + paths, "Album");
    return row.isEmpty() ? qQNaN() : leadingNumber(row[8]);
}

// Each format gets its tags, as FFprobe reads them, with the gain and peak its record tells,
// and keeps its audio packets as they were; the gains agree with loudgain's; a WAV file is
// measured and left as it was; a second run finds the tags in place; a dry run writes nothing.
TEST_F(TagCommand, TagsEveryFormatWithTheGainsLoudgainFinds) {
    ASSERT_FALSE(QStandardPaths::findExecutable("loudgain").isEmpty())
        << "loudgain is missing (scripts/packages-test.txt)";
    const struct {
        const char* name;
        const char* format; // the record's
        QStringList make;   // FFmpeg's options after the input
        const char* volume; // of the tone, so that every file has its own gain
    } kinds[] = {
        {"a.mp3", "MP3", {"-c:a", "libmp3lame", "-b:a", "192k"}, "0.9"},
        {"b.flac", "FLAC", {"-c:a", "flac"}, "0.2"},
        {"c.ogg", "Ogg Vorbis", {"-c:a", "libvorbis"}, "0.5"},
        {"d.opus", "Opus", {"-c:a", "libopus", "-b:a", "128k"}, "0.05"},
        {"e.m4a", "MP4", {"-c:a", "aac", "-b:a", "192k"}, "0.7"},
        {"f.wav", "WAV", {"-c:a", "pcm_s16le"}, "0.3"},
    };
    QDir(dir.path()).mkdir("album");
    QDir(dir.path()).mkdir("scratch");
    for (const auto& k : kinds)
        ASSERT_TRUE(makeMedia(path(QStringLiteral("album/") + k.name),
                              QStringList{"-f", "lavfi", "-i",
                                          "anoisesrc=color=pink:duration=6:sample_rate=48000:"
                                          "seed=1770:amplitude=" +
                                              QString::fromLatin1(k.volume),
                                          "-ac", "2"} +
                                  k.make))
            << k.name;
    const QByteArray wav = readBytes(path("album/f.wav"));
    // loudgain tags copies of the files as they were.
    std::vector<QString> packets;
    for (const auto& k : kinds) {
        ASSERT_TRUE(QFile::copy(path(QStringLiteral("album/") + k.name),
                                path(QStringLiteral("scratch/") + k.name)));
        packets.push_back(packetChecksums(path(QStringLiteral("album/") + k.name)));
    }

    const Outcome r = run({"album"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), std::size(kinds)) << r.out.constData();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json& record = records[i];
        const QString file = path(QStringLiteral("album/") + kinds[i].name);
        SCOPED_TRACE(kinds[i].name);
        EXPECT_EQ(text(record, "file"), QStringLiteral("album/") + kinds[i].name);
        EXPECT_EQ(text(record, "format"), kinds[i].format);
        // The audio is as it was, packet for packet.
        EXPECT_EQ(packetChecksums(file), packets[i]);
        ASSERT_TRUE(record["track_gain_db"].is_number()) << record.dump();
        const double gain = record["track_gain_db"].get<double>();
        EXPECT_NEAR(gain, -18 - record["integrated_lufs"].get<double>(), 0.011);
        const double peer = loudgainGain(path(QStringLiteral("scratch/") + kinds[i].name));
        EXPECT_NEAR(gain, peer, kPeerTolerance) << "loudgain: " << peer;
        std::printf("%s: track gain %.2f dB, loudgain %.2f dB\n", kinds[i].name, gain, peer);

        if (QLatin1String(kinds[i].format) == QLatin1String("WAV")) {
            EXPECT_EQ(text(record, "outcome"), "no tag written");
            EXPECT_FALSE(text(record, "reason").isEmpty());
            EXPECT_EQ(readBytes(file), wav);
            continue;
        }
        EXPECT_EQ(text(record, "outcome"), "written") << record.dump();
        const Json& tags = record["tags"];
        if (QLatin1String(kinds[i].format) == QLatin1String("Opus")) {
            const int q78 = std::stoi(tags["R128_TRACK_GAIN"].get<std::string>());
            EXPECT_NEAR(q78 / 256.0, gain - 5, 0.006);
            EXPECT_EQ(probedTag(file, "R128_TRACK_GAIN"), QString::number(q78));
            continue;
        }
        const QString gainText = QString::fromStdString(tags["REPLAYGAIN_TRACK_GAIN"]);
        EXPECT_EQ(gainText, QString::number(gain, 'f', 2) + " dB");
        EXPECT_EQ(probedTag(file, "REPLAYGAIN_TRACK_GAIN"), gainText);
        const QString peakText = QString::fromStdString(tags["REPLAYGAIN_TRACK_PEAK"]);
        EXPECT_EQ(probedTag(file, "REPLAYGAIN_TRACK_PEAK"), peakText);
        EXPECT_NEAR(peakText.toDouble(), record["track_peak"].get<double>(), 1e-9);
        EXPECT_NEAR(20 * std::log10(peakText.toDouble()), record["true_peak_dbtp"].get<double>(),
                    0.006);
    }

    // Tagged already: nothing is rewritten.
    const QByteArray mp3 = readBytes(path("album/a.mp3"));
    const Outcome again = run({"album/a.mp3"});
    EXPECT_EQ(again.code, 0) << again.err.constData();
    ASSERT_EQ(jsonLines(again.out).size(), 1u);
    EXPECT_EQ(text(jsonLines(again.out)[0], "outcome"), "unchanged");
    EXPECT_EQ(readBytes(path("album/a.mp3")), mp3);

    // A dry run tells what it would write and writes nothing.
    ASSERT_TRUE(
        makeMedia(path("fresh.flac"), {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "flac"}));
    const QByteArray fresh = readBytes(path("fresh.flac"));
    const Outcome dry = run({"--dry-run", "fresh.flac"});
    EXPECT_EQ(dry.code, 0) << dry.err.constData();
    ASSERT_EQ(jsonLines(dry.out).size(), 1u);
    EXPECT_EQ(text(jsonLines(dry.out)[0], "outcome"), "dry run");
    EXPECT_TRUE(jsonLines(dry.out)[0]["tags"].contains("REPLAYGAIN_TRACK_GAIN"));
    EXPECT_EQ(readBytes(path("fresh.flac")), fresh);
}

// A read-only file, a missing file and digital silence get a record that says why no tag was
// written; those that could not be tagged make the exit status 2. A wrong command line is
// refused before anything is measured.
TEST_F(TagCommand, FilesNotTaggedSayWhy) {
    ASSERT_TRUE(
        makeMedia(path("locked.flac"), {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "flac"}));
    ASSERT_TRUE(makeMedia(path("silent.flac"),
                          {"-f", "lavfi", "-i", "anullsrc=duration=2", "-c:a", "flac"}));
    ASSERT_EQ(::chmod(QFile::encodeName(path("locked.flac")).constData(), 0444), 0);
    const QByteArray locked = readBytes(path("locked.flac"));

    const Outcome r = run({"locked.flac", "missing.mp3", "silent.flac"});
    EXPECT_EQ(r.code, 2) << r.err.constData();
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 3u) << r.out.constData();
    EXPECT_EQ(text(records[0], "outcome"), "no tag written");
    EXPECT_TRUE(text(records[0], "reason").contains("read-only")) << records[0].dump();
    EXPECT_TRUE(records[0]["track_gain_db"].is_number());
    EXPECT_EQ(readBytes(path("locked.flac")), locked);
    EXPECT_EQ(text(records[1], "outcome"), "no tag written");
    EXPECT_FALSE(text(records[1], "error").isEmpty());
    EXPECT_EQ(text(records[2], "outcome"), "no tag written");
    EXPECT_TRUE(text(records[2], "reason").contains("silent")) << records[2].dump();
    EXPECT_TRUE(records[2]["integrated_lufs"].is_null());

    const Outcome silentOnly = run({"silent.flac"});
    EXPECT_EQ(silentOnly.code, 0) << silentOnly.err.constData();

    for (const QStringList& wrong :
         {QStringList{}, QStringList{"--jobs", "0", "silent.flac"},
          QStringList{"--loud", "silent.flac"}, QStringList{"--album=some", "silent.flac"}}) {
        const Outcome refused = run(wrong);
        EXPECT_EQ(refused.code, 2) << wrong.join(' ').toStdString();
        EXPECT_TRUE(refused.out.isEmpty());
        EXPECT_TRUE(refused.err.startsWith("quorla: ")) << refused.err.constData();
    }
}

// With --album each folder's tracks get one album gain and peak, measured over all their audio
// (as loudgain finds it), beside their own track gains; a folder of one track is an album whose
// gain is that track's; an album with a track that cannot be measured gets no album gain.
TEST_F(TagCommand, AnAlbumGetsOneGainOverAllItsTracks) {
    ASSERT_FALSE(QStandardPaths::findExecutable("loudgain").isEmpty())
        << "loudgain is missing (scripts/packages-test.txt)";
    const struct {
        const char* name;
        const char* source; // FFmpeg's lavfi source
    } tracks[] = {
        {"one/1.flac", "anoisesrc=color=pink:duration=8:seed=1:amplitude=0.5"},
        {"one/2.flac", "sine=frequency=440:duration=5"},
        {"one/3.flac", "anoisesrc=color=brown:duration=6:seed=2:amplitude=0.9"},
        {"two/1.flac", "anoisesrc=color=pink:duration=4:seed=3:amplitude=0.2"},
    };
    QDir(dir.path()).mkpath("one");
    QDir(dir.path()).mkpath("two");
    QDir(dir.path()).mkpath("peer");
    QStringList peer;
    for (const auto& t : tracks) {
        ASSERT_TRUE(makeMedia(path(t.name), {"-f", "lavfi", "-i", t.source, "-ac", "2", "-ar",
                                             "48000", "-c:a", "flac"}))
            << t.name;
        if (QString(t.name).startsWith("one/")) {
            peer << path("peer/" + QString(t.name).mid(4));
            ASSERT_TRUE(QFile::copy(path(t.name), peer.back()));
        }
    }
    const double peerAlbum = loudgainAlbumGain(peer);

    const Outcome r = run({"--album", "one", "two"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), std::size(tracks)) << r.out.constData();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json& record = records[i];
        SCOPED_TRACE(tracks[i].name);
        EXPECT_EQ(text(record, "outcome"), "written") << record.dump();
        ASSERT_TRUE(record["album_gain_db"].is_number()) << record.dump();
        const double albumGain = record["album_gain_db"].get<double>();
        const QString albumGainText =
            QString::fromStdString(record["tags"]["REPLAYGAIN_ALBUM_GAIN"]);
        EXPECT_EQ(albumGainText, QString::number(albumGain, 'f', 2) + " dB");
        EXPECT_EQ(probedTag(path(tracks[i].name), "REPLAYGAIN_ALBUM_GAIN"), albumGainText);
        EXPECT_EQ(probedTag(path(tracks[i].name), "REPLAYGAIN_ALBUM_PEAK"),
                  QString::fromStdString(record["tags"]["REPLAYGAIN_ALBUM_PEAK"]));
        if (i < 3) {
            EXPECT_EQ(text(record, "album"), "one");
            EXPECT_EQ(albumGain, records[0]["album_gain_db"].get<double>());
            EXPECT_NEAR(albumGain, peerAlbum, kPeerTolerance) << "loudgain: " << peerAlbum;
            // The album's peak is its loudest track's.
            EXPECT_GE(record["album_peak"].get<double>(), record["track_peak"].get<double>());
        } else {
            EXPECT_EQ(text(record, "album"), "two");
            EXPECT_NEAR(albumGain, record["track_gain_db"].get<double>(), 0.011);
        }
    }
    std::printf("album one: gain %.2f dB, loudgain %.2f dB\n",
                records[0]["album_gain_db"].get<double>(), peerAlbum);

    // An album with a track that cannot be measured has no album gain; its other tracks get
    // their track gains, and the record says why the album's are missing.
    QDir(dir.path()).mkpath("three");
    ASSERT_TRUE(
        makeMedia(path("three/1.flac"), {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "flac"}));
    QFile broken(path("three/2.flac"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    const Outcome partial = run({"--album", "three"});
    EXPECT_EQ(partial.code, 2) << partial.err.constData();
    const std::vector<Json> partialRecords = jsonLines(partial.out);
    ASSERT_EQ(partialRecords.size(), 2u) << partial.out.constData();
    EXPECT_EQ(text(partialRecords[0], "outcome"), "written");
    EXPECT_TRUE(partialRecords[0]["album_gain_db"].is_null());
    EXPECT_FALSE(text(partialRecords[0], "album_error").isEmpty());
    EXPECT_FALSE(partialRecords[0]["tags"].contains("REPLAYGAIN_ALBUM_GAIN"));
    EXPECT_TRUE(probedTag(path("three/1.flac"), "REPLAYGAIN_ALBUM_GAIN").isEmpty());
    EXPECT_FALSE(text(partialRecords[1], "error").isEmpty());
}

TEST_F(TagCommand, HelpTellsTheFieldsAndFitsEightyColumns) {
    const Outcome r = run({"--help"});
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("quorla tag [OPTION...] PATH..."));
    EXPECT_TRUE(r.out.contains("REPLAYGAIN_TRACK_GAIN"));
    EXPECT_TRUE(r.out.contains("--dry-run"));
    // With an example for a podcast episode and one for a music album.
    EXPECT_TRUE(r.out.contains("  quorla tag --dry-run episode-42.mp3\n"));
    EXPECT_TRUE(r.out.contains("  quorla tag --album "));
    for (const QString& line : QString::fromUtf8(r.out).split('\n'))
        EXPECT_LE(line.size(), 80) << line.toStdString();

    const Outcome program = runProgram(QStringLiteral(QUORLA_PROGRAM), {"--help"}, dir.path(),
                                       programEnvironment(home.path()));
    ASSERT_EQ(program.code, 0) << program.err.constData();
    EXPECT_TRUE(program.out.contains("quorla tag [OPTION...] PATH..."));
}

// SIGTERM while a long file is measured: the records of the files done are whole, the long
// file gets none and is left as it was, and the exit status tells the signal.
TEST_F(TagCommand, AnInterruptLeavesNoHalfRecordAndNoChangedFile) {
    ASSERT_TRUE(
        makeMedia(path("1-short.flac"), {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "flac"}));
    ASSERT_TRUE(
        makeMedia(path("2-long.flac"), {"-f", "lavfi", "-i", "sine=duration=600:sample_rate=44100",
                                        "-c:a", "flac", "-compression_level", "0"}));
    const QByteArray long_ = readBytes(path("2-long.flac"));
    QProcess p;
    start(p, {"--jobs", "1", "1-short.flac", "2-long.flac"});
    QByteArray out;
    ASSERT_TRUE(waitUntil(
        [&] {
            out += p.readAllStandardOutput();
            return out.contains('\n') || p.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_EQ(p.state(), QProcess::Running) << "the long file was measured before the signal";
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM) << p.readAllStandardError().constData();
    const std::vector<Json> records = jsonLines(out);
    ASSERT_EQ(records.size(), 1u) << out.constData();
    EXPECT_EQ(text(records[0], "file"), "1-short.flac");
    EXPECT_EQ(text(records[0], "outcome"), "written");
    EXPECT_TRUE(out.endsWith('\n'));
    EXPECT_EQ(readBytes(path("2-long.flac")), long_);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"1-short.flac", "2-long.flac"}));
}

} // namespace
