/*
 * Exercises adding, listing, checking and deleting sender domains against a test database, partly
 * by calling the functions directly and partly through the command table. The direct calls give
 * access to typed fields and error sentences, while the table calls show the JSON a caller
 * receives. The cases centre on the verification token, which must last as long as its row and be
 * replaced once the domain has been deleted and added again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "accounts/commands.h"
#include "accounts/dns_resolver.h"
#include "accounts/sender_domains.h"
#include "commands/command_table.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::accounts {
namespace {

class SenderDomainCommands : public testing::DatabaseCommandTest {
  protected:
    // The base set-up comes first, since it prepares what the cases build on; tear-down goes in
    // the reverse order.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        dns::set_server_override(dns::ServerOverride{9, 1, 1}); // never the machine's own DNS server
    }
    void TearDown() override {
        dns::set_server_override(std::nullopt);
        DatabaseCommandTest::TearDown();
    }

    // A shorter name for the base class's run(), which answers the command's JSON as text.
    std::string call(const std::string& name, nlohmann::json arguments) { return run(name, std::move(arguments)); }
};

TEST_F(SenderDomainCommands, AddStoresTheBareDomainWithOneLastingToken) {
    // The scheme, the outer spaces, the trailing slash and the capitals all go, leaving
    // "example.com", from which the DNS name and value below are built.
    const auto added = add_sender_domain(*state_, "  https://Example.COM/ ");
    EXPECT_EQ(added.domain, "example.com");
    EXPECT_EQ(added.status, "pending");
    EXPECT_EQ(added.checked_at, std::nullopt);
    // 32 characters is a UUID without its four hyphens, and the next check allows lower-case hex
    // digits only.
    ASSERT_EQ(added.verification_token.size(), 32u);
    EXPECT_EQ(added.verification_token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(added.verification_token[12], '4'); // a version-4 UUID
    // The digit at index 16 carries the UUID variant, which limits it to 8, 9, a or b.
    EXPECT_NE(std::string_view("89ab").find(added.verification_token[16]), std::string_view::npos);
    EXPECT_EQ(added.dns_name, "_quillstone.example.com");
    EXPECT_EQ(added.dns_value, "quillstone-verification=" + added.verification_token);

    // Another spelling of the same domain finds the existing row. The token must not change,
    // because the user may already have published it in DNS.
    const auto again = add_sender_domain(*state_, "EXAMPLE.com");
    EXPECT_EQ(again.id, added.id);
    EXPECT_EQ(again.verification_token, added.verification_token);
    EXPECT_NE(add_sender_domain(*state_, "other.example").verification_token, added.verification_token);
}

TEST_F(SenderDomainCommands, AddRefusesWhatIsNoDomainBeforeOpeningTheDatabase) {
    // Points the state at a folder that the test never creates. Since the exact sentence is
    // compared below, an error from opening the database could not pass for the refusal.
    state_->database_path = folder_ / "missing-folder" / "db.sqlite3";
    for (const std::string typed : {"", "   ", "/", "https://", "jane@example.com", "exa mple.com"}) {
        try {
            add_sender_domain(*state_, typed);
            // Reached only if nothing was thrown; it names the input and lets the loop go on to
            // the rest.
            ADD_FAILURE() << typed;
        } catch (const commands::UserError& e) {
            EXPECT_STREQ(e.what(), "Enter a valid sending domain.") << typed;
        }
    }
}

TEST_F(SenderDomainCommands, ListIsNewestFirstAndDeleteRemovesOutright) {
    const auto old_one = add_sender_domain(*state_, "old.example");
    const auto new_one = add_sender_domain(*state_, "new.example");
    // Both rows are added within moments and could carry the same time, so one is moved back years
    // to make the expected order certain.
    sql("UPDATE sender_domains SET created_at = '2020-01-01 00:00:00' WHERE domain = 'old.example'");
    auto listed = list_sender_domains(*state_);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, new_one.id);
    EXPECT_EQ(listed[1].created_at, "2020-01-01 00:00:00");

    EXPECT_EQ(call("delete_sender_domain", {{"domainId", old_one.id}}), "null");
    // Deleting an id that doesn't exist answers just like a real deletion, so repeating a delete
    // is no error.
    EXPECT_EQ(call("delete_sender_domain", {{"domainId", 424242}}), "null");
    listed = list_sender_domains(*state_);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, new_one.id);
    // Added again after deletion, a domain gets a new token.
    EXPECT_NE(add_sender_domain(*state_, "old.example").verification_token, old_one.verification_token);
}

// No domain is added here, so id 77 has no row. The message joins what was being attempted to the
// database's own cause, and both parts are compared.
TEST_F(SenderDomainCommands, CheckingAnUnknownIdFailsWithTheNoRowCause) {
    try {
        check_sender_domain(*state_, 77);
        ADD_FAILURE();
    } catch (const commands::UserError& e) {
        EXPECT_STREQ(e.what(), "Unable to read the sender domain: Query returned no rows");
    }
}

TEST_F(SenderDomainCommands, RowsOfTheTableAnswerJson) {
    const auto text = call("add_sender_domain", {{"domain", "Mail.Example"}});
    const auto json = nlohmann::json::parse(text);
    // Compares the raw text because parsing would lose the order of the keys. The 19 characters
    // run up to the first letter of the domain, so they cover the id, its place before the domain
    // and the lower-casing.
    EXPECT_EQ(text.substr(0, 19), R"({"id":1,"domain":"m)");
    EXPECT_EQ(json["dnsName"], "_quillstone.mail.example");
    EXPECT_TRUE(json["checkedAt"].is_null());
    EXPECT_EQ(nlohmann::json::parse(call("list_sender_domains", nlohmann::json::object())).size(), 1u);
    // Only the registered mode is checked here; the command itself is not run.
    EXPECT_EQ(table_.find("check_sender_domain")->mode, commands::Mode::task);
}

} // namespace
} // namespace quill::accounts
