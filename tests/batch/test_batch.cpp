// The pieces of a batch: options, records written and read back, shards, standards, and what a
// run tells of its progress.
#include "base/filenamebytes.h"
#include "batch/batchoptions.h"
#include "batch/batchrecord.h"
#include "batch/batchrun.h"
#include "batch/filelist.h"
#include "batch/orderedrecords.h"
#include "batch/recordsoutput.h"
#include "batch/resume.h"
#include "measurement/loudnessstandards.h"
#include "support/testenv.h"
#include "support/wait.h"

#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

using namespace quorla;

namespace {

TEST(BatchOptions, ReadsEveryOptionInBothForms) {
    const ParsedBatchOptions p =
        parseBatchOptions({"--jobs=3", "--format", "csv", "--standard=podcast", "--shard", "2/5",
                           "-o", "out.txt", "--report", "pdfs", "a.wav", "--", "--odd-name.wav"});
    ASSERT_TRUE(p.options) << p.error.toStdString();
    EXPECT_EQ(p.options->jobs, 3);
    EXPECT_EQ(p.options->format, RecordFormat::Csv);
    EXPECT_STREQ(p.options->standard->option, "podcast");
    EXPECT_EQ(p.options->shardIndex, 2);
    EXPECT_EQ(p.options->shardCount, 5);
    EXPECT_EQ(p.options->output, "out.txt");
    EXPECT_EQ(p.options->reportDir, "pdfs");
    EXPECT_EQ(p.options->paths, (QStringList{"a.wav", "--odd-name.wav"}));
    // The format follows the output's name unless it is given.
    EXPECT_EQ(parseBatchOptions({"-o", "r.CSV", "a"}).options->format, RecordFormat::Csv);
    EXPECT_EQ(parseBatchOptions({"-o", "r.jsonl", "a"}).options->format, RecordFormat::Json);
    EXPECT_EQ(parseBatchOptions({"a"}).options->jobs, 0); // the cores, decided at run time
}

TEST(BatchOptions, RefusesWhatItCannotTake) {
    for (const QStringList& args :
         {QStringList{}, QStringList{"--jobs", "-1", "a"}, QStringList{"--jobs", "x", "a"},
          QStringList{"--shard", "0/3", "a"}, QStringList{"--shard", "4/3", "a"},
          QStringList{"--shard", "1-3", "a"}, QStringList{"--format", "JSON", "a"},
          QStringList{"--standard", "EBU", "a"}, QStringList{"--output"}, QStringList{"-x", "a"}}) {
        const ParsedBatchOptions p = parseBatchOptions(args);
        EXPECT_FALSE(p.options) << args.join(' ').toStdString();
        EXPECT_FALSE(p.error.isEmpty());
    }
}

TEST(BatchRecords, CsvAndJsonReadBackWhatWasWritten) {
    BatchRecord measured;
    measured.file = QStringLiteral("odd, \"quoted\"\nname.wav");
    measured.integrated = -23.0;
    measured.range = 4.2;
    measured.truePeak = std::nullopt; // silence
    measured.maxMomentary = -20.1;
    measured.maxShortTerm = -21.5;
    measured.duration = 12.345;
    measured.pass = true;
    measured.size = 1234567;
    measured.modified = QStringLiteral("2026-12-16T10:00:00.123Z");
    const BatchRecord failed = errorRecord("b.wav", "first line\nsecond line", std::nullopt);
    EXPECT_EQ(failed.error, "first line; second line"); // one line per record

    for (RecordFormat format : {RecordFormat::Csv, RecordFormat::Json}) {
        QByteArray data = format == RecordFormat::Csv ? csvHeader() : QByteArray();
        data += recordLine(measured, format, true) + recordLine(failed, format, true);
        data += format == RecordFormat::Csv ? "c.wav,-2" : "{\"file\":\"c.w"; // cut off
        const PriorOutput prior = readPriorOutput(data, format);
        ASSERT_TRUE(prior.error.isEmpty()) << prior.error.toStdString();
        ASSERT_EQ(prior.records.size(), 2u);
        EXPECT_EQ(prior.records[0].file, measured.file);
        EXPECT_TRUE(prior.records[0].measured);
        EXPECT_EQ(prior.records[0].pass, std::optional<bool>(true));
        EXPECT_EQ(prior.records[0].size, std::optional<qint64>(1234567));
        EXPECT_EQ(prior.records[0].modified, measured.modified);
        EXPECT_EQ(prior.records[1].file, "b.wav");
        EXPECT_FALSE(prior.records[1].measured);
        EXPECT_EQ(prior.records[0].text + prior.records[1].text,
                  recordLine(measured, format, true) + recordLine(failed, format, true));
    }
    EXPECT_EQ(recordLine(measured, RecordFormat::Json, true),
              "{\"file\":\"odd, \\\"quoted\\\"\\nname.wav\",\"integrated_lufs\":-23.0,"
              "\"range_lu\":4.2,\"true_peak_dbtp\":null,\"max_momentary_lufs\":-20.1,"
              "\"max_short_term_lufs\":-21.5,\"duration_s\":12.345,\"pass\":true,"
              "\"size_bytes\":1234567,\"modified\":\"2026-12-16T10:00:00.123Z\"}\n");
    EXPECT_FALSE(readPriorOutput("not a record\n", RecordFormat::Json).error.isEmpty());
    EXPECT_FALSE(readPriorOutput("a,b\n", RecordFormat::Csv).error.isEmpty());
}

// A figure is rounded once, to two decimals: the record, the window's line of figures and the
// verdict show and judge the same digits, also where a figure's binary value lies just off a
// half (-23.505 is -23.50499..., -0.995 is -0.99499...).
TEST(BatchRecords, FiguresAreShownAndJudgedAtTwoDecimals) {
    const LoudnessStandard ebu = *standardByOption("ebu"); // -23 LUFS +- 0.5 LU, -1 dBTP
    const struct {
        double integrated;   // LUFS, measured
        double truePeak;     // dBTP, measured
        double shownI;       // as the record keeps them
        double shownTP;      //
        const char* verdict; // on them
    } cases[] = {
        {-22.4951, -3, -22.5, -3, "passed"}, // at the tolerance once rounded
        {-22.4949, -3, -22.49, -3,
         "failed: integrated loudness -22.49 LUFS is 0.51 LU above the target"},
        {-23.505, -3, -23.51, -3,
         "failed: integrated loudness -23.51 LUFS is 0.51 LU below the target"},
        {-23.5049, -3, -23.5, -3, "passed"},
        {-24.2, -3, -24.2, -3, "failed: integrated loudness -24.2 LUFS is 1.2 LU below the target"},
        {-23, -0.995, -23, -1, "passed"},
        {-23, -0.9949, -23, -0.99, "failed: true peak -0.99 dBTP is above -1 dBTP"},
        {-23, -0.004, -23, 0, "failed: true peak 0.0 dBTP is above -1 dBTP"}, // not -0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "I " << c.integrated << ", TP " << c.truePeak);
        FileMeasurementResult result;
        result.integrated = c.integrated;
        result.truePeak = c.truePeak;
        result.range = 3.004;
        const BatchRecord record = makeRecord("a.wav", result, ebu);
        ASSERT_TRUE(record.integrated && record.truePeak);
        EXPECT_EQ(*record.integrated, c.shownI);
        EXPECT_EQ(*record.truePeak, c.shownTP);
        EXPECT_FALSE(*record.truePeak == 0 && std::signbit(*record.truePeak));
        EXPECT_EQ(record.range, std::optional<double>(3));
        EXPECT_EQ(record.pass, std::optional<bool>(QByteArray(c.verdict) == "passed"));
        EXPECT_EQ(standardVerdict(ebu, record.integrated, record.truePeak), c.verdict);

        // The window's line of figures shows the record's digits.
        const QString line = measuredFiguresText(result);
        EXPECT_TRUE(line.contains(QStringLiteral("I %1 LUFS").arg(c.shownI, 0, 'f', 2)))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("true peak %1 dBTP").arg(c.shownTP, 0, 'f', 2)))
            << line.toStdString();
    }
}

TEST(BatchShards, EveryPathInExactlyOnePart) {
    QStringList paths;
    for (int i = 0; i < 500; ++i)
        paths << QStringLiteral("music/album %1/track %2.flac").arg(i / 12).arg(i % 12);
    for (int n : {1, 2, 3, 7}) {
        QList<int> sizes;
        for (const QString& path : paths) {
            int parts = 0;
            for (int k = 1; k <= n; ++k)
                parts += inShard(path, k, n) ? 1 : 0;
            EXPECT_EQ(parts, 1) << path.toStdString() << " in " << n;
        }
        for (int k = 1; k <= n; ++k)
            sizes << int(std::count_if(paths.begin(), paths.end(),
                                       [&](const QString& p) { return inShard(p, k, n); }));
        for (int size : sizes)
            EXPECT_GT(size, 500 / n / 2) << "shards of " << n << " are far from even";
    }
    // Names that differ only in letters with the same low bits still spread over the parts.
    QList<int> sizes = {0, 0, 0, 0};
    for (const char a : QByteArray("aeimquy"))
        for (const char b : QByteArray("aeimquy"))
            for (const char c : QByteArray("aeimquy")) {
                const QString key = QStringLiteral("take_%1%2%3.wav").arg(a).arg(b).arg(c);
                for (int k = 1; k <= 4; ++k)
                    sizes[k - 1] += inShard(key, k, 4) ? 1 : 0;
            }
    for (int size : sizes)
        EXPECT_GT(size, 343 / 4 / 2) << "parts of 4 are far from even";
}

TEST(BatchReports, NamesAreUniqueAcrossTheWholeList) {
    const QStringList names = reportFileNames({ListedFile{"a/take.wav", {}, {}, "/x/a/take.wav"},
                                               ListedFile{"b/take.wav", {}, {}, "/x/b/take.wav"},
                                               ListedFile{"c/solo.wav", {}, {}, {}}});
    EXPECT_EQ(names[2], "solo.wav.pdf");
    EXPECT_TRUE(names[0].startsWith("take.wav-") && names[0].endsWith(".pdf"));
    EXPECT_NE(names[0], names[1]);
    // The hash is of the canonical path: the same file has the same name however it is listed.
    EXPECT_EQ(names[0], hashedReportName("take.wav", "/x/a/take.wav"));
}

TEST(BatchOptions, NoFailExitAndStallTimeout) {
    const ParsedBatchOptions p = parseBatchOptions({"--no-fail-exit", "--stall-timeout=5", "a"});
    ASSERT_TRUE(p.options) << p.error.toStdString();
    EXPECT_TRUE(p.options->noFailExit);
    EXPECT_EQ(p.options->stallSeconds, 5);
    EXPECT_FALSE(parseBatchOptions({"a"}).options->noFailExit);
    EXPECT_EQ(parseBatchOptions({"a"}).options->stallSeconds, 60);
    EXPECT_FALSE(parseBatchOptions({"--stall-timeout", "0", "a"}).options);
}

// A record kept by a resumed run carries the verdict of the run's own standard.
TEST(BatchResume, RecordsAreJudgedAgainUnderAnotherStandard) {
    BatchRecord r;
    r.file = QStringLiteral("at23.wav");
    r.integrated = -23.0;
    r.truePeak = std::nullopt; // silence's: no peak, no failure
    r.size = 10;
    r.modified = QStringLiteral("2026-12-16T10:00:00.000Z");
    const std::optional<LoudnessStandard> ebu = standardByOption("ebu");
    const std::optional<LoudnessStandard> streaming = standardByOption("streaming");
    struct Case {
        RecordFormat format;
        std::optional<LoudnessStandard> madeWith, judgedWith;
        std::optional<bool> pass; // after; nothing: no verdict
    };
    const Case cases[] = {
        {RecordFormat::Json, std::nullopt, ebu, true},
        {RecordFormat::Json, ebu, streaming, false},
        {RecordFormat::Json, streaming, ebu, true},
        {RecordFormat::Json, ebu, std::nullopt, std::nullopt},
        {RecordFormat::Csv, std::nullopt, streaming, false},
        {RecordFormat::Csv, streaming, ebu, true},
        {RecordFormat::Csv, ebu, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        BatchRecord made = r;
        if (c.madeWith) {
            made.pass = meetsStandard(*c.madeWith, r.integrated, r.truePeak);
            made.standard = c.madeWith->option;
        }
        const QByteArray line = recordLine(made, c.format, c.madeWith.has_value());
        const PriorOutput prior = readPriorOutput(line, c.format);
        ASSERT_EQ(prior.records.size(), 1u) << line.constData();
        const std::optional<QByteArray> again =
            rejudgedLine(prior.records.front(), c.format, c.judgedWith);
        ASSERT_TRUE(again) << line.constData();
        const PriorOutput judged = readPriorOutput(*again, c.format);
        ASSERT_EQ(judged.records.size(), 1u) << again->constData();
        EXPECT_EQ(judged.records.front().pass, c.pass) << again->constData();
        EXPECT_EQ(judged.records.front().standard,
                  c.judgedWith ? QString(c.judgedWith->option) : QString());
        // The same standard keeps the record as written.
        EXPECT_EQ(*rejudgedLine(prior.records.front(), c.format, c.madeWith), line);
    }
    // A JSON record without its figures cannot be judged: the file is measured again.
    const PriorOutput bare =
        readPriorOutput("{\"file\":\"a.wav\",\"size_bytes\":1}\n", RecordFormat::Json);
    EXPECT_FALSE(rejudgedLine(bare.records.front(), RecordFormat::Json, ebu));
}

// Outputs of the first layout (eleven columns) still resume, padded to the current one.
TEST(BatchResume, CsvOfTheFirstLayoutReadsAndIsPadded) {
    const QByteArray oldHeader = "file,integrated_lufs,range_lu,true_peak_dbtp,"
                                 "max_momentary_lufs,max_short_term_lufs,duration_s,pass,error,"
                                 "size_bytes,modified\r\n";
    const QByteArray oldRow = "gone.wav,-23.0,1.0,-3.0,-20.0,-21.0,2.0,true,,10,x\r\n";
    const PriorOutput prior = readPriorOutput(oldHeader + oldRow, RecordFormat::Csv);
    ASSERT_TRUE(prior.error.isEmpty()) << prior.error.toStdString();
    ASSERT_EQ(prior.records.size(), 1u);
    const ResumePlan plan =
        planResume(oldHeader + oldRow, RecordFormat::Csv, standardByOption("ebu"), {});
    // Not a file of this run: kept, in the current layout.
    // (The columns after "modified": standard, stream, codec, channels, sample_rate, warning,
    // ffmpeg, album_integrated_lufs, album_range_lu, album_true_peak_dbtp, album, album_pass.)
    EXPECT_EQ(plan.kept,
              csvHeader() + "gone.wav,-23.0,1.0,-3.0,-20.0,-21.0,2.0,true,,10,x,,,,,,,,,,,,\r\n");
    EXPECT_EQ(*rejudgedLine(prior.records.front(), RecordFormat::Csv, standardByOption("ebu")),
              "gone.wav,-23.0,1.0,-3.0,-20.0,-21.0,2.0,true,,10,x,ebu,,,,,,,,,,,\r\n");
}

TEST(BatchOptions, AlbumTakesFoldersOrAll) {
    struct Case {
        QStringList args;
        AlbumMode album;
        QStringList paths;
    };
    const Case cases[] = {
        {{"a.wav"}, AlbumMode::None, {"a.wav"}},
        {{"--album", "lib"}, AlbumMode::Folders, {"lib"}},
        {{"--album", "all", "lib"}, AlbumMode::All, {"lib"}},
        {{"--album=all", "lib"}, AlbumMode::All, {"lib"}},
        {{"--album=folder", "all"}, AlbumMode::Folders, {"all"}},
        {{"--album", "./all"}, AlbumMode::Folders, {"./all"}},
        {{"--album", "all.wav"}, AlbumMode::Folders, {"all.wav"}},
    };
    for (const Case& c : cases) {
        const ParsedBatchOptions p = parseBatchOptions(c.args);
        ASSERT_TRUE(p.options) << c.args.join(' ').toStdString() << ": " << p.error.toStdString();
        EXPECT_EQ(p.options->album, c.album) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.options->paths, c.paths) << c.args.join(' ').toStdString();
    }
    for (const QStringList& args : {QStringList{"--album=some", "a"}, QStringList{"--album", "all"},
                                    QStringList{"--album", "all", "--shard", "1/2", "a"}})
        EXPECT_FALSE(parseBatchOptions(args).options) << args.join(' ').toStdString();
}

// A kept record of an album gets the album's verdict under the run's own standard; an album
// without figures (a file of it unmeasured) fails any.
TEST(BatchResume, AlbumVerdictsAreJudgedAgain) {
    BatchRecord r;
    r.file = QStringLiteral("a.wav");
    r.integrated = -30.0;
    r.truePeak = -10.0;
    r.size = 10;
    r.modified = QStringLiteral("2026-12-16T10:00:00.000Z");
    AlbumFigures at23;
    at23.integrated = -23.004;
    at23.range = 3.0;
    at23.truePeak = -2.0;
    const std::optional<LoudnessStandard> ebu = standardByOption("ebu");
    struct Case {
        std::optional<AlbumFigures> figures;
        std::optional<LoudnessStandard> judgedWith;
        std::optional<bool> albumPass;
    };
    const Case cases[] = {{at23, ebu, true},
                          {at23, standardByOption("streaming"), false},
                          {std::nullopt, ebu, false},
                          {at23, std::nullopt, std::nullopt}};
    for (RecordFormat format : {RecordFormat::Json, RecordFormat::Csv}) {
        for (const Case& c : cases) {
            BatchRecord made = r;
            setAlbum(&made, QStringLiteral("music, live"), c.figures, std::nullopt);
            const QByteArray line = recordLine(made, format, false);
            const PriorOutput prior = readPriorOutput(line, format);
            ASSERT_EQ(prior.records.size(), 1u) << line.constData();
            EXPECT_EQ(prior.records.front().album, "music, live");
            const std::optional<QByteArray> again =
                rejudgedLine(prior.records.front(), format, c.judgedWith);
            ASSERT_TRUE(again) << line.constData();
            const PriorOutput judged = readPriorOutput(*again, format);
            ASSERT_EQ(judged.records.size(), 1u) << again->constData();
            EXPECT_EQ(judged.records.front().albumPass, c.albumPass) << again->constData();
            EXPECT_EQ(judged.records.front().pass,
                      c.judgedWith ? std::optional<bool>(false) : std::nullopt);
            EXPECT_EQ(judged.records.front().album, "music, live");
        }
    }
}

TEST(FileNameBytes, NamesThatAreNotUtf8RoundTrip) {
    useByteExactFileNames();
    const QByteArray names[] = {"caf\xe9.wav",
                                "ok-\xc3\xa9t\xc3\xa9.wav",
                                "\xff\xfe\x80.mp3",
                                "cut-\xe2\x82.wav",
                                "over-\xc0\xaf.wav",
                                "sur-\xed\xa0\x80.wav",
                                "emoji-\xf0\x9f\x8e\xb5.flac"};
    for (const QByteArray& bytes : names) {
        const QString path = QString::fromLocal8Bit(bytes);
        EXPECT_EQ(path.toLocal8Bit(), bytes) << bytes.toHex().constData();
        EXPECT_EQ(pathFromShown(shownPath(path)), path) << bytes.toHex().constData();
    }
    EXPECT_EQ(shownPath(QString::fromLocal8Bit("caf\xe9.wav")), "caf\\xE9.wav");
    EXPECT_EQ(shownPath(QString::fromUtf8("caf\xc3\xa9.wav")),
              QString::fromUtf8("caf\xc3\xa9.wav"));
}

TEST(LoudnessStandards, VerdictsWithTheirTolerances) {
    struct Case {
        const char* standard;
        std::optional<double> I;
        std::optional<double> TP;
        bool live;
        bool pass;
    };
    const Case cases[] = {
        {"ebu", -23.0, -1.0, false, true},        {"ebu", -22.5, -3, false, true},
        {"ebu", -22.4, -3, false, false},         {"ebu", -22.0, -3, true, true},
        {"ebu", -21.9, -3, true, false},          {"ebu", -23, -0.9, false, false},
        {"ebu", std::nullopt, -30, false, false}, {"ebu", -23, std::nullopt, false, true},
        {"atsc", -26.0, -2, false, true},         {"atsc", -26.1, -2, false, false},
        {"streaming", -13.0, -1, false, true},    {"podcast", -17.1, -1, false, false},
    };
    for (const Case& c : cases) {
        const LoudnessStandard s = *standardByOption(c.standard);
        EXPECT_EQ(meetsStandard(s, c.I, c.TP, c.live), c.pass)
            << c.standard << " I " << c.I.value_or(-999) << " live " << c.live;
        EXPECT_EQ(standardVerdict(s, c.I, c.TP, c.live) == "passed", c.pass);
    }
    EXPECT_EQ(standardVerdict(*standardByOption("ebu"), -18.0, -0.5),
              "failed: integrated loudness -18.0 LUFS is 5.0 LU above the target; true peak "
              "-0.5 dBTP is above -1 dBTP");
    EXPECT_FALSE(standardByOption("EBU"));
}

// Opens a records output on a new file.
void openNew(RecordsOutput& output, const QString& path) {
    QString error;
    ASSERT_TRUE(output.openFile(path, &error)) << error.toStdString();
    ASSERT_TRUE(output.begin(QByteArray(), &error)) << error.toStdString();
}

// Records go out in list order as soon as every one before is done, each once; a run cut short
// writes what is done, gaps and all; a write that fails ends the writing.
TEST(OrderedRecords, WritesEachRecordOnceInListOrderAndGapsOnlyWhenCutShort) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    RecordsOutput output;
    ASSERT_NO_FATAL_FAILURE(openNew(output, out));
    OrderedRecords records(4, &output);
    const struct {
        int done; // the file whose record is added first; -1 for none
        bool all; // the run is cut short
        const char* written;
        int writings; // how often writing began
    } steps[] = {
        {1, false, "", 0},             // the first file is not done: nothing goes
        {0, false, "0\n1\n", 1},       // now both, in order, in one go
        {3, false, "0\n1\n", 0},       // the third is not done
        {-1, true, "0\n1\n3\n", 1},    // cut short: what is done, with its gap
        {2, false, "0\n1\n3\n2\n", 1}, // the gap filled late, the fourth not again
        {-1, true, "0\n1\n3\n2\n", 0}, // nothing twice
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.written);
        if (step.done >= 0)
            records.add(std::size_t(step.done), QByteArray::number(step.done) + '\n');
        int writings = 0;
        EXPECT_TRUE(records.writeReady(step.all, [&writings] { ++writings; }));
        EXPECT_EQ(test::readText(out), step.written);
        EXPECT_EQ(writings, step.writings);
    }
    EXPECT_TRUE(records.error().isEmpty());

    // A disk that takes nothing: the first write fails, and no later one is tried.
    RecordsOutput full;
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    full.useDescriptor(fd, "/dev/full");
    OrderedRecords refused(2, &full);
    refused.add(0, "0\n");
    EXPECT_FALSE(refused.writeReady(false));
    EXPECT_FALSE(refused.error().isEmpty());
    refused.add(1, "1\n");
    int writings = 0;
    EXPECT_FALSE(refused.writeReady(true, [&writings] { ++writings; }));
    EXPECT_EQ(writings, 0);
}

// A run prints nothing itself: it tells how far it has come, that records are about to be
// written (before each write, so that a progress line on the same terminal can make way) and
// that no more progress follows. Files that cannot be measured at all are done at once, with
// their records in the order of the list.
TEST(BatchRun, TellsItsProgressAndWhenRecordsAreAboutToBeWritten) {
    int argc = 1;
    char name[] = "test_batch";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString out = dir.filePath("out.json");
    RecordsOutput records;
    ASSERT_NO_FATAL_FAILURE(openNew(records, out));
    std::vector<BatchItem> items;
    for (const char* file : {"a.wav", "b.wav", "c.wav"})
        items.push_back({file, "No such file or directory", QString(file) + ".pdf"});
    BatchSettings settings;
    settings.jobs = 2;

    BatchRun run(settings, std::move(items), &records);
    QStringList told;
    const auto recordsWritten = [&out] { return test::readText(out).count(QLatin1Char('\n')); };
    QObject::connect(&run, &BatchRun::progressed,
                     [&told](const BatchProgress& progress) { told << progress.line(200); });
    QObject::connect(&run, &BatchRun::writingRecords,
                     [&] { told << QStringLiteral("writing after %1").arg(recordsWritten()); });
    QObject::connect(&run, &BatchRun::progressEnded, [&told] { told << "no more progress"; });
    std::optional<int> code;
    QObject::connect(&run, &BatchRun::finished, [&code](int exitCode) { code = exitCode; });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.start();
    EXPECT_TRUE(test::waitUntil([&code] { return code.has_value(); }, 10000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(code, 2);
    EXPECT_EQ(told, (QStringList{"quorla: 0 of 3 done", "writing after 0", "writing after 1",
                                 "writing after 2", "quorla: 3 of 3 done, 3 not measurable",
                                 "no more progress"}));
    QString error;
    ASSERT_TRUE(records.finish(&error)) << error.toStdString();
    const QStringList lines = test::readText(out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("a.wav") && lines[1].contains("b.wav") &&
                lines[2].contains("c.wav"));
}

} // namespace
