// The main window's analyser check.
#include "base/systemname.h"
#include "measurement/analyserlimits.h"
#include "prefs/prefs.h"
#include "provisioning/versioncheck.h"
#include "shell/appcontext.h"
#include "shell/findffmpeg.h"
#include "shell/windowInit.h"

namespace quorla {

void Mywindow::init_ff_test() {
    // The stored programs are probed both at once, while the window goes on; what to offer is
    // decided once both have answered or their time is up.
    auto* check =
        new VersionCheck({prefs.textValue(Pref::FFmpeg), prefs.textValue(Pref::FFprobe)},
                         runsMacOS(_ctx->system()), analyserLimits().versionProbeMs, this);
    connect(
        check, &VersionCheck::finished, this,
        [this, check] {
            check->deleteLater();
            const QList<bool> answers = check->verdicts();
            findff = std::make_unique<FindFFmpeg>(ProvisioningHost{&prefs, _ctx, this}, answers[0],
                                                  answers[1]);
        },
        // Its boxes come from the event loop, not from inside a probe's end.
        Qt::QueuedConnection);
    check->start();
}

} // namespace quorla
