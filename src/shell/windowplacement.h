#pragma once

#include "prefs/prefs.h"

#include <QList>
#include <QRect>

namespace quorla {

// Largest inside width or height (pixels) taken from "mainPos"; a larger one costs memory and
// seconds at every start for a window no screen can show.
inline constexpr int kMaxWindowSide = 16384;

// Where the main window opens: position (x, y of the frame's top-left corner) and inside size
// from the stored "mainPos" [x, y, width, height]. Anything but four whole numbers gives the
// default place and size; a width or height outside 1 to kMaxWindowSide gives the default size.
// A window that would lie wholly outside every screen (a monitor unplugged) is brought onto the
// primary screen, the first of `screens`, at the default offset from its corner; a window at
// least partly on a screen stays exactly where it was stored.
QRect windowPlacement(const Prefs::Json& stored, const QList<QRect>& screens);

} // namespace quorla
