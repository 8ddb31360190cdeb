// The program's own command table, built as the running program builds it at start.
#include <gtest/gtest.h>

#include "app/command_set.h"
#include "commands/command_table.h"

namespace quill::app {
namespace {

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
    }
}

} // namespace
} // namespace quill::app
