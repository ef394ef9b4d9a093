#pragma once

#include <QString>
#include <utility>

namespace quorla {

// What the meter's figures stand for: a live run, a run whose integration is paused, the last
// figures of a stopped run, or a file (being measured, or measured last).
struct MeterState {
    enum Kind { Live, Paused, Stopped, File };

    MeterState() = default;
    MeterState(Kind k, QString name = QString(), bool running = false)
        : kind(k), fileName(std::move(name)), fileRunning(running) {}

    Kind kind = Stopped;
    QString fileName;         // the file's name (File)
    bool fileRunning = false; // the file is being measured now (File)

    bool operator==(const MeterState& o) const {
        return kind == o.kind && fileName == o.fileName && fileRunning == o.fileRunning;
    }
    bool operator!=(const MeterState& o) const { return !(*this == o); }
};

// The figures of the readout, in the order the readout lays them out.
enum class Figure { M, S, I, LRA, TP, MaxM, MaxS, MaxTP };

// What the meter says of its state: "STOPPED", "PAUSED", the file's name, or nothing while live.
inline QString stateText(const MeterState& state) {
    switch (state.kind) {
    case MeterState::Live:
        return QString();
    case MeterState::Paused:
        return QStringLiteral("PAUSED");
    case MeterState::Stopped:
        return QStringLiteral("STOPPED");
    case MeterState::File:
        break;
    }
    return state.fileName;
}

// Whether a figure no longer follows the sound: every figure of a stopped run; the held I and
// LRA of a paused one; the momentary figures of a file's last moment once it has been measured
// (its I, LRA and maxima are the file's own).
inline bool figureStale(const MeterState& state, Figure figure) {
    switch (state.kind) {
    case MeterState::Live:
        return false;
    case MeterState::Stopped:
        return true;
    case MeterState::Paused:
        return figure == Figure::I || figure == Figure::LRA;
    case MeterState::File:
        return !state.fileRunning &&
               (figure == Figure::M || figure == Figure::S || figure == Figure::TP);
    }
    return false;
}

} // namespace quorla
