// The one menu handler, the application menu and the account pop-up, run in a
// real registered GtkApplication with a real "main" window on a private X
// display. What reaches the page and the browser is read from a fake desktop.
#include "core/config.h"
#include "core/failure.h"
#include "desktop_session.h"
#include "shell/app.h"
#include "shell/menu_model.h"
#include "shell/menus.h"
#include "shell/quick_commands.h"
#include "shell/state.h"
#include "support/fake_desktop.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace desktop_session;
using Lines = std::vector<std::string>;

// Prefix of the addresses expected in the browser's calls. It comes from the configured constant,
// so the expectations for "web" and "profile" move along when that address changes.
const std::string kBase(pm::config::WEB_BASE_URL);
// Stands for "no exit requested": the fixture stores it before each test.
constexpr int kNoExit = 3;

// Notes, with each event, whether the main window was visible when it left.
class WatchingDesktop : public testing_support::FakeDesktop {
  public:
    // Borrowed, and null counts as hidden. A test that destroys this window must clear the pointer
    // before the next event leaves, because emit() reads the widget's state.
    GtkWidget* watched = nullptr;
    std::vector<bool> shown_at_emit;

    // The visibility is read before the event is passed on to the base class, so an entry of true
    // means the window had been shown by the time the handler emitted, not merely by the end of
    // the test.
    void emit(std::string_view event, const pm::Json& payload) override {
        shown_at_emit.push_back(watched != nullptr && gtk_widget_get_visible(watched));
        FakeDesktop::emit(event, payload);
    }
};

// The process's one registered application, as the program has one (a
// process can register only one). Not unique, so tests never clash.
GtkApplication* test_application() {
    // Built on the first call and kept for the life of the process. A failed registration is
    // remembered as null too, so it isn't tried again and SetUp fails in each later test.
    static GtkApplication* const app = [] {
        std::string id = "org.pellimoor.tests.menus.p" + std::to_string(::getpid());
        GtkApplication* made = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
        // Registering emits "startup", which GTK wants to have happened before application windows
        // are added. That is why the fixture gets its application from here before it makes
        // "main".
        if (!g_application_register(G_APPLICATION(made), nullptr, nullptr)) {
            g_object_unref(made);
            return static_cast<GtkApplication*>(nullptr);
        }
        return made;
    }();
    return app;
}

// The application is shared by the tests of a process, while the windows and the fake desktop are
// fresh for each test. Whatever a test leaves in the application's window list has to be removed
// in TearDown.
class MenuApp : public ::testing::Test {
  protected:
    void SetUp() override {
        // The screen size the window-mode tests use, should one process run both.
        ASSERT_TRUE(gtk_ready(1024, 768)) << "no X display (is Xvfb installed?)";
        app_ = test_application();
        ASSERT_NE(app_, nullptr);
        // Created but not shown, so main_shown() is false until a test or the handler shows the
        // window. The cases that expect it to appear rely on this.
        main_ = window("main");
        desktop_.watched = GTK_WIDGET(main_);
        pm::install_desktop(&desktop_);
        shell::RECORDING.store(false);
        // With no application set, this only stores the code.
        shell::set_application(nullptr);
        shell::exit_app(kNoExit);
        shell::set_application(app_);
    }
    // GoogleTest runs this even when SetUp stopped at a failed assertion, so app_ may still be
    // null here. The globals are reset before that check, so that none of them points at this
    // fixture's desktop once it is gone.
    void TearDown() override {
        shell::RECORDING.store(false);
        shell::set_application(nullptr);
        pm::install_desktop(nullptr);
        if (app_ == nullptr) return;
        // The list is fetched again on each pass because destroying a window takes it out of the
        // application's list, which makes a saved list node unusable.
        while (GList* windows = gtk_application_get_windows(app_)) {
            gtk_widget_destroy(GTK_WIDGET(windows->data));
        }
        spin_for(0.05);
    }

    // A window of the application, labelled like the configured ones, with a
    // header bar like theirs unless `bare`.
    GtkWindow* window(const std::string& label, bool bare = false) {
        // The window belongs to the toolkit and the returned pointer is borrowed; TearDown
        // destroys what is left. It starts hidden, so call show_and_wait() where a test needs it
        // on screen.
        GtkWindow* w = GTK_WINDOW(gtk_application_window_new(app_));
        shell::set_window_label(w, label);
        gtk_window_set_default_size(w, 600, 400);
        if (!bare) {
            GtkWidget* bar = gtk_header_bar_new();
            gtk_widget_show(bar);
            // Set while the window is still hidden, since GTK doesn't promise that a title bar can
            // be put on a window that is already visible.
            gtk_window_set_titlebar(w, bar);
        }
        return w;
    }

    // Visible is set as soon as a widget is asked to show; mapped means it has gone to the
    // display. Note that a failed assertion here returns from this helper alone, and the calling
    // test carries on.
    void show_and_wait(GtkWindow* w) {
        gtk_widget_show_all(GTK_WIDGET(w));
        ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
    }

    bool main_shown() { return gtk_widget_get_visible(GTK_WIDGET(main_)); }

    GtkApplication* app_ = nullptr;
    GtkWindow* main_ = nullptr;
    WatchingDesktop desktop_;
};

// ---- on_menu: every id ----------------------------------------------------

struct IdCase {
    std::string id;
    bool recording = false;
    bool start_shown = false;
    bool end_shown = false;
    // A string payload keeps its JSON quotes, as in menu "note", and an event without one reads
    // "quit-requested null".
    Lines events;  // "event payload-json"
    Lines calls;   // what the browser was asked to open
};

// GoogleTest finds this by argument type and uses it to describe the parameter in failure
// messages, in place of a dump of the object's bytes.
void PrintTo(const IdCase& c, std::ostream* os) {
    *os << "\"" << c.id << "\"" << (c.recording ? " while recording" : "");
}

// MenuApp is already a test class, so the parameter comes from the bare interface. TestWithParam
// would bring in a second testing::Test base.
class MenuIds : public MenuApp, public ::testing::WithParamInterface<IdCase> {};

TEST_P(MenuIds, ActOnTheWholeIdAlone) {
    const IdCase& c = GetParam();
    shell::RECORDING.store(c.recording);
    if (c.start_shown) show_and_wait(main_);
    ASSERT_EQ(main_shown(), c.start_shown);

    shell::on_menu(app_, c.id);
    // Many cases expect that nothing happens, so the loop runs for a while first to give an
    // unwanted event or a late change of visibility time to show up.
    spin_for(0.2);

    EXPECT_EQ(main_shown(), c.end_shown);
    EXPECT_EQ(desktop_.events(), c.events);
    EXPECT_EQ(desktop_.calls(), c.calls);
    // Where the window is shown, it is shown before the page hears of it.
    for (bool shown : desktop_.shown_at_emit) EXPECT_EQ(shown, c.end_shown);
    // This covers "quit" as well: while recording it shows the window and asks the page, and the
    // stored code stays 3.
    EXPECT_EQ(shell::requested_exit_code(), kNoExit);
}

// Builds the commonest row: not recording, window hidden at first and shown at the end, one event
// and no browser call. For "import" the expected event is menu "import".
IdCase emits_after_showing(const std::string& id) {
    return {id, false, false, true, {"menu \"" + id + "\""}, {}};
}

// The rows written out are those that differ from show-then-emit. "mark" and "stop" reach the page
// without showing the window, and the near misses "Review-x", "reviews" and "review" do nothing,
// so the match is case-sensitive and needs the dash.
std::vector<IdCase> id_cases() {
    std::vector<IdCase> cases = {
        {"quit", true, false, true, {"quit-requested null"}, {}},
        {"show", false, false, true, {}, {}},
        {"close", false, true, false, {}, {}},
        {"web", false, false, false, {}, {"open_url " + kBase + "/app/meetings"}},
        {"profile", false, false, false, {}, {"open_url " + kBase + "/app/profile"}},
        {"mark", true, false, false, {"menu \"mark\""}, {}},
        {"stop", true, false, false, {"menu \"stop\""}, {}},
        {"status", false, false, false, {}, {}},
        {"Review-x", false, false, false, {}, {}},
        {"reviews", false, false, false, {}, {}},
        {"review", false, false, false, {}, {}},
        {"Settings", false, false, false, {}, {}},
        {"", false, false, false, {}, {}},
        {"unknown", false, false, false, {}, {}},
    };
    // "review-" with nothing after the dash is still forwarded whole; the handler doesn't demand
    // an id behind the prefix.
    for (const char* id : {"note", "import", "signin", "record", "meetings", "playbook", "settings",
                           "disconnect", "review-abc", "review-"}) {
        cases.push_back(emits_after_showing(id));
    }
    return cases;
}

// Test names may hold just ASCII letters, digits and underscores and must be unique. The index
// keeps ids apart that become alike: "review-" turns into "review__23" and the empty id into
// "empty_12".
std::string case_name(const ::testing::TestParamInfo<IdCase>& info) {
    std::string name = info.param.id.empty() ? "empty" : info.param.id;
    for (char& ch : name) {
        if (!g_ascii_isalnum(ch)) ch = '_';
    }
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, MenuIds, ::testing::ValuesIn(id_cases()), case_name);

// Runs `app` as the program runs its own, clicks "quit" once it is up, and
// ends the process after reporting what it saw. A stuck loop is ended after a
// generous bound.
[[noreturn]] void run_and_quit(GtkApplication* app, GtkWidget* main_window,
                               WatchingDesktop& desktop) {
    // Running the application without arguments emits "activate", so the click comes from inside
    // the run. The plus sign turns the lambda into the plain function pointer that G_CALLBACK can
    // cast.
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* running, gpointer) {
                         shell::on_menu(GTK_APPLICATION(running), "quit");
                     }),
                     nullptr);
    // Static because the timeout callback must be captureless to serve as a C function pointer, so
    // it can't reach a local variable otherwise.
    static bool timed_out = false;
    g_timeout_add_seconds(
        30,
        +[](gpointer running) -> gboolean {
            timed_out = true;
            g_application_quit(G_APPLICATION(running));
            return G_SOURCE_REMOVE;
        },
        app);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    // The parent process sees nothing of this one but its exit status and its stderr, so the
    // results travel in this line. Its wording must agree with the pattern in the test below.
    std::fprintf(stderr, "seen: timed out %d, status %d, exit code %d, shown %d, events %zu\n",
                 timed_out, status, shell::requested_exit_code(),
                 gtk_widget_get_visible(main_window), desktop.events().size());
    std::fflush(stderr);
    // Ends the process without running destructors or exit handlers. The status is a fixed 0 that
    // proves this point was reached; the application's own codes are in the printed line.
    std::_Exit(0);
}

// A run ends the application for good, so it happens in a process of its own.
TEST_F(MenuApp, QuitWithoutRecordingEndsTheRunningApplicationWithCodeZero) {
    // This style starts the test program anew for the child instead of carrying on in a fork of a
    // process that already has GTK's threads and display connection. SetUp therefore runs again in
    // the child and makes its own application.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_and_quit(app_, GTK_WIDGET(main_), desktop_), ::testing::ExitedWithCode(0),
                "seen: timed out 0, status 0, exit code 0, shown 0, events 0");
}

TEST_F(MenuApp, ShowAndCloseDoNothingWithoutAMainWindow) {
    gtk_widget_destroy(GTK_WIDGET(main_));
    // The widget is gone, and "settings" below still emits, which would otherwise look at a
    // destroyed window.
    desktop_.watched = nullptr;
    GtkWindow* other = window("other");
    show_and_wait(other);
    // One pass with the application and one with null. "settings" emits in both, hence two equal
    // events, while "close" and "show" add none and must leave the other window alone.
    for (GtkApplication* app : {app_, static_cast<GtkApplication*>(nullptr)}) {
        shell::on_menu(app, "close");
        shell::on_menu(app, "show");
        shell::on_menu(app, "settings");
    }
    spin_for(0.2);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(other)));
    // The page still hears of "settings", although no window could be shown.
    EXPECT_EQ(desktop_.events(), (Lines{"menu \"settings\"", "menu \"settings\""}));
}

// ---- the application menu -------------------------------------------------

std::string variant_text(GVariant* value) {
    // Strings are returned bare, because g_variant_print would put quotes around them: the outline
    // reads app.menu(settings), not app.menu('settings').
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        return g_variant_get_string(value, nullptr);
    }
    gchar* printed = g_variant_print(value, FALSE);
    std::string text = printed;
    g_free(printed);
    return text;
}

// One line per entry: "---" between sections, "Title {" … "}" around a
// submenu, "label [accel] -> action(target)" for an item.
void outline(GMenuModel* model, const std::string& indent, Lines& out) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            // A section at index 0 gets no line before it, so three sections give two "---" lines.
            // The section's own entries keep the indent of their surroundings, since a section
            // isn't a level of nesting.
            if (i > 0) out.push_back(indent + "---");
            outline(section, indent, out);
            g_object_unref(section);
            continue;
        }
        gchar* label = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        std::string line = indent + (label ? label : "<no label>");
        g_free(label);
        // Links come back as new references and are released after the recursion. A submenu is
        // finished here, so an accelerator or action on the submenu entry itself wouldn't appear
        // in the outline.
        if (GMenuModel* sub = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
            out.push_back(line + " {");
            outline(sub, indent + "  ", out);
            out.push_back(indent + "}");
            g_object_unref(sub);
            continue;
        }
        gchar* accel = nullptr;
        if (g_menu_model_get_item_attribute(model, i, "accel", "s", &accel)) {
            line += std::string(" [") + accel + "]";
            g_free(accel);
        }
        gchar* action = nullptr;
        // The parts are appended in a fixed order. The quit entry grows from its label to
        // "[<Primary>q]", then "-> app.menu", and lastly "(quit)" from the target.
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) {
            line += std::string(" -> ") + action;
            g_free(action);
        }
        if (GVariant* target =
                g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr)) {
            line += "(" + variant_text(target) + ")";
            g_variant_unref(target);
        }
        out.push_back(line);
    }
}

std::vector<GtkMenuButton*> menu_buttons(GtkWindow* w) {
    std::vector<GtkMenuButton*> found;
    GtkWidget* bar = gtk_window_get_titlebar(w);
    // A window without a header bar gives an empty list, the same answer as a bar that has no menu
    // button.
    if (bar == nullptr) return found;
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* l = children; l != nullptr; l = l->next) {
        if (GTK_IS_MENU_BUTTON(l->data)) found.push_back(GTK_MENU_BUTTON(l->data));
    }
    // Frees the list nodes alone. The buttons still belong to the header bar, so the returned
    // pointers are good while the window lives.
    g_list_free(children);
    return found;
}

// The menu is read back through the button in the header bar, so this covers both building it and
// attaching it. build_menu comes first, as attaching needs a model to hand out.
TEST_F(MenuApp, MenuHoldsTheProductEditAndWindowSubmenus) {
    shell::build_menu(app_);
    shell::attach_menu_buttons(app_);
    auto buttons = menu_buttons(main_);
    ASSERT_EQ(buttons.size(), 1u);
    GMenuModel* model = gtk_menu_button_get_menu_model(buttons[0]);
    ASSERT_NE(model, nullptr);

    const std::string name = shell::product_name();
    Lines seen;
    outline(model, "", seen);
    EXPECT_EQ(seen, (Lines{
                        name + " {",
                        "  About " + name + " -> app.about",
                        "  ---",
                        "  Settings\u2026 [<Primary>comma] -> app.menu(settings)",
                        "  Open workspace -> app.menu(web)",
                        "  Sign out\u2026 -> app.menu(disconnect)",
                        "  ---",
                        "  Hide -> app.hide",
                        "  ---",
                        "  Quit " + name + " [<Primary>q] -> app.menu(quit)",
                        "}",
                        "Edit {",
                        "  Undo [<Primary>z] -> app.edit(Undo)",
                        "  Redo [<Primary><Shift>z] -> app.edit(Redo)",
                        "  ---",
                        "  Cut [<Primary>x] -> app.edit(Cut)",
                        "  Copy [<Primary>c] -> app.edit(Copy)",
                        "  Paste [<Primary>v] -> app.edit(Paste)",
                        "  Select All [<Primary>a] -> app.edit(SelectAll)",
                        "}",
                        "Window {",
                        "  Minimize -> app.minimize",
                        "  Close [<Primary>w] -> app.menu(close)",
                        "}",
                    }));
    // The outline proves just that the entries name these actions. An entry whose action the
    // application doesn't have would be shown greyed out, so their presence is checked as well.
    for (const char* action : {"menu", "edit", "about", "hide", "minimize"}) {
        EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(app_), action)) << action;
    }
}

// Delivers a key press to `w` the way the display server's would arrive.
bool press(GtkWindow* w, guint keyval, GdkModifierType modifiers) {
    // The GDK window exists once the widget is realized, so `w` has to be shown before a key can
    // be pressed on it.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w));
    GdkDisplay* display = gdk_window_get_display(surface);
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    // Looks up which physical key produces the symbol on the display's current layout. False means
    // the layout has no such key, and no event is sent.
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                           &n_keys)) {
        return false;
    }
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event takes over a reference to its window and gdk_event_free releases it, so one is
    // added here to keep the widget's own reference intact.
    event->key.window = GDK_WINDOW(g_object_ref(surface));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    g_free(keys);
    // A hand-made event has no input device, and GTK asks for it while handling keys, so the
    // seat's keyboard is named as the source.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
    return true;
}

TEST_F(MenuApp, ShortcutsAreTheApplicationsOwnAndWorkWithTheMenuClosed) {
    shell::build_menu(app_);
    // The detailed name holds the action and its target, as "app.menu::quit". The entries share
    // the action "menu", so the target is what tells their shortcuts apart.
    auto accels = [&](const char* detailed) {
        Lines out;
        gchar** list = gtk_application_get_accels_for_action(app_, detailed);
        for (gchar** a = list; a != nullptr && *a != nullptr; ++a) out.push_back(*a);
        g_strfreev(list);
        return out;
    };
    EXPECT_EQ(accels("app.menu::settings"), Lines{"<Primary>comma"});
    EXPECT_EQ(accels("app.menu::quit"), Lines{"<Primary>q"});
    EXPECT_EQ(accels("app.menu::close"), Lines{"<Primary>w"});

    // Control+W pressed on the main window, with no menu open, hides it.
    show_and_wait(main_);
    ASSERT_TRUE(press(main_, GDK_KEY_w, GDK_CONTROL_MASK));
    EXPECT_TRUE(spin_until([&] { return !main_shown(); }));
    EXPECT_TRUE(desktop_.events().empty());
}

TEST_F(MenuApp, MenuActionReachesTheHandler) {
    shell::build_menu(app_);
    // Within the application's own action group the name has no "app." prefix. The new variant is
    // floating and the call consumes it, so there is nothing to release.
    g_action_group_activate_action(G_ACTION_GROUP(app_), "menu", g_variant_new_string("settings"));
    spin_for(0.2);
    EXPECT_TRUE(main_shown());
    EXPECT_EQ(desktop_.events(), Lines{"menu \"settings\""});
    EXPECT_EQ(desktop_.shown_at_emit, std::vector<bool>{true});
}

TEST_F(MenuApp, EachHeaderBarGetsOneMenuButton) {
    shell::build_menu(app_);
    GtkWindow* bare = window("bare", true);
    // This first call meets "main" and the bare window, the second also meets "later". Exactly one
    // button on "main" afterwards shows that repeating the call doesn't add another.
    shell::attach_menu_buttons(app_);
    // A window added later gets its button on the next call; the others keep one.
    GtkWindow* later = window("later");
    shell::attach_menu_buttons(app_);
    for (GtkWindow* w : {main_, later}) {
        auto buttons = menu_buttons(w);
        ASSERT_EQ(buttons.size(), 1u) << shell::window_label(w);
        EXPECT_NE(gtk_menu_button_get_menu_model(buttons[0]), nullptr);
    }
    // Both buttons hand out the same model object, not two equal copies.
    EXPECT_EQ(gtk_menu_button_get_menu_model(menu_buttons(main_)[0]),
              gtk_menu_button_get_menu_model(menu_buttons(later)[0]));
    EXPECT_EQ(gtk_window_get_titlebar(bare), nullptr);
}

// ---- the account pop-up ---------------------------------------------------

GtkWidget* anchor_of(GtkWindow* w) {
    // Picks the widget the pop-up is expected to attach to: the web view stored on the window if
    // there is one, otherwise the window. The key must match the one set in caller().
    if (auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), "pellimoor-web-view")))
        return view;
    return GTK_WIDGET(w);
}

GtkMenu* popped_menu(GtkWindow* w) {
    // GTK keeps ownership of this list, so it isn't freed. It is null while no menu is attached,
    // and the function then returns null.
    GList* menus = gtk_menu_get_for_attach_widget(anchor_of(w));
    GtkMenu* menu = menus != nullptr ? GTK_MENU(g_list_last(menus)->data) : nullptr;
    return menu;
}

std::vector<GtkMenuItem*> items_of(GtkMenu* menu) {
    std::vector<GtkMenuItem*> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l != nullptr; l = l->next) items.push_back(GTK_MENU_ITEM(l->data));
    g_list_free(children);
    return items;
}

// "-" for a separator, "!" before an insensitive item.
Lines menu_outline(GtkMenu* menu) {
    Lines out;
    for (GtkMenuItem* item : items_of(menu)) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
            out.push_back("-");
            continue;
        }
        const char* label = gtk_menu_item_get_label(item);
        // An insensitive "Sign Out…" therefore reads "!Sign Out…", which is how a case tells
        // whether signing out is offered.
        out.push_back(std::string(gtk_widget_is_sensitive(GTK_WIDGET(item)) ? "" : "!") +
                      (label ? label : ""));
    }
    return out;
}

// Compares the whole label, including the single ellipsis character at its end, and returns null
// when no item has that text.
GtkMenuItem* item_labelled(GtkMenu* menu, const std::string& text) {
    for (GtkMenuItem* item : items_of(menu)) {
        const char* label = gtk_menu_item_get_label(item);
        if (label != nullptr && text == label) return item;
    }
    return nullptr;
}

// The uneven spaces are deliberate: the pop-up is expected to trim and collapse them to "Ada
// Lovelace". The username gains its "@" there too.
const pm::Json kAccount = {
    {"name", "  Ada   Lovelace "}, {"username", "ada"}, {"email", "ada@example.com"}};

struct PopupCase {
    bool can_sign_out;
    bool with_web_view;
};

class AccountMenu : public MenuApp {
  protected:
    void SetUp() override {
        MenuApp::SetUp();
        // A failed assertion in the base SetUp returns from that function alone, so without this
        // check build_menu would go on with an application that may be null.
        if (IsSkipped() || HasFatalFailure()) return;
        shell::build_menu(app_);
    }

    // A shown window that calls the command, with a web view as the
    // program's windows have when asked.
    GtkWindow* caller(const std::string& label, bool with_web_view) {
        // "main" reuses the fixture's window, so that there aren't two windows with that label and
        // desktop_ still watches the right one.
        GtkWindow* w = label == "main" ? main_ : window(label);
        if (with_web_view) {
            GtkWidget* view = webkit_web_view_new();
            // Stored without a destroy function, so the data holds no reference; the window owns
            // the view as its child. Both steps precede showing, so that the view is mapped along
            // with the window.
            g_object_set_data(G_OBJECT(w), "pellimoor-web-view", view);
            gtk_container_add(GTK_CONTAINER(w), view);
        }
        show_and_wait(w);
        return w;
    }
};

void PrintTo(const PopupCase& c, std::ostream* os) {
    *os << (c.can_sign_out ? "may sign out" : "may not sign out")
        << (c.with_web_view ? ", over a web view" : ", over the window");
}

class AccountPopup : public AccountMenu, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(AccountPopup, PopsUpTheAccountMenuAtThePoint) {
    GtkWindow* w = caller("main", GetParam().with_web_view);
    shell::show_account_command(w, kAccount, 40, 60, GetParam().can_sign_out);

    GtkMenu* menu = popped_menu(w);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(menu)); }));
    EXPECT_EQ(menu_outline(menu),
              (Lines{"!Ada Lovelace", "!@ada", "!ada@example.com", "-", "My Profile\u2026",
                     GetParam().can_sign_out ? "Sign Out\u2026" : "!Sign Out\u2026"}));

    // Its top left corner is at the point, in the anchor's coordinates.
    int anchor_x = 0, anchor_y = 0, menu_x = 0, menu_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(anchor_of(w)), &anchor_x, &anchor_y);
    GtkWidget* popup = gtk_widget_get_toplevel(GTK_WIDGET(menu));
    // The window may reach its place some time after it is mapped, so the position is polled. The
    // result is dropped on purpose: the two checks below then report the actual offset. With the
    // anchor at 100, 80 the menu belongs at 140, 140.
    spin_until([&] {
        gdk_window_get_origin(gtk_widget_get_window(popup), &menu_x, &menu_y);
        return menu_x == anchor_x + 40 && menu_y == anchor_y + 60;
    });
    EXPECT_EQ(menu_x - anchor_x, 40);
    EXPECT_EQ(menu_y - anchor_y, 60);

    // Dismisses the pop-up without a choice, which must neither tell the page anything nor open
    // the browser.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    spin_for(0.2);
    EXPECT_TRUE(desktop_.events().empty());
    EXPECT_TRUE(desktop_.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountPopup,
                         ::testing::Values(PopupCase{false, false}, PopupCase{true, false},
                                           PopupCase{false, true}, PopupCase{true, true}),
                         [](const ::testing::TestParamInfo<PopupCase>& info) {
                             return std::string(info.param.can_sign_out ? "SignOut" : "NoSignOut") +
                                    (info.param.with_web_view ? "_WebView" : "_Window");
                         });

struct ClickCase {
    std::string item;
    Lines events;
    Lines calls;
    bool main_shown;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.item;
}

class AccountClicks : public AccountMenu, public ::testing::WithParamInterface<ClickCase> {
  protected:
    const ClickCase& click() { return GetParam(); }
};

TEST_P(AccountClicks, ReachTheMenuHandler) {
    // Popped up over another window of the program while "main" is hidden,
    // so showing it is seen.
    GtkWindow* w = caller("other", false);
    // Without an account there are no identity lines and no separator, which leaves the two
    // actions as the whole menu.
    shell::show_account_command(w, std::nullopt, 10, 10, true);
    GtkMenu* menu = popped_menu(w);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(menu)); }));
    EXPECT_EQ(menu_outline(menu), (Lines{"My Profile\u2026", "Sign Out\u2026"}));

    GtkMenuItem* item = item_labelled(menu, click().item);
    ASSERT_NE(item, nullptr);
    // TRUE closes the menu along with the activation, as a real click does. The last check of this
    // test depends on that.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(item), TRUE);
    spin_for(0.2);

    EXPECT_EQ(desktop_.events(), click().events);
    EXPECT_EQ(desktop_.calls(), click().calls);
    EXPECT_EQ(main_shown(), click().main_shown);
    // The closed pop-up is let go.
    EXPECT_TRUE(
        spin_until([&] { return gtk_menu_get_for_attach_widget(GTK_WIDGET(w)) == nullptr; }));
}

// The profile goes to the browser and leaves "main" hidden, while signing out is the page's
// business and so brings "main" up first.
INSTANTIATE_TEST_SUITE_P(
    Items, AccountClicks,
    ::testing::Values(
        ClickCase{"My Profile\u2026", {}, {"open_url " + kBase + "/app/profile"}, false},
        ClickCase{"Sign Out\u2026", {"menu \"disconnect\""}, {}, true}),
    [](const ::testing::TestParamInfo<ClickCase>& info) {
        // Named by position, because the labels contain spaces and an ellipsis that a test name
        // can't have.
        return info.index == 0 ? std::string("Profile") : std::string("SignOut");
    });

TEST_F(MenuApp, AccountPopupNeedsAShownWindow) {
    shell::build_menu(app_);
    // Gives the failure's text, or an empty string when nothing was thrown, so a result other than
    // "" means the command refused and said why.
    auto failure_text = [](GtkWindow* w) {
        try {
            shell::show_account_command(w, std::nullopt, 0, 0, true);
        } catch (const pm::Failure& f) {
            return std::string(f.what());
        }
        return std::string();
    };
    EXPECT_NE(failure_text(nullptr), "");
    EXPECT_NE(failure_text(main_), "");  // created, never shown
    // The refusal leaves no menu attached to the window.
    EXPECT_EQ(gtk_menu_get_for_attach_widget(GTK_WIDGET(main_)), nullptr);
}

}  // namespace
