// The program's tray icon as a desktop panel sees it on the session bus: the
// status-notifier item the watcher lists for the program's process, its label
// and its menu, whose items can be clicked as a panel would.
//
//   e2e::TrayClient tray(app.pid());
//   EXPECT_EQ(tray.label(), "\u25CF 0:01");
//   tray.click("Stop and Transcribe");
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// One visible entry of the exported menu.
struct TrayEntry {
    int id = 0;         // the menu protocol's item id
    std::string label;  // empty for a separator
    bool enabled = true;
    bool separator = false;
    int depth = 0;  // 0 for the top level, 1 inside a submenu
};

class TrayClient {
  public:
    // Waits (up to a minute) for the item registered by process `program`;
    // throws when none appears.
    explicit TrayClient(pid_t program);

    // The text shown beside the icon.
    std::string label() const;
    // The visible entries, submenus flattened after their parent entry.
    std::vector<TrayEntry> entries() const;
    // Clicks the visible entry labelled `label` (submenus included); false
    // when there is none.
    bool click(const std::string& label) const;

  private:
    std::string item_property(const char* property) const;
    void find_item() const;

    pid_t program_;
    mutable std::string name_;
    mutable std::string path_;
};

}  // namespace e2e
