#include "tagging/replaygain.h"

#include "base/decimaltext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorla {

double GainFigures::gain() const {
    return kReplayGainReference - integrated;
}

double GainFigures::peakRatio() const {
    return std::pow(10.0, truePeak / 20.0);
}

namespace {

// `value` with `decimals` decimals, rounded half away from zero as the records round the same
// figure (a text of the value itself would round by its binary digits: 8.145 would be "8.14" in
// the tag and 8.15 in the record).
QString decimalText(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
}

} // namespace

QString gainText(double gainDb) {
    return decimalText(gainDb, 2) + QStringLiteral(" dB");
}

QString peakText(double ratio) {
    return decimalText(ratio, 6);
}

int r128Gain(double integrated) {
    const double steps = std::round((kR128Reference - integrated) * 256.0);
    return static_cast<int>(std::clamp(steps, double(std::numeric_limits<qint16>::min()),
                                       double(std::numeric_limits<qint16>::max())));
}

QString r128GainText(double integrated) {
    return QString::number(r128Gain(integrated));
}

std::optional<double> readGainText(const QString& text) {
    QString number = text.trimmed();
    if (number.endsWith(QLatin1String("db"), Qt::CaseInsensitive))
        number.chop(2);
    const std::optional<double> value = readDecimal(number.toStdString());
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<double> readR128GainText(const QString& text) {
    bool ok = false;
    const int steps = text.trimmed().toInt(&ok);
    if (!ok || steps < std::numeric_limits<qint16>::min() ||
        steps > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return steps / 256.0 + (kReplayGainReference - kR128Reference);
}

} // namespace quorla
