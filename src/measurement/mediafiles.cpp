/*
 * A single suffix list feeds both the name test and the file chooser's filter, so a suffix added
 * to it reaches both.
 */
#include "measurement/mediafiles.h"

#include <QFileInfo>

namespace quorla {

const QStringList& mediaSuffixes() {
    // Made once on the first call and returned by reference, so callers share it. New entries must
    // be lower case, as hasMediaSuffix() lowers the name before looking it up.
    static const QStringList suffixes = {
        QStringLiteral("wav"),  QStringLiteral("wave"), QStringLiteral("bwf"),
        QStringLiteral("flac"), QStringLiteral("mp3"),  QStringLiteral("m4a"),
        QStringLiteral("aac"),  QStringLiteral("ac3"),  QStringLiteral("eac3"),
        QStringLiteral("ogg"),  QStringLiteral("oga"),  QStringLiteral("opus"),
        QStringLiteral("aif"),  QStringLiteral("aiff"), QStringLiteral("caf"),
        QStringLiteral("wma"),  QStringLiteral("mka"),  QStringLiteral("mp2"),
        QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("mov"),
        QStringLiteral("mkv"),  QStringLiteral("mxf"),  QStringLiteral("webm"),
        QStringLiteral("avi"),  QStringLiteral("ts"),   QStringLiteral("mts")};
    return suffixes;
}

bool hasMediaSuffix(const QString& fileName) {
    // The suffix is what follows the last point: "take.1.WAV" gives "wav". A name without a point
    // gives an empty suffix, which is not in the list.
    return mediaSuffixes().contains(QFileInfo(fileName).suffix().toLower());
}

QString mediaFileFilter() {
    QStringList patterns;
    for (const QString& suffix : mediaSuffixes())
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Audio and video files (") + patterns.join(QLatin1Char(' ')) +
           QStringLiteral(");;All files (*)");
}

} // namespace quorla
