// Telling a software OpenGL renderer from a GPU, which decides whether the
// window's web view composites with hardware acceleration.
#include "shell/gl_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct RendererCase {
    const char* name;
    shell::GlHints hints;
    bool software;
};

class Renderer : public testing::TestWithParam<RendererCase> {};

TEST_P(Renderer, IsToldFromTheHints) {
    EXPECT_EQ(shell::renders_in_software(GetParam().hints), GetParam().software);
}

INSTANTIATE_TEST_SUITE_P(
    Hints, Renderer,
    testing::Values(
        RendererCase{"GpuDriver", {"", "", true, "iris"}, false},
        RendererCase{"GpuDriverNotYetKnown", {"", "", true, ""}, false},
        RendererCase{"NoRenderNode", {"", "", false, ""}, true},
        RendererCase{"SoftwareDriverOnRenderNode", {"", "", true, "swrast"}, true},
        RendererCase{"KmsSoftwareDriver", {"", "", true, "kms_swrast"}, true},
        RendererCase{"ForcedSoftware", {"1", "", true, "radeonsi"}, true},
        RendererCase{"ForcedSoftwareWord", {"TRUE", "", true, "iris"}, true},
        RendererCase{"ForcedSoftwareOff", {"0", "", true, "iris"}, false},
        RendererCase{"Llvmpipe", {"", "llvmpipe", true, "iris"}, true},
        RendererCase{"Softpipe", {"", "softpipe", true, "iris"}, true},
        RendererCase{"OtherGalliumDriver", {"", "zink", true, "iris"}, false}),
    [](const testing::TestParamInfo<RendererCase>& info) { return info.param.name; });

// The machines this project builds and tests on have no GPU.
TEST(Renderer, ThisMachineWithoutGpuRendersInSoftware) {
    if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has a GPU";
    EXPECT_TRUE(shell::software_gl());
}

}  // namespace
