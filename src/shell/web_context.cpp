/*
 * Builds the shared WebKit context and answers the page's requests from the asset table.
 * create_web_context registers answer_request for the page scheme together with a SchemeData that
 * the context owns; each request then turns an AssetResponse into a stream with status and
 * headers. Automation is separate: allow_automation hooks up a session handler, which in turn
 * makes the session use the main window's view, found through web_view_of.
 */
#include "shell/web_context.h"

#include "core/config.h"
#include "shell/app.h"
#include "shell/asset_server.h"
#include "shell/gtk_desktop.h"
#include "shell/permissions.h"

#include <libsoup/soup.h>

#include <string>

namespace shell {

namespace {

// The asset table is borrowed and has to outlive the web context; the policy is an own copy.
struct SchemeData {
    const AssetTable* assets;
    std::string policy;
};

// Exceptions are turned into a request error here, because they must not travel up through
// WebKit's C frames.
void answer_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* scheme = static_cast<SchemeData*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    AssetResponse answer;
    try {
        answer = answer_asset_request(*scheme->assets, path ? path : "/", scheme->policy);
    } catch (const std::exception& e) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // WebKit may read the stream after this function returns, so the body moves to the heap. The
    // GBytes points into that string without copying it, and its free function deletes the string
    // when the last reference goes.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Also as a header: the page's own requests (fetch) read the type only there.
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    if (answer.policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", answer.policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops only the local references: the response holds the stream and the stream holds the
    // bytes, so the body lives as long as WebKit needs it.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A WebDriver session drives the existing main window rather than a new one.
WebKitWebView* automation_web_view(WebKitAutomationSession*, gpointer) {
    GtkWindow* window = find_window(application(), "main");
    return window ? web_view_of(window) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    std::string name(pm::config::PRODUCT_NAME);
    webkit_application_info_set_name(info, name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Without this handler the session would get no web view to work with.
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_web_view), nullptr);
}

}  // namespace

WebKitWebContext* create_web_context(const AppContext& context) {
    std::string data = (application_data_dir() / "webview").string();
    std::string cache =
        (std::filesystem::path(g_get_user_cache_dir()) / std::string(pm::config::BUNDLE_ID))
            .string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager.
    g_object_unref(manager);
    // One local page, served from memory. The smallest model keeps no memory
    // cache at all, so every screen that mounts a picture would ask for it
    // anew and decode it again before it draws; this one keeps a small one.
    webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

    std::string scheme(PAGE_SCHEME);
    auto* scheme_data = new SchemeData{context.assets, context.content_security_policy};
    // The destroy function ties the lifetime of scheme_data to the registration, so it must not be
    // deleted elsewhere.
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), answer_request, scheme_data,
                                           [](gpointer p) { delete static_cast<SchemeData*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Lets WebKit treat the page as a secure origin, as it would one served over HTTPS.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());

    return web;
}

void allow_automation(WebKitWebContext* web) {
    // Connected before automation is allowed, so that the first session already finds the handler.
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    webkit_web_context_set_automation_allowed(web, TRUE);
}

WebKitWebView* web_view_of(GtkWindow* window) {
    if (window == nullptr) return nullptr;
    // The pointer is borrowed; a window without this data entry yields nullptr.
    return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), "pellimoor-web-view"));
}

}  // namespace shell
