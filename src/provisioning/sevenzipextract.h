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

    // "e" <archive> "-o<folder>" "*.exe" "-r", each one argument.
    static QStringList arguments(const QString& archive, const QString& folder);

    struct Outcome {
        bool finished = false; // started and ended within the time limit
        QByteArray standardError;
    };
    static Outcome run(const QString& program, const QString& archive, const QString& folder,
                       int timeoutMs = kTimeoutMs);
};

} // namespace quorla
