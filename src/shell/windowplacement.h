#pragma once

#include "prefs/prefs.h"

#include <optional>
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
// With `fallback` (another window's default place and size, on a screen), that place stands
// for the main window's default in all of this.
QRect windowPlacement(const Prefs::Json& stored, const QList<QRect>& screens,
                      const std::optional<QRect>& fallback = std::nullopt);

// A place of `size` beside the frame `beside` (another window), `gap` pixels away, wholly on
// one screen: right of it, else left, below or above; where none fits, the screen's corner
// farthest from it, so that it covers as little of it as can be.
QRect besidePlace(const QRect& beside, const QSize& size, const QList<QRect>& screens, int gap);

} // namespace quorla
