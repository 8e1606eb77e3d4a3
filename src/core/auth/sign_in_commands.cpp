// Sign-in command bodies (placeholders until browser sign-in lands).
#include "core/commands/bodies.h"
#include "core/commands/stub.h"

namespace auth {

bool signed_in() { return false; }
void cancel_sign_in() {}
void sign_in() { pm::not_built_yet("sign_in"); }

}  // namespace auth
