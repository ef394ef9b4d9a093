// Logging a run: elapsed times, the CSV rows, the summary rows and the log files.
#include "base/checkedsave.h"
#include "measurement/figuretext.h"
#include "measurement/runlog.h"
#include "timecode/timecode.h"

#include <cmath>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace quorla;

namespace {

MeterReading reading(QString time, QStringList ftpk = {"-20.0", "-18.5"}) {
    return MeterReading{time, "-23.0", "-23.4", "-24.1", "1.2", ftpk, ftpk.value(0)};
}

// 2026-03-01 14:05:09.250 at UTC+01:00.
const QDateTime kAt(QDate(2026, 3, 1), QTime(14, 5, 9, 250), Qt::OffsetFromUTC, 3600);

LoggedReading row(QString time, QStringList ftpk = {"-20.0", "-18.5"}) {
    return shownAsPrinted(reading(time, ftpk), nextElapsed(time, std::nullopt), kAt);
}

QString readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A closing summary in FFmpeg's form, as the engine hands it to the log.
const QString kSummary = QStringLiteral("Summary:\n\n"
                                        "  Integrated loudness:\n"
                                        "    I:         -22.5 LUFS\n"
                                        "    Threshold: -32.5 LUFS\n"
                                        "\n"
                                        "  Loudness range:\n"
                                        "    LRA:         0.0 LU\n"
                                        "    Threshold: -42.5 LUFS\n"
                                        "    LRA low:   -22.6 LUFS\n"
                                        "    LRA high:  -22.4 LUFS\n"
                                        "\n"
                                        "  True peak:\n"
                                        "    Peak:      -20.0 dBFS\n");
// One with FFmpeg's placeholders: nothing passed the gate.
const QString kPlaceholderSummary = QStringLiteral("Summary:\n\n"
                                                   "  Integrated loudness:\n"
                                                   "    I:         -70.0 LUFS\n"
                                                   "    Threshold:   0.0 LUFS\n");

} // namespace

TEST(RunLog, ElapsedTimeIsAMillisecondTimecodeThatReadsBackAndGoesPastADay) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00:00.000"},      {0.0999792, "00:00:00.100"},
                 {1.5, "00:00:01.500"},    {62.345, "00:01:02.345"},
                 {3723.5, "01:02:03.500"}, {86399.999, "23:59:59.999"}};
    for (const auto& c : cases) {
        const std::optional<QString> text = elapsedTimecode(c.seconds);
        ASSERT_TRUE(text) << c.seconds;
        EXPECT_EQ(*text, QString::fromLatin1(c.text));
        // Read back through the timecode type: the same millisecond.
        const Timecode back = Timecode::fromTimecode(std::string("ms"), text->toStdString());
        EXPECT_NEAR(back.frames().real(), std::round(c.seconds * 1000), 0.5) << c.text;
    }
    // Past a day the hours go on: nothing wraps to 00 and nothing is dropped.
    EXPECT_EQ(elapsedTimecode(86399.9996), QStringLiteral("24:00:00.000"));
    EXPECT_EQ(elapsedTimecode(86400.0), QStringLiteral("24:00:00.000"));
    EXPECT_EQ(elapsedTimecode(90061.5), QStringLiteral("25:01:01.500"));
    EXPECT_EQ(elapsedTimecode(180000.1), QStringLiteral("50:00:00.100"));
    EXPECT_EQ(elapsedTimecode(10 * 86400 + 1), QStringLiteral("240:00:01.000"));
    for (double none : {-0.5, qInf(), qQNaN()})
        EXPECT_FALSE(elapsedTimecode(none).has_value()) << none;

    // FFmpeg prints six significant digits: from 100000 s on the printed time stands still
    // for a second; the rows go on 100 ms apart.
    const struct {
        const char* printed;
        std::optional<double> previous;
        double elapsed;
    } steps[] = {{"0.0999792", std::nullopt, 0.0999792},
                 {"0.199979", 0.0999792, 0.199979},
                 {"100000", 99999.9, 100000},
                 {"100000", 100000.0, 100000.1},
                 {"100000", 100000.1, 100000.2},
                 {"100001", 100000.5, 100001},
                 {"soon", 12.0, 12.1},
                 {"soon", std::nullopt, 0.1}};
    for (const auto& c : steps)
        EXPECT_NEAR(nextElapsed(c.printed, c.previous), c.elapsed, 1e-9) << c.printed;
}

TEST(RunLog, RowsHoldTheShownAndFFmpegsFiguresPausedAndTheWallClock) {
    EXPECT_EQ(runLogHeader(), QByteArray("elapsed,M_LUFS,S_LUFS,I_LUFS,LRA_LU,TP_dBFS,"
                                         "ffmpeg_I_LUFS,ffmpeg_LRA_LU,paused,time\r\n"));
    // The true peak is the louder channel's; the window shows FFmpeg's I and LRA.
    EXPECT_EQ(runLogRow(row("1.5")),
              QByteArray("00:00:01.500,-23.0,-23.4,-24.1,1.2,-18.5,-24.1,1.2,0,"
                         "2026-03-01T14:05:09.250+01:00\r\n"));
    EXPECT_EQ(runLogRow(row("0.1", {"-6.0", "-7.0", "-0.5", "-9.0", "-inf", "-inf"})).split(',')[5],
              QByteArray("-0.5"));
    // No value is an empty field: silence, FFmpeg's placeholders.
    LoggedReading silent = row("0.1", {"-inf", "-inf"});
    silent.reading.M = "-163.5";
    silent.reading.S = "-120.7";
    silent.reading.I = "-70.0";
    silent.reading.LRA = "0.0";
    silent = shownAsPrinted(silent.reading, 0.1, kAt);
    EXPECT_EQ(runLogRow(silent), QByteArray("00:00:00.100,,,,,,,,0,"
                                            "2026-03-01T14:05:09.250+01:00\r\n"));
    // Paused or reset: the shown figures are Quorla's, FFmpeg's stand beside them.
    LoggedReading paused = row("2");
    paused.I = -26.04;
    paused.LRA = std::nullopt;
    paused.paused = true;
    EXPECT_EQ(runLogRow(paused), QByteArray("00:00:02.000,-23.0,-23.4,-26.0,,-18.5,-24.1,1.2,1,"
                                            "2026-03-01T14:05:09.250+01:00\r\n"));

    // Wall-clock times carry their offset from UTC and milliseconds.
    const struct {
        QDateTime at;
        const char* text;
    } clocks[] = {
        {kAt, "2026-03-01T14:05:09.250+01:00"},
        {QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC), "2026-03-01T00:00:00.000+00:00"},
        {QDateTime(QDate(2026, 7, 4), QTime(23, 59, 59, 999), Qt::OffsetFromUTC,
                   -(5 * 3600 + 1800)),
         "2026-07-04T23:59:59.999-05:30"},
        {QDateTime(QDate(2026, 7, 4), QTime(12, 0, 0, 7), QTimeZone("Asia/Kolkata")),
         "2026-07-04T12:00:00.007+05:30"},
    };
    for (const auto& c : clocks)
        EXPECT_EQ(wallClockText(c.at), c.text);
    const QString now = wallClockText(QDateTime::currentDateTime());
    EXPECT_TRUE(QDateTime::fromString(now, Qt::ISODateWithMs).isValid()) << now.toStdString();
}

TEST(RunLog, SummaryRowsGiveBothIntegrations) {
    EXPECT_EQ(runLogSummaryRows(kSummary, -21.96, 3.04),
              QByteArray("summary,I,-22.0,LUFS\r\n"
                         "summary,LRA,3.0,LU\r\n"
                         "summary,ffmpeg I,-22.5,LUFS\r\n"
                         "summary,ffmpeg I threshold,-32.5,LUFS\r\n"
                         "summary,ffmpeg LRA,0.0,LU\r\n"
                         "summary,ffmpeg LRA threshold,-42.5,LUFS\r\n"
                         "summary,ffmpeg LRA low,-22.6,LUFS\r\n"
                         "summary,ffmpeg LRA high,-22.4,LUFS\r\n"
                         "summary,True peak,-20.0,dBFS\r\n"));
    EXPECT_EQ(summaryValue(kSummary, QStringLiteral("True peak")), QStringLiteral("-20.0"));
    const SummaryFigures figures = shownSummaryFigures(kSummary);
    EXPECT_EQ(figures.I, -22.5);
    EXPECT_EQ(figures.LRA, 0.0);
    // Without FFmpeg's summary, the window's figures alone.
    EXPECT_EQ(runLogSummaryRows(QStringLiteral("Summary:\n\n"), std::nullopt, std::nullopt),
              QByteArray("summary,I,,LUFS\r\nsummary,LRA,,LU\r\n"));
    // FFmpeg's placeholders are no values.
    EXPECT_EQ(runLogSummaryRows(kPlaceholderSummary, std::nullopt, std::nullopt),
              QByteArray("summary,I,,LUFS\r\nsummary,LRA,,LU\r\n"
                         "summary,ffmpeg I,,LUFS\r\nsummary,ffmpeg I threshold,,LUFS\r\n"));
    EXPECT_FALSE(shownSummaryFigures(kPlaceholderSummary).I.has_value());
    EXPECT_EQ(runLogFailureRow("No such file or directory\n"),
              QByteArray("failed,No such file or directory\r\n"));
    EXPECT_EQ(runLogFailureRow("a, \"b\""), QByteArray("failed,\"a, \"\"b\"\"\"\r\n"));
}

TEST(RunLog, FileNamesCarryStartAndFileAndFitTheNameLimit) {
    const QDateTime start(QDate(2026, 3, 1), QTime(14, 5, 9));
    EXPECT_EQ(runLogFileName(start), QStringLiteral("2026-03-01_14-05-09.csv"));
    EXPECT_EQ(runLogFileName(start, QStringLiteral("/music/final mix.wav")),
              QStringLiteral("2026-03-01_14-05-09 final mix.wav.csv"));
    EXPECT_EQ(runLogFileName(start, QStringLiteral("/x/a:b*c?.wav")),
              QStringLiteral("2026-03-01_14-05-09 a_b_c_.wav.csv"));

    // Long names: ASCII, CJK (3 bytes each in UTF-8), characters outside the BMP (a
    // surrogate pair, 4 bytes) are cut by whole characters, marked, within the limit.
    const QString cjk = QString(90, QChar(0x97F3));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(70);
    for (const QString& base : {QString(300, 'a'), cjk, emoji, QString("x") + emoji}) {
        for (int limit : {255, 143}) {
            const QString name = runLogFileName(start, "/m/" + base + ".wav", limit);
            EXPECT_LE(name.toUtf8().size(), limit - 10) << limit;
            EXPECT_TRUE(name.startsWith("2026-03-01_14-05-09 " + base.left(20)));
            EXPECT_TRUE(name.endsWith("~.csv"));
            // Whole characters: the name survives a round trip through UTF-8.
            EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
            EXPECT_FALSE(name.contains(QChar(QChar::ReplacementCharacter)));
        }
    }
    // A name that fits is kept whole.
    const QString fits = QString(200, 'b') + ".wav";
    EXPECT_EQ(runLogFileName(start, fits), "2026-03-01_14-05-09 " + fits + ".csv");

    // Characters made of several code points are cut whole: a letter with its combining accent,
    // a flag (two regional indicators), a family joined by zero-width joiners.
    const QString accented = QString::fromUtf8("e\xCC\x81");
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9"
                                             "\xE2\x80\x8D\xF0\x9F\x91\xA7");
    for (const QString& cluster : {accented, flag, family}) {
        for (int limit : {255, 143, 100}) {
            const QString base = cluster.repeated(120);
            const QString name = runLogFileName(start, "/m/" + base + ".wav", limit);
            EXPECT_LE(name.toUtf8().size(), limit - 10) << limit;
            ASSERT_TRUE(name.endsWith("~.csv"));
            const QString kept = name.mid(20, name.size() - 20 - 5);
            EXPECT_FALSE(kept.isEmpty()) << limit;
            EXPECT_EQ(kept.size() % cluster.size(), 0) << name.toStdString();
            EXPECT_EQ(kept, cluster.repeated(kept.size() / cluster.size())) << name.toStdString();
        }
    }
}

TEST(RunLog, LongNamesAreCreatedAndStayUnique) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const int limit = fileNameLimit(folder);
    EXPECT_GE(limit, 100);
    const QDateTime start(QDate(2026, 3, 1), QTime(14, 5, 9));
    // 78 CJK characters and more: too long for the file system with the log's additions.
    const QString file = "/m/" + QString(120, QChar(0x58F0)) + ".flac";
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        RunLog log;
        QString error;
        ASSERT_TRUE(log.open(folder, runLogFileName(start, file, limit), &error))
            << error.toStdString();
        ASSERT_TRUE(log.write({row("0.1")}));
        log.close();
        paths << log.path();
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(paths[1].endsWith("~ (2).csv"));
    EXPECT_TRUE(paths[2].endsWith("~ (3).csv"));
}

TEST(RunLog, RowsReachTheFileAsTheyComeAndNamesDoNotCollide) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    RunLog log;
    QString error;
    ASSERT_TRUE(log.open(folder, QStringLiteral("run.csv"), &error)) << error.toStdString();
    ASSERT_TRUE(log.write({row("0.1"), row("0.2")}));
    // Before the log is closed, what was written is already in the file.
    EXPECT_EQ(readAll(log.path()),
              QString::fromLatin1(runLogHeader() + runLogRow(row("0.1")) + runLogRow(row("0.2"))));

    RunLog second;
    ASSERT_TRUE(second.open(folder, QStringLiteral("run.csv"), &error));
    EXPECT_EQ(QFileInfo(second.path()).fileName(), QStringLiteral("run (2).csv"));
    // A log that got no reading leaves no file holding a header alone, even with a reason.
    second.close(runLogFailureRow("cancelled"));
    EXPECT_FALSE(QFileInfo::exists(second.path()));

    log.close(runLogSummaryRows(
        QStringLiteral("Summary:\n\n  Integrated loudness:\n    I: -23.0 LUFS\n"), -23.0, 0.0));
    EXPECT_TRUE(readAll(log.path()).endsWith(QStringLiteral("summary,ffmpeg I,-23.0,LUFS\r\n")));
    EXPECT_FALSE(log.write({row("0.3")}));

    // A folder that cannot be made is an error, not a silent loss.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunLog blocked;
    EXPECT_FALSE(blocked.open(dir.filePath(QStringLiteral("file/logs")), "run.csv", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(checkedSave(dir.filePath(QStringLiteral("file/x.csv")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(RunLog, ALiveLogGoesOnInANewFileAtLocalMidnight) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    const QDateTime start(QDate(2026, 3, 1), QTime(23, 59, 59, 800));
    RunLog log;
    QString error;
    ASSERT_TRUE(log.open(folder, runLogFileName(start), &error, start.date()));
    QList<LoggedReading> rows;
    for (int i = 0; i < 5; ++i) {
        const double t = 86399.8 + 0.1 * i; // the run began a day earlier
        LoggedReading r =
            shownAsPrinted(reading(QString::number(t, 'f', 1)), t, start.addMSecs(100 * i));
        rows.append(r);
    }
    ASSERT_TRUE(log.write(rows.mid(0, 3))); // 23:59:59.8, .9 and 00:00:00.0 of the next day
    ASSERT_TRUE(log.write(rows.mid(3)));
    log.close(runLogSummaryRows({}, -23.0, 1.0));
    ASSERT_EQ(log.paths().size(), 2);
    EXPECT_EQ(QFileInfo(log.paths()[0]).fileName(), "2026-03-01_23-59-59.csv");
    EXPECT_EQ(QFileInfo(log.paths()[1]).fileName(), "2026-03-02_00-00-00.csv");
    const QStringList first = readAll(log.paths()[0]).split("\r\n", Qt::SkipEmptyParts);
    const QStringList second = readAll(log.paths()[1]).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(first.size(), 3);
    ASSERT_EQ(second.size(), 6);
    EXPECT_EQ(second[0], first[0]); // each day's file is a CSV of its own
    EXPECT_TRUE(first[2].startsWith("23:59:59.900,"));
    EXPECT_TRUE(second[1].startsWith("24:00:00.000,")) << second[1].toStdString();
    EXPECT_TRUE(second[3].startsWith("24:00:00.200,"));
    EXPECT_TRUE(second[4].startsWith("summary,I,-23.0"));
}

TEST(RunLog, TheNewestLogsAreKeptWithinBothLimits) {
    const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    QList<LogFile> logs;
    for (int i = 0; i < 6; ++i) // a.csv oldest ... f.csv newest, 100 bytes each
        logs.append({QString(QChar('a' + i)) + ".csv", t0.addSecs(i), 100});
    const struct {
        LogRetention keep;
        QStringList removed;
    } cases[] = {
        {{1000, 500000000}, {}},
        {{4, 500000000}, {"b.csv", "a.csv"}},
        {{1000, 350}, {"c.csv", "b.csv", "a.csv"}},
        {{2, 350}, {"d.csv", "c.csv", "b.csv", "a.csv"}},
        {{1, 1}, {"e.csv", "d.csv", "c.csv", "b.csv", "a.csv"}}, // the newest always stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(logsToRemove(logs, c.keep), c.removed) << c.keep.files << " " << c.keep.bytes;

    // In a folder: only logs are counted and removed, never the run being written.
    QTemporaryDir dir;
    const auto make = [&](const QString& name, int age) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(100, 'x'));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-age),
                      QFileDevice::FileModificationTime);
    };
    make("2026-01-01_00-00-00.csv", 50);
    make("2026-01-02_00-00-00 mix.wav.csv", 40);
    make("2026-01-03_00-00-00.csv", 30);
    make("notes.csv", 100);               // not a log
    make("2026-01-04_00-00-00.csv", 200); // the current run: oldest by its time, but kept
    const QStringList removed =
        pruneLogs(dir.path(), {2, 500000000}, dir.filePath("2026-01-04_00-00-00.csv"));
    EXPECT_EQ(removed.size(), 2);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"2026-01-03_00-00-00.csv", "2026-01-04_00-00-00.csv", "notes.csv"}));
}
