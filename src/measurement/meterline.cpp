/*
 * Recognises the analyser's measurement lines and takes them apart by searching for keys, not by
 * fixed columns. Every key is looked up from the start of the line, so one lookup does not depend
 * on another. The values stay text, and a line gives a whole reading or none.
 */
#include "measurement/meterline.h"

namespace quorla {

namespace {

// Up to `count` white-space separated tokens after the first occurrence of `key`.
QStringList tokensAfter(const QString& line, QLatin1String key, int count) {
    QStringList tokens;
    const int at = line.indexOf(key);
    if (at < 0)
        return tokens;
    const int n = line.size();
    int i = at + key.size();
    while (i < n && tokens.size() < count) {
        // White space is skipped first, so "M:-23.0" and "M: -23.0" both give "-23.0".
        while (i < n && line[i].isSpace())
            ++i;
        const int start = i;
        while (i < n && !line[i].isSpace())
            ++i;
        // White space at the end of the line leaves start equal to i, and no empty token is added.
        if (i > start)
            tokens.append(line.mid(start, i - start));
    }
    return tokens;
}

std::optional<QString> firstAfter(const QString& line, QLatin1String key) {
    const QStringList tokens = tokensAfter(line, key, 1);
    if (tokens.isEmpty())
        return std::nullopt;
    return tokens.front();
}

// Enough for any channel layout FFmpeg's filter measures.
constexpr int kMaxChannels = 64;

} // namespace

bool isMeasurementLine(const QString& line) {
    constexpr int kMinLineLength = 10; // characters
    return line.size() >= kMinLineLength && line.contains(QLatin1String("TPK"));
}

std::optional<MeterReading> parseMeterLine(const QString& line) {
    MeterReading r;
    const std::optional<QString> time = firstAfter(line, QLatin1String("t:"));
    const std::optional<QString> m = firstAfter(line, QLatin1String("M:"));
    const std::optional<QString> s = firstAfter(line, QLatin1String("S:"));
    const std::optional<QString> i = firstAfter(line, QLatin1String("I:"));
    const std::optional<QString> lra = firstAfter(line, QLatin1String("LRA:"));
    const std::optional<QString> tpk = firstAfter(line, QLatin1String("TPK:"));
    if (!time || !m || !s || !i || !lra || !tpk)
        return std::nullopt;
    QStringList ftpk;
    // "FTPK: -20.1 -19.8 dBFS" gives two channels. A token with a colon also ends the list, so the
    // next key is not taken for a channel when the unit is absent.
    for (const QString& token : tokensAfter(line, QLatin1String("FTPK:"), kMaxChannels)) {
        if (token == QLatin1String("dBFS") || token.contains(QLatin1Char(':')))
            break;
        ftpk.append(token);
    }
    // With the unit straight after "FTPK:" there is no channel value, and the line is refused.
    if (ftpk.isEmpty())
        return std::nullopt;
    r.time = *time;
    r.M = *m;
    r.S = *s;
    r.I = *i;
    r.LRA = *lra;
    r.FTPK = ftpk;
    r.TPK = *tpk;
    return r;
}

} // namespace quorla
