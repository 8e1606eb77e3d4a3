/*
 * Turns the constants of core/config.h into one AppContext: a single window, the policy text, the
 * updater's settings and the package facts. generated_context calls configured_policy for the
 * policy. It stores only the address of the asset table, so the table must outlive the context and
 * its copies.
 */
#include "shell/context.h"

#include "core/config.h"

#include <stdexcept>

namespace shell {

// The web address is pasted between spaces into connect-src, the last directive, so it must be one
// source expression: a semicolon inside it would end the directive early.
std::string configured_policy() {
    std::string web(pm::config::WEB_BASE_URL);
    return "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
           "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost " +
           web + " http://localhost:3000";
}

AppContext generated_context(const AssetTable& assets) {
    AppContext context;
    context.product_name = std::string(pm::config::PRODUCT_NAME);
    context.bundle_id = std::string(pm::config::BUNDLE_ID);

    WindowConfig main;
    main.label = "main";
    main.content = "index.html";
    main.title = context.product_name;
    main.title_text_hidden = true;
    main.width = 420;
    main.height = 580;
    main.min_width = 380;
    main.min_height = 520;
    main.centered = true;
    main.dark = true;
    main.background[0] = 0x1b;
    main.background[1] = 0x1e;
    main.background[2] = 0x24;
    main.background[3] = 0xff;
    context.windows.push_back(main);

    context.content_security_policy = configured_policy();
    context.plugins = {
        {"updater",
         {{"endpoints", pm::Json::array({std::string(pm::config::UPDATE_ENDPOINT)})},
          {"pubkey", std::string(pm::config::UPDATE_PUBKEY)}}},
    };

    // A malformed version constant stops here with logic_error, which is what makes the
    // dereference of the optional below valid.
    auto version = pm::parse_semver(pm::config::VERSION);
    if (!version) throw std::logic_error("the configured version is not a semantic version");
    context.package = PackageInfo{context.product_name, *version, std::string(pm::config::AUTHORS),
                                  std::string(pm::config::PACKAGE_DESCRIPTION),
                                  std::string(pm::config::PACKAGE_NAME)};
    context.assets = &assets;
    return context;
}

}  // namespace shell
