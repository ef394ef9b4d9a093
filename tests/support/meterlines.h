#pragma once

// A measurement line as FFmpeg's ebur128 filter prints it, for feeding an engine the output of a
// run without one, and a whole live run of a stand-in FFmpeg.
#include "measurement/meterreading.h"
#include "testpaths.h"

#include <QByteArray>
#include <QLatin1Char>
#include <QString>

namespace quorla::test {

// The reading's values in FFmpeg's line; its true peak is read from the first "FTPK:" value, as
// the parser reads FFmpeg's own lines.
inline QByteArray meterLine(const MeterReading& r) {
    return QStringLiteral("[Parsed_ebur128_0 @ 0x55b99f59b780] t: %1    TARGET:-23 LUFS    M: %2 "
                          "S: %3     I: %4 LUFS       LRA: %5 LU  FTPK: %6 dBFS  TPK: %7 dBFS\n")
        .arg(r.time, r.M, r.S, r.I, r.LRA, r.FTPK.join(QLatin1Char(' ')), r.TPK)
        .toUtf8();
}

// The shell text of a stand-in FFmpeg's live run ($here being its own folder): it prints the
// sample measurement lines, waits for the "q" that stops it (kept in $here/stdin.txt) and prints
// the closing summary.
inline const QString kNormalRun = QStringLiteral("here=\"$(dirname \"$0\")\"\n"
                                                 "cat '%1meter-run.txt' >&2\n"
                                                 "head -c 1 > \"$here/stdin.txt\"\n"
                                                 "cat '%1summary.txt' >&2\n"
                                                 "exit 0\n")
                                      .arg(QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/"));

} // namespace quorla::test
