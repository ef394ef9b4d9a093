#pragma once

// The engine's inner steps for tests and benchmarks: its analyser process, output handed to it
// as though the analyser had printed it, the clock that stamps its rows, and the file
// measurement under way.
#include "engine/engine.h"

#include <cstddef>
#include <functional>
#include <QByteArray>
#include <QDateTime>
#include <QProcess>

namespace quorla::test {

struct EngineAccess {
    // The current (or last) analyser process; null before the first run.
    static QProcess* process(const Engine& e) { return e.proc.data(); }
    // Handles `bytes` as output the current run printed.
    static void handleOutput(Engine& e, const QByteArray& bytes) { e.handleOutput(bytes); }
    // Stamps the rows with `clock` instead of the wall clock.
    static void setClock(Engine& e, std::function<QDateTime()> clock) {
        e.clock_ = std::move(clock);
    }
    // The file measurement under way; null when none.
    static FileMeasurement* fileMeasurement(const Engine& e) {
        return e.fileRun_ ? e.fileRun_->measurement.data() : nullptr;
    }
    // The readings of the file measurement under way so far.
    static std::size_t fileReadingsSoFar(const Engine& e) {
        return e.fileRun_ ? e.fileRun_->points.size() : 0;
    }
};

} // namespace quorla::test
