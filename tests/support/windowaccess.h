#pragma once

// The main window's state for tests and benchmarks: each function hands back the member of the
// same name (a const reference for a const window).
#include "shell/interface.h"
#include "shell/windowInit.h"

namespace quorla::test {

struct WindowAccess {
    template <class W> static auto& prefs(W& w) { return w.prefs; }
    template <class W> static auto& ui(W& w) { return w.ui; }
    template <class W> static auto& sounddevicenamelist(W& w) { return w.sounddevicenamelist; }
    template <class W> static auto& sounddevicenumlist(W& w) { return w.sounddevicenumlist; }
    template <class W> static auto& discovery(W& w) { return w.discovery; }
    template <class W> static auto& devicesListed(W& w) { return w.devicesListed; }
    template <class W> static auto& findff(W& w) { return w.findff; }
    template <class W> static auto& column(W& w) { return w.column; }
};

} // namespace quorla::test
