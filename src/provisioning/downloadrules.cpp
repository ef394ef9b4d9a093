/*
 * Builds the address of a download and the texts of its progress label.
 */
#include "provisioning/downloadrules.h"

#include <cmath>

namespace quorla::downloadrules {

QString downloadUrl(const QString& host, const QString& path) {
    return QStringLiteral("https://") + host + path;
}

QString progressPrefix(const QString& filePath) {
    if (filePath.endsWith(QLatin1String("ffmpeg.zip")))
        return QStringLiteral("downloading FFmpeg: ");
    if (filePath.endsWith(QLatin1String("ffprobe.zip")))
        return QStringLiteral("downloading FFprobe: ");
    return QStringLiteral("downloading FFmpeg / FFprobe: ");
}

QString progressText(const QString& prefix, qint64 piece, qint64 length, qint64 receivedBytes) {
    if (length <= 0)
        return prefix + QString::number(receivedBytes / 1000) + QStringLiteral(" kB");
    // Floating-point division keeps a length below 8192 from becoming zero pieces. With length
    // 1048576 there are 128 full pieces: piece 64 shows 50%, and the last, 127, shows 99%.
    const double percent =
        static_cast<double>(piece) * 100.0 / (static_cast<double>(length) / double(kPieceBytes));
    return prefix + QString::number(static_cast<qint64>(std::trunc(percent))) + QStringLiteral("%");
}

} // namespace quorla::downloadrules
