// Sign-in command bodies.
#include "core/auth/keychain.h"
#include "core/auth/sign_in.h"
#include "core/commands/bodies.h"

namespace auth {

bool signed_in() {
    return token().has_value();
}

void cancel_sign_in() {
    // A sign-in under way ends at its next look at the counter; otherwise this has no effect.
    ATTEMPT.fetch_add(1);
}

void sign_in() {
    sign_in(std::chrono::steady_clock::now);
}

}  // namespace auth
