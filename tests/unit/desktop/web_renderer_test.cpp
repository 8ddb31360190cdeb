#include "shell/desktop/web_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "temp_folder.h"

namespace quill::shell::desktop {
namespace {

// The variable as it was, put back when the test ends.
class SavedSwitch {
  public:
    SavedSwitch() {
        if (const char* value = std::getenv(kDmabufSwitch)) saved_ = value;
    }
    ~SavedSwitch() {
        if (saved_)
            ::setenv(kDmabufSwitch, saved_->c_str(), 1);
        else
            ::unsetenv(kDmabufSwitch);
    }

  private:
    std::optional<std::string> saved_;
};

// Only a render node lets WebKit keep its DMA-BUF renderer; a choice the user made stays as it is.
TEST(WebRenderer, IsSwitchedToSharedMemoryOnlyWithoutARenderNodeAndUnchosen) {
    SavedSwitch saved;
    quill::testing::TempFolder temp;
    const auto without = temp.path() / "without";
    std::filesystem::create_directories(without);
    std::ofstream(without / "card0") << "";
    const auto with = temp.path() / "with";
    std::filesystem::create_directories(with);
    std::ofstream(with / "renderD128") << "";
    struct Case {
        std::filesystem::path folder;
        const char* before; // null: unset
        const char* after;
    };
    const Case cases[] = {
        {temp.path() / "missing", nullptr, "1"},
        {without, nullptr, "1"},
        {with, nullptr, nullptr},
        {without, "0", "0"},
        {without, "", ""},
    };
    for (const Case& c : cases) {
        if (c.before)
            ::setenv(kDmabufSwitch, c.before, 1);
        else
            ::unsetenv(kDmabufSwitch);
        choose_web_renderer(c.folder);
        const char* now = std::getenv(kDmabufSwitch);
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt,
                  c.after ? std::optional<std::string>(c.after) : std::nullopt)
            << c.folder << " " << (c.before ? c.before : "(unset)");
    }
}

// The colours drawn before the page paints are the page's own, so neither theme flashes another colour.
TEST(WebRenderer, PageBackgroundsMatchThePageStyleSheet) {
    std::ifstream in(QUILL_PAGE_STYLES);
    const std::string css{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> seen;
    const std::regex declaration(R"(--page-bg:\s*(#[0-9a-fA-F]+);)");
    for (auto it = std::sregex_iterator(css.begin(), css.end(), declaration); it != std::sregex_iterator(); ++it)
        seen.push_back((*it)[1]);
    EXPECT_EQ(seen, (std::vector<std::string>{kLightPageBackground, kDarkPageBackground}))
        << "the light theme's first, then the dark theme's";
}

} // namespace
} // namespace quill::shell::desktop
