#pragma once

// Counting pixels by colour, for tests that check what was drawn.
#include <QColor>
#include <QImage>

namespace quorla::test {

// The maxima readout's true-peak warning colour and its "paused" amber, as the readout tests
// count them.
inline bool isWarningRed(const QColor& c) {
    return c.red() > 200 && c.green() < 140 && c.blue() < 140;
}
inline bool isPausedAmber(const QColor& c) {
    return c.red() > 200 && c.green() > 140 && c.blue() < 100;
}

// How many pixels of the image have a colour the predicate accepts.
template <typename Predicate> int countPixels(const QImage& image, Predicate accepts) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += accepts(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

} // namespace quorla::test
