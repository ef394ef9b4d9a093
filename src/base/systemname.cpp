/*
 * Names the platform, fixed at compile time for Windows and macOS and asked of Qt elsewhere, and
 * sorts such a name into the forms the program distinguishes.
 */
#include "base/systemname.h"

#include <QSysInfo>

namespace quorla {

QString systemName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Darwin");
#else
    const QString kernel = QSysInfo::kernelType(); // "linux", "freebsd", ...
    // Only the first letter is raised: "linux" gives "Linux", "freebsd" gives "Freebsd".
    return kernel.isEmpty() ? QStringLiteral("Linux") : kernel.left(1).toUpper() + kernel.mid(1);
#endif
}

PlatformForm platformForm(const QString& system) {
    if (system == QLatin1String("Windows"))
        return PlatformForm::Windows;
    if (system == QLatin1String("Linux"))
        return PlatformForm::Linux;
    return PlatformForm::MacOS;
}

bool runsMacOS(const QString& system) {
    return system.contains(QLatin1String("darwin"), Qt::CaseInsensitive);
}

} // namespace quorla
