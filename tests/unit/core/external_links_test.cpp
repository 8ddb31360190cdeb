#include "core/external_links.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/command_table.h"
#include "schema_listing.h"
#include "temp_folder.h"

namespace quill::core {
namespace {

class RecordingOpener : public UrlOpener {
  public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

std::string refusal(const std::string& url) {
    RecordingOpener opener;
    try {
        open_external_url(url, opener);
    } catch (const commands::UserError& e) {
        EXPECT_TRUE(opener.opened.empty()) << url;
        return e.what();
    }
    return "opened " + opener.opened.at(0);
}

TEST(ExternalLinks, OpensTheTrimmedTextAsTyped) {
    const std::pair<const char*, const char*> cases[] = {
        {"  https://example.com/help  ", "https://example.com/help"},
        {"HTTPS://EXAMPLE.COM/Path", "HTTPS://EXAMPLE.COM/Path"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"https://bücher.example/ä?q=1#top", "https://bücher.example/ä?q=1#top"},
        {"https://example.com/a;b&c=$(reboot)", "https://example.com/a;b&c=$(reboot)"},
    };
    for (const auto& [input, passed] : cases) {
        RecordingOpener opener;
        open_external_url(input, opener);
        ASSERT_EQ(opener.opened.size(), 1u) << input;
        EXPECT_EQ(opener.opened[0], passed);
    }
}

TEST(ExternalLinks, RefusesWhatIsNoPlainWebLink) {
    const std::string invalid = "Enter a valid external URL.";
    const std::string not_web = "Only a valid HTTP or HTTPS external URL can be opened.";
    const std::pair<const char*, const std::string&> cases[] = {
        {"", invalid},
        {"   ", invalid},
        {"example.com", invalid},
        {"https://exa mple.com/", invalid},
        {"http://", invalid},
        {"mailto:someone@example.com", not_web},
        {"file:///etc/passwd", not_web},
        {"ftp://files.example.com/", not_web},
        {"javascript:alert(1)", not_web},
        {"https://user@example.com/", not_web},
        {"https://user:secret@example.com/", not_web},
        {"https://example.com/a b", not_web},
        {"https://example.com/?q=a b", not_web},
        {"https://example.com/a\tb", not_web},
        {"https://exam\nple.com/", not_web},
        {"https://example.com/\xc2\xa0x", not_web},
        {"http:\\\\example.com\\x", not_web},
        {"https://good.example\\@evil.example/", not_web},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(refusal(input), expected) << input;
}

void write_script(const std::filesystem::path& path, const std::string& body) {
    {
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body;
    }
    ::chmod(path.c_str(), 0755);
}

// The system opener hands the address over as one argument and takes a handler still running after its wait as
// having opened it.
TEST(SystemUrlOpener, PassesOneArgumentAndTakesAStillRunningHandlerAsOpened) {
    quill::testing::TempFolder dir;
    const auto script = dir.path() / "fake-opener";
    const auto record = dir.path() / "args";
    write_script(script, "exec >/dev/null 2>&1\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.string() + ".tmp'\nmv '" +
                             record.string() + ".tmp' '" + record.string() + "'\nsleep 5\n");
    SystemUrlOpener opener(script.string(), std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    opener.open("https://example.com/a b;$(touch x)&c");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1\nhttps://example.com/a b;$(touch x)&c\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

// The default handler is xdg-open, found on PATH; its exit status tells whether anything took the address.
TEST(SystemUrlOpener, AnswersByTheExitStatusOfTheHandlerOnPath) {
    const std::string failed = "The operating system could not open the external URL.";
    const struct {
        const char* name;
        const char* script; // null: no xdg-open on PATH
        std::string expected;
    } cases[] = {
        {"handed over", "exit 0\n", ""},
        {"no method available", "echo 'xdg-open: no method available for opening' >&2\nexit 3\n", failed},
        {"killed", "kill -9 $$\n", failed},
        {"missing", nullptr, "Unable to open the external URL: No such file or directory"},
    };
    const char* saved = std::getenv("PATH");
    const std::string old_path = saved ? saved : "";
    for (const auto& c : cases) {
        quill::testing::TempFolder dir;
        if (c.script) write_script(dir.path() / "xdg-open", c.script);
        ::setenv("PATH", dir.path().c_str(), 1);
        std::string answer;
        try {
            SystemUrlOpener().open("https://example.com/");
        } catch (const commands::UserError& e) {
            answer = e.what();
        }
        ::setenv("PATH", old_path.c_str(), 1);
        EXPECT_EQ(answer, c.expected) << c.name;
    }
}

TEST(SystemUrlOpener, ReportsAHandlerThatCannotStart) {
    SystemUrlOpener opener("/nonexistent/quill-opener");
    try {
        opener.open("https://example.com/");
        FAIL() << "started";
    } catch (const commands::UserError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open the external URL: No such file or directory");
    }
}

} // namespace
} // namespace quill::core
