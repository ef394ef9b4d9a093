#include "display/meterarith.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quorla {

namespace {

// Pixels the window keeps around the panels: menus, settings and status rows above, the
// status bar below. Windows' frame metrics need more.
constexpr int kPanelOffset = 185;
constexpr int kPanelOffsetWindows = 198;
// The measured form's gap between the panels and the central area's lower edge, as wide as the
// macOS form leaves above its status bar.
constexpr int kPanelGap = 13;
constexpr int kPlotMargin = 146;      // the window's width less the plot panel's
constexpr int kCurrentFromRight = 68; // the bar panel's left edge, from the window's right

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks digits [. digits] [e [sign] digits] with at least one mantissa digit, and finds the
// decimal magnitude of the first significant digit (for values too large or small for double).
bool decimalShape(const std::string& s, long long& magnitude) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    long long intDigits = 0;
    long long firstNonZero = std::numeric_limits<long long>::min(); // position from the point
    bool anyDigit = false;
    for (; i < n && isDigit(s[i]); ++i, ++intDigits) {
        anyDigit = true;
        if (s[i] != '0' && firstNonZero == std::numeric_limits<long long>::min())
            firstNonZero = intDigits;
    }
    long long frac = 0;
    if (i < n && s[i] == '.') {
        for (++i; i < n && isDigit(s[i]); ++i) {
            anyDigit = true;
            ++frac;
            if (s[i] != '0' && firstNonZero == std::numeric_limits<long long>::min())
                firstNonZero = intDigits + frac - 1;
        }
    }
    if (!anyDigit)
        return false;
    long long exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            negative = s[i++] == '-';
        if (i == n)
            return false;
        for (; i < n && isDigit(s[i]); ++i)
            exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    if (i != n)
        return false;
    magnitude = firstNonZero == std::numeric_limits<long long>::min()
                    ? std::numeric_limits<long long>::min()
                    : intDigits - firstNonZero + exponent;
    return true;
}

} // namespace

std::optional<double> readNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QChar c : trimmed)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    std::string s = trimmed.toStdString();
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    double value = 0;
    if (lower == "inf" || lower == "infinity") {
        value = std::numeric_limits<double>::infinity();
    } else if (lower == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        long long magnitude = 0;
        if (!decimalShape(s, magnitude))
            return std::nullopt;
        const auto [end, ec] =
            std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
        if (ec == std::errc::result_out_of_range)
            value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        else if (ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
    }
    return negative ? -value : value;
}

double levelHeight(double level, double target, int h) {
    return (level - target + kScaleBelowLU) * h / kScaleSpanLU;
}

std::optional<int> toPixel(double coordinate) {
    if (!std::isfinite(coordinate))
        return std::nullopt;
    const double whole = std::trunc(coordinate);
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(whole);
}

QString scaleLabel(int step) {
    const int value = static_cast<int>(kScaleAboveLU) - step;
    if (value == kScaleAboveLU || value % 2 != 0)
        return QString();
    if (value >= 0 && value <= 9)
        return QStringLiteral(" ") + QString::number(value);
    return QString::number(value);
}

double scaleLabelBaseline(int step, int h) {
    return h / kScaleSpanLU * step + kLabelBelowLevel;
}

int bandTop(int h) {
    return toPixel(h / kScaleSpanLU * kBandTopStep).value_or(0);
}

int bandHeight(int h) {
    return toPixel(h / kScaleSpanLU * kBandSteps).value_or(0);
}

int gridRow(int line, int h) {
    return toPixel(line * (h / double(kGridLines))).value_or(0);
}

bool peakWarns(const MeterReading& reading, const QString& truepeak) {
    const std::optional<double> limit = readNumber(truepeak);
    if (!limit)
        return false;
    return std::any_of(reading.FTPK.begin(), reading.FTPK.end(), [&](const QString& peak) {
        const std::optional<double> value = readNumber(peak);
        return value && *value > *limit;
    });
}

PanelLayout panelLayout(int W, int H, PlatformForm form, CentralArea area) {
    int offset = kPanelOffset;
    if (form == PlatformForm::Windows)
        offset = kPanelOffsetWindows;
    else if (form == PlatformForm::Linux)
        offset = H - area.height + area.panelTop + kPanelGap;
    return {std::max(0, H - offset), std::max(0, W - kPlotMargin), W - kCurrentFromRight};
}

} // namespace quorla
