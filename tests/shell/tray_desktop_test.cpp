// The real tray on the session bus: what a panel would read from the
// exported status-notifier item and its menu after each `set_tray`.
#include "core/failure.h"
#include "desktop_session.h"
#include "shell/menu_model.h"
#include "shell/shortcut.h"
#include "shell/state.h"
#include "shell/tray.h"
#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace desktop_session;

std::string own_bus_name() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::string name = bus ? g_dbus_connection_get_unique_name(bus) : "";
    if (bus) g_object_unref(bus);
    return name;
}

// "bus-name/object-path" entries the watcher knows.
std::vector<std::string> registered_items() {
    std::vector<std::string> out;
    GVariant* reply = call(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
    if (reply == nullptr) return out;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    GVariantIter it;
    g_variant_iter_init(&it, boxed);
    const gchar* item = nullptr;
    while (g_variant_iter_next(&it, "&s", &item)) out.push_back(item);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return out;
}

std::string item_property(const std::string& name, const std::string& path, const char* property) {
    GVariant* reply = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (reply == nullptr) return "<none>";
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    std::string text = g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(boxed, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(boxed, nullptr)
                           : g_variant_print(boxed, FALSE);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return text;
}

// One line per visible entry: "-" for a separator, "!" before a disabled
// one, "[accel]" after one with a shortcut, "{…}" around a submenu.
void outline_layout(GVariant* node, std::vector<std::string>& out) {
    GVariant* children = g_variant_get_child_value(node, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* props = g_variant_get_child_value(child, 1);
        GVariantDict dict;
        g_variant_dict_init(&dict, props);
        gboolean visible = TRUE, enabled = TRUE;
        const gchar* type = nullptr;
        const gchar* label = "";
        const gchar* display = nullptr;
        g_variant_dict_lookup(&dict, "visible", "b", &visible);
        g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
        g_variant_dict_lookup(&dict, "type", "&s", &type);
        g_variant_dict_lookup(&dict, "label", "&s", &label);
        g_variant_dict_lookup(&dict, "children-display", "&s", &display);
        bool shortcut = g_variant_dict_contains(&dict, "shortcut");
        if (visible) {
            if (g_strcmp0(type, "separator") == 0) {
                out.push_back("-");
            } else {
                std::string line =
                    std::string(enabled ? "" : "!") + label + (shortcut ? " [accel]" : "");
                out.push_back(line);
                if (g_strcmp0(display, "submenu") == 0) {
                    out.push_back("{");
                    outline_layout(child, out);
                    out.push_back("}");
                }
            }
        }
        g_variant_dict_clear(&dict);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
}

void outline_model(const shell::MenuModel& model, const std::string& status,
                   std::vector<std::string>& out) {
    for (const shell::MenuEntry& e : model) {
        using Kind = shell::MenuEntry::Kind;
        if (e.kind == Kind::separator) {
            out.push_back("-");
            continue;
        }
        std::string text = e.kind == Kind::status ? status : e.text;
        out.push_back(std::string(e.enabled ? "" : "!") + text +
                      (e.accelerator.empty() ? "" : " [accel]"));
        if (e.kind == Kind::submenu) {
            out.push_back("{");
            outline_model(e.items, status, out);
            out.push_back("}");
        }
    }
}

class TrayOnTheBus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!gtk_ready()) return;
        // The program's application object holds the shared session bus for
        // the whole run; without a holder, a renewed icon would come back on
        // a new connection under another bus name.
        static GDBusConnection* held_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        (void)held_bus;
        try {
            shell::keep_tray(shell::build_tray());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "build_tray failed: %s\n", e.what());
        }
    }

    void SetUp() override {
        ASSERT_TRUE(gtk_ready()) << "no X display (is Xvfb installed?)";
        ASSERT_NE(shell::tray(), nullptr);
        pm::install_desktop(&desktop_);
        std::string prefix = own_bus_name() + "/";
        ASSERT_TRUE(spin_until(
            [&] {
                for (const auto& item : registered_items()) {
                    if (item.rfind(prefix, 0) == 0) {
                        name_ = own_bus_name();
                        path_ = item.substr(item.find('/'));
                        return true;
                    }
                }
                return false;
            },
            // The tray renews an unregistered icon for two minutes.
            120))
            << "the tray did not register with the watcher (is sni_watcher running?); " << prefix
            << " (now " << own_bus_name() << ") is not among "
            << ::testing::PrintToString(registered_items());
    }

    void TearDown() override { pm::install_desktop(nullptr); }

    void set_tray(const std::string& state) {
        shell::apply_tray_arguments(pm::parse_tracking_repeats("{\"state\":" + state + "}"));
    }

    std::vector<std::string> layout() {
        std::string menu_path = item_property(name_, path_, "Menu");
        GVariant* reply = call(name_, menu_path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        std::vector<std::string> out;
        if (reply == nullptr) return out;
        GVariant* root = g_variant_get_child_value(reply, 1);
        outline_layout(root, out);
        g_variant_unref(root);
        g_variant_unref(reply);
        return out;
    }

    // Waits until the exported menu shows what the model says for the
    // stored inputs and `status`.
    void expect_menu(const std::string& status) {
        auto shown = shell::tray()->shown();
        std::vector<std::string> expected;
        outline_model(shell::tray_menu(shown.mode, shown.account, shown.recent), status, expected);
        std::vector<std::string> actual;
        bool same = spin_until([&] { return (actual = layout()) == expected; });
        EXPECT_TRUE(same) << ::testing::PrintToString(actual) << "\n vs \n"
                          << ::testing::PrintToString(expected);
    }

    void expect_label(const std::string& label) {
        std::string actual;
        EXPECT_TRUE(spin_until([&] {
            return (actual = item_property(name_, path_, "XAyatanaLabel")) == label;
        })) << actual;
    }

    void expect_renewal(const std::string& label, const std::string& status, double seconds);

    testing_support::FakeDesktop desktop_;
    std::string name_;
    std::string path_;
};

TEST_F(TrayOnTheBus, IconTooltipAndFirstMenu) {
    EXPECT_EQ(item_property(name_, path_, "Id"), "main");
    EXPECT_EQ(item_property(name_, path_, "Title"), "PelliMoor");
    EXPECT_EQ(item_property(name_, path_, "IconName"), "pellimoor-tray-symbolic");
    std::string theme = item_property(name_, path_, "IconThemePath");
    EXPECT_TRUE(g_file_test((theme + "/pellimoor-tray-symbolic.svg").c_str(), G_FILE_TEST_EXISTS))
        << theme;
}

TEST_F(TrayOnTheBus, LabelAndMenuFollowEveryRecord) {
    set_tray(R"({"mode":"signedout"})");
    expect_label("");
    expect_menu("Signed out");

    set_tray(R"({"mode":"idle","recent":[["id-1","Acme · Tue"],["id-2","Voice note"]],
                 "next":"Beta Corp at 14:00","account":{"name":"  Ada \n Lovelace ","username":"ada"}})");
    expect_label("");
    expect_menu("Beta Corp at 14:00");
    EXPECT_FALSE(shell::RECORDING.load());

    set_tray(R"({"mode":"recording","title":"00:07","note":false})");
    expect_label("\u25CF 00:07");
    expect_menu("Recording \u00B7 00:07");
    EXPECT_TRUE(shell::RECORDING.load());
    EXPECT_TRUE(shell::mark_shortcut_registered());

    // The title and the status line change without a new menu.
    set_tray(R"({"mode":"recording","title":"00:08","note":false})");
    expect_label("\u25CF 00:08");
    expect_menu("Recording \u00B7 00:08");

    set_tray(R"({"mode":"uploading","title":"","status":"Uploading Acme"})");
    expect_label("");
    expect_menu("Uploading Acme");
    EXPECT_FALSE(shell::RECORDING.load());
    EXPECT_FALSE(shell::mark_shortcut_registered());
}

TEST_F(TrayOnTheBus, RefusedRecordChangesNothing) {
    set_tray(R"({"mode":"uploading","title":"3 left","status":"Uploading"})");
    expect_label("\u2191 3 left");
    EXPECT_THROW(set_tray(R"({"mode":"idle","recent":[["only-one"]]})"), pm::Failure);
    EXPECT_THROW(set_tray(R"({"mode":"recording","title":"a","title":"b","note":false})"),
                 pm::Failure);
    spin_for(0.3);
    expect_label("\u2191 3 left");
    expect_menu("Uploading");
    EXPECT_EQ(shell::tray()->shown().mode, "uploading");
}

// Collects GObject's criticals and warnings while it lives: a library that
// releases an object twice says so with one.
class GlibFaults {
  public:
    GlibFaults() { previous_ = g_log_set_default_handler(&GlibFaults::on_log, this); }
    ~GlibFaults() { g_log_set_default_handler(previous_, nullptr); }
    const std::vector<std::string>& seen() const { return seen_; }

  private:
    static void on_log(const gchar* domain, GLogLevelFlags level, const gchar* message,
                       gpointer self) {
        if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0 &&
            g_strcmp0(domain, "GLib-GObject") == 0)
            static_cast<GlibFaults*>(self)->seen_.push_back(std::string(domain ? domain : "") +
                                                            ": " + message);
        g_log_default_handler(domain, level, message, nullptr);
    }
    GLogFunc previous_ = nullptr;
    std::vector<std::string> seen_;
};

// Waits for a renewed icon to be on the bus with the stored title and the
// menu for `status`.
void TrayOnTheBus::expect_renewal(const std::string& label, const std::string& status,
                                  double seconds) {
    ASSERT_TRUE(spin_until([] { return shell::tray()->indicator() != nullptr; }, seconds));
    std::string id;
    EXPECT_TRUE(spin_until([&] { return (id = item_property(name_, path_, "Id")) == "main"; }))
        << id;
    expect_label(label);
    expect_menu(status);
}

// An icon whose first registration was lost is made anew: the new one shows
// the stored title and menu, a record that arrives meanwhile included, and
// the old one's teardown neither faults nor takes the status line with it.
TEST_F(TrayOnTheBus, ARenewedIconTakesOverCleanly) {
    set_tray(R"({"mode":"uploading","title":"3 left","status":"Uploading"})");
    expect_label("\u2191 3 left");
    const std::string bus_name = own_bus_name();
    GlibFaults faults;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        shell::tray()->renew_indicator();
        if (round == 1) set_tray(R"({"mode":"uploading","title":"2 left","status":"Uploading"})");
        // The library's race can strand any of these icons, whose renewal
        // then waits for the leftover bound.
        expect_renewal(round == 0 ? "\u2191 3 left" : "\u2191 2 left", "Uploading",
                       shell::kLeftoverSeconds + 30);
    }
    spin_for(0.5);
    EXPECT_TRUE(faults.seen().empty()) << ::testing::PrintToString(faults.seen());
    EXPECT_EQ(own_bus_name(), bus_name);
}

// When the watcher's name shows up before the bus connection, the indicator
// library cannot make its watcher proxy and keeps a reference to the icon
// for good: that icon never registers and is never released. Its renewal
// still arrives, once every bus call it could be waiting for has timed out.
TEST_F(TrayOnTheBus, AnIconTheLibraryNeverReleasesIsStillRenewed) {
    set_tray(R"({"mode":"uploading","title":"1 left","status":"Uploading"})");
    expect_label("\u2191 1 left");
    g_object_ref(shell::tray()->indicator());  // the library's lost reference, never returned
    shell::tray()->renew_indicator();
    expect_renewal("\u2191 1 left", "Uploading", shell::kLeftoverSeconds + 30);
}

std::vector<std::string> marks(testing_support::FakeDesktop& desktop) {
    auto events = desktop.events();
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const std::string& e) { return e != "menu \"mark\""; }),
                 events.end());
    return events;
}

// The mark combination pressed on the X display, as a user would.
void press_mark_keys() {
    ASSERT_EQ(run_command({"xdotool", "key", "ctrl+shift+m"}), 0);
}

// Presses the combination until `count` marks have arrived (a loaded X
// server may drop a synthetic press); false when none arrives.
bool mark_arrives(testing_support::FakeDesktop& desktop, std::size_t count) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        press_mark_keys();
        if (spin_until([&] { return marks(desktop).size() >= count; }, 10)) return true;
    }
    return false;
}

TEST_F(TrayOnTheBus, MarkShortcutOnlyWhileACallIsRecorded) {
    set_tray(R"({"mode":"recording","title":"00:01","note":false})");
    ASSERT_TRUE(shell::mark_shortcut_registered());
    EXPECT_TRUE(mark_arrives(desktop_, 1));
    EXPECT_EQ(marks(desktop_).size(), 1u);

    // The flag cleared by quitting: the grab is still there, the press does nothing.
    shell::RECORDING.store(false);
    press_mark_keys();
    spin_for(0.5);
    EXPECT_EQ(marks(desktop_).size(), 1u);

    // A voice note keeps the flag but has no shortcut.
    set_tray(R"({"mode":"recording","title":"00:02","note":true})");
    EXPECT_TRUE(shell::RECORDING.load());
    EXPECT_FALSE(shell::mark_shortcut_registered());
    press_mark_keys();
    spin_for(0.5);
    EXPECT_EQ(marks(desktop_).size(), 1u);

    set_tray(R"({"mode":"recording","title":"00:03","note":false})");
    EXPECT_TRUE(mark_arrives(desktop_, 2));
    EXPECT_EQ(marks(desktop_).size(), 2u);
    set_tray(R"({"mode":"idle","recent":[]})");
    press_mark_keys();
    spin_for(0.5);
    EXPECT_EQ(marks(desktop_).size(), 2u);
    EXPECT_FALSE(shell::RECORDING.load());
}

}  // namespace
