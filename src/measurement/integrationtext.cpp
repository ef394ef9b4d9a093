#include "measurement/integrationtext.h"

#include "base/decimaltext.h"
#include "measurement/figuretext.h"

#include <cmath>
#include <limits>

namespace quorla {

namespace {

double number(const QString& text) {
    // Unreadable text becomes NaN rather than 0, because 0 LUFS would count as a very loud level
    // and raise the maxima, while NaN fails the integrator's comparisons.
    return readDecimal(text.toStdString()).value_or(std::numeric_limits<double>::quiet_NaN());
}

} // namespace

QString levelText(double level) {
    if (std::isnan(level))
        return QStringLiteral("nan");
    if (std::isinf(level))
        return level < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Rounded to the 0.1 shown; a value that rounds to zero reads "0.0", not "-0.0".
    const double rounded = std::round(level * 10) / 10;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 1);
}

QString spanText(double seconds) {
    QString text = QString::number(seconds, 'f', 1) + QStringLiteral(" s");
    if (seconds >= 60) {
        // The clock part drops the fraction: 3725.4 gives "3725.4 s (1:02:05)".
        const auto whole = static_cast<long long>(seconds);
        text += QStringLiteral(" (%1:%2:%3)")
                    .arg(whole / 3600)
                    .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(whole % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

IntegratorInput integratorInput(const MeterReading& reading) {
    IntegratorInput input{number(reading.M), number(reading.S), {}};
    for (const QString& peak : reading.FTPK)
        input.channelPeaks.push_back(number(peak));
    return input;
}

ShownIntegration shownIntegration(const MeterReading& reading,
                                  const LoudnessIntegrator& integration) {
    if (!integration.intervened())
        return {integratedFigure(reading.I), rangeFigure(reading.LRA, reading.I, reading.S)};
    // An empty optional is passed on as it is and not replaced by the analyser's figure, which
    // would cover a different stretch of audio.
    return {integration.integrated(), integration.loudnessRange()};
}

MeterReading withIntegration(MeterReading reading, const LoudnessIntegrator& integration) {
    if (!integration.intervened())
        return reading;
    // The reading was taken by value, so the caller's keeps the analyser's own figures.
    reading.I = figureText(integration.integrated());
    reading.LRA = figureText(integration.loudnessRange());
    return reading;
}

QString integrationSummary(const LoudnessIntegrator& integration) {
    if (!integration.intervened())
        return QString();
    const std::optional<double> i = integration.integrated();
    const std::optional<double> lra = integration.loudnessRange();
    QString text = QStringLiteral("\nQuorla's integration (paused or reset during the run; the "
                                  "figures above cover the whole run):\n");
    // The unit is added only to a real figure, so the text for a missing value stands alone.
    text += QStringLiteral("    I:         %1\n")
                .arg(i ? figureText(i) + QStringLiteral(" LUFS") : missingValueText());
    text += QStringLiteral("    LRA:       %1\n")
                .arg(lra ? figureText(lra) + QStringLiteral(" LU") : missingValueText());
    text += QStringLiteral("    Span:      %1 of audio%2\n")
                .arg(spanText(integration.span()),
                     integration.paused() ? QStringLiteral(", paused at the stop") : QString());
    return text;
}

} // namespace quorla
