/*
 * Runs the email check through the command table, as a caller with JSON arguments would, and
 * compares the JSON text that comes back. Lookups are diverted for the length of the test, so the
 * verdicts rest on syntax and on names that cannot be looked up. Arguments of the wrong shape must
 * throw instead of giving a verdict.
 */
#include <gtest/gtest.h>

#include "accounts/commands.h"
#include "accounts/dns_resolver.h"
#include "commands/command_table.h"

namespace quill::accounts {
namespace {

// Runs the command directly, with null for the last two invocation arguments. An unregistered name
// throws, so a misspelt one gives a clear message instead of a null dereference.
std::string call(const commands::CommandTable& table, const std::string& name, nlohmann::json arguments) {
    const commands::Command* command = table.find(name);
    if (!command) throw std::logic_error(name + " is not registered");
    return command->run(commands::Invocation(name, std::move(arguments), nullptr, nullptr));
}

TEST(AccountsCommands, VerifyEmailIsATaskThatAnswersTheCheck) {
    dns::set_server_override(dns::ServerOverride{9, 1, 1}); // never the machine's own DNS server
    commands::CommandTable table;
    register_commands(table);
    ASSERT_NE(table.find("verify_email"), nullptr);
    EXPECT_EQ(table.find("verify_email")->mode, commands::Mode::task);
    EXPECT_EQ(call(table, "verify_email", {{"email", " Bad Address "}}),
              R"({"email":"bad address","status":"invalid","detail":"The email address syntax is invalid.",)"
              R"("syntaxValid":false,"domainHasMx":null})");
    // The display form is accepted here, and its lookup name keeps the closing bracket.
    const auto display = nlohmann::json::parse(call(table, "verify_email", {{"email", "Jane <jane@example.com>"}}));
    EXPECT_EQ(display["status"], "risky");
    // A missing email and one that is a number are errors in the call, unlike a badly written
    // address, which is answered as "invalid" above.
    EXPECT_THROW(call(table, "verify_email", nlohmann::json::object()), commands::InvalidArguments);
    EXPECT_THROW(call(table, "verify_email", {{"email", 5}}), commands::InvalidArguments);
    dns::set_server_override(std::nullopt);
}

} // namespace
} // namespace quill::accounts
