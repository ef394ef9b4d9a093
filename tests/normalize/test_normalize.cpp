// Corrected copies made for real: `quorla normalize` as a process and CorrectedCopy in this
// one, with Debian's FFmpeg on files it makes at test time (WAV, FLAC, MP3, Ogg Vorbis, Opus,
// M4A, with tags and cover art), each copy measured again by bare FFmpeg.
#include "normalize/correctedcopy.h"
#include "support/media.h"
#include "support/programrun.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "testpaths.h"

#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

using Json = nlohmann::json;
using namespace quorla;
using namespace quorla::test;

namespace {

constexpr double kBareResolution = 0.05; // bare FFmpeg prints to 0.1

// FFprobe's description of a file's streams and tags.
QJsonObject probe(const QString& path) {
    QProcess p;
    p.start(ffprobe(), {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
QJsonObject audioStream(const QJsonObject& probed) {
    for (const QJsonValue& s : probed["streams"].toArray())
        if (s["codec_type"] == "audio")
            return s.toObject();
    return {};
}
bool hasCoverArt(const QJsonObject& probed) {
    for (const QJsonValue& s : probed["streams"].toArray())
        if (s["disposition"]["attached_pic"].toInt() == 1)
            return true;
    return false;
}
// A tag of the file, or of its audio stream (Ogg keeps them there), in any letter case.
QString tag(const QJsonObject& probed, const QString& name) {
    for (const QJsonObject& tags :
         {probed["format"]["tags"].toObject(), audioStream(probed)["tags"].toObject()})
        for (auto it = tags.begin(); it != tags.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().toString();
    return QString();
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Pink noise (FFmpeg's, seeded) at an amplitude, as arguments for makeMedia.
QStringList pink(double amplitude, int seconds, int rate, const QString& more = QString()) {
    return {"-f", "lavfi", "-i",
            QStringLiteral("anoisesrc=color=pink:seed=7:amplitude=%1:d=%2:r=%3,"
                           "aformat=channel_layouts=stereo%4")
                .arg(amplitude)
                .arg(seconds)
                .arg(rate)
                .arg(more)};
}

using Outcome = ProgramOutcome;

// A CorrectedCopy in this process with Debian's FFprobe, started at once, and the outcomes it
// tells.
struct LocalCopy {
    LocalCopy(const QString& ffmpeg, FileMeter meter, const CopyRequest& request)
        : copy(ffmpeg, ffprobe(), std::move(meter), request) {
        QObject::connect(&copy, &CorrectedCopy::finished,
                         [this](const CopyOutcome& o) { finished.push_back(o); });
        copy.start();
    }
    // Whether it has finished within `ms`.
    bool waitForEnd(int ms) {
        return waitUntil([&] { return !finished.empty(); }, ms);
    }

    std::vector<CopyOutcome> finished; // declared before the copy, which it outlives
    CorrectedCopy copy;
};

class Normalize : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ffmpeg().isEmpty());
        ASSERT_TRUE(makeMedia(dir.filePath("cover.png"),
                              {"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1"}));
    }
    // `quorla normalize` with the arguments, to its end.
    Outcome run(const QStringList& arguments) const {
        return runProgram(QStringLiteral(QUORLA_PROGRAM), QStringList{"normalize"} + arguments,
                          dir.path(), programEnvironment(home.path()));
    }
    // Starts `quorla normalize` as run() does, not waiting for it.
    void start(QProcess& p, const QStringList& arguments) const {
        startProgram(p, QStringLiteral(QUORLA_PROGRAM), QStringList{"normalize"} + arguments,
                     dir.path(), programEnvironment(home.path()));
    }
    // A file of pink noise with tags (and cover art where asked) in a folder of its own. Ogg
    // files get their cover as a METADATA_BLOCK_PICTURE comment, as FFmpeg writes no picture
    // stream into them.
    QString make(const QString& name, const QStringList& codec, bool cover, double amplitude = 0.02,
                 int seconds = 6, int rate = 44100) {
        const QString folder = dir.filePath("in");
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        QStringList args = pink(amplitude, seconds, rate);
        const QString suffix = QFileInfo(name).suffix();
        if (cover && (suffix == "ogg" || suffix == "opus"))
            args << "-metadata"
                 << "METADATA_BLOCK_PICTURE=" + pictureBlock().toBase64();
        else if (cover)
            args << "-i" << dir.filePath("cover.png") << "-map"
                 << "0:a"
                 << "-map"
                 << "1:v"
                 << "-c:v"
                 << "copy"
                 << "-disposition:v"
                 << "attached_pic";
        args << "-metadata"
             << "title=Take Five"
             << "-metadata"
             << "artist=Quartet"
             << "-metadata"
             << "REPLAYGAIN_TRACK_GAIN=-7.00 dB" << codec;
        EXPECT_TRUE(makeMedia(path, args)) << name.toStdString();
        return path;
    }
    // cover.png as a FLAC picture block: a front cover, its MIME type, no description, 32x32
    // pixels of 24 bits.
    QByteArray pictureBlock() const {
        QFile png(dir.filePath("cover.png"));
        EXPECT_TRUE(png.open(QIODevice::ReadOnly));
        const QByteArray data = png.readAll();
        const auto word = [](quint32 v) {
            QByteArray bytes(4, '\0');
            qToBigEndian(v, bytes.data());
            return bytes;
        };
        return word(3) + word(9) + "image/png" + word(0) + word(32) + word(32) + word(24) +
               word(0) + word(quint32(data.size())) + data;
    }

    PrivateDataHome home;
    QTemporaryDir dir;
};

TEST_F(Normalize, HelpAndAWrongCommandLineNeedNoFile) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("quorla normalize --target LUFS --true-peak DBTP"));
    for (const QByteArray& line : help.out.split('\n'))
        EXPECT_LE(line.size(), 80) << line.constData();
    const Outcome wrong = run({"--target", "-16", "a.wav"});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.err, "quorla: give the target with --target LUFS and --true-peak DBTP (or "
                         "--standard) (see quorla normalize --help)\n");
    EXPECT_TRUE(wrong.out.isEmpty());
}

TEST_F(Normalize, EveryFormatIsCopiedOnTargetWithItsCodecRateTagsAndCoverArt) {
    struct Kind {
        QString name;
        QStringList codec;
        bool cover;
        int rate;
        QString codecName;
        bool lossy;
    };
    const std::vector<Kind> kinds = {
        {"take.wav", {"-c:a", "pcm_s24le"}, false, 48000, "pcm_s24le", false},
        {"take.flac", {"-c:a", "flac"}, true, 44100, "flac", false},
        {"take.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, true, 44100, "mp3", true},
        {"take.ogg", {"-c:a", "libvorbis", "-q:a", "4"}, true, 44100, "vorbis", true},
        {"take.opus", {"-c:a", "libopus", "-b:a", "96k"}, true, 48000, "opus", true},
        {"take.m4a", {"-c:a", "aac", "-b:a", "128k"}, true, 44100, "aac", true},
    };
    std::map<QString, QByteArray> before;
    for (const Kind& k : kinds) {
        const QString path = make(k.name, k.codec, k.cover, 0.02, 6, k.rate);
        before[path] = digest(path);
    }
    const Outcome r = run({"--target", "-16", "--true-peak", "-1", dir.filePath("in")});
    ASSERT_EQ(r.code, 0) << r.err.constData() << r.out.constData();
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), kinds.size()) << r.out.constData();

    for (const Json& record : records) {
        const QString source = QString::fromStdString(record["file"].get<std::string>());
        const QString copy = QString::fromStdString(record["copy"].get<std::string>());
        SCOPED_TRACE(copy.toStdString());
        const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) {
            return source.endsWith("/" + k.name);
        });
        ASSERT_NE(kind, kinds.end());
        EXPECT_EQ(copy, QFileInfo(source).absolutePath() + "/take.normalized." +
                            QFileInfo(source).suffix());
        EXPECT_EQ(record["method"], "gain");
        EXPECT_EQ(record["on_target"], true);
        EXPECT_FALSE(record.contains("warning"));
        // The source is as it was; the copy measures on target by bare FFmpeg too.
        EXPECT_EQ(digest(source), before[source]);
        const BareFigures bare = bareFigures(copy);
        EXPECT_NEAR(bare.I, -16, kCopyTolerance + kBareResolution);
        EXPECT_LE(bare.TP, -1 + kBareResolution);
        EXPECT_NEAR(record["integrated_lufs"].get<double>(), bare.I, 0.1);

        const QJsonObject in = probe(source);
        const QJsonObject out = probe(copy);
        EXPECT_EQ(audioStream(out)["codec_name"].toString(), kind->codecName);
        EXPECT_EQ(audioStream(out)["sample_rate"], audioStream(in)["sample_rate"]);
        EXPECT_EQ(audioStream(out)["channels"], audioStream(in)["channels"]);
        EXPECT_EQ(audioStream(out)["sample_fmt"], audioStream(in)["sample_fmt"]);
        // A lossy copy has the bit rate of its file: what is in the file on average (Opus
        // and Vorbis give noise its own rate, whatever they were asked for).
        if (kind->lossy) {
            const double rateIn = in["format"]["bit_rate"].toString().toDouble();
            const double rateOut = out["format"]["bit_rate"].toString().toDouble();
            EXPECT_NEAR(rateOut / rateIn, 1, 0.1);
        }
        EXPECT_EQ(tag(out, "title"), "Take Five");
        EXPECT_EQ(tag(out, "artist"), "Quartet");
        EXPECT_EQ(tag(out, "REPLAYGAIN_TRACK_GAIN"), QString()) << "no longer true of the copy";
        EXPECT_EQ(hasCoverArt(out), kind->cover);
    }
    // Nothing else was written: no temporary file is left.
    EXPECT_EQ(entries(dir.filePath("in")).size(), 2 * kinds.size());

    // Run again on the folder: the copies are not copied, and not replaced without --force.
    const QString mp3Copy = dir.filePath("in/take.normalized.mp3");
    const QByteArray copyDigest = digest(mp3Copy);
    const Outcome again = run({"--standard", "podcast", dir.filePath("in")});
    EXPECT_EQ(again.code, 2);
    const std::vector<Json> refused = jsonLines(again.out);
    ASSERT_EQ(refused.size(), kinds.size());
    for (const Json& record : refused)
        EXPECT_NE(record["error"].get<std::string>().find("exists"), std::string::npos);
    EXPECT_EQ(digest(mp3Copy), copyDigest);
    EXPECT_TRUE(again.err.contains("--force"));
}

TEST_F(Normalize, PeaksThatAGainWouldPushOverTheLimitGoThroughLoudnorm) {
    // Loud pink noise in 24-bit WAV: -25 LUFS, true peak near -15 dBTP; -10 LUFS needs
    // 15 dB, which would put the peaks over -1 dBTP.
    const QString source = make("loud.wav", {"-c:a", "pcm_s24le"}, false, 0.3, 12, 44100);
    const QString out = dir.filePath("out");
    const Outcome r = run({"--target", "-10", "--true-peak", "-1", "--output-dir", out, source});
    ASSERT_EQ(r.code, 0) << r.err.constData() << r.out.constData();
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["method"], "loudnorm");
    const QString copy = QDir(out).filePath("loud.normalized.wav");
    EXPECT_EQ(QString::fromStdString(records[0]["copy"].get<std::string>()), copy);
    const BareFigures bare = bareFigures(copy);
    EXPECT_NEAR(bare.I, -10, kCopyTolerance + kBareResolution);
    EXPECT_LE(bare.TP, -1 + kBareResolution);
    // loudnorm works at 192 kHz: the copy is back at the source's rate and depth.
    const QJsonObject copied = audioStream(probe(copy));
    EXPECT_EQ(copied["sample_rate"].toString(), "44100");
    EXPECT_EQ(copied["codec_name"].toString(), "pcm_s24le");
    EXPECT_EQ(entries(out), QStringList{"loud.normalized.wav"});
}

TEST_F(Normalize, AnotherCodecTakesItsOwnContainer) {
    const QString source = make("voice.wav", {"-c:a", "pcm_s16le"}, false);
    const Outcome r = run({"--standard", "podcast", "--codec", "mp3", source});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QString copy = dir.filePath("in/voice.normalized.mp3");
    EXPECT_EQ(audioStream(probe(copy))["codec_name"].toString(), "mp3");
    EXPECT_NEAR(bareFigures(copy).I, -16, kCopyTolerance + kBareResolution);
}

TEST_F(Normalize, TheSourceIsNeverOverwrittenNorAnExistingCopyWithoutForce) {
    const QString source = make("song.flac", {"-c:a", "flac"}, false);
    const QByteArray original = digest(source);
    // The copy's name is a link to the source, soft or hard: even --force must not write it.
    const QString copy = dir.filePath("in/song.normalized.flac");
    ASSERT_TRUE(QFile::link(source, copy));
    Outcome r = run({"--standard", "ebu", "--force", source});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.out.contains("overwrite the source")) << r.out.constData();
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(copy).constData()),
              0);
    r = run({"--standard", "ebu", "--force", source});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.out.contains("overwrite the source")) << r.out.constData();
    EXPECT_EQ(digest(source), original);
    ASSERT_TRUE(QFile::remove(copy));

    // A file of its own there stays without --force and is replaced with it.
    QFile other(copy);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("mine");
    other.close();
    r = run({"--standard", "ebu", source});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(digest(copy), QCryptographicHash::hash("mine", QCryptographicHash::Sha256));
    r = run({"--standard", "ebu", "--force", source});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_NEAR(bareFigures(copy).I, -23, kCopyTolerance + kBareResolution);
    EXPECT_EQ(digest(source), original);
    EXPECT_EQ(entries(dir.filePath("in")), (QStringList{"song.flac", "song.normalized.flac"}));
}

TEST_F(Normalize, SigtermWhileWritingLeavesNoPartialFile) {
    // Long enough that loudnorm is still at work when the signal comes.
    const QString source = make("long.wav", {"-c:a", "pcm_s16le"}, false, 0.3, 240, 44100);
    QProcess p;
    start(p, {"--target", "-9", "--true-peak", "-1", source});
    // The copy's temporary file appears once the source is measured and analysed.
    ASSERT_TRUE(waitUntil(
        [&] { return entries(dir.filePath("in")).size() > 1 || p.state() == QProcess::NotRunning; },
        240000));
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().constData();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    EXPECT_EQ(entries(dir.filePath("in")), QStringList{"long.wav"});
}

// A plain gain whose copy missed the target is written once more, corrected by the miss; the
// copy's warnings (here: a WAV file takes no cover art) are told once, not once per write.
TEST_F(Normalize, ACopyWrittenAgainWarnsOnce) {
    const QString source = make("cover.flac", {"-c:a", "flac"}, true);
    CopyRequest request;
    request.source = source;
    request.target = {-16, -1};
    request.codec = "pcm_s16le";
    // The first copy is measured 0.3 dB quieter than it is, so that it misses.
    int measured = 0;
    const QString quieter = dir.filePath("quieter.wav");
    const FileMeter meter = [&](const QString& path) {
        if (++measured == 2 &&
            makeMedia(quieter, {"-i", path, "-af", "volume=-0.3dB", "-c:a", "pcm_s16le"}))
            return std::make_unique<FileMeasurement>(quieter);
        return std::make_unique<FileMeasurement>(path);
    };
    LocalCopy run(ffmpeg(), meter, request);
    ASSERT_TRUE(run.waitForEnd(120000));
    const CopyOutcome& outcome = run.finished.front();
    ASSERT_TRUE(outcome.made()) << outcome.error.toStdString();
    EXPECT_EQ(measured, 3) << "the source, the first copy and the copy written again";
    EXPECT_TRUE(outcome.onTarget());
    EXPECT_EQ(outcome.warnings.join("; ").toStdString(),
              "the cover art was not kept: FFmpeg cannot write pictures into .wav files");
    EXPECT_EQ(entries(dir.filePath("in")), (QStringList{"cover.flac", "cover.normalized.wav"}));
}

// CorrectedCopy in this process: a cancel and a failed FFmpeg leave no file behind.
TEST_F(Normalize, CancelAndFailureLeaveNoFileBehind) {
    const QString source = make("cut.wav", {"-c:a", "pcm_s16le"}, false, 0.3, 120, 44100);
    CopyRequest request;
    request.source = source;
    request.target = {-9, -1};
    {
        LocalCopy run(ffmpeg(), programFileMeter(), request);
        ASSERT_TRUE(waitUntil(
            [&] { return !run.copy.partialPath().isEmpty() || !run.finished.empty(); }, 240000));
        ASSERT_TRUE(run.finished.empty());
        ASSERT_TRUE(QFileInfo::exists(run.copy.partialPath()));
        run.copy.cancel();
        ASSERT_EQ(run.finished.size(), 1);
        const CopyOutcome& outcome = run.finished.front();
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_FALSE(outcome.made());
        EXPECT_EQ(entries(dir.filePath("in")), QStringList{"cut.wav"});
    }

    // An FFmpeg that fails after writing part of the copy (a full disk, say): the part goes.
    const QString failing =
        writeScript(dir.path(), "ffmpeg",
                    QStringLiteral("case \" $* \" in *' -c:a '*)\n"
                                   "  for last; do :; done; printf partial > \"${last#file:}\"\n"
                                   "  echo 'No space left on device' >&2; exit 1;;\n"
                                   "esac\n"
                                   "exec '%1' \"$@\"\n")
                        .arg(ffmpeg()));
    request.target = {-23, -1};
    LocalCopy run(failing, programFileMeter(), request);
    ASSERT_TRUE(run.waitForEnd(120000));
    const CopyOutcome& outcome = run.finished.front();
    EXPECT_FALSE(outcome.made());
    EXPECT_TRUE(outcome.error.contains("No space left on device")) << outcome.error.toStdString();
    EXPECT_EQ(entries(dir.filePath("in")), QStringList{"cut.wav"});
}

} // namespace
