/*
 * Keeps one secret as a libsecret item that is found by its service and account attributes. `get`,
 * `set` and `remove` pass the same schema and the same pair, so what one stores the others find,
 * and each blocks its thread until the keyring has answered. `keychain` settles the pair for this
 * program; `token` and `forget` work through it.
 */
#include "core/auth/keychain.h"

#include "core/config.h"
#include "core/failure.h"
#include "core/workspace/web_service.h"

#include <libsecret/secret.h>

#include <memory>

namespace auth {

namespace {

// Static, so the pointer handed to libsecret stays valid. The null name ends the attribute table;
// the attribute arguments of the calls below must use these names and end with nullptr as well.
const SecretSchema* schema() {
    static const SecretSchema s = {"dev.pellimoor.desktop.DeviceToken",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Turns a GError into a pm::Failure with its message, freeing it.
[[noreturn]] void fail_with(GError* error, const char* fallback) {
    // Copied before g_error_free, which releases the message along with the error.
    std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
    if (error != nullptr) g_error_free(error);
    throw pm::Failure(text);
}

// unique_ptr does not run its deleter on null, so a lookup that found nothing needs no special
// handling.
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueDeleter>;

}  // namespace

Keychain::Keychain(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

std::optional<std::string> Keychain::get() const {
    GError* error = nullptr;
    Value found(secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
                                                   service_.c_str(), "account", account_.c_str(),
                                                   nullptr));
    // A null result alone is ambiguous: with an error the lookup failed, without one there is no
    // item. The error therefore has to be looked at first.
    if (error != nullptr) fail_with(error, "the keyring could not be read");
    if (!found) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(found.get(), &length);
    if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
        throw pm::Failure("the stored device token is not UTF-8 text");
    }
    return std::string(bytes, length);
}

void Keychain::set(const std::string& secret) const {
    GError* error = nullptr;
    // The label is only for display. Lookups go by the attributes, so new wording here would not
    // lose a stored item.
    std::string label = std::string(pm::config::PRODUCT_NAME) + " device token (" + account_ + ")";
    Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &error, "service",
        service_.c_str(), "account", account_.c_str(), nullptr);
    // The fallback text covers a refusal that comes without an error object.
    if (error != nullptr || !stored) fail_with(error, "the keyring did not store the token");
}

void Keychain::remove() const {
    GError* error = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                               account_.c_str(), nullptr);
    if (error != nullptr) fail_with(error, "the keyring could not delete the token");
}

Keychain keychain() {
    std::string service(pm::config::BUNDLE_ID);
    std::string account = "device-token@" + workspace::web_base_url();
    // Attribute values must be UTF-8 for libsecret, so a bad address is reported here, before a
    // handle exists.
    if (!g_utf8_validate(account.c_str(), -1, nullptr)) {
        throw pm::Failure("the keyring refuses an account name that is not UTF-8");
    }
    return Keychain(std::move(service), std::move(account));
}

std::optional<std::string> token() {
    try {
        // A keyring that cannot be read looks just like a missing token here; code that needs the
        // difference has to call `get` on the handle.
        return keychain().get();
    } catch (...) {
        return std::nullopt;
    }
}

void forget() {
    keychain().remove();
}

}  // namespace auth
