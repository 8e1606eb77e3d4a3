// The compiled-in application configuration, assembled once at start-up into
// the context that the application is built from.
#pragma once

#include "core/json.h"
#include "core/semver.h"
#include "shell/asset_table.h"

#include <string>
#include <vector>

namespace shell {

struct WindowConfig {
    std::string label;    // "main"
    std::string content;  // the page document, "index.html"
    std::string title;
    bool title_text_hidden = false;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool centered = false;
    bool dark = false;
    unsigned char background[4] = {0, 0, 0, 255};  // red, green, blue, alpha
};

struct PackageInfo {
    std::string product_name;
    pm::SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    std::string product_name;
    std::string bundle_id;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    pm::Json plugins;  // {"updater": {"endpoints": [...], "pubkey": ...}}
    PackageInfo package;
    const AssetTable* assets = nullptr;
};

// The five configured directives of the page's content security policy.
std::string configured_policy();

// Builds the application context around `assets`. Reads no file; throws only
// on a fault of the build itself (a version that does not parse).
AppContext generated_context(const AssetTable& assets);

}  // namespace shell
