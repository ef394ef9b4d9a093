// The main window's analyser check.
#include "provisioning/findffmpeg.h"
#include "shell/windowInit.h"

namespace quorla {

void Mywindow::init_ff_test() {
    findff = std::make_unique<FindFFmpeg>(ProvisioningHost{&prefs, _ctx, this});
}

} // namespace quorla
