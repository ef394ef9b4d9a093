/*
 * Builds the status line's texts and recognises them again by their wording, so the strings also
 * carry state: rewording one can change what saysStopped or saysStarting answers. The font fitting
 * measures texts made by these same functions, so a change of wording or layout reaches it without
 * further edits.
 */
#include "display/statustext.h"

#include "display/meterarith.h"
#include "measurement/figuretext.h"

#include <algorithm>
#include <QFontMetrics>
#include <QRect>

namespace quorla {

namespace {

constexpr int kSmallestPoints = 8;

// The widest values FFmpeg's meter prints: loudness floors at -120.7 LUFS, peaks of
// very quiet input reach below -100 dBFS, silence reads -inf, the range can reach 100 LU.
const MeterReading kWidestReadings[] = {
    {"0.1", "-120.6", "-120.6", "-69.9", "100.0", {"-120.7", "-120.7"}, "-120.7"},
    {"0.1", "-120.7", "-120.7", "-70.0", "0.0", {"-inf", "-inf"}, "-inf"},
};

// The oversized rectangle keeps the text from being confined, and expanding tabs counts the gaps
// up to the tab stops.
int textWidth(const QFontMetrics& metrics, const QString& text) {
    return metrics
        .boundingRect(QRect(0, 0, 1 << 20, 1 << 10),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs, text)
        .width();
}

} // namespace

QString statusLine(const MeterReading& r) {
    return QStringLiteral("M: ") + figureText(loudnessFigure(r.M)) + QStringLiteral("\tS: ") +
           figureText(loudnessFigure(r.S)) + QStringLiteral("\tI: ") +
           figureText(integratedFigure(r.I)) + QStringLiteral(" LUFS") + QStringLiteral("\tLRA: ") +
           figureText(rangeFigure(r.LRA, r.I, r.S)) + QStringLiteral(" LU") +
           QStringLiteral("\tTP: ") + figureText(peakFigure(highestPeak(r))) +
           QStringLiteral(" dBFS");
}

QString stoppedStatus() {
    return QStringLiteral("Stopped");
}

QString startingStatus() {
    return QStringLiteral("Starting...");
}

QString playbackChosenStatus() {
    return QStringLiteral("Ready: metering what this computer plays. Choose another input above.");
}

bool saysStopped(const QString& status) {
    // "Stopped", a tab and figures still match by containment; the playback text lacks the word
    // and must match whole.
    return status.contains(QLatin1String("Stop")) || status == playbackChosenStatus();
}

bool saysStarting(const QString& status) {
    return status.startsWith(QLatin1String("Starting"));
}

QString stoppedStatusLine(const MeterReading& reading) {
    return stoppedStatus() + QLatin1Char('\t') + statusLine(reading);
}

QFont fittingStatusFont(QFont font, int width) {
    QStringList texts = {stoppedStatus(), startingStatus(), playbackChosenStatus()};
    for (const MeterReading& r : kWidestReadings)
        texts.append(statusLine(r));
    const auto fits = [&](const QFont& f) {
        const QFontMetrics metrics(f);
        return std::all_of(texts.begin(), texts.end(),
                           [&](const QString& t) { return textWidth(metrics, t) <= width; });
    };
    // Steps down until everything measured fits: if 12 and 11 points are too wide and 10 fits, 10
    // is returned. At 8 points it stops even if a text is still too wide. A font sized in pixels
    // reports -1 points and comes back unchanged.
    while (font.pointSize() > kSmallestPoints && !fits(font))
        font.setPointSize(font.pointSize() - 1);
    return font;
}

} // namespace quorla
