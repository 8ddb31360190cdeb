// Generated test addresses: their rules and patterns, and turning them into contacts of a list.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "contacts/address_generator.h"
#include "contacts/commands.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

using nlohmann::json;

// Goes through the record's own spec instead of filling the struct, so each case can be written as
// JSON and is decoded by the record's rules.
records::GenerateRandomEmailsInput input_of(json input) {
    return records::GenerateRandomEmailsInput::record_spec().read(input);
}

// Returns the sentence of the UserError that a refused input raises.
std::string failure(const json& input) {
    try {
        // The check throws an int, which the UserError handler below does not catch. An input that
        // got as far as verification would therefore fail the test instead of returning a
        // sentence.
        generate_random_emails(input_of(input), [](std::string_view) -> records::EmailCheckResult { throw 1; });
    } catch (const commands::UserError& e) {
        return e.sentence();
    }
    // Matches no expected sentence, so an input that was wrongly accepted shows up as a plain
    // mismatch.
    return "<no failure>";
}

// The first case has both a count of 0 and the domain "bad", and expects the count sentence, which
// fixes the order of the two checks. 5001 is one past the limit; the next test shows that 5000 is
// accepted.
TEST(AddressGenerator, RefusesABadCountBeforeABadDomain) {
    const std::string count = "Generate between 1 and 5,000 email addresses at a time.";
    const std::string domain = "Enter a valid email domain, such as example.com.";
    const struct {
        json input;
        std::string sentence;
    } cases[] = {
        {{{"count", 0}, {"domain", "bad"}, {"verify", false}}, count},
        {{{"count", 5001}, {"domain", "x.com"}, {"verify", false}}, count},
        {{{"count", 1}, {"domain", "localhost"}, {"verify", false}}, domain},
        {{{"count", 1}, {"domain", "a b.com"}, {"verify", false}}, domain},
        {{{"count", 1}, {"domain", "a/b.com"}, {"verify", false}}, domain},
        {{{"count", 1}, {"domain", "a\\b.com"}, {"verify", false}}, domain},
        {{{"count", 1}, {"domain", "a@b.com"}, {"verify", false}}, domain},
        {{{"count", 1}, {"domain", "@@@"}, {"verify", false}}, domain},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.input), c.sentence) << c.input.dump();
}

TEST(AddressGenerator, MakesDistinctAddressesOfTheNamePatterns) {
    std::string probed;
    // The domain is padded, prefixed with "@@" and in mixed case. Both the probe and the results
    // must carry it as "example.org".
    const auto generated = generate_random_emails(
        input_of({{"count", 5000}, {"domain", "  @@Example.ORG "}, {"verify", true}}), [&](std::string_view address) {
            // Copies the view into a string that outlives the call, since the address is compared
            // only after generation has returned.
            probed = address;
            return records::EmailCheckResult{std::string(address), "valid", "ok", true, true};
        });
    // The check is asked about one fixed mailbox on the normalised domain, not about a generated
    // address.
    EXPECT_EQ(probed, "quillstone-check@example.org");
    ASSERT_EQ(generated.size(), 5000u);
    // Seven shapes are allowed, for example ann.lee, ann_lee, ann, ann.lee7, ann7, ann_7 and
    // a.lee.7. The anchors and the escaped dot of the domain rule out stray text around them.
    const std::regex pattern(R"(^([a-z]+\.[a-z]+|[a-z]+_[a-z]+|[a-z]+|[a-z]+\.[a-z]+\d+|[a-z]+\d+|[a-z]+_\d+|)"
                             R"([a-z]\.[a-z]+\.\d+)@example\.org$)");
    std::set<std::string> distinct;
    for (const auto& e : generated) {
        EXPECT_TRUE(std::regex_match(e.email, pattern)) << e.email;
        // The check answered "valid", but only for the probe mailbox. That says nothing about an
        // invented address, so the result is held at "risky".
        EXPECT_EQ(e.verification_status, "risky");
        distinct.insert(e.email);
    }
    // The set drops duplicates, so a size equal to the requested count proves that no address was
    // repeated.
    EXPECT_EQ(distinct.size(), 5000u);

    // With verify false no check needs to be passed in, and the result states that none was
    // requested.
    const auto unverified = generate_random_emails(input_of({{"count", 1}, {"domain", "x.com"}, {"verify", false}}));
    EXPECT_EQ(unverified[0].verification_status, "unverified");
    EXPECT_EQ(unverified[0].verification_detail, "Verification was not requested.");
    const auto no_mx = generate_random_emails(
        input_of({{"count", 2}, {"domain", "x.com"}, {"verify", true}}), [](std::string_view address) {
            return records::EmailCheckResult{std::string(address), "invalid",
                                             "The domain does not publish an MX record.", true, false};
        });
    // An "invalid" answer is carried over with its detail, unlike "valid", which is lowered to
    // "risky". Looking at the second address shows that the answer is not kept for the first one
    // alone.
    EXPECT_EQ(no_mx[1].verification_status, "invalid");
    EXPECT_EQ(no_mx[1].verification_detail, "The domain does not publish an MX record.");
}

class GeneratedContacts : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        // The two existing rows differ in the way that matters here: contact 1 is archived but
        // still subscribed, while contact 2 is deleted.
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'A');"
            "INSERT INTO contacts (id, email, status, consent_source, verification_status, archived_at) VALUES "
            "(1, 'kept@x.com', 'subscribed', 'Web form', 'valid', '2024-01-01 00:00:00'), "
            "(2, 'gone@x.com', 'deleted', 'Old', 'valid', NULL);");
    }
    // Opens its own connection to the test database and reads the first column of the first row.
    // The query must yield a row whose first value is not NULL.
    std::string text_of(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        statement.step();
        return statement.column<std::string>(0);
    }
};

TEST_F(GeneratedContacts, MovingAddsMembersAndLeavesExistingContactsAsTheyAre) {
    const auto move = [&](json emails, json list, const char* source) {
        return failure_of(
            "move_generated_emails_to_list",
            {{"input", {{"emails", std::move(emails)}, {"listId", std::move(list)}, {"consentSource", source}}}});
    };
    EXPECT_EQ(move(json::array(), 1, "Fair"), "Select generated email addresses to move.");
    EXPECT_EQ(move({"a@x.com"}, 1, "  "),
              "Record a lawful consent source before adding generated addresses to contacts.");
    EXPECT_EQ(move({"a@x.com"}, 0, "Fair"), "Create or select a contact list first.");

    const json input = {{"emails", {"KEPT@x.com", "gone@x.com", " new@x.com", "new@X.com", "not an address"}},
                        {"listId", 1},
                        {"consentSource", " Fair "}};
    EXPECT_EQ(run_json("move_generated_emails_to_list", {{"input", input}}), 3);
    // The answer counts memberships added, so repeating the same call gives 0.
    EXPECT_EQ(run_json("move_generated_emails_to_list", {{"input", input}}), 0);
    EXPECT_EQ(text_of("SELECT consent_source || '/' || verification_status FROM contacts WHERE id = 1"),
              "Web form/valid");
    // Ids 3 and 4 are the rows the move created. The deleted contact 2 is not revived, and the
    // consent source is stored trimmed.
    EXPECT_EQ(text_of("SELECT group_concat(email || '/' || consent_source || '/' || verification_status, ' ') FROM "
                      "(SELECT * FROM contacts WHERE id > 2 ORDER BY id)"),
              "gone@x.com/Fair/risky new@x.com/Fair/risky");
    // The archived contact 1 joins the list, the deleted contact 2 does not. The inner query sorts
    // the rows because group_concat promises no order by itself.
    EXPECT_EQ(
        text_of("SELECT group_concat(contact_id) FROM (SELECT contact_id FROM list_contacts ORDER BY contact_id)"),
        "1,3,4");
}

} // namespace
} // namespace quill::contacts
