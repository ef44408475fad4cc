/*
 * Shared() hands every caller the one SharedState, built on first use.
 */
#include "common/sharedstate.h"

namespace vx {
SharedState& Shared() {
    static SharedState state;
    return state;
}
} // namespace vx
