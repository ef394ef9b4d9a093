#pragma once

#include "measurement/meterreading.h"

#include <cstddef>
#include <deque>

namespace quorla {

// The reading history holds the newest readings, newest first.
inline constexpr std::size_t kHistoryCap = 5000;

inline void addReading(std::deque<MeterReading>& history, MeterReading reading) {
    history.push_front(std::move(reading));
    while (history.size() > kHistoryCap)
        history.pop_back();
}

} // namespace quorla
