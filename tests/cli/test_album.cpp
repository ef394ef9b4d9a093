// Album loudness through the program: `quorla measure --album` against libebur128's figures for
// several files taken together, the folders that make albums, and resumed runs that keep an
// album only whole.
#include "support/media.h"
#include "support/programrun.h"
#include "support/referencemeter.h"
#include "support/testenv.h"
#include "support/wait.h"

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <set>
#include <sys/stat.h>

using Json = nlohmann::json;
using namespace quorla::test;

namespace {

constexpr double kTolerance = 0.1; // LU, against libebur128

using Outcome = ProgramOutcome;

std::string fileOf(const Json& record) {
    return record["file"].get<std::string>();
}

// The program without a display, in a private data home, working in a temporary folder.
class Album : public ::testing::Test {
protected:
    Outcome run(const QStringList& arguments) const {
        return runProgram(QStringLiteral(QUORLA_PROGRAM), arguments, dir.path(),
                          programEnvironment(home.path()));
    }
    // Starts the program as run() does, not waiting for it.
    void start(QProcess& p, const QStringList& arguments) const {
        startProgram(p, QStringLiteral(QUORLA_PROGRAM), arguments, dir.path(),
                     programEnvironment(home.path()));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // A short stereo tone at `db` dBFS.
    void tone(const QString& name, double db, double seconds = 3, int hz = 1000) const {
        QDir().mkpath(QFileInfo(path(name)).path());
        ASSERT_TRUE(makeMedia(path(name),
                              {"-f", "lavfi", "-i",
                               QStringLiteral("sine=frequency=%1:duration=%2").arg(hz).arg(seconds),
                               "-af", QStringLiteral("volume=%1dB").arg(db), "-ac", "2"}))
            << name.toStdString();
    }
    // The reports written into `folder` (one per file measured), by file name.
    QStringList reports(const QString& folder) const {
        QStringList names = QDir(path(folder)).entryList({"*.pdf"}, QDir::Files, QDir::Name);
        for (QString& n : names)
            n.chop(4); // ".pdf"
        return names;
    }

    PrivateDataHome home;
    QTemporaryDir dir;
};

// Three tracks of different loudness, length, rate and format; the quietest one falls under
// the album's relative gate, though it makes its own I: the album's I and LRA are libebur128's
// for the three taken together (not an average of the tracks' figures), and its true peak the
// loudest track's. (Steady levels: libebur128 takes a short-term value once a second, FFmpeg's
// filter ten times, which moves LRA where it falls on a change of level.)
TEST_F(Album, FiguresAreThoseOfTheTracksTakenTogether) {
    QDir().mkpath(path("album"));
    const auto sine = [this](const char* name, double dbfs, int hz, int rate, double seconds) {
        ASSERT_TRUE(
            makeMedia(path(name), {"-f", "lavfi", "-i",
                                   QStringLiteral("aevalsrc=exprs='%1*sin(2*PI*%2*t)':s=%3:d=%4")
                                       .arg(std::pow(10.0, dbfs / 20), 0, 'g', 10)
                                       .arg(hz)
                                       .arg(rate)
                                       .arg(seconds),
                                   "-ac", "2"}))
            << name;
    };
    sine("album/01.flac", -20, 1000, 48000, 8);
    sine("album/02.wav", -40, 440, 44100, 10);
    sine("album/03.mp3", -26, 2000, 48000, 6);

    const Outcome r = run({"measure", "--album", "--jobs", "2", "album"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 3u) << r.out.constData();

    std::vector<std::unique_ptr<ReferenceMeter>> meters;
    std::vector<const ReferenceMeter*> tracks;
    double trackMean = 0;
    double loudestPeak = -1000;
    for (const Json& rec : records) {
        SCOPED_TRACE(rec.dump());
        EXPECT_EQ(rec["album"], "album");
        for (const char* key : {"album_integrated_lufs", "album_range_lu", "album_true_peak_dbtp"})
            EXPECT_EQ(rec[key], records[0][key]) << key;
        meters.push_back(
            std::make_unique<ReferenceMeter>(path(QString::fromStdString(fileOf(rec)))));
        ASSERT_TRUE(meters.back()->ok()) << meters.back()->error().toStdString();
        tracks.push_back(meters.back().get());
        trackMean += rec["integrated_lufs"].get<double>() / 3;
        loudestPeak = std::max(loudestPeak, rec["true_peak_dbtp"].get<double>());
    }
    const ReferenceFigures together = referenceTogether(tracks);
    ASSERT_TRUE(together.integrated && together.range);
    // The files tell a union from an average.
    ASSERT_GT(std::abs(*together.integrated - trackMean), 1.0);
    EXPECT_NEAR(records[0]["album_integrated_lufs"].get<double>(), *together.integrated,
                kTolerance);
    EXPECT_NEAR(records[0]["album_range_lu"].get<double>(), *together.range, kTolerance);
    EXPECT_DOUBLE_EQ(records[0]["album_true_peak_dbtp"].get<double>(), loudestPeak);
}

// A file long enough to be measured in parts by two workers: its album alone has its figures.
TEST_F(Album, AFileMeasuredInPartsIsAnAlbumOfItsOwnFigures) {
    ASSERT_TRUE(makeMedia(
        path("long.wav"),
        {"-f", "lavfi", "-i",
         "aevalsrc=exprs='(0.05+0.2*between(mod(t,20),5,9))*sin(2*PI*700*t)':s=16000:d=75"}));
    const Outcome r = run({"measure", "--album", "all", "--jobs", "2", "long.wav"});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const std::vector<Json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["album"], "all");
    EXPECT_NEAR(records[0]["album_integrated_lufs"].get<double>(),
                records[0]["integrated_lufs"].get<double>(), 0.011);
    EXPECT_NEAR(records[0]["album_range_lu"].get<double>(), records[0]["range_lu"].get<double>(),
                0.011);
    EXPECT_EQ(records[0]["album_true_peak_dbtp"], records[0]["true_peak_dbtp"]);
}

// Each folder is an album, however its files are named; a subfolder is one of its own; a file
// that is not there belongs to none; records stay in the order given.
TEST_F(Album, FoldersMakeTheAlbums) {
    tone("lib/A/1.wav", -10, 6);
    tone("lib/A/2.wav", -30, 6, 500);
    tone("lib/A/sub/3.wav", -20);
    tone("lib/B/4.wav", -25);
    tone("single/5.wav", -15);
    tone("other/6.wav", -15);
    tone("other/7.wav", -16);
    const Outcome r = run({"measure", "--album", "--standard", "ebu", "lib", "./single/5.wav",
                           "lib/missing.wav", "other/6.wav", "./other/../other/7.wav"});
    EXPECT_EQ(r.code, 2) << r.err.constData(); // one file is missing
    const std::vector<Json> records = jsonLines(r.out);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"lib/A/1.wav", "lib/A"},         {"lib/A/2.wav", "lib/A"},
        {"lib/A/sub/3.wav", "lib/A/sub"}, {"lib/B/4.wav", "lib/B"},
        {"./single/5.wav", "single"},     {"lib/missing.wav", ""},
        {"other/6.wav", "other"},         {"./other/../other/7.wav", "other"}};
    ASSERT_EQ(records.size(), expected.size()) << r.out.constData();
    std::map<std::string, Json> figures;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Json& rec = records[i];
        SCOPED_TRACE(rec.dump());
        EXPECT_EQ(fileOf(rec), expected[i].first);
        if (expected[i].second.empty()) {
            EXPECT_FALSE(rec.contains("album"));
            EXPECT_FALSE(rec.contains("album_integrated_lufs"));
            continue;
        }
        EXPECT_EQ(rec["album"], expected[i].second);
        EXPECT_FALSE(rec["album_pass"].get<bool>()); // none is at -23 LUFS
        const Json album = {rec["album_integrated_lufs"], rec["album_range_lu"],
                            rec["album_true_peak_dbtp"]};
        if (figures.count(expected[i].second)) {
            EXPECT_EQ(album, figures[expected[i].second]);
        } else {
            figures[expected[i].second] = album;
        }
        if (expected[i].second != "lib/A" && expected[i].second != "other") { // one file
            EXPECT_NEAR(album[0].get<double>(), rec["integrated_lufs"].get<double>(), 0.02);
            EXPECT_EQ(album[2], rec["true_peak_dbtp"]);
        }
    }
    // Two tones 20 dB apart: the quieter one falls under the relative gate of I.
    EXPECT_NEAR(figures["lib/A"][0].get<double>(), records[0]["integrated_lufs"].get<double>(),
                0.05);
    EXPECT_GT(figures["lib/A"][1].get<double>(), 15.0);

    // The whole list as one album; without --album there are no album fields.
    std::vector<Json> all = jsonLines(run({"measure", "--album", "all", "lib"}).out);
    ASSERT_EQ(all.size(), 4u);
    for (const Json& rec : all) {
        EXPECT_EQ(rec["album"], "all");
        EXPECT_EQ(rec["album_integrated_lufs"], all[0]["album_integrated_lufs"]);
    }
    for (const Json& rec : jsonLines(run({"measure", "lib/B"}).out))
        EXPECT_FALSE(rec.contains("album") || rec.contains("album_range_lu")) << rec.dump();

    // The columns come after every earlier one.
    const Outcome csv = run({"measure", "--album", "--format", "csv", "lib/B"});
    const QList<QByteArray> lines = csv.out.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].trimmed().endsWith(",warning,ffmpeg,album_integrated_lufs,album_range_lu,"
                                            "album_true_peak_dbtp,album,album_pass"))
        << lines[0].constData();
    EXPECT_TRUE(lines[1].trimmed().endsWith(",lib/B,")) << lines[1].constData();
}

// Every shard holds whole albums, and the shards together hold every file once.
TEST_F(Album, ShardsKeepAlbumsWhole) {
    for (const char* folder : {"a", "b", "c", "d", "e", "f"})
        for (const char* name : {"1.wav", "2.wav"})
            tone(QStringLiteral("lib/%1/%2").arg(folder, name), -20, 1);
    std::map<std::string, int> shardOf;
    std::size_t total = 0;
    for (int k = 1; k <= 3; ++k) {
        const Outcome r =
            run({"measure", "--album", "--shard", QStringLiteral("%1/3").arg(k), "lib"});
        ASSERT_EQ(r.code, 0) << r.err.constData();
        for (const Json& rec : jsonLines(r.out)) {
            ++total;
            const std::string album = rec["album"].get<std::string>();
            EXPECT_EQ(shardOf.emplace(album, k).first->second, k) << album;
        }
    }
    EXPECT_EQ(total, 12u);
    EXPECT_EQ(shardOf.size(), 6u);
    const Outcome refused = run({"measure", "--album", "all", "--shard", "1/2", "lib"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.out.isEmpty());
}

// A re-run keeps an album only whole, unchanged and under the same --album choice; what it
// measures again gets a report (what it keeps does not).
TEST_F(Album, AResumedRunKeepsAnAlbumOnlyWhole) {
    tone("lib/A/1.wav", -12);
    tone("lib/A/2.wav", -24);
    tone("lib/B/3.wav", -18);
    const auto measure = [this](const QStringList& choice, const QString& reportDir) {
        const Outcome r = run(QStringList{"measure", "-o", "out.jsonl", "--report", reportDir} +
                              choice + QStringList{"lib"});
        EXPECT_EQ(r.code, choice.contains("--standard") ? 1 : 0) << r.err.constData();
        return readText(path("out.jsonl")).toUtf8();
    };
    const QByteArray first = measure({"--album"}, "r1");
    EXPECT_EQ(reports("r1"), (QStringList{"1.wav", "2.wav", "3.wav"}));
    EXPECT_EQ(measure({"--album"}, "r2"), first);
    EXPECT_TRUE(reports("r2").isEmpty());

    // A changed file: its whole album is measured again, with new album figures.
    tone("lib/A/2.wav", -13);
    std::vector<Json> records = jsonLines(measure({"--album"}, "r3"));
    EXPECT_EQ(reports("r3"), (QStringList{"1.wav", "2.wav"}));
    const auto albumI = [](const std::vector<Json>& records, const std::string& file) {
        for (const Json& rec : records)
            if (fileOf(rec) == file)
                return rec["album_integrated_lufs"].get<double>();
        ADD_FAILURE() << "no record of " << file;
        return 0.0;
    };
    ASSERT_EQ(records.size(), 3u);
    const std::vector<Json> before = jsonLines(first);
    EXPECT_LT(albumI(before, "lib/A/1.wav") + 2, albumI(records, "lib/A/1.wav"));
    EXPECT_EQ(albumI(before, "lib/B/3.wav"), albumI(records, "lib/B/3.wav"));

    // Another choice measures everything again.
    records = jsonLines(measure({}, "r4"));
    EXPECT_EQ(reports("r4").size(), 3);
    for (const Json& rec : records)
        EXPECT_FALSE(rec.contains("album")) << rec.dump();
    records = jsonLines(measure({"--album", "all"}, "r5"));
    EXPECT_EQ(reports("r5").size(), 3);
    for (const Json& rec : records)
        EXPECT_EQ(rec["album"], "all");
    // Another standard only judges again, the album too.
    records = jsonLines(measure({"--album", "all", "--standard", "ebu"}, "r6"));
    EXPECT_TRUE(reports("r6").isEmpty());
    for (const Json& rec : records)
        EXPECT_FALSE(rec["album_pass"].get<bool>()) << rec.dump();

    // A file gone from an album: the album is measured again without it, and its record goes.
    measure({"--album"}, "r7");
    ASSERT_TRUE(QFile::remove(path("lib/A/1.wav")));
    records = jsonLines(measure({"--album"}, "r8"));
    EXPECT_EQ(reports("r8"), QStringList{"2.wav"});
    ASSERT_EQ(records.size(), 2u);
    std::set<std::string> files;
    for (const Json& rec : records)
        files.insert(fileOf(rec));
    EXPECT_EQ(files, (std::set<std::string>{"lib/A/2.wav", "lib/B/3.wav"}));
}

// An interrupted run writes no record of an album it did not finish, not even of the files of
// it that were measured; a resumed run completes it.
TEST_F(Album, AnInterruptedRunWritesNoHalfAlbum) {
    tone("lib/A/short.wav", -20, 1);
    tone("lib/B/other.wav", -20, 1);
    // A FIFO nobody writes to: its album never ends by itself.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("lib/A/feed")).constData(), 0600), 0);
    QProcess p;
    start(p, {"measure", "--album", "--jobs", "2", "--output", "out.jsonl", "--report", "r",
              "lib/B/other.wav", "lib/A/short.wav", "lib/A/feed"});
    ASSERT_TRUE(p.waitForStarted());
    // Both files are measured (each has its report); lib/A waits for its FIFO.
    ASSERT_TRUE(waitUntil([&] { return reports("r").size() == 2; }, 60000));
    ASSERT_TRUE(
        waitUntil([&] { return readText(path("out.jsonl")).contains("other.wav"); }, 30000));
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 128 + SIGINT);
    std::vector<Json> records = jsonLines(readText(path("out.jsonl")).toUtf8());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(fileOf(records[0]), "lib/B/other.wav");

    const Outcome r =
        run({"measure", "--album", "--output", "out.jsonl", "lib/B/other.wav", "lib/A/short.wav"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    records = jsonLines(readText(path("out.jsonl")).toUtf8());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(fileOf(records[1]), "lib/A/short.wav");
    EXPECT_EQ(records[1]["album"], "lib/A");
}

// The files of an album are measured together, however the list mixes albums: one worker
// measures both files of lib/A before the FIFO listed between them (which never ends), and an
// interrupt then writes the whole album.
TEST_F(Album, AnAlbumIsMeasuredTogetherWhereverItsFilesAreListed) {
    tone("lib/A/1.wav", -20, 1);
    tone("lib/A/2.wav", -26, 1);
    QDir().mkpath(path("lib/B"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("lib/B/feed")).constData(), 0600), 0);
    QProcess p;
    start(p, {"measure", "--album", "--jobs", "1", "--output", "out.jsonl", "--report", "r",
              "lib/A/1.wav", "lib/B/feed", "lib/A/2.wav"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return reports("r") == QStringList{"1.wav", "2.wav"}; }, 60000));
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 128 + SIGINT);
    const std::vector<Json> records = jsonLines(readText(path("out.jsonl")).toUtf8());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(fileOf(records[0]), "lib/A/1.wav");
    EXPECT_EQ(fileOf(records[1]), "lib/A/2.wav");
    EXPECT_EQ(records[0]["album_integrated_lufs"], records[1]["album_integrated_lufs"]);
}

} // namespace
