/*
 * Checks where the integration folder is placed, that it is private to the user, and what is
 * refused in its place. The fixture points XDG_RUNTIME_DIR into a temporary folder, so
 * prepare_vantrell_folder works on real files there, and the tests put links, files or foreign
 * folders where it expects its own. Error sentences are compared by their beginning, which tells a
 * folder that could not be made ("prepare") from one that was found but not accepted ("validate").
 */
#include "bridge/vantrell_folder.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/errors.h"
#include "scoped_env.h"
#include "vantrell_fixture.h"

namespace quill::bridge {
namespace {

using ::testing::StartsWith;

// Returns the sentence meant for the user, or a marker that matches no expected beginning when the
// folder was accepted.
std::string failure_of_prepare() {
    try {
        prepare_vantrell_folder();
    } catch (const commands::UserError& e) {
        return e.sentence();
    }
    return "<prepared>";
}

TEST(VantrellFolder, LiesInsideComparesWholeComponents) {
    const std::filesystem::path folder = "/run/user/1000/vantrell-quillstone";
    EXPECT_TRUE(lies_inside(folder / "job.json", folder));
    EXPECT_TRUE(lies_inside(folder / "a" / "b" / "doc.pdf", folder));
    // This path and the next begin with the folder's text, so a plain prefix comparison would let
    // them in. The folder itself does not count as inside.
    EXPECT_FALSE(lies_inside("/run/user/1000/vantrell-quillstone-x/job.json", folder));
    EXPECT_FALSE(lies_inside("/run/user/1000/vantrell-quillstonejob.json", folder));
    EXPECT_FALSE(lies_inside(folder, folder));
    EXPECT_FALSE(lies_inside("/run/user/1000/job.json", folder));
}

class VantrellFolderPlace : public ::testing::Test {
  protected:
    // The order of the members matters: each is built from those above it, and on the way out the
    // environment is restored before the temporary folder goes.
    testing::TempFolder root_{"vantrell-folder"};
    std::filesystem::path runtime_ = root_ / "runtime";
    ScopedRuntimeFolder scoped_{runtime_};
    std::filesystem::path folder_ = runtime_ / "vantrell-quillstone";
    void SetUp() override { ::mkdir(runtime_.c_str(), 0700); }
};

TEST_F(VantrellFolderPlace, IsMadePrivateAndFoundAgain) {
    const auto first = prepare_vantrell_folder();
    EXPECT_EQ(first, std::filesystem::canonical(folder_));
    EXPECT_EQ(prepare_vantrell_folder(), first);
    struct stat info {};
    // lstat looks at the entry itself, so a link to a private folder could not pass for one.
    ASSERT_EQ(::lstat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(folder_.c_str(), 0777);
    prepare_vantrell_folder();
    ASSERT_EQ(::lstat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder opened to others is narrowed again";
}

TEST_F(VantrellFolderPlace, ALinkOrAFileInItsPlaceIsRefused) {
    ::mkdir((root_ / "elsewhere").c_str(), 0700);
    // The target is a private folder of the same user, so being a link is the only ground for
    // refusal.
    std::filesystem::create_symlink(root_ / "elsewhere", folder_);
    EXPECT_THAT(failure_of_prepare(), StartsWith("Unable to validate the Vantrell integration folder: "));
    // Removes the link and not its target, which frees the name for a plain file.
    std::filesystem::remove(folder_);
    std::ofstream(folder_) << "x";
    EXPECT_THAT(failure_of_prepare(), StartsWith("Unable to validate the Vantrell integration folder: "));
}

TEST_F(VantrellFolderPlace, WithoutARuntimeFolderItIsPerUserInTheTemporaryFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const char* old_tmp = std::getenv("TMPDIR");
    // Copied because the setenv below may invalidate the pointer from getenv. After that old_tmp
    // is only tested for null, to tell an unset variable from an empty one.
    const std::string kept = old_tmp ? old_tmp : "";
    ::setenv("TMPDIR", root_.path().c_str(), 1);
    const auto folder = prepare_vantrell_folder();
    // The temporary folder can be shared between users, so the user id is part of the name here,
    // unlike under XDG_RUNTIME_DIR.
    EXPECT_EQ(folder, std::filesystem::canonical(root_.path()) / ("vantrell-quillstone-" + std::to_string(::getuid())));
    if (old_tmp)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    // A TMPDIR that cannot hold it is passed over for /tmp, as for the instance folder.
    {
        testing::ScopedEnv missing("TMPDIR", (root_ / "missing").c_str());
        EXPECT_EQ(vantrell_folder_path(),
                  std::filesystem::path("/tmp") / ("vantrell-quillstone-" + std::to_string(::getuid())));
    }

    ::rmdir((root_ / "missing").c_str());
    ::setenv("XDG_RUNTIME_DIR", (root_ / "missing" / "deeper").c_str(), 1);
    // Two levels are missing, and a runtime folder that is set but unusable is an error: there is
    // no falling back to the temporary folder. The fixture puts the variable back afterwards.
    EXPECT_THAT(failure_of_prepare(), StartsWith("Unable to prepare the Vantrell integration folder: "));
}

TEST_F(VantrellFolderPlace, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ::mkdir(folder_.c_str(), 0700);
    // The mode is still 0700, so only the owner differs from a folder that would be accepted.
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_THAT(failure_of_prepare(), StartsWith("Unable to validate the Vantrell integration folder: "));
}

} // namespace
} // namespace quill::bridge
