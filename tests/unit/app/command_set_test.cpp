// The program's own command table, built as the running program builds it at start, against the contract and the
// names the front end calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_set.h"
#include "commands/command_table.h"
#include "shell/desktop/shell_commands.h"

namespace quill::app {
namespace {

// Contract rows whose subsystem is not built yet: their names stay unknown until it is.
const std::set<std::string> kNotBuiltYet = {};

commands::CommandTable app_table() {
    commands::CommandTable table;
    register_app_commands(table);
    return table;
}

TEST(CommandSet, TheStartUpTableBuildsAndHoldsOnlyContractNamesWithTheirModes) {
    commands::CommandTable table;
    // Every body fits its contract line, and no name is registered twice or outside the contract.
    ASSERT_NO_THROW(register_app_commands(table));
    const auto names = table.names();
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) {
        const commands::ContractRow* row = commands::find_contract_row(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(table.find(name)->mode, row->mode) << name;
        EXPECT_EQ(table.find(name)->read_only, row->read_only) << name;
    }
}

TEST(CommandSet, EveryContractRowIsBoundOrListedAsNotBuiltYet) {
    const commands::CommandTable table = app_table();
    for (const auto& row : commands::command_contract()) {
        const std::string name(row.name);
        const bool bound = table.find(name) != nullptr;
        EXPECT_NE(bound, kNotBuiltYet.contains(name)) << name << (bound ? " is bound but listed" : " is not bound");
    }
    for (const auto& name : kNotBuiltYet)
        EXPECT_NE(commands::find_contract_row(name), nullptr) << name;
}

// Bodies that write their answer as JSON text themselves, whose answer the table cannot see.
const std::set<std::string> kWrittenAsText = {"list_suppressions"};

TEST(CommandSet, EveryBodyAnswersWhatItsContractLineSays) {
    const commands::CommandTable table = app_table();
    for (const auto& name : table.names()) {
        const auto& answers = table.find(name)->answers;
        const commands::TypeShape& declared = commands::find_contract_row(name)->result.shape;
        if (!answers) {
            EXPECT_TRUE(kWrittenAsText.contains(name)) << name << " writes its answer as text but is not listed";
            continue;
        }
        EXPECT_TRUE(commands::same_shape(*answers, declared))
            << name << " answers " << commands::shape_word(*answers) << " where its contract line says "
            << commands::shape_word(declared);
    }
    for (const auto& name : kWrittenAsText)
        EXPECT_NE(table.find(name), nullptr) << name;
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every command name the page's own code (tests aside) passes to the bridge, straight or through the typed helper
// of commands.ts.
std::set<std::string> names_the_front_end_calls() {
    static const std::regex call(R"re(\b(?:invokeCommand(?:<[^(]*>)?|call)\(\s*"([A-Za-z0-9_]+)")re");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUILL_FRONTEND_SOURCE_DIR)) {
        const std::string file = entry.path().filename().string();
        if (!entry.is_regular_file() || file.find(".test.") != std::string::npos) continue;
        if (!file.ends_with(".ts") && !file.ends_with(".tsx")) continue;
        const std::string text = read_text(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

TEST(CommandSet, EveryNameTheFrontEndCallsExists) {
    const std::set<std::string> names = names_the_front_end_calls();
    ASSERT_TRUE(names.contains("list_contacts")) << "the scan found no calls";
    for (const auto& name : names)
        EXPECT_TRUE(commands::find_contract_row(name) != nullptr || shell::desktop::is_shell_command(name)) << name;
}

} // namespace
} // namespace quill::app
