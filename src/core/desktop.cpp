/*
 * Keeps the process-wide desktop pointer in an atomic, so threads can install and read it without
 * a lock.
 */
#include "core/desktop.h"

#include "core/failure.h"

#include <atomic>

namespace pm {

namespace {
std::atomic<Desktop*> installed{nullptr};
}

void install_desktop(Desktop* desktop) { installed.store(desktop); }

Desktop& desktop() {
    Desktop* d = installed.load();
    if (d == nullptr) throw Failure("The desktop is not ready.");
    return *d;
}

}  // namespace pm
