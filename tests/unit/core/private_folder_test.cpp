/*
 * Runs the functions that create, narrow and judge a folder against real folders on disk, and the
 * lookup of the local data folder against a made-up environment. Each test that touches the disk
 * works in a TempFolder of its own, so no test depends on another. Inside a test the steps do
 * build on each other, since a folder prepared early becomes the target of a later link. A link is
 * refused by ensure_private_folder, followed by make_private_folder and reported as not private by
 * folder_privacy.
 */
#include "core/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/local_data_folder.h"
#include "temp_folder.h"

namespace quill::core {
namespace {

// The mask keeps the nine permission bits, because st_mode also carries the file type and would
// not compare equal to 0700 alone. stat follows a link, so a link would answer with the rights of
// its target.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(PrivateFolder, EnsureNarrowsAnOpenFolderAndRefusesWhatIsNoPlainFolderOfOurs) {
    quill::testing::TempFolder temp;
    const auto open = temp.path() / "open";
    // The umask shapes the rights of a new folder, so the chmod that follows pins the starting
    // point at exactly 0755.
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    ensure_private_folder(open);
    EXPECT_EQ(mode_of(open), 0700u);

    const auto link = temp.path() / "link";
    // The target was just narrowed to 0700, so being a link is the one thing left to refuse.
    std::filesystem::create_directory_symlink(open, link);
    EXPECT_THROW(ensure_private_folder(link), std::runtime_error);

    const auto file = temp.path() / "file";
    std::ofstream(file) << "x";
    EXPECT_THROW(ensure_private_folder(file), std::runtime_error);

    // Root owns everything it makes, so hand the folder to another user to see the owner check.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    const auto foreign = temp.path() / "foreign";
    std::filesystem::create_directory(foreign);
    // The effective user is root here, so the new owner is uid 1.
    ASSERT_EQ(::chown(foreign.c_str(), ::geteuid() + 1, ::getegid()), 0);
    // EXPECT_THROW would accept a std::runtime_error for another reason; catching it by hand lets
    // the text show that the owner check answered.
    try {
        ensure_private_folder(foreign);
        FAIL() << "a folder of another user was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("it belongs to another user"), std::string::npos);
    }
}

TEST(PrivateFolder, MakeCreatesParentsNarrowsWithANoteAndFollowsALink) {
    quill::testing::TempFolder temp;
    std::ostringstream notes;
    const auto fresh = temp.path() / "a" / "b" / "data";
    // Neither a nor b exists yet. Nothing had to be narrowed, so the notes stay empty.
    make_private_folder(fresh, notes);
    EXPECT_EQ(mode_of(fresh), 0700u);
    EXPECT_EQ(notes.str(), "");

    ::chmod(fresh.c_str(), 0750);
    make_private_folder(fresh, notes);
    EXPECT_EQ(mode_of(fresh), 0700u);
    EXPECT_NE(notes.str().find("its rights were 0750, now 0700."), std::string::npos);

    const auto link = temp.path() / "elsewhere";
    std::filesystem::create_directory_symlink(fresh, link);
    EXPECT_NO_THROW(make_private_folder(link, notes));

    const auto file = temp.path() / "file";
    std::ofstream(file) << "x";
    EXPECT_THROW(make_private_folder(file, notes), std::runtime_error);
}

// A relative path counts as unset: with "relative" in both variables and /h as home, both lookups
// give /h/.local/share.
TEST(LocalDataFolder, PrefersAnAbsoluteLocalAppDataThenTheDataHomeRules) {
    struct Case {
        const char* local;
        const char* data_home;
        const char* home;
        const char* local_folder;
        const char* data_folder;
    };
    const Case cases[] = {
        {"/l", "/d", "/h", "/l", "/d"},
        {nullptr, "/d", "/h", "/d", "/d"},
        {"relative", "relative", "/h", "/h/.local/share", "/h/.local/share"},
        {nullptr, nullptr, "/h", "/h/.local/share", "/h/.local/share"},
    };
    for (const Case& c : cases) {
        const EnvLookup env = [&](const char* name) -> const char* {
            const std::string key = name;
            if (key == "LOCALAPPDATA") return c.local;
            if (key == "XDG_DATA_HOME") return c.data_home;
            if (key == "HOME") return c.home;
            return nullptr;
        };
        EXPECT_EQ(local_data_folder(env), std::filesystem::path(c.local_folder));
        EXPECT_EQ(xdg_data_home(env), std::filesystem::path(c.data_folder));
    }
}

TEST(PrivateFolder, PrivacyIsJudgedWithoutChangingAnything) {
    quill::testing::TempFolder temp;
    const auto folder = temp.path() / "shared";
    EXPECT_EQ(folder_privacy(folder), FolderPrivacy::missing);
    // "file" is created only near the end of this test, so here the parent itself is absent.
    EXPECT_EQ(folder_privacy(temp.path() / "file/below"), FolderPrivacy::missing);
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(folder_privacy(folder), FolderPrivacy::private_folder) << "others may read, but not write";
    // 0775 lets the group write and 0757 lets others write; either alone is enough. A failure
    // prints the mode in decimal, 509 or 495.
    for (mode_t open : {0775, 0757}) {
        ::chmod(folder.c_str(), open);
        EXPECT_EQ(folder_privacy(folder), FolderPrivacy::not_private) << open;
        EXPECT_EQ(mode_of(folder), open) << "left as it is";
    }
    ::chmod(folder.c_str(), 0700);
    // The target is back at 0700, so the verdict on the link comes from the link itself.
    std::filesystem::create_directory_symlink(folder, temp.path() / "link");
    EXPECT_EQ(folder_privacy(temp.path() / "link"), FolderPrivacy::not_private);
    std::ofstream(temp.path() / "file") << "x";
    EXPECT_EQ(folder_privacy(temp.path() / "file"), FolderPrivacy::not_private);
}

} // namespace
} // namespace quill::core
