// The reference signals of EBU Tech 3341 (cases 1 to 5) and Tech 3342 (cases 1 to 4), made by
// FFmpeg's lavfi sources and measured by its ebur128 filter: the integrator, fed with the
// printed readings, must give the published I and LRA and agree with FFmpeg's own summary.
#include "display/meterarith.h"
#include "measurement/analyserargs.h"
#include "measurement/analyseroutput.h"
#include "measurement/loudnessintegrator.h"
#include "support/media.h"

#include <cmath>
#include <gtest/gtest.h>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <vector>

using namespace quorla;

namespace {

constexpr double kTolerance = 0.1; // LU, against the published values and FFmpeg's summary

struct Segment {
    double level;   // dBFS, peak of a stereo 1 kHz sine; its loudness is the same in LUFS
    double seconds; // s
};

struct ReferenceCase {
    const char* name;
    std::vector<Segment> segments;
    std::optional<double> integrated; // LUFS, published
    std::optional<double> range;      // LU, published
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<ReferenceCase> kCases = {
    {"Tech3341_case1", {{-23, 20}}, -23, std::nullopt},
    {"Tech3341_case2", {{-33, 20}}, -33, std::nullopt},
    {"Tech3341_case3", {{-36, 10}, {-23, 60}, {-36, 10}}, -23, std::nullopt},
    {"Tech3341_case4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23, std::nullopt},
    {"Tech3341_case5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23, std::nullopt},
    {"Tech3342_case1", {{-20, 20}, {-30, 20}}, std::nullopt, 10},
    {"Tech3342_case2", {{-20, 20}, {-15, 20}}, std::nullopt, 5},
    {"Tech3342_case3", {{-40, 20}, {-20, 20}}, std::nullopt, 20},
    {"Tech3342_case4", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, std::nullopt, 15},
};

// One lavfi source: a 1 kHz sine whose amplitude steps through the segments, on both channels
// of a stereo 48 kHz stream.
QString source(const std::vector<Segment>& segments) {
    QString amplitude;
    double end = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const QString a = QString::number(std::pow(10.0, segments[i].level / 20.0), 'g', 17);
        end += segments[i].seconds;
        amplitude += i + 1 < segments.size()
                         ? QStringLiteral("if(lt(t,%1),%2,").arg(end, 0, 'g', 10).arg(a)
                         : a;
    }
    amplitude += QString(static_cast<int>(segments.size()) - 1, QLatin1Char(')'));
    return QStringLiteral("aevalsrc=exprs='%1*sin(2*PI*1000*t)':s=48000:d=%2,"
                          "pan=stereo|c0=c0|c1=c0")
        .arg(amplitude)
        .arg(end, 0, 'g', 10);
}

struct Summary {
    double integrated; // LUFS
    double range;      // LU
    double peak;       // dBFS
};

// FFmpeg's summary at the end of its run (an earlier one may come from a graph it set up and
// dropped before running).
std::optional<Summary> lastSummary(const QString& text) {
    const int at = text.lastIndexOf(QLatin1String("Integrated loudness:"));
    if (at < 0)
        return std::nullopt;
    const QString tail = text.mid(at);
    const auto value = [&](const char* pattern) -> std::optional<double> {
        const QRegularExpressionMatch m = QRegularExpression(QLatin1String(pattern)).match(tail);
        if (!m.hasMatch())
            return std::nullopt;
        return readNumber(m.captured(1));
    };
    const auto i = value(R"(I:\s+(\S+) LUFS)");
    const auto lra = value(R"(LRA:\s+(\S+) LU)");
    const auto peak = value(R"(Peak:\s+(\S+) dBFS)");
    if (!i || !lra || !peak)
        return std::nullopt;
    return Summary{*i, *lra, *peak};
}

class LoudnessReference : public testing::TestWithParam<ReferenceCase> {};

} // namespace

TEST_P(LoudnessReference, IntegratorMatchesPublishedValuesAndFFmpeg) {
    const ReferenceCase& c = GetParam();
    const QString ffmpeg = test::ffmpeg();
    ASSERT_FALSE(ffmpeg.isEmpty());
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(ffmpeg, bareMeteringArguments({"-f", "lavfi", "-i", source(c.segments)}));
    ASSERT_TRUE(run.waitForFinished(120000)) << run.errorString().toStdString();
    ASSERT_EQ(run.exitCode(), 0);

    AnalyserOutput output;
    output.append(run.readAll());
    output.finish();
    const std::optional<Summary> summary = lastSummary(output.text());
    ASSERT_TRUE(summary) << output.text().right(2000).toStdString();
    const AnalyserOutput::Batch batch = output.takeBatch();
    ASSERT_TRUE(batch.complete);

    double seconds = 0;
    double loudest = -INFINITY;
    for (const Segment& s : c.segments) {
        seconds += s.seconds;
        loudest = std::max(loudest, s.level);
    }
    // One reading per 100 ms of audio.
    EXPECT_NEAR(batch.readings.size(), seconds * 10, 1);

    LoudnessIntegrator integrator;
    for (const MeterReading& r : batch.readings) {
        std::vector<double> peaks;
        for (const QString& p : r.FTPK)
            peaks.push_back(readNumber(p).value_or(NAN));
        integrator.add(readNumber(r.M).value_or(NAN), readNumber(r.S).value_or(NAN), peaks);
    }
    const std::optional<double> i = integrator.integrated();
    const std::optional<double> lra = integrator.loudnessRange();
    ASSERT_TRUE(i);
    ASSERT_TRUE(lra);
    std::cout << std::fixed << std::setprecision(3) << c.name << ": I " << *i << " LUFS (FFmpeg "
              << summary->integrated << "), LRA " << *lra << " LU (FFmpeg " << summary->range
              << "), max M " << integrator.maxMomentary() << ", max S " << integrator.maxShortTerm()
              << ", max TP " << integrator.maxTruePeak() << " (FFmpeg " << summary->peak
              << "), span " << integrator.span() << " s\n";

    if (c.integrated) {
        EXPECT_NEAR(*i, *c.integrated, kTolerance);
    }
    if (c.range) {
        EXPECT_NEAR(*lra, *c.range, kTolerance);
    }
    EXPECT_NEAR(*i, summary->integrated, kTolerance);
    EXPECT_NEAR(*lra, summary->range, kTolerance);
    EXPECT_NEAR(integrator.span(), seconds, 0.1);
    // The loudest segment: a stereo 1 kHz sine of peak L dBFS has a loudness of L LUFS.
    EXPECT_NEAR(integrator.maxMomentary(), loudest, kTolerance);
    EXPECT_NEAR(integrator.maxShortTerm(), loudest, kTolerance);
    EXPECT_NEAR(integrator.maxTruePeak(), loudest, kTolerance);
    EXPECT_NEAR(integrator.maxTruePeak(), summary->peak, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(EbuTech, LoudnessReference, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReferenceCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// What FFmpeg's filter tells as frame metadata (three decimals) for a signal: every block's M
// and S, and its own I, LRA and the LRA's ends after the last block.
struct FilterMetadata {
    std::vector<double> momentary, shortTerm;
    std::map<std::string, double> last;
};

std::optional<FilterMetadata> filterMetadata(const QString& signal, const QString& folder) {
    const QString file = folder + QStringLiteral("/metadata.txt");
    QProcess run;
    run.start(test::ffmpeg(),
              {"-hide_banner", "-nostats", "-f", "lavfi", "-i", signal, "-af",
               "ebur128=metadata=1,ametadata=mode=print:file=" + file, "-f", "null", "-"});
    if (!run.waitForFinished(120000) || run.exitCode() != 0)
        return std::nullopt;
    QFile text(file);
    if (!text.open(QIODevice::ReadOnly))
        return std::nullopt;
    FilterMetadata m;
    for (const QByteArray& line : text.readAll().split('\n')) {
        const int at = line.indexOf('=');
        if (!line.startsWith("lavfi.r128.") || at < 0)
            continue;
        const std::string key = line.left(at).toStdString();
        const double value = readNumber(QString::fromLatin1(line.mid(at + 1))).value_or(NAN);
        if (key == "lavfi.r128.M")
            m.momentary.push_back(value);
        else if (key == "lavfi.r128.S")
            m.shortTerm.push_back(value);
        else
            m.last[key] = value;
    }
    return m;
}

} // namespace

// Levels put together from FFmpeg's own block figures, as a file measured in stretches is
// merged, give the filter's own I and LRA for the whole: reckoned its way, not merely to
// ITU-R BS.1770 (whose exact mean lies some 0.005 LU above the filter's).
TEST(MergedFigures, AreTheLoudnessFiltersOwn) {
    const QString sources[] = {
        // A swell under a steady tone, and bursts of noise over a bed 12 dB down.
        "aevalsrc=exprs='(0.08+0.25*(1+sin(2*PI*t/20))/2)*sin(2*PI*440*t)':s=48000:d=150,"
        "pan=stereo|c0=c0|c1=0.5*c0",
        "anoisesrc=c=pink:r=48000:a=0.6:d=150:seed=7,volume='if(lt(mod(t,17),2),1,0.25)':"
        "eval=frame,pan=stereo|c0=c0|c1=0.8*c0",
        "anoisesrc=c=pink:r=44100:a=0.3:d=90:seed=3",
    };
    QTemporaryDir dir;
    for (const QString& signal : sources) {
        SCOPED_TRACE(signal.toStdString());
        const std::optional<FilterMetadata> m = filterMetadata(signal, dir.path());
        ASSERT_TRUE(m);
        LoudnessIntegrator merged;
        for (std::size_t i = 0; i < m->momentary.size(); ++i)
            merged.add(m->momentary[i], m->shortTerm.at(i), NAN);
        const LevelHistogram& blocks = merged.momentaryLevels();
        const LevelHistogram& windows = merged.shortTermLevels();
        const auto i = blocks.binnedGatedMean(LoudnessIntegrator::kIntegratedGate);
        const auto lra =
            windows.binnedGatedSpread(LoudnessIntegrator::kRangeGate, LoudnessIntegrator::kRangeLow,
                                      LoudnessIntegrator::kRangeHigh);
        const auto low = windows.binnedGatedLevel(LoudnessIntegrator::kRangeGate,
                                                  LoudnessIntegrator::kRangeLow, false);
        const auto high = windows.binnedGatedLevel(LoudnessIntegrator::kRangeGate,
                                                   LoudnessIntegrator::kRangeHigh, true);
        ASSERT_TRUE(i && lra && low && high);
        // The filter's figures to its three decimals; its blocks' to three decimals put a
        // level in the bin next to its own now and then.
        EXPECT_NEAR(*i, m->last.at("lavfi.r128.I"), 0.002);
        EXPECT_NEAR(*lra, m->last.at("lavfi.r128.LRA"), 0.0105);
        EXPECT_NEAR(*low, m->last.at("lavfi.r128.LRA.low"), 0.0105);
        EXPECT_NEAR(*high, m->last.at("lavfi.r128.LRA.high"), 0.0105);
    }
}
