/*
 * Holds a fixed table of delivery targets, finds an entry by its figures, their text or its
 * command-line name, and judges a measured loudness and true peak against it. The verdict text
 * asks meetsStandard first and then tests the same limits again to name the reasons, so both must
 * keep the same tolerance and slack. The two small formatters keep limits and measured figures
 * apart: limits are written as short as they go, measurements with one or two decimals.
 */
#include "measurement/loudnessstandards.h"

#include "measurement/figuretext.h"

#include <cmath>
#include <QStringList>

namespace quorla {

namespace {

// Figures are judged as printed, to 0.1 or 0.01; this absorbs the binary representation of such a
// figure (-22.5 read back from text must be within 0.5 LU of -23).
constexpr double kPrintedSlack = 1e-6;

// A figure with the decimals it needs: "-23", "0.5".
QString figure(double value) {
    // A whole value gets no decimals and other values get one, so a limit of 0.25 would be shown
    // rounded; limits in the table should fit one decimal.
    return QString::number(value, 'f', std::fmod(std::fabs(value), 1.0) == 0 ? 0 : 1);
}

// A measured figure as the verdict tells it: to 0.1 as the meter prints it, to 0.01 when it
// was measured to that ("-18.0", "-22.51"), so that a verdict never reads as the opposite of
// its figure.
QString measured(double value) {
    QString text = QString::number(value, 'f', 2);
    // One zero at most is dropped, which leaves at least one decimal: "-18.00" becomes "-18.0",
    // while "-22.51" stays.
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    // A tiny negative such as -0.001 prints as "-0.00" and is cut to "-0.0"; its sign is dropped
    // here.
    return text == QLatin1String("-0.0") ? QStringLiteral("0.0") : text;
}

} // namespace

const std::vector<LoudnessStandard>& loudnessStandards() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<LoudnessStandard> standards = {
        {"ebu_r128", "EBU R128", -23, -1, 0.5, 1, "ebu"},
        {"atsc_a85", "ATSC A/85", -24, -2, 2, 2, "atsc"},
        {"streaming_music", "Streaming music", -14, -1, 1, 1, "streaming"},
        {"podcast", "Podcast and spoken word", -16, -1, 1, 1, "podcast"},
    };
    return standards;
}

std::optional<LoudnessStandard> matchingStandard(double target, double truePeak) {
    // The targets in the table lie at least 1 LU apart, so at most one row can match: -23.04 with
    // -1 finds the first row, -23.1 finds none.
    for (const LoudnessStandard& s : loudnessStandards()) {
        // A value that is not a number is never close: the comparison is false.
        if (std::fabs(s.target - target) < kStandardTolerance &&
            std::fabs(s.truePeak - truePeak) < kStandardTolerance)
            return s;
    }
    return std::nullopt;
}

std::optional<LoudnessStandard> matchingStandard(const QString& target, const QString& truePeak) {
    const std::optional<double> t = readNumber(target);
    const std::optional<double> tp = readNumber(truePeak);
    return t && tp ? matchingStandard(*t, *tp) : std::nullopt;
}

std::optional<LoudnessStandard> standardByOption(const QString& option) {
    for (const LoudnessStandard& s : loudnessStandards()) {
        // The comparison is case-sensitive: "EBU" finds nothing.
        if (option == QLatin1String(s.option))
            return s;
    }
    return std::nullopt;
}

bool meetsStandard(const LoudnessStandard& standard, std::optional<double> integrated,
                   std::optional<double> truePeak, bool live) {
    const double tolerance = live ? standard.liveTolerance : standard.tolerance;
    // The negated comparison also turns away a loudness that is not a number. At target -23 and
    // tolerance 0.5, -22.5 passes and -22.49 does not.
    if (!integrated || !(std::fabs(*integrated - standard.target) <= tolerance + kPrintedSlack))
        return false;
    return !truePeak || std::isnan(*truePeak) || *truePeak <= standard.truePeak + kPrintedSlack;
}

QString standardDescription(const LoudnessStandard& standard) {
    QString text = QStringLiteral("%1: %2 LUFS ± %3 LU")
                       .arg(QString::fromUtf8(standard.name), figure(standard.target),
                            figure(standard.tolerance));
    if (standard.liveTolerance != standard.tolerance)
        text += QStringLiteral(" (± %1 LU live)").arg(figure(standard.liveTolerance));
    return text + QStringLiteral(", true peak at most %1 dBTP").arg(figure(standard.truePeak));
}

QString standardMenuText(const LoudnessStandard& s) {
    QString tolerance = QStringLiteral(" ± %1 LU").arg(figure(s.tolerance));
    if (s.liveTolerance != s.tolerance)
        tolerance += QStringLiteral(", ± %1 LU live").arg(figure(s.liveTolerance));
    return QStringLiteral("%1 (%2 LUFS%3, %4 dBTP)")
        .arg(QString::fromUtf8(s.name), figure(s.target), tolerance, figure(s.truePeak));
}

QString standardVerdict(const LoudnessStandard& standard, std::optional<double> integrated,
                        std::optional<double> truePeak, bool live) {
    // Past this point at least one of the tests below gives a reason, so the failure text does not
    // end empty.
    if (meetsStandard(standard, integrated, truePeak, live))
        return QStringLiteral("passed");
    QStringList reasons;
    const double tolerance = live ? standard.liveTolerance : standard.tolerance;
    if (!integrated) {
        reasons << QStringLiteral("no integrated loudness (nothing passed the gate)");
    } else if (!(std::fabs(*integrated - standard.target) <= tolerance + kPrintedSlack)) {
        // Positive means too loud: -18 against -23 gives 5, told as "5.0 LU above".
        const double off = *integrated - standard.target;
        reasons << QStringLiteral("integrated loudness %1 LUFS is %2 LU %3 the target")
                       .arg(measured(*integrated), measured(std::fabs(off)),
                            off > 0 ? QStringLiteral("above") : QStringLiteral("below"));
    }
    // A peak that is not a number compares false and gives no reason, in step with meetsStandard.
    if (truePeak && *truePeak > standard.truePeak + kPrintedSlack)
        reasons << QStringLiteral("true peak %1 dBTP is above %2 dBTP")
                       .arg(measured(*truePeak), figure(standard.truePeak));
    return QStringLiteral("failed: ") + reasons.join(QStringLiteral("; "));
}

} // namespace quorla
