// The main window's measuring: device discovery and the analyser run.
#include "shell/windowInit.h"

namespace quorla {

std::optional<QList<DeviceRecord>> Mywindow::getSounddevices() {
    return std::nullopt;
}

void Mywindow::start() {}

void Mywindow::startff() {}

void Mywindow::stop() {
    if (!proc)
        info_status(QStringLiteral("Stopped"));
}

void Mywindow::readStdOutput() {}

void Mywindow::renderdone(int, QProcess::ExitStatus) {}

void Mywindow::shutdownAnalyser() {}

} // namespace quorla
