// A test that leaves a folder in its runtime folder, as a test preparing the sibling requests' folder there would:
// the guard linked into every test program must fail the run (tests/CMakeLists.txt looks for its sentence).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(RuntimeFolderGuard, FailsTheRunOfATestThatLeavesSomethingInTheRuntimeFolder) {
    std::filesystem::create_directory(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "vantrell-quillstone");
}
