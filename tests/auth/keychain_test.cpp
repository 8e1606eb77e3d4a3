// The device-token item in the real keyring of the test session.
#include "core/auth/keychain.h"
#include "core/workspace/web_service.h"
#include "support/calls.h"
#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testing_support::call;

// Test programs run side by side on one keyring: each has its own items.
const std::string BASE = "https://keyring-" + std::to_string(::getpid()) + ".example";
const std::string OTHER = "https://other-" + std::to_string(::getpid()) + ".example";

// Points the client at this process's own address and starts and ends with no stored token. The
// item's account name contains the web base URL, so the address has to be set before `forget` in
// `SetUp` and may be reset only after `forget` in `TearDown`; otherwise another item would be
// cleared.
class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        pm::install_desktop(&desktop_);
        workspace::testing::use_service(BASE, "");
        auth::forget();
    }
    void TearDown() override {
        auth::forget();
        workspace::testing::use_service("", "");
        pm::install_desktop(nullptr);
    }
    testing_support::FakeDesktop desktop_;
};

TEST_F(Keyring, NamesTheItemByServiceAndWebBaseUrl) {
    auto item = auth::keychain();
    EXPECT_EQ(item.service(), "dev.pellimoor.desktop");
    EXPECT_EQ(item.account(), "device-token@" + BASE);
}

TEST_F(Keyring, KeepsTheExactTokenUntilForgotten) {
    const std::string token =
        "t\xC3\xA9st token with spaces\ttab and a\0nul" + std::string(300, 'x');
    // A first value is stored so that the second `set` has to overwrite an existing item rather
    // than create one.
    auth::keychain().set("first");
    auth::keychain().set(token);  // replaces
    EXPECT_EQ(auth::token(), token);
    EXPECT_EQ(call("signed_in").json, "true");
    EXPECT_EQ(workspace::token(), "Bearer " + token);

    auth::forget();
    EXPECT_FALSE(auth::token());
    EXPECT_EQ(call("signed_in").json, "false");
    EXPECT_NO_THROW(auth::forget());  // a missing item is success
    // With no token `auth::token()` is merely empty, while `workspace::token()`, which has to
    // build the `Bearer` header, throws.
    EXPECT_THROW(workspace::token(), pm::Failure);
}

TEST_F(Keyring, EachWebBaseUrlHasItsOwnItem) {
    auth::keychain().set("for-keyring-test");
    workspace::testing::use_service(OTHER, "");
    EXPECT_FALSE(auth::token());
    auth::keychain().set("for-other");
    workspace::testing::use_service(BASE, "");
    // Finding the first value again shows that `set` under `OTHER` wrote a separate item and did
    // not overwrite this one.
    EXPECT_EQ(auth::token(), "for-keyring-test");
    workspace::testing::use_service(OTHER, "");
    auth::forget();
}

// The bytes 0xFF and 0xFE never occur in UTF-8. Storing them succeeds; it is the reading side that
// treats the item as absent.
TEST_F(Keyring, ASecretThatIsNotUtf8CountsAsNoToken) {
    auth::keychain().set("\xFF\xFEnot text");
    EXPECT_FALSE(auth::token());
    EXPECT_EQ(call("signed_in").json, "false");
    try {
        workspace::token();
        // `FAIL()` records the failure and returns without throwing, so the handler below cannot
        // swallow it.
        FAIL();
    } catch (const pm::Failure& failure) {
        EXPECT_STREQ(failure.what(), "Sign in again.");
    }
}

}  // namespace
