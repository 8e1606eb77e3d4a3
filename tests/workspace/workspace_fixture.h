// A headless desktop whose data folder is a fresh temporary folder per test.
#pragma once

#include "core/desktop.h"
#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace workspace_tests {

// A file's bytes.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` to `path`, creating its folders.
inline void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class WorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pm-workspace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        desktop_.data_folder = scratch_ / "data";
        pm::install_desktop(&desktop_);
    }
    void TearDown() override {
        pm::install_desktop(nullptr);
        std::error_code ec;
        std::filesystem::permissions(recordings(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(scratch_, ec);
    }

    std::filesystem::path recordings() const { return desktop_.data_folder / "Recordings"; }

    testing_support::FakeDesktop desktop_;
    std::filesystem::path scratch_;
};

// Runs `scenario` in a process of its own, for tests that change what stays
// changed for the rest of a process (a broken guard, a resource limit).
// ctest already runs every test alone; this keeps a whole-program run honest.
template <typename Scenario>
void in_own_process(Scenario scenario) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            scenario();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

inline const std::string kId = "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

}  // namespace workspace_tests
