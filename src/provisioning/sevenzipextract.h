#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorla {

// Extracts every executable of a 7z archive, without its folders, with the 7-Zip console
// program shipped among the resources. On Windows its console window stays hidden.
class SevenZipExtract {
public:
    // A big archive takes a while to unpack; a run longer than this is ended (ms).
    static constexpr int kTimeoutMs = 10 * 60 * 1000;

    // "e" <archive> "-o<folder>" "*.exe" "-r" "-aoa", each one argument: files already in
    // the folder are overwritten without a question (a repair finds the old programs there).
    static QStringList arguments(const QString& archive, const QString& folder);

    struct Outcome {
        bool finished = false; // started and ended within the time limit, without a crash
        int exitCode = -1;     // 7-Zip's exit code; 0 when everything was extracted
        QByteArray standardError;

        bool succeeded() const { return finished && exitCode == 0; }
    };
    static Outcome run(const QString& program, const QString& archive, const QString& folder,
                       int timeoutMs = kTimeoutMs);
};

} // namespace quorla
