#include "core/temporary_folder.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Root may write into any folder; for as long as this lives, the calling thread does without that, as a user would.
class WithoutFileOverride {
  public:
    WithoutFileOverride() {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutFileOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool active_ = false;
};

// A folder whose path is exactly `length` bytes long, made below `base`.
std::filesystem::path folder_of_length(const std::filesystem::path& base, std::size_t length) {
    const std::string prefix = base.string() + "/";
    std::filesystem::path folder = prefix + std::string(length - prefix.size(), 'd');
    std::filesystem::create_directory(folder);
    return folder;
}

TEST(SharedTemporaryFolder, TakesTmpdirOnlyWhereItIsAWritableFolderWithRoomForTheInstanceSocket) {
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
    // One that the user may enter but not write to, such as a root-owned 0755 TMPDIR.
    const auto not_writable = temp / "not-writable";
    std::filesystem::create_directory(not_writable);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(not_writable.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(not_writable.c_str(), ::geteuid() == 0 ? 0755 : 0555), 0);
    const WithoutFileOverride as_a_user;

    struct Case {
        std::optional<std::string> tmpdir;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {std::nullopt, "/tmp"},        {"", "/tmp"},
        {"relative/folder", "/tmp"},   {temp / "missing", "/tmp"},
        {temp / "plain-file", "/tmp"}, {too_long, "/tmp"},
        {not_writable, "/tmp"},        {fits, fits},
        {temp.path(), temp.path()},    {temp / "link-to-folder", temp / "link-to-folder"},
    };
    for (const Case& c : cases) {
        quill::testing::ScopedEnv tmpdir("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
        EXPECT_EQ(shared_temporary_folder(), c.expected) << c.tmpdir.value_or("(unset)");
    }
}

} // namespace
} // namespace quill::core
