#pragma once

class QProcess;

namespace quorla {

// On Windows the child starts with its console window hidden (STARTF_USESHOWWINDOW with
// SW_HIDE); elsewhere nothing changes. Call before starting the process.
void hideConsoleWindow(QProcess& process);

} // namespace quorla
