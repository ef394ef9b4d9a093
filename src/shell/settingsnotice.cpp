/*
 * Turns the report of a settings load into one text for the user. A reset of the whole file gives
 * the first paragraph, made of its cause and what became of the old file; each value replaced by
 * its default adds another. Nothing is changed here, and the file's path serves only for the
 * wording.
 */
#include "shell/settingsnotice.h"

#include <QDir>
#include <QStringList>

namespace quorla {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The field a member is edited in, with its unit, for the user's eyes.
QString fieldName(Pref pref) {
    // Any member other than Target is named as TruePeak, so another member in the report's
    // defaulted list would need its own case here.
    return pref == Pref::Target ? QStringLiteral("Target (LUFS)")
                                : QStringLiteral("TruePeak (dBFS)");
}

} // namespace

QString settingsNotice(const Prefs::LoadReport& report, const QString& file) {
    QStringList parts;
    using Reset = Prefs::LoadReport::Reset;
    if (report.reset != Reset::None) {
        QString cause;
        if (report.reset == Reset::Unreadable)
            cause = QStringLiteral("The settings file %1 could not be read (%2).")
                        .arg(native(file), report.why);
        else if (report.why.isEmpty())
            cause = QStringLiteral("The settings file %1 names no version.").arg(native(file));
        else
            cause = QStringLiteral("The settings file %1 was written by another version (%2).")
                        .arg(native(file), report.why);
        // An empty keepError means the old file was kept aside. In both branches arg() applies to
        // the second literal before the joining, so a "%1" in a path within the cause is not
        // replaced.
        if (report.keepError.isEmpty())
            parts << cause +
                         QStringLiteral("\nYour settings were reset to the defaults; the old file "
                                        "was kept as %1.")
                             .arg(native(report.keptAs));
        else
            parts << cause + QStringLiteral(
                                 "\nQuorla runs on the default settings for now. The file could "
                                 "not be copied aside (%1), so it is left as it is and no "
                                 "settings will be saved over it: correct it, or move it away, "
                                 "and start Quorla again.")
                                 .arg(report.keepError);
    }
    // The default is read as a string, so the members listed here must have string defaults.
    for (const auto& [pref, value] : report.defaulted)
        parts << QStringLiteral("The stored %1 %2 cannot be used; the default %3 is used instead.")
                     .arg(fieldName(pref), value,
                          QString::fromStdString(Prefs::defaultValue(pref).get<std::string>()));
    // A reset and two defaulted values give three paragraphs with blank lines between; no parts
    // give an empty text, which means no notice.
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace quorla
