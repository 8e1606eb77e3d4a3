// The recorder is a module beside the program file, loaded on the first
// recorder command: the window starts without it, and a program whose module
// is missing answers recorder commands with the reason.
#include "e2e/app_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using e2e::AppSession;

TEST(RecorderModule, TheProgramAnswersRecorderCommandsThroughItsModule) {
    AppSession app;
    auto status = app.call("input_status", {{"test", false}});
    ASSERT_TRUE(status.ok) << status.error;
    auto device = pm::Json::parse(status.value.get<std::string>());
    EXPECT_TRUE(device.is_object()) << device;
}

TEST(RecorderModule, WithoutItsModuleTheProgramStartsAndRecorderCommandsSayWhy) {
    std::string pattern = (fs::temp_directory_path() / "pellimoor-alone.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    fs::copy_file(e2e::program_path(), folder / "pellimoor");
    {
        e2e::AppOptions options;
        options.program = folder / "pellimoor";
        AppSession app(options);
        EXPECT_TRUE(app.window_visible());
        auto status = app.call("input_status", {{"test", false}});
        EXPECT_FALSE(status.ok);
        EXPECT_NE(status.error.find("The recorder could not be loaded: "), std::string::npos)
            << status.error;
        EXPECT_NE(status.error.find("libpellimoor-recorder.so"), std::string::npos) << status.error;
        // The rest of the program is unaffected.
        EXPECT_TRUE(app.call("web_url").ok);
    }
    fs::remove_all(folder);
}

}  // namespace
