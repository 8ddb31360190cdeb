#include "core/temporary_folder.h"

#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "scoped_env.h"
#include "temp_folder.h"

namespace quill::core {
namespace {

// A folder whose path is exactly `length` bytes long, made below `base`.
std::filesystem::path folder_of_length(const std::filesystem::path& base, std::size_t length) {
    const std::string prefix = base.string() + "/";
    std::filesystem::path folder = prefix + std::string(length - prefix.size(), 'd');
    std::filesystem::create_directory(folder);
    return folder;
}

TEST(SharedTemporaryFolder, TakesTmpdirOnlyWhereItIsAFolderWithRoomForTheInstanceSocket) {
    quill::testing::TempFolder temp("shared-temporary");
    std::ofstream(temp / "plain-file") << "not a folder";
    std::filesystem::create_symlink(temp.path(), temp / "link-to-folder");
    // The instance socket: com.quillstone.desktop-<uid>/instance.sock below the folder, with a terminating NUL.
    const std::size_t below = 1 + std::string("com.quillstone.desktop-").size() + std::to_string(::geteuid()).size() +
                              1 + std::string("instance.sock").size();
    const std::size_t longest = sizeof(sockaddr_un::sun_path) - 1 - below;
    ASSERT_LT(temp.path().string().size() + 2, longest) << "the test's own folder is too long to try the limit";
    const auto fits = folder_of_length(temp.path(), longest);
    const auto too_long = folder_of_length(temp.path(), longest + 1);

    struct Case {
        std::optional<std::string> tmpdir;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {std::nullopt, "/tmp"},
        {"", "/tmp"},
        {"relative/folder", "/tmp"},
        {temp / "missing", "/tmp"},
        {temp / "plain-file", "/tmp"},
        {too_long, "/tmp"},
        {fits, fits},
        {temp.path(), temp.path()},
        {temp / "link-to-folder", temp / "link-to-folder"},
    };
    for (const Case& c : cases) {
        quill::testing::ScopedEnv tmpdir("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
        EXPECT_EQ(shared_temporary_folder(), c.expected) << c.tmpdir.value_or("(unset)");
    }
}

} // namespace
} // namespace quill::core
