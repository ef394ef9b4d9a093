#pragma once

#include <QString>
#include <QStringList>

namespace quorla {

// One measurement line of the analyser, values as the text it printed. They are read as
// numbers only where they are drawn.
struct MeterReading {
    QString time;     // "t:" time stamp, seconds
    QString M;        // momentary loudness, LUFS
    QString S;        // short-term loudness, LUFS
    QString I;        // integrated loudness, LUFS
    QString LRA;      // loudness range, LU
    QStringList FTPK; // this block's true peak of every channel, dBFS
    QString TPK;      // true peak, dBFS

    bool operator==(const MeterReading& o) const {
        return time == o.time && M == o.M && S == o.S && I == o.I && LRA == o.LRA &&
               FTPK == o.FTPK && TPK == o.TPK;
    }
};

} // namespace quorla
