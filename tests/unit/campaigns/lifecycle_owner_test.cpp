// Each table has one owner: every campaign status write and every history entry in the program goes through
// src/campaigns/lifecycle, so a rule about a campaign's status is written once; and mail builds and sends messages
// without a database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Start-up recovery pauses every campaign left running as the database is opened, before any subsystem exists;
// it writes no event.
const std::vector<std::string> kAllowedOutside = {"storage/migrations.cpp"};

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files under src/`folder` (paths relative to src/) whose text holds `needle`.
std::vector<std::string> files_holding(const std::string& needle, const std::string& folder = "") {
    const fs::path root = QUILL_SOURCE_DIR;
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        if (read_text(entry.path()).find(needle) != std::string::npos) found.push_back(relative);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> files_writing(const std::string& statement) {
    std::vector<std::string> outside;
    for (const std::string& file : files_holding(statement)) {
        if (file.starts_with("campaigns/lifecycle/")) continue;
        if (std::find(kAllowedOutside.begin(), kAllowedOutside.end(), file) != kAllowedOutside.end()) continue;
        outside.push_back(file);
    }
    return outside;
}

TEST(LifecycleOwnerTest, OnlyTheLifeCycleWritesCampaignStatusesAndEvents) {
    ASSERT_TRUE(fs::is_directory(QUILL_SOURCE_DIR));
    for (const std::string statement : {"UPDATE campaigns SET status", "INSERT INTO campaign_events"})
        EXPECT_EQ(files_writing(statement), std::vector<std::string>{}) << statement;
}

TEST(LifecycleOwnerTest, MailReachesNeitherTheDatabaseNorTheKeyring) {
    for (const std::string include : {"#include \"storage/", "#include \"secrets/"})
        EXPECT_EQ(files_holding(include, "mail"), std::vector<std::string>{}) << include;
}

} // namespace
