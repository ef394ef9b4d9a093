#pragma once

#include "batch/optionreader.h"
#include "normalize/copyplan.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace quorla {

// What `quorla normalize` was asked to do.
struct NormalizeOptions {
    CopyTarget target;  // the loudness the copies are brought to
    QString outputDir;  // the copies go there; empty: beside each source
    QString codec;      // written in this codec; empty: each source's own
    bool force = false; // existing copies are replaced
    QStringList paths;  // files and folders, in the order given
};

// The options, or why they cannot be taken.
using ParsedNormalizeOptions = ParsedOptions<NormalizeOptions>;

// Reads the arguments after "normalize": --target and --true-peak (or --standard, which gives
// both), --output-dir, --codec, --force; values as the next argument or after "="; "--" ends
// the options.
ParsedNormalizeOptions parseNormalizeOptions(const QStringList& arguments);

// The usage text of `quorla normalize`.
QString normalizeUsage();

// Whether a file found in a folder is a corrected copy made before (its base name ends in
// ".normalized"): a folder normalized again does not copy its copies.
bool isCorrectedCopyName(const QString& path);

// `quorla normalize` with the arguments after "normalize"; the whole run, event loop included.
int runNormalize(int& argc, char** argv, const QStringList& arguments);

} // namespace quorla
