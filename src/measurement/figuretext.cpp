#include "measurement/figuretext.h"

#include "base/decimaltext.h"
#include "measurement/outputlines.h"

#include <cmath>
#include <QRegularExpression>
#include <QStringList>

namespace quorla {

namespace {

constexpr double kLargeFigure = 1e6; // written with an exponent from here on

struct SummaryValue {
    const char* section; // the summary's heading the value stands under
    const char* key;     // its label there
    const char* name;    // its name in the log
};

// FFmpeg's summary: "Integrated loudness:" with I and Threshold, "Loudness range:" with LRA,
// Threshold, LRA low and LRA high, "True peak:" with Peak.
const SummaryValue kSummaryValues[] = {
    {"Integrated loudness:", "I:", "I"},
    {"Integrated loudness:", "Threshold:", "I threshold"},
    {"Loudness range:", "LRA:", "LRA"},
    {"Loudness range:", "Threshold:", "LRA threshold"},
    {"Loudness range:", "LRA low:", "LRA low"},
    {"Loudness range:", "LRA high:", "LRA high"},
    {"True peak:", "Peak:", "True peak"},
};

std::optional<double> finite(const QString& printed) {
    const std::optional<double> value = readDecimal(printed.trimmed().toStdString());
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// One printed value of the summary: the line's label and where its value and unit stand.
struct SummaryLine {
    QString label; // "I:", "Threshold:", "LRA:", "LRA low:", "LRA high:", "Peak:"
    QString value; // as printed
    int valueAt = -1;
};

std::optional<SummaryLine> summaryLine(const QString& line) {
    static const QRegularExpression shape(
        QStringLiteral("^\\s*(I:|Threshold:|LRA:|LRA low:|LRA high:|Peak:)\\s*(\\S+)"));
    const QRegularExpressionMatch m = shape.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return SummaryLine{m.captured(1), m.captured(2), m.capturedStart(2)};
}

} // namespace

QString missingValueText() {
    return QStringLiteral("-");
}

QString figureText(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return missingValueText();
    // Far beyond any level: not a million digits.
    if (std::abs(*value) >= kLargeFigure)
        return QString::number(*value, 'g', 4);
    // Rounded to the 0.1 shown; a value that rounds to zero reads "0.0", not "-0.0".
    const double rounded = std::round(*value * 10) / 10;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 1);
}

std::optional<double> loudnessFigure(double level) {
    // The floor as printed: -120.7 and anything that prints at or below it.
    if (!std::isfinite(level) || std::round(level * 10) <= std::round(kLoudnessFloor * 10))
        return std::nullopt;
    return level;
}

std::optional<double> loudnessFigure(const QString& printed) {
    const std::optional<double> value = finite(printed);
    return value ? loudnessFigure(*value) : std::nullopt;
}

std::optional<double> peakFigure(double peak) {
    if (!std::isfinite(peak))
        return std::nullopt;
    return peak;
}

std::optional<double> integratedFigure(std::optional<double> integrated) {
    // The floor as printed: -70.0 and anything that prints at or below it.
    if (!integrated || !std::isfinite(*integrated) ||
        std::round(*integrated * 10) <= std::round(kIntegratedFloor * 10))
        return std::nullopt;
    return integrated;
}

std::optional<double> integratedFigure(const QString& printed) {
    return integratedFigure(finite(printed));
}

std::optional<double> rangeFigure(const QString& printedRange, const QString& printedIntegrated,
                                  const QString& printedShortTerm) {
    const std::optional<double> range = finite(printedRange);
    if (!range || *range < 0 || !integratedFigure(printedIntegrated))
        return std::nullopt;
    // The short-term window still filling: S reads exactly the floor, and FFmpeg has no range.
    const std::optional<double> shortTerm = finite(printedShortTerm);
    if (*range == 0 && shortTerm && std::round(*shortTerm * 10) == std::round(kLoudnessFloor * 10))
        return std::nullopt;
    return range;
}

std::optional<double> peakFigure(const QString& printed) {
    return finite(printed);
}

std::optional<double> readNumber(const QString& text) {
    // Text beyond ASCII is never a number here (a digit of another script, a non-breaking
    // space); UTF-8 keeps such characters as bytes the reader refuses.
    return readDecimal(text.toStdString());
}

QString highestPeak(const MeterReading& reading) {
    std::optional<double> highest;
    QString text = reading.TPK;
    for (const QString& peak : reading.FTPK) {
        const std::optional<double> value = readNumber(peak);
        if (value && !std::isnan(*value) && (!highest || *value > *highest)) {
            highest = value;
            text = peak;
        }
    }
    return text;
}

QList<SummaryEntry> summaryValues(const QString& summary) {
    QList<SummaryEntry> entries;
    QString section;
    for (const QString& rawLine : splitOutputLines(summary)) {
        const QString line = rawLine.trimmed();
        if (line.endsWith(QLatin1Char(':'))) {
            section = line;
            continue;
        }
        for (const SummaryValue& value : kSummaryValues) {
            if (section != QLatin1String(value.section) ||
                !line.startsWith(QLatin1String(value.key)))
                continue;
            // "I:         -23.0 LUFS": the value, then its unit.
            const QStringList parts =
                line.mid(int(qstrlen(value.key))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (!parts.isEmpty() && readNumber(parts[0]))
                entries.append({QString::fromLatin1(value.name), parts[0], parts.value(1)});
            break;
        }
    }
    return entries;
}

std::optional<QString> summaryValue(const QString& summary, const QString& name) {
    for (const SummaryEntry& entry : summaryValues(summary))
        if (entry.name == name)
            return entry.value;
    return std::nullopt;
}

std::optional<double> summaryNumber(const QString& summary, const QString& name) {
    const std::optional<QString> text = summaryValue(summary, name);
    return text ? readNumber(*text) : std::nullopt;
}

QString shownSummary(const QString& summary) {
    QStringList lines = summary.split(QLatin1Char('\n'));
    // Calls `visit(section, figure, line)` for each figure line under its section heading.
    const auto eachFigure = [&lines](const auto& visit) {
        QString section;
        for (QString& line : lines) {
            const QString trimmed = line.trimmed();
            if (trimmed.endsWith(QLatin1Char(':'))) {
                section = trimmed;
                continue;
            }
            if (const std::optional<SummaryLine> s = summaryLine(line))
                visit(section, *s, line);
        }
    };
    // Which figures are placeholders: decided on the whole summary, then each line rewritten.
    bool noIntegrated = false;
    bool noRange = false;
    eachFigure([&](const QString& section, const SummaryLine& s, QString&) {
        if (section == QLatin1String("Integrated loudness:") && s.label == QLatin1String("I:"))
            noIntegrated = !integratedFigure(s.value);
        // An empty range leaves its threshold at 0.0 LUFS, which no real threshold (20 LU
        // under the short-term levels' mean) comes near.
        if (section == QLatin1String("Loudness range:") && s.label == QLatin1String("Threshold:"))
            noRange = finite(s.value).value_or(0.0) == 0.0;
    });
    noRange = noRange || noIntegrated;
    eachFigure([&](const QString& section, const SummaryLine& s, QString& line) {
        const bool missing = (section == QLatin1String("Integrated loudness:") && noIntegrated) ||
                             (section == QLatin1String("Loudness range:") && noRange) ||
                             (section == QLatin1String("True peak:") && !peakFigure(s.value));
        if (missing)
            line = line.left(s.valueAt) + missingValueText();
    });
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorla
