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

QString gainText(double gainDb) {
    QString text = QString::number(gainDb, 'f', 2);
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text + QStringLiteral(" dB");
}

QString peakText(double ratio) {
    return QString::number(ratio, 'f', 6);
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
