#pragma once

#include <QString>

namespace quorla {

// Opening the manual (a PDF) on a system that may have no program for PDF files.
class ManualViewer {
public:
    // A query of the desktop's file associations that hangs is given up after this (ms).
    static constexpr int kQueryTimeoutMs = 3000;

    // Whether a program is registered to open PDF files. On Linux the desktop's default for
    // "application/pdf" as xdg-mime tells it (none when xdg-mime itself is missing); Windows
    // and macOS open files through the system's own shell, which is taken to have one.
    static bool viewerRegistered(const QString& system);

    // What the user is told when the manual could not be shown: where it is and how to open it.
    static QString withoutViewer(const QString& manual, const QString& system);
};

} // namespace quorla
