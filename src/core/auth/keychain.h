// The device-token item in the user's keyring (Secret Service): service
// "dev.pellimoor.desktop", account "device-token@" + the web base URL, the
// token's UTF-8 bytes as the secret. Builds that talk to different web
// applications keep separate items. The token is never logged or shown.
#pragma once

#include <optional>
#include <string>

namespace auth {

// The handle of the device-token item; it names the item and does not touch
// the keyring's contents.
class Keychain {
public:
    Keychain(std::string service, std::string account);

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

    // The stored secret, or nothing when there is no item; throws pm::Failure
    // with the keyring library's text on any other failure.
    std::optional<std::string> get() const;
    // Creates the item or replaces its secret; throws pm::Failure with the
    // keyring library's text.
    void set(const std::string& secret) const;
    // Deletes the item; a missing item is success. Throws pm::Failure with the
    // keyring library's text on any other failure.
    void remove() const;

private:
    std::string service_;
    std::string account_;
};

// The device-token item's handle; throws pm::Failure with the keyring
// library's text when the item cannot be named.
Keychain keychain();

// The stored device token, or nothing. Every failure counts as nothing.
std::optional<std::string> token();

// Deletes the device-token item; a missing item is success. Throws
// pm::Failure with the keyring library's text otherwise.
void forget();

}  // namespace auth
