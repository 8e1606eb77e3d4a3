// The two process-wide guards of the workspace.
//
// `ACTIVE`, the active-recording slot, holds the folder of the recording in
// progress (or none) and serialises everything that talks to a running
// recording. `PROCESSING` guards nothing; it is held for the whole of a
// `process` or an import. Whoever needs both takes PROCESSING first and
// ACTIVE second, and lets go of ACTIVE before doing anything long.
//
// A guard breaks when a holder ends through an internal fault (any exception
// other than pm::Failure leaving the held section). A broken guard stays
// broken for the rest of the process: `hold` then fails with BROKEN_LOCK,
// `try_hold` reports it as taken, and `busy` answers true. An expected
// failure (pm::Failure) passes through and leaves the guard sound.
#pragma once

#include "core/failure.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

namespace workspace {

// The text of a guard that an earlier holder left broken.
inline constexpr std::string_view BROKEN_LOCK = "poisoned lock: another task failed inside";

struct Nothing {};

template <typename T>
class Guard {
  public:
    // Waits for the guard and runs `section` while holding it. `section` is
    // called with the guarded value (T&) or, if it takes no argument, with
    // nothing. Throws pm::Failure(BROKEN_LOCK) when the guard is broken.
    template <typename Section>
    decltype(auto) hold(Section&& section) {
        std::unique_lock lock(mutex_);
        if (broken_) throw pm::Failure(std::string(BROKEN_LOCK));
        return run(std::forward<Section>(section));
    }

    // Runs `section` only if the guard is free and sound, without waiting.
    // Returns false (and runs nothing) when it is taken or broken.
    template <typename Section>
    bool try_hold(Section&& section) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || broken_) return false;
        run(std::forward<Section>(section));
        return true;
    }

  private:
    template <typename Section>
    decltype(auto) run(Section&& section) {
        try {
            if constexpr (std::is_invocable_v<Section, T&>) {
                return std::forward<Section>(section)(value_);
            } else {
                return std::forward<Section>(section)();
            }
        } catch (const pm::Failure&) {
            throw;
        } catch (...) {
            broken_ = true;
            throw;
        }
    }

    std::mutex mutex_;
    bool broken_ = false;
    T value_{};
};

// The active-recording slot: the folder being recorded, or none.
using ActiveSlot = Guard<std::optional<std::filesystem::path>>;
extern ActiveSlot ACTIVE;

// The processing lock.
using ProcessingLock = Guard<Nothing>;
extern ProcessingLock PROCESSING;

// True while a recording runs or the processing lock is taken (or either
// guard is broken). Never waits on the processing lock; waits for the slot
// while a recorder call holds it. Never holds both.
bool busy();

}  // namespace workspace
