#include <string>

#include <gtest/gtest.h>

#include "commands/errors.h"
#include "contactsync/local_contact_stream.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contactsync {
namespace {

class LocalContactStreamTest : public quill::testing::DatabaseCommandTest {
  protected:
    // Rows enough that the reading runs well ahead of the taking and has to wait for it.
    void add_contacts(int count) {
        sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
            ") INSERT INTO contacts (email, first_name, last_name, consent, consent_source) "
            "SELECT 'p' || i || '@example.com', 'Ada', 'Lovelace', 'opt_in', 'test' FROM n");
    }
};

TEST_F(LocalContactStreamTest, HandsOnEveryRowInTableOrder) {
    add_contacts(20000);
    sql("INSERT INTO contact_custom_fields (field_key, label, field_type, options_json) "
        "VALUES ('tier', 'Tier', 'text', '[]')");
    LocalContactStream stream(state_->database_path);
    EXPECT_EQ(stream.definitions().count("tier"), 1u);
    EXPECT_EQ(stream.expected_count(), 20000u);
    int taken = 0;
    bool in_order = true;
    stream.for_each([&](LocalContact& local) {
        ++taken;
        in_order = in_order && local.local_id == std::to_string(taken) &&
                   local.contact.email == "p" + std::to_string(taken) + "@example.com";
    });
    EXPECT_EQ(taken, 20000);
    EXPECT_TRUE(in_order);
}

TEST_F(LocalContactStreamTest, AnswersAFailureAndStopsWhenNobodyTakesTheRest) {
    add_contacts(20000);
    {
        // Dropped while the reading waits for room: it ends instead of waiting for ever.
        LocalContactStream stream(state_->database_path);
        EXPECT_EQ(stream.expected_count(), 20000u);
    }
    {
        // A failure in what takes the rows ends the taking; the reading stops with it.
        LocalContactStream stream(state_->database_path);
        int taken = 0;
        EXPECT_THROW(stream.for_each([&](LocalContact&) {
            if (++taken == 700) throw commands::UserError("stop");
        }),
                     commands::UserError);
        EXPECT_EQ(taken, 700);
    }
    sql("ALTER TABLE contacts RENAME TO contacts_elsewhere");
    LocalContactStream stream(state_->database_path);
    try {
        stream.for_each([](LocalContact&) {});
        FAIL() << "no failure";
    } catch (const commands::UserError& e) {
        EXPECT_NE(e.sentence().find("no such table: contacts"), std::string::npos) << e.sentence();
    }
}

} // namespace
} // namespace quill::contactsync
