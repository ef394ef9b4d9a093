#pragma once

#include <QString>

namespace quorla::downloadrules {

// The body is read, written and reported in pieces of at most this many bytes.
constexpr qint64 kPieceBytes = 8192;

// Where each archive lives on its build host.
inline constexpr char kMacFFprobePath[] = "/ffmpeg/getrelease/ffprobe/zip";
inline constexpr char kMacFFmpegPath[] = "/ffmpeg/getrelease/ffmpeg/zip";
inline constexpr char kWindowsEssentialsPath[] = "/ffmpeg/builds/ffmpeg-release-essentials.zip";
inline constexpr char kWindowsFullPath[] = "/ffmpeg/builds/ffmpeg-release-full.7z";
// The Windows host publishes each archive's SHA-256 at the archive's URL plus this suffix.
inline constexpr char kChecksumSuffix[] = ".sha256";

// "https://" + host + path. The host may carry a port ("127.0.0.1:8443").
QString downloadUrl(const QString& host, const QString& path);

// The progress label's prefix, chosen by how the local file name ends.
QString progressPrefix(const QString& filePath);

// The progress label before writing piece number `piece` (0 for the first): the prefix and the
// whole part of piece * 100 / (length / 8192), then "%". Without a length (0 or less) the
// percentage cannot be had; the label then counts the kilobytes received so far.
QString progressText(const QString& prefix, qint64 piece, qint64 length, qint64 receivedBytes);

} // namespace quorla::downloadrules
