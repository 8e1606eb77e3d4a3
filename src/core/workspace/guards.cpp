/*
 * Defines the two process-wide guards and tells whether either is in use.
 */
#include "core/workspace/guards.h"

namespace workspace {

ActiveSlot ACTIVE;
ProcessingLock PROCESSING;

bool busy() {
    bool recording = true;  // a broken slot counts as busy
    try {
        recording = ACTIVE.hold(
            [](const std::optional<std::filesystem::path>& slot) { return slot.has_value(); });
    } catch (const pm::Failure&) {
    }
    if (recording) return true;
    // The empty section gives the lock back at once, so the answer describes only that moment and
    // reserves nothing.
    return !PROCESSING.try_hold([] {});
}

}  // namespace workspace
