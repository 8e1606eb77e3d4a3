/*
 * Finds a stored file by binary search over the path-sorted table.
 */
#include "shell/asset_table.h"

#include <algorithm>

namespace shell {

const AssetEntry* AssetTable::find(std::string_view path) const {
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const AssetEntry& e, std::string_view p) { return e.path < p; });
    // The search may stop at a greater path, so equality is checked.
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}

}  // namespace shell
