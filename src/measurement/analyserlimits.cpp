/*
 * Keeps the one shared, changeable set of limits, made at first use.
 */
#include "measurement/analyserlimits.h"

namespace quorla {

AnalyserLimits& analyserLimits() {
    static AnalyserLimits limits;
    return limits;
}

} // namespace quorla
