// The meter's colours as eyes with red-green colour blindness see them: the normal and the
// warning bar simulated for deuteranopia and protanopia (Machado, Oliveira and Fernandes 2009,
// severity 1, applied to linear sRGB) and compared by their CIE76 difference in CIELAB.
#include "display/meterstyle.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

using namespace quorla;

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Triple = std::array<double, 3>;

// The paper's matrices for full severity.
constexpr Matrix kProtanopia{{{0.152286, 1.052583, -0.204868},
                              {0.114503, 0.786281, 0.099216},
                              {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix kDeuteranopia{{{0.367322, 0.860646, -0.227968},
                                {0.280085, 0.672501, 0.047413},
                                {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix kNormalVision{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIELAB (D65 white) of a colour as the given vision sees it.
Triple seenLab(const QColor& colour, const Matrix& vision) {
    const Triple rgb{linear(colour.red()), linear(colour.green()), linear(colour.blue())};
    Triple seen{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            seen[i] += vision[i][j] * rgb[j];
        seen[i] = std::clamp(seen[i], 0.0, 1.0);
    }
    const double x = 0.4124 * seen[0] + 0.3576 * seen[1] + 0.1805 * seen[2];
    const double y = 0.2126 * seen[0] + 0.7152 * seen[1] + 0.0722 * seen[2];
    const double z = 0.0193 * seen[0] + 0.1192 * seen[1] + 0.9505 * seen[2];
    const auto f = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
    };
    const double fx = f(x / 0.95047), fy = f(y / 1.0), fz = f(z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double deltaE76(const QColor& a, const QColor& b, const Matrix& vision) {
    const Triple p = seenLab(a, vision);
    const Triple q = seenLab(b, vision);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

} // namespace

// Quorla's own green and red, the case that asked for the second palette: the simulation must
// reproduce what was measured for them (dE76 6.8 under deuteranopia), which checks it.
TEST(Palette, OwnColoursNearlyMergeForDeuteranopes) {
    using meterstyle::normalColours;
    EXPECT_NEAR(deltaE76(normalColours.bar, normalColours.barWarning, kDeuteranopia), 6.8, 0.1);
    EXPECT_GT(deltaE76(normalColours.bar, normalColours.barWarning, kNormalVision), 100);
}

TEST(Palette, SafeColoursKeepNormalAndWarningApartForEveryEye) {
    using meterstyle::safeColours;
    const struct {
        const char* vision;
        const Matrix& matrix;
    } visions[] = {{"deuteranopia", kDeuteranopia},
                   {"protanopia", kProtanopia},
                   {"normal vision", kNormalVision}};
    for (const auto& v : visions) {
        SCOPED_TRACE(v.vision);
        EXPECT_GE(deltaE76(safeColours.bar, safeColours.barWarning, v.matrix), 30);
        // The graph's columns and the readout's warning figures too, and the bar against the
        // panel's background.
        EXPECT_GE(deltaE76(safeColours.graph, safeColours.graphWarning, v.matrix), 30);
        EXPECT_GE(deltaE76(safeColours.barWarning, meterstyle::background, v.matrix), 30);
        EXPECT_GE(deltaE76(safeColours.bar, meterstyle::background, v.matrix), 30);
        EXPECT_GE(deltaE76(safeColours.readoutWarning, QColor(236, 240, 242), v.matrix), 20);
    }
}

namespace {

// A colour of alpha `over.alpha()` laid over an opaque one.
QColor composed(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    return QColor(int(std::lround(over.red() * a + under.red() * (1 - a))),
                  int(std::lround(over.green() * a + under.green() * (1 - a))),
                  int(std::lround(over.blue() * a + under.blue() * (1 - a))));
}

const struct {
    const char* vision;
    const Matrix& matrix;
} kVisions[] = {
    {"deuteranopia", kDeuteranopia}, {"protanopia", kProtanopia}, {"normal vision", kNormalVision}};

} // namespace

// Above the target's tolerance, and off the scale: colours that stand apart from the plain bar
// and the background (the high zone also carries ribs, so Quorla's own amber need only part from
// green for normal vision).
TEST(Palette, HighZoneAndOffScaleMarksStandApart) {
    using meterstyle::normalColours;
    using meterstyle::safeColours;
    EXPECT_GE(deltaE76(normalColours.bar, normalColours.barHigh, kNormalVision), 30);
    for (const auto& v : kVisions) {
        SCOPED_TRACE(v.vision);
        EXPECT_GE(deltaE76(safeColours.bar, safeColours.barHigh, v.matrix), 30);
        EXPECT_GE(deltaE76(safeColours.barHigh, safeColours.barWarning, v.matrix), 30);
        EXPECT_GE(deltaE76(composed(safeColours.graph, meterstyle::background),
                           composed(safeColours.graphHigh, meterstyle::background), v.matrix),
                  20);
        for (const bool safe : {false, true}) {
            SCOPED_TRACE(safe);
            const meterstyle::MeterColours& c = meterstyle::colours(safe);
            // The arrow lies on the background, the bar or its high zone.
            EXPECT_GE(deltaE76(c.offScale, meterstyle::background, v.matrix), 30);
            EXPECT_GE(deltaE76(c.offScale, c.bar, v.matrix), 30);
            EXPECT_GE(deltaE76(c.offScale, c.barHigh, v.matrix), 30);
            // The ribs against the high zone they cross.
            EXPECT_GE(deltaE76(c.rib, c.barHigh, v.matrix), 30);
        }
    }
}

// The maxima's true peak over the limit: its figure stands on a darker ground than the other
// figures, so it is at least as prominent for every eye, and its frame parts from the box.
TEST(Palette, MaximaOverStaysProminentForEveryEye) {
    const QColor box = composed(meterstyle::readoutBox, meterstyle::background);
    for (const auto& v : kVisions) {
        SCOPED_TRACE(v.vision);
        EXPECT_GE(deltaE76(meterstyle::readoutText, meterstyle::readoutOverBox, v.matrix),
                  deltaE76(meterstyle::readoutText, box, v.matrix));
        for (const bool safe : {false, true})
            EXPECT_GE(deltaE76(meterstyle::colours(safe).readoutWarning, box, v.matrix), 30)
                << safe;
    }
}
