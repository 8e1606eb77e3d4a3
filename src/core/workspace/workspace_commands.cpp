// Workspace loading, reviews, review export and sign-out.
#include "core/auth/keychain.h"
#include "core/commands/bodies.h"
#include "core/workspace/audio.h"
#include "core/workspace/command_texts.h"
#include "core/workspace/folders.h"
#include "core/workspace/guards.h"
#include "core/workspace/jobs.h"
#include "core/workspace/web_service.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// The stored bearer text, or none when no device token is stored.
std::optional<std::string> stored_bearer() {
    try {
        return token();
    } catch (const pm::Failure&) {
        return std::nullopt;
    }
}

}  // namespace

pm::Json load_workspace() {
    std::string bearer = token();
    pm::Json document = workspace(bearer);
    std::string user = document_user_id(document);
    fs::path dir = root();
    try {
        save(dir, std::string(SESSION_FILE), pm::write(session_binding(bearer, user)));
    } catch (const pm::Failure&) {
        // Only a shortcut for the next start; the document is still good.
    }
    document["pending"] = pending(user);
    return document;
}

pm::Json review_recording(const std::string& id, const std::optional<pm::Json>& review) {
    if (!valid_recording_id(id)) fail(INVALID_RECORDING);
    std::string bearer = token();
    return review ? update_review(bearer, id, *review) : read_review(bearer, id);
}

void export_review(const std::string& text) {
    audio(RecorderOp::ExportReview, text);
}

void sign_out() {
    bool free = PROCESSING.try_hold([] {
        bool recording =
            ACTIVE.hold([](const std::optional<fs::path>& slot) { return slot.has_value(); });
        if (recording) fail(STOP_FIRST);
        if (auto bearer = stored_bearer()) {
            try {
                disconnect(*bearer);
            } catch (const RequestFailed& failed) {
                // The web service no longer knows the token: nothing to undo.
                if (failed.error().status != 401) throw;
            }
        }
        auth::forget();
    });
    if (!free) fail(WAIT_FOR_TRANSCRIPTION);
}

}  // namespace workspace
