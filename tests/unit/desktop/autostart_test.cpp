#include "shell/desktop/autostart.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "temp_folder.h"

namespace quill::shell::desktop {
namespace {
namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Autostart, SwitchesOnAndOffIdempotently) {
    quill::testing::TempFolder dir;
    const fs::path entry = dir.path() / "config" / "autostart" / "com.quillstone.desktop.desktop";
    XdgAutostart autostart(entry, "/opt/quillstone/quillstone");
    EXPECT_FALSE(autostart.is_enabled());

    autostart.set_enabled(false); // off when already off is not an error
    EXPECT_FALSE(fs::exists(entry));

    autostart.set_enabled(true);
    autostart.set_enabled(true);
    ASSERT_TRUE(autostart.is_enabled());
    const std::string text = read_text(entry);
    EXPECT_NE(text.find("Exec=\"/opt/quillstone/quillstone\" --hidden\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left beside the entry";

    autostart.set_enabled(false);
    autostart.set_enabled(false);
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_FALSE(fs::exists(entry));
}

TEST(Autostart, QuotesTheProgramPathForTheExecKey) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/home/a b/quillstone", "Exec=\"/home/a b/quillstone\" --hidden\n"},
        {"/x/100%/q", "Exec=\"/x/100%%/q\" --hidden\n"},
        {"/x/$HOME/q", "Exec=\"/x/\\\\$HOME/q\" --hidden\n"},
        {"/x/a\"b/q", "Exec=\"/x/a\\\\\"b/q\" --hidden\n"},
        {"/x/a\\b/q", "Exec=\"/x/a\\\\\\\\b/q\" --hidden\n"},
    };
    for (const auto& c : cases) {
        const std::string text = autostart_entry_text(c.path);
        EXPECT_NE(text.find(c.exec), std::string::npos) << c.path << "\n" << text;
    }
    EXPECT_THROW(autostart_entry_text("/x/a\nExec=evil"), std::runtime_error);
}

TEST(Autostart, FailsWithASentenceWhenTheFolderCannotBeMade) {
    quill::testing::TempFolder dir;
    std::ofstream(dir.path() / "file") << "x"; // a plain file where the autostart folder should be
    XdgAutostart autostart(dir.path() / "file" / "com.quillstone.desktop.desktop", "/usr/bin/quillstone");
    try {
        autostart.set_enabled(true);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Unable to switch on start at log-in: ", 0), 0u) << error.what();
    }
}

TEST(Autostart, DefaultEntryFollowsXdgConfigHome) {
    const char* saved = getenv("XDG_CONFIG_HOME");
    const std::string restore = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(XdgAutostart::default_entry_file(), fs::path("/cfg/autostart/com.quillstone.desktop.desktop"));
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", getenv("HOME") ? getenv("HOME") : "/root", 1);
    EXPECT_EQ(XdgAutostart::default_entry_file(),
              fs::path(getenv("HOME")) / ".config/autostart/com.quillstone.desktop.desktop");
    if (saved)
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace quill::shell::desktop
