#pragma once

#include "prefs/prefs.h"

#include <QString>

namespace quorla {

// What the window tells the user once after loading the settings had to set something right
// (a file replaced by the defaults, kept aside or left alone; values that took their
// defaults); empty when there is nothing to tell.
QString settingsNotice(const Prefs::LoadReport& report, const QString& file);

} // namespace quorla
