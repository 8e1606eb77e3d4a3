/*
 * Finds the named application among the desktop's children and walks its tree depth first, adding
 * each object's name and then its text to one shared string. Owning pointers release each object
 * and string the C API returns as its scope ends.
 */
#include "e2e/screen_reader.h"

#include <atspi/atspi.h>

#include <memory>

namespace e2e {

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

struct FreeText {
    void operator()(gchar* text) const { g_free(text); }
};
using Text = std::unique_ptr<gchar, FreeText>;

// A page nests deeply, but not this deep: a guard against a cycle.
constexpr int kDeepest = 200;

// The application starts at depth 0, so objects at depth 200 are still read and those at 201 are
// dropped with their subtrees.
void read_object(AtspiAccessible* object, int depth, std::string& out) {
    if (depth > kDeepest) return;
    if (Text name{atspi_accessible_get_name(object, nullptr)}; name && *name.get()) {
        out += name.get();
        out += '\n';
    }
    if (Ref<AtspiText> text{atspi_accessible_get_text_iface(object)}) {
        const gint length = atspi_text_get_character_count(text.get(), nullptr);
        // Unlike an empty name, an empty text still adds a blank line.
        if (Text content{atspi_text_get_text(text.get(), 0, length, nullptr)}; content) {
            out += content.get();
            out += '\n';
        }
    }
    // A zero or negative count skips the loop.
    const gint children = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < children; ++i) {
        if (Ref<AtspiAccessible> child{atspi_accessible_get_child_at_index(object, i, nullptr)})
            read_object(child.get(), depth + 1, out);
    }
}

}  // namespace

std::string screen_reader_text(const std::string& application) {
    // Runs once per process: a failed start is remembered, and every later call returns "".
    static const bool ready = atspi_init() >= 0;
    if (!ready) return "";
    Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
    if (!desktop) return "";
    std::string out;
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        Ref<AtspiAccessible> app{atspi_accessible_get_child_at_index(desktop.get(), i, nullptr)};
        if (!app) continue;
        Text name{atspi_accessible_get_name(app.get(), nullptr)};
        // No break here: applications sharing the name are all read, one after another.
        if (name && application == name.get()) read_object(app.get(), 0, out);
    }
    return out;
}

}  // namespace e2e
