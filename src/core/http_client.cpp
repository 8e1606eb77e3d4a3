#include "core/http_client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <mutex>

namespace pm {

void init_http_client() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Must come before anything else initialises OpenSSL: the exit
        // handler is registered on its first initialisation.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

}  // namespace pm
