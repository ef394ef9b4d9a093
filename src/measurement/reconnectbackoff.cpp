/*
 * Doubles a stored wait up to a ceiling until it is reset.
 */
#include "measurement/reconnectbackoff.h"

#include <algorithm>

namespace quorla {

ReconnectBackoff::ReconnectBackoff(int firstMs, int ceilingMs)
    : firstMs_(std::max(1, firstMs)), ceilingMs_(std::max(firstMs_, ceilingMs)), nextMs_(firstMs_) {
}

int ReconnectBackoff::next() {
    const int wait = nextMs_;
    // Comparing with half the ceiling avoids overflow: by default 16000 is followed by 30000.
    nextMs_ = wait > ceilingMs_ / 2 ? ceilingMs_ : wait * 2;
    return wait;
}

void ReconnectBackoff::reset() {
    nextMs_ = firstMs_;
}

} // namespace quorla
