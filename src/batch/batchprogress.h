#pragma once

#include <cstddef>
#include <map>
#include <QString>

namespace quorla {

// The progress line of a batch on a terminal: how many files are done, how many of them could
// not be measured and how many failed the standard, and how far the first file still running
// has come. Text only; the run writes it.
class BatchProgress {
public:
    // How a file of the batch ended.
    enum class Outcome {
        Measured,       // measured (and passed the standard, when one was given)
        FailedStandard, // measured, and failed the standard
        Unmeasured,     // could not be measured
    };

    // files: how many this run measures.
    explicit BatchProgress(int files = 0) : files_(files) {}

    // File `index` of the list (the order of the records) began; `path` names it.
    void started(std::size_t index, const QString& path);
    // How far it has come, 0..100.
    void advanced(std::size_t index, int percent);
    void finished(std::size_t index, Outcome outcome);

    int done() const { return done_; }
    int unmeasured() const { return unmeasured_; }
    int failedStandard() const { return failedStandard_; }

    // The line, at most `columns` - 1 characters wide so that it never wraps (a wrapped line
    // cannot be erased by a carriage return): "quorla: 3 of 12 done, 1 not measurable, 2 failed
    // the standard; talk.wav 45% and 1 more".
    QString line(int columns) const;

private:
    struct Running {
        QString name;     // the file's name, without its folder
        int percent = -1; // -1 until told
    };

    int files_;
    int done_ = 0;
    int unmeasured_ = 0;
    int failedStandard_ = 0;
    std::map<std::size_t, Running> running_; // by list position: the first holds records back
};

// What moves the cursor to the start of the line and erases it, on a terminal.
QString eraseTerminalLine();
// The width of the terminal on that file descriptor, in columns; 80 where it cannot be told.
int terminalColumns(int fd);

} // namespace quorla
