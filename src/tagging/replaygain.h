#pragma once

#include <optional>
#include <QString>

namespace quorla {

// ReplayGain 2.0: the gain (dB) a player applies to bring a track or an album to the reference
// loudness, and its peak as a linear ratio of full scale (1.0 = 0 dBFS). Opus carries its
// gains as RFC 7845's R128 fields instead: Q7.8 fixed point (1/256 dB) against -23 LUFS.
constexpr double kReplayGainReference = -18.0; // LUFS
constexpr double kR128Reference = -23.0;       // LUFS, RFC 7845

// The figures one set of gain fields is made from.
struct GainFigures {
    double integrated = 0; // LUFS, the programme loudness of the track or album
    double truePeak = 0;   // dBTP, the highest true peak of any channel

    double gain() const;      // dB to the ReplayGain reference
    double peakRatio() const; // linear, 1.0 = full scale
};

// What goes into a file: its track figures, and its album's when it belongs to one.
struct GainTags {
    GainFigures track;
    std::optional<GainFigures> album;
};

// "-3.21 dB": two decimals, a point whatever the locale, never "-0.00".
QString gainText(double gainDb);
// "0.988553": a linear ratio with six decimals.
QString peakText(double ratio);
// The R128 gain of a programme of `integrated` LUFS, in 1/256 dB against -23 LUFS, rounded and
// held to the 16-bit range RFC 7845 gives it.
int r128Gain(double integrated);
QString r128GainText(double integrated);

// A gain field's text read back: "-3.21 dB", "-3.21dB" or "-3.21" (dB); nothing when it is none
// of these.
std::optional<double> readGainText(const QString& text);
// An R128 field read back as the ReplayGain gain (dB to -18 LUFS) it stands for.
std::optional<double> readR128GainText(const QString& text);

} // namespace quorla
