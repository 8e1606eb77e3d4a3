// Workspace tests that talk to a web service: a service double on loopback,
// and a device token of their own in the test keyring (the keyring item is
// named after the service's address, so parallel tests do not share it).
#pragma once

#include "core/auth/keychain.h"
#include "core/workspace/web_service.h"
#include "service_double.h"
#include "workspace_fixture.h"

namespace workspace_tests {

inline const std::string kToken = "device-token-7f3a";
inline const std::string kBearer = "Bearer " + kToken;

class WebTest : public WorkspaceTest {
  protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        workspace::testing::use_service(service_.base_url(), "");
    }
    void TearDown() override {
        try {
            auth::forget();
        } catch (const std::exception&) {
        }
        workspace::testing::use_service("", "");
        WorkspaceTest::TearDown();
    }

    void sign_in() { auth::keychain().set(kToken); }
    bool signed_in() { return auth::token().has_value(); }

    ServiceDouble service_;
};

}  // namespace workspace_tests
